// The program's text files on POSIX: a file is read a block at a time and
// split into DOS lines, so that reading holds no more than a block and the
// longest line; a file is written beside its old version and put in its
// place atomically, so a failing save leaves the old file exactly as it was.
// Names are found without case, as DOS finds them.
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
  uint64_t Length() override;
  std::string ReadLine() override;
  bool AtEnd() override;
  std::string_view LastLineEnd() override { return last_line_end_; }
  std::string EndMarkAndAfter() override;
  bool ReadFailed(std::string* reason) override;

  bool OpenWrite(std::string_view name, std::string* reason) override;
  bool WriteLine(std::string_view text, std::string* reason) override;
  void SetLineEnd(std::string_view end) override { line_end_ = end; }
  bool WriteBytes(std::string_view bytes, std::string* reason) override;
  bool CloseAll(std::string* reason) override;

  FaultInjection faults;

 private:
  void ReleaseRead();
  void DiscardWrite();
  bool Flush();
  // Gives up the write: the new file is removed and the old one stays.
  bool FailWrite(std::string text, std::string* reason);

  // Brings more of the file into the block; false at the end of the file
  // or on a read error (kept for the reason).
  bool Fill();
  // The ^Z at the block's start ends the text: the bytes from it on are kept.
  void EndText();

  // Reading: a block of the file, the next line at its start.
  int read_fd_ = -1;
  uint64_t length_ = 0;
  std::string block_;
  size_t start_ = 0, filled_ = 0;  // the unread bytes of the block
  bool at_file_end_ = false;
  bool text_ended_ = false;        // a ^Z was met
  std::string end_mark_and_after_;
  std::string_view last_line_end_;
  std::string name_read_;
  std::string read_error_;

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
  std::string line_end_ = "\r\n";
  std::string write_error_;  // set once a write failed
};

}  // namespace posix
