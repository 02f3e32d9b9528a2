// The program's text files on Windows: read a block at a time and split
// into DOS lines (the reader every host shares); written whole beside the
// old file and put in its place by ReplaceFileW, which keeps the old file's
// ACL, streams and attributes, so a failing save leaves the old file as it
// was. A save refuses to replace a file that another program changed since
// it was read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "pc/file_system.h"
#include "pc/io_status.h"
#include "text/block_line_reader.h"

namespace windows {

// What a file was when it was read: another program's write changes at
// least one of these.
struct FileVersion {
  bool exists = false;
  DWORD volume = 0;
  uint64_t index = 0;  // the file's number on its volume
  uint64_t size = 0;
  uint64_t written = 0, changed = 0;
  uint64_t hash = 0;  // of the bytes read
  bool operator==(const FileVersion&) const = default;
};

class WindowsTextFiles : public posix::BlockReadTextFiles {
 public:
  WindowsTextFiles() = default;
  WindowsTextFiles(const WindowsTextFiles&) = delete;
  WindowsTextFiles& operator=(const WindowsTextFiles&) = delete;
  // A write that was never completed leaves the old file alone.
  ~WindowsTextFiles() override;

  pc::IoStatus OpenRead(std::string_view name) override;

  pc::IoStatus OpenWrite(std::string_view name) override;
  // The line's origin is no concern of a file of bytes.
  pc::IoStatus WriteLine(std::string_view text, std::string_view end, pc::LineNumber origin) override;
  pc::IoStatus WriteWholeLines(std::string_view lines, pc::LineNumber) override { return Append(lines, {}); }
  pc::IoStatus WriteBytes(std::string_view bytes) override;
  pc::IoStatus CloseAll() override;
  bool ChangedSinceRead() const override { return changed_since_read_; }

 private:
  void ReleaseRead();
  // Reads what is left into the hash, then releases the file.
  void FinishRead();
  void DiscardWrite();
  pc::IoStatus FailWrite(std::string reason);
  pc::IoStatus Append(std::string_view bytes, std::string_view end);
  bool Flush();
  pc::IoStatus CreateTemporary(DWORD attributes);
  void RemoveLeftovers() const;
  // The save's check: false (the write given up) when the file is no
  // longer what was read, or cannot be read to tell.
  pc::IoStatus StillAsRead();
  pc::IoStatus Replace();

  // Reading.
  HANDLE read_handle_ = INVALID_HANDLE_VALUE;
  FileVersion reading_version_;
  std::string read_name_;
  std::optional<FileVersion> read_version_;

  // Writing: the new file beside the target.
  bool writing_ = false;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string name_;       // as the program gave it
  std::string directory_;  // with its separator, "" for the current one
  std::string temporary_;
  bool target_exists_ = false;
  bool mark_pending_ = false;  // the byte-order mark goes before the first bytes written
  std::string buffer_;
  pc::IoStatus write_status_;
  bool changed_since_read_ = false;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace windows
