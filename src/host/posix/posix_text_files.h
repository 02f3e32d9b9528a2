// The program's text files on POSIX: a file is read a block at a time and
// split into DOS lines, so that reading holds no more than a block and the
// longest line; a file is written beside its old version and put in its
// place atomically, so a failing save leaves the old file exactly as it was.
// Names are found without case, as DOS finds them. The new file keeps the
// old one's owner, mode, ACL and extended attributes; a file with other hard
// links, or one whose owner the writer cannot give it back to, is written in
// place instead. A save refuses to replace a file that another program
// changed since it was read.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "host/posix/background_writer.h"
#include "host/posix/directory_names.h"
#include "host/posix/file_descriptor.h"
#include "host/posix/file_target.h"
#include "host/posix/save_lock.h"
#include "host/posix/temporary_names.h"
#include "pc/file_system.h"
#include "pc/io_status.h"
#include "text/block_line_reader.h"
#include "text/content_hash.h"

namespace posix {

// Faults that tests inject into a save: each a non-zero errno makes that
// step fail with it.
struct FaultInjection {
  int fail_create = 0;
  int fail_write = 0;
  int fail_fsync = 0;
  int fail_rename = 0;
  int fail_journal = 0;     // writing the copy of the old content that an in-place save keeps
  int fail_put_back = 0;    // putting that copy back after a failed overwrite
  int fail_read = 0;        // opening a file for reading
  bool named_only = false;  // as a file system that cannot make a file without a name
};

// What a file was when it was read: another program's write changes at
// least one of these.
struct FileVersion {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  uint64_t hash = 0;  // of the bytes read
  bool operator==(const FileVersion& other) const;
};

class PosixTextFiles : public BlockReadTextFiles {
 public:
  // An empty temporary file younger than this may be one that another
  // Quill has just made by name and not yet locked (where a file cannot be
  // made without a name first).
  static constexpr time_t kFreshTemporarySeconds = 10;

  // names: the current directory's names as last read (the file system's),
  // among which a file's name is found without case; without them the
  // directory is read for it.
  explicit PosixTextFiles(DirectoryNames* names = nullptr) : names_(names) {}
  PosixTextFiles(const PosixTextFiles&) = delete;
  PosixTextFiles& operator=(const PosixTextFiles&) = delete;
  // A write that was never completed leaves the old file alone.
  ~PosixTextFiles() override;

  pc::IoStatus OpenRead(std::string_view name) override;

  pc::IoStatus OpenWrite(std::string_view name) override;
  // The line's origin is no concern of a file of bytes.
  pc::IoStatus WriteLine(std::string_view text, std::string_view end, pc::LineNumber origin) override;
  pc::IoStatus WriteLinePiece(std::string_view piece, bool more, std::string_view end, pc::LineNumber origin) override;
  pc::IoStatus WriteWholeLines(std::string_view lines, pc::LineNumber) override { return Append(lines, {}); }
  pc::IoStatus WriteBytes(std::string_view bytes) override;
  void SetNewFileAttributes(uint16_t attributes) override;
  pc::IoStatus CloseAll() override;
  bool ChangedSinceRead() const override { return changed_since_read_; }
  // Whether the last save's check took the hash made while it wrote.
  bool TookEarlyHash() const { return took_early_hash_; }
  bool LeftChanged() const override { return left_changed_; }

  FaultInjection faults;

 private:
  DirectoryNames* names_;
  enum class Check { kUnchanged, kChanged, kFailed };

  void ReleaseRead();
  // Reads what is left into the hash, then releases the file.
  void FinishRead();
  void DiscardWrite();
  // Hands the new content gathered on (to the writer's thread, for a big
  // file), or with `whole` waits until all of it is written too.
  bool Flush(bool whole = false);
  // Adds bytes and then end to the new content: fails once the write has
  // failed.
  pc::IoStatus Append(std::string_view bytes, std::string_view end);
  // Gives up the write: the new file is removed and the old one stays.
  pc::IoStatus FailWrite(std::string reason);
  std::string TemporaryStem() const;
  std::string RandomTemporaryName();
  // The new file, locked; without a name where the file system allows it.
  // 0 or an errno.
  int CreateTemporary();
  // Gives a new file made without a name its temporary name.
  pc::IoStatus NameTemporary();
  void RemoveLeftovers() const;
  // Whether the target is still what the last reading of the name found.
  Check CheckUnchanged(std::string& reason);
  // The check as a step of the save: false (the write given up) when the
  // file is no longer what was read, or cannot be read to tell.
  pc::IoStatus StillAsRead();
  pc::IoStatus CopyAttributes();
  // Gives the file written the DOS attributes the program asked for.
  void MarkNewAttributes(int fd) const;
  // Puts back the old content that a stopped in-place save of the target
  // left in its journal.
  static void SettleStoppedSave(const FileTarget& target, std::string_view name);
  pc::IoStatus ReplaceByRename();
  pc::IoStatus WriteInPlace();

  // Reading: the file's lines, its version when it was opened.
  FileDescriptor read_fd_;
  FileVersion reading_version_;  // complete once the file is read to its end
  // What the last reading found under the name the program gave.
  std::string read_name_;
  std::optional<FileVersion> read_version_;

  // Writing: the new file beside the target, or the target itself.
  bool writing_ = false;
  bool in_place_ = false;
  FileDescriptor fd_;
  std::string given_name_;  // as the program gave it
  std::string name_;        // as the directory has it
  FileTarget target_;       // the file to replace, reached from its directory
  std::string temporary_;   // in the target's directory; empty while the new file has no name
  SaveLock lock_;           // held from the check until the new content is in place
  // A big new file is written on a thread of its own while the rest of it
  // is put together.
  std::unique_ptr<BackgroundWriter> writer_;
  // The old file's hash taken on a second thread while the new content is
  // written, from the moment `started` on the file system's own clock (the
  // new file's change time then): the check before the rename takes it
  // where the old file's change time, unchanged since the reading, is older
  // than that moment, so that a change since would show in it.
  struct EarlyHash {
    int error = 0;
    FileVersion version;
    timespec started{};
  };
  std::future<EarlyHash> early_hash_;
  void StartEarlyHash();
  // The old file as the check found it, held across the rename: its last
  // name gone, the system frees its blocks only once this is closed, which
  // a thread of its own does (`closer_`) once the directory is flushed, so
  // that neither the rename nor that flush waits for it.
  FileDescriptor replaced_;
  std::thread closer_;
  void CloseReplaced();
  bool took_early_hash_ = false;
  // The file open as fd, found as read by its times: whether it still holds
  // the bytes read (version takes what it is now).
  bool HoldsWhatWasRead(int fd, FileVersion& version);
  uint16_t new_attributes_ = 0;
  bool mark_pending_ = false;  // the byte-order mark goes before the first bytes written
  bool target_exists_ = false;
  mode_t mode_ = 0;
  std::string buffer_;
  pc::IoStatus write_status_;  // failed once a write failed
  bool changed_since_read_ = false;
  bool left_changed_ = false;                        // the last save failed with the file changed
  std::minstd_rand random_{std::random_device{}()};  // temporary names
};

}  // namespace posix
