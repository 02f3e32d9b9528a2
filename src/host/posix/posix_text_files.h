// The program's text files on POSIX: a file is read whole and split into DOS
// lines; a file is written beside its old version and put in its place
// atomically, so a failing save leaves the old file exactly as it was.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/file_system.h"

namespace posix {

// Faults that tests inject into a save: each a non-zero errno makes that
// step fail with it.
struct FaultInjection {
  int fail_create = 0;
  int fail_write = 0;
  int fail_fsync = 0;
  int fail_rename = 0;
};

class PosixTextFiles : public pc::TextFiles {
 public:
  PosixTextFiles() = default;
  PosixTextFiles(const PosixTextFiles&) = delete;
  PosixTextFiles& operator=(const PosixTextFiles&) = delete;
  // A write that was never completed leaves the old file alone.
  ~PosixTextFiles() override;

  bool OpenRead(std::string_view name, std::string* reason) override;
  uint32_t Length() override;
  std::string ReadLine() override;
  bool AtEnd() override;

  bool OpenWrite(std::string_view name, std::string* reason) override;
  bool WriteLine(std::string_view text, std::string* reason) override;
  bool CloseAll(std::string* reason) override;

  FaultInjection faults;

 private:
  void ReleaseRead();
  void DiscardWrite();
  bool Flush();
  // Gives up the write: the new file is removed and the old one stays.
  bool FailWrite(std::string text, std::string* reason);

  // Reading: the whole file, and the position of the next line.
  bool reading_ = false;
  std::string data_;
  size_t text_end_ = 0;  // before the first ^Z
  size_t position_ = 0;

  // Writing: the new file beside the target.
  int fd_ = -1;
  std::string name_;         // as the program gave it
  std::string target_;       // the file to replace (symbolic links followed)
  std::string directory_;    // the target's directory, "" for the current one
  std::string temporary_;
  mode_t mode_ = 0;
  bool keep_owner_ = false;  // the old file's owner and group go to the new one
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string buffer_;
  std::string write_error_;  // set once a write failed
};

}  // namespace posix
