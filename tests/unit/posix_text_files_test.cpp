#include "host/posix/posix_text_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "host/posix/text_file_lines.h"
#include "support/child_process.h"
#include "support/file_times.h"
#include "support/peak_memory.h"
#include "support/temp_directory.h"

namespace {

using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

std::vector<std::string> ReadAll(posix::PosixTextFiles& files, const std::string& name) {
  std::vector<std::string> lines;
  std::string reason;
  EXPECT_TRUE(files.OpenRead(name, &reason)) << reason;
  while (!files.AtEnd()) lines.push_back(files.ReadLine());
  return lines;
}

std::set<std::string> DirectoryEntries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

bool Save(posix::PosixTextFiles& files, const std::vector<std::string>& lines, std::string& reason) {
  if (!files.OpenWrite("descript.ion", &reason)) return false;
  for (const std::string& line : lines) {
    if (!files.WriteLine(line, &reason)) {
      files.CloseAll(nullptr);
      return false;
    }
  }
  return files.CloseAll(&reason);
}

mode_t ModeOf(const char* name) {
  struct stat st;
  EXPECT_EQ(stat(name, &st), 0);
  return st.st_mode & 07777;
}

TEST(TextFileLines, LineEndsAndTheEndMark) {
  using S = std::string;
  const std::pair<S, std::vector<S>> cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\nb\x1A" "c\r\n", {"a", "b"}},
      {"\x1A" "after", {}},
      {"a\r\nlast", {"a", "last"}},
      {"", {}},
      {S("a\0b\r\n\0", 6), {S("a\0b", 3), S("\0", 1)}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\n\r", {"", ""}},
      {"caf\xC3\xA9 \xFF\xFE\r\n", {"caf\xC3\xA9 \xFF\xFE"}},
  };
  TempDirectory dir;
  posix::PosixTextFiles files;
  for (const auto& [bytes, lines] : cases) {
    WriteBytes("descript.ion", bytes);
    EXPECT_EQ(ReadAll(files, "descript.ion"), lines) << bytes;
    EXPECT_EQ(files.Length(), bytes.size());
    EXPECT_EQ(files.ReadLine(), "");  // past the end
    EXPECT_TRUE(files.CloseAll(nullptr));
    EXPECT_EQ(files.Length(), 0u);
  }
}

TEST(TextFileLines, TenMegabytesWithAOneMegabyteLine) {
  TempDirectory dir;
  const std::string long_line(1 << 20, 'x');
  std::string bytes = "first\r\n" + long_line + "\r\n";
  const std::string filler(98, 'f');
  while (bytes.size() < 10u << 20) bytes += filler + "\r\n";
  WriteBytes("descript.ion", bytes);
  posix::PosixTextFiles files;
  std::vector<std::string> lines = ReadAll(files, "descript.ion");
  ASSERT_EQ(lines.size(), 2 + (bytes.size() - 7 - long_line.size() - 2) / 100);
  EXPECT_EQ(lines[1], long_line);
  EXPECT_EQ(lines.back(), filler);
  EXPECT_EQ(files.Length(), bytes.size());
}

// Each line's own end, and the bytes from a ^Z on, also where a line or a
// CR LF straddles the blocks in which the file is read.
TEST(TextFileRead, GivesEachLinesEndAndTheBytesFromTheEndMarkOn) {
  using S = std::string;
  const size_t block = 1 << 20;
  struct Case {
    S bytes;
    std::vector<std::pair<S, S>> lines;  // text, end
    S after;
  } cases[] = {
      {"a\r\nb\nc\rd", {{"a", "\r\n"}, {"b", "\n"}, {"c", "\r"}, {"d", ""}}, ""},
      {"a\r\nb\x1A" "c\r\n\x1A\x1A", {{"a", "\r\n"}, {"b", ""}}, "\x1A" "c\r\n\x1A\x1A"},
      {"a\n\x1A", {{"a", "\n"}}, "\x1A"},
      {"\x1A" "only", {}, "\x1A" "only"},
      {S(block - 1, 'x') + "\r\nnext\n", {{S(block - 1, 'x'), "\r\n"}, {"next", "\n"}}, ""},
      {S(block - 1, 'x') + "\rnext", {{S(block - 1, 'x'), "\r"}, {"next", ""}}, ""},
      {S(3 * block, 'y') + "\n" + "z\x1A" + S(block, 'w'), {{S(3 * block, 'y'), "\n"}, {"z", ""}},
       "\x1A" + S(block, 'w')},
  };
  TempDirectory dir;
  posix::PosixTextFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    WriteBytes("descript.ion", c.bytes);
    std::string reason;
    ASSERT_TRUE(files.OpenRead("descript.ion", &reason)) << reason;
    std::vector<std::pair<S, S>> lines;
    while (!files.AtEnd()) {
      S text = files.ReadLine();
      lines.emplace_back(std::move(text), S(files.LastLineEnd()));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(files.EndMarkAndAfter(), c.after);
    EXPECT_FALSE(files.ReadFailed(&reason));
    EXPECT_EQ(files.Length(), c.bytes.size());
    files.CloseAll(nullptr);
  }
}

TEST(TextFileWrite, TheLineEndAsSetAndBytesAsTheyAre) {
  TempDirectory dir;
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(files.OpenWrite("descript.ion", &reason));
  files.SetLineEnd("\n");
  ASSERT_TRUE(files.WriteLine("a lf", &reason));
  files.SetLineEnd("\r");
  ASSERT_TRUE(files.WriteLine("b cr", &reason));
  files.SetLineEnd("");
  ASSERT_TRUE(files.WriteLine("c none", &reason));
  const std::string after("\x1A\0rest", 6);
  ASSERT_TRUE(files.WriteBytes(after, &reason));
  ASSERT_TRUE(files.CloseAll(&reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "a lf\nb cr\rc none" + after);
  // Every new file starts with CR LF again.
  ASSERT_TRUE(Save(files, {"d"}, reason));
  EXPECT_EQ(ReadBytes("descript.ion"), "d\r\n");
}

TEST(TextFileRead, RefusesWhatIsNotARegularFile) {
  TempDirectory dir;
  mkdir("descript.ion", 0755);
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(files.OpenRead("descript.ion", &reason));
  EXPECT_EQ(reason, "descript.ion is a directory");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(files.OpenRead("pipe", &reason));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(reason, "pipe is not a regular file");
  EXPECT_FALSE(files.OpenRead("missing", &reason));
  EXPECT_EQ(reason, "missing cannot be read: no such file");
  EXPECT_TRUE(files.AtEnd());
}

TEST(TextFileWrite, WritesCrLfLinesAndKeepsThePermissionBits) {
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD old\r\n");
  chmod("descript.ion", 0640);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"A.TXT first", "", std::string("b\0\xFF", 3)}, reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), std::string("A.TXT first\r\n\r\nb\0\xFF\r\n", 20));
  EXPECT_EQ(ModeOf("descript.ion"), 0640u);
  EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});

  // A new file takes 0644 less the umask; many lines go out whole.
  unlink("descript.ion");
  const mode_t old_mask = umask(027);
  std::vector<std::string> many(100000, "NAME.EXT a description of some length");
  bool saved = Save(files, many, reason);
  umask(old_mask);
  ASSERT_TRUE(saved) << reason;
  EXPECT_EQ(ModeOf("descript.ion"), 0640u);
  EXPECT_EQ(ReadBytes("descript.ion").size(), many.size() * (many[0].size() + 2));
}

TEST(TextFileWrite, AnotherUsersFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD old\r\n");
  ASSERT_EQ(chown("descript.ion", 1234, 5678), 0);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"A.TXT new"}, reason)) << reason;
  struct stat st;
  ASSERT_EQ(stat("descript.ion", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
}

TEST(TextFileWrite, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  TempDirectory dir;
  mkdir("real", 0755);
  WriteBytes("real/target.ion", "OLD\r\n");
  ASSERT_EQ(symlink("target.ion", "real/hop"), 0);     // relative to real/
  ASSERT_EQ(symlink("real/hop", "descript.ion"), 0);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  EXPECT_TRUE(std::filesystem::is_symlink("descript.ion"));
  EXPECT_TRUE(std::filesystem::is_symlink("real/hop"));
  EXPECT_EQ(ReadBytes("real/target.ion"), "NEW\r\n");
  EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"descript.ion", "real"}));

  // A dangling link gets its target created.
  ASSERT_EQ(unlink("real/target.ion"), 0);
  ASSERT_TRUE(Save(files, {"AGAIN"}, reason)) << reason;
  EXPECT_EQ(ReadBytes("real/target.ion"), "AGAIN\r\n");
}

TEST(TextFileWrite, RefusesADirectoryOrAFifoAndLeavesItAlone) {
  TempDirectory dir;
  posix::PosixTextFiles files;
  std::string reason;
  mkdir("descript.ion", 0755);
  EXPECT_FALSE(Save(files, {"X"}, reason));
  EXPECT_EQ(reason, "descript.ion is a directory");
  EXPECT_TRUE(std::filesystem::is_directory("descript.ion"));
  EXPECT_TRUE(std::filesystem::is_empty("descript.ion"));
  rmdir("descript.ion");

  ASSERT_EQ(mkfifo("descript.ion", 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Save(files, {"X"}, reason));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(reason, "descript.ion is not a regular file");
  EXPECT_EQ(std::filesystem::status("descript.ion").type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
}

TEST(TextFileWrite, EveryFailureKeepsTheOldFileAndLeavesNothingBehind) {
  struct Case {
    int posix::FaultInjection::*fault;
    int error;
    std::string reason;
  };
  const Case cases[] = {
      {&posix::FaultInjection::fail_create, EACCES, "cannot create a file here: permission denied"},
      {&posix::FaultInjection::fail_write, ENOSPC, "the disk is full"},
      {&posix::FaultInjection::fail_write, EIO, "cannot write the new file: input/output error"},
      {&posix::FaultInjection::fail_fsync, EIO, "cannot flush the new file: input/output error"},
      {&posix::FaultInjection::fail_rename, EBUSY, "cannot replace descript.ion: busy"},
  };
  TempDirectory dir;
  const std::string old_bytes("OLD.TXT kept\r\nOTHER \xFE\r\n\x1A", 23);
  WriteBytes("descript.ion", old_bytes);
  chmod("descript.ion", 0604);
  for (bool named_only : {false, true}) {
    for (const Case& c : cases) {
      posix::PosixTextFiles files;
      files.faults.*c.fault = c.error;
      files.faults.named_only = named_only;
      std::string reason;
      EXPECT_FALSE(Save(files, {"NEW.TXT lost"}, reason));
      EXPECT_EQ(reason, c.reason);
      EXPECT_LE(reason.size(), pc::kLongestReason);
      EXPECT_EQ(ReadBytes("descript.ion"), old_bytes);
      EXPECT_EQ(ModeOf("descript.ion"), 0604u);
      EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"}) << c.reason << named_only;

      // The same object saves once the fault is gone.
      files.faults = {};
      ASSERT_TRUE(Save(files, {"OLD.TXT kept", "OTHER \xFE"}, reason)) << reason;
      WriteBytes("descript.ion", old_bytes);
    }
  }
}

TEST(TextFileWrite, AnUnfinishedWriteLeavesTheOldFile) {
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD\r\n");
  {
    posix::PosixTextFiles files;
    ASSERT_TRUE(files.OpenWrite("descript.ion", nullptr));
    ASSERT_TRUE(files.WriteLine("NEW", nullptr));
  }
  EXPECT_EQ(ReadBytes("descript.ion"), "OLD\r\n");
  EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(files.WriteLine("nothing open", &reason));
  EXPECT_EQ(reason, "no file is open for writing");
}

TEST(TextFileWrite, ReadOnlyDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDirectory dir;
  mkdir("locked", 0755);
  WriteBytes("locked/descript.ion", "OLD\r\n");
  chmod("locked", 0555);
  ASSERT_EQ(chdir("locked"), 0);
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(Save(files, {"NEW"}, reason));
  EXPECT_EQ(reason, "cannot create a file here: permission denied");
  EXPECT_EQ(ReadBytes("descript.ion"), "OLD\r\n");
}

// --- What a save keeps of the old file ---------------------------------------

constexpr uid_t kNobody = 65534;

std::optional<std::string> Attribute(const char* path, const char* name) {
  char value[256];
  ssize_t length = getxattr(path, name, value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(length));
}

// An access ACL in the kernel's form: owner rw, user nobody rw, group r,
// mask rw, others nothing.
std::string AccessAcl() {
  std::string acl;
  auto put32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    put32(id);
  };
  put32(2);
  entry(0x01, 6, ~0u);
  entry(0x02, 6, kNobody);
  entry(0x04, 4, ~0u);
  entry(0x10, 6, ~0u);
  entry(0x20, 0, ~0u);
  return acl;
}

TEST(TextFileWrite, KeepsTheAclAndEveryUserAttribute) {
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD\r\n");
  const std::string dos_attribute("0x2\0\0\0\x04\0binary", 15);
  const std::string acl = AccessAcl();
  if (setxattr("descript.ion", "user.comment", "kept", 4, 0) != 0 ||
      setxattr("descript.ion", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes or ACLs: " << std::strerror(errno);
  }
  ASSERT_EQ(setxattr("descript.ion", "user.DOSATTRIB", dos_attribute.data(), dos_attribute.size(), 0), 0);
  const mode_t mode = ModeOf("descript.ion");
  EXPECT_EQ(mode & 070, 060u) << "the mask stands in the group bits";
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "NEW\r\n");
  EXPECT_EQ(Attribute("descript.ion", "user.comment"), "kept");
  EXPECT_EQ(Attribute("descript.ion", "user.DOSATTRIB"), dos_attribute) << "hidden before it had the name";
  EXPECT_EQ(Attribute("descript.ion", "system.posix_acl_access"), acl);
  EXPECT_EQ(ModeOf("descript.ion"), mode);
  EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
}

ino_t InodeOf(const char* name) {
  struct stat st;
  EXPECT_EQ(stat(name, &st), 0);
  return st.st_ino;
}

TEST(TextFileWrite, AHardLinkedFileIsWrittenInPlaceAndStaysLinked) {
  TempDirectory dir;
  mkdir("other", 0755);
  WriteBytes("descript.ion", std::string(100000, 'o'));
  ASSERT_EQ(link("descript.ion", "other/linked.ion"), 0);
  const ino_t inode = InodeOf("descript.ion");
  posix::PosixTextFiles files;
  std::string reason;
  // Shorter than before: nothing of the old content is left at the end.
  ASSERT_TRUE(Save(files, {"A.TXT new", "B.TXT also"}, reason)) << reason;
  EXPECT_EQ(ReadBytes("other/linked.ion"), "A.TXT new\r\nB.TXT also\r\n");
  EXPECT_EQ(InodeOf("descript.ion"), inode);
  struct stat st;
  ASSERT_EQ(stat("descript.ion", &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"descript.ion", "other"}));

  // A failure leaves the file as it was: the content goes out only once it
  // is whole.
  files.faults.fail_write = ENOSPC;
  EXPECT_FALSE(files.OpenWrite("descript.ion", &reason) && files.WriteLine("LOST", &reason) && files.CloseAll(&reason));
  EXPECT_EQ(ReadBytes("descript.ion"), "A.TXT new\r\nB.TXT also\r\n");
}

struct ChildResult {
  int code = -1;
  std::string reason;
};

// Runs `save` in a child process as user and group nobody (no other
// groups); its result and reason come back through a pipe. The test process
// has no other threads, so the child may run the save itself; it gets 10 s.
ChildResult AsNobody(const std::function<bool(std::string&)>& save) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    std::string reason;
    const bool saved = save(reason);
    (void)!write(pipe_fds[1], reason.data(), reason.size());
    _exit(saved ? 0 : 1);
  }
  close(pipe_fds[1]);
  ChildResult result;
  char buffer[256];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd from_child{pipe_fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&from_child, 1, static_cast<int>(left.count())) == 0) break;
    ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.reason.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  quill_test::ChildEnd end = quill_test::WaitForChild(pid, std::max(left, std::chrono::milliseconds(0)));
  EXPECT_FALSE(end.timed_out) << "the save as nobody did not end within 10 s and was killed";
  if (WIFEXITED(end.status)) result.code = WEXITSTATUS(end.status);
  return result;
}

// A user who cannot give the file back to its owner writes it in place
// where it may, and otherwise says why it cannot; it never takes it over.
TEST(TextFileWrite, AnotherUsersFileIsWrittenInPlaceOrLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool saved;
    const char* reason;
  } cases[] = {
      {"root's, writable by all", 0, 0, 0666, true, ""},
      {"root's, read-only to others", 0, 0, 0644, false, "descript.ion is another user's and read-only to you"},
      {"nobody's, in root's group", kNobody, 0, 0640, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    ASSERT_EQ(chmod(".", 0777), 0);
    WriteBytes("descript.ion", "OLD\r\n");
    ASSERT_EQ(chown("descript.ion", c.owner, c.group), 0);
    ASSERT_EQ(chmod("descript.ion", c.mode), 0);
    const ino_t inode = InodeOf("descript.ion");
    ChildResult result = AsNobody([](std::string& reason) {
      posix::PosixTextFiles files;
      return Save(files, {"NEW"}, reason);
    });
    ASSERT_NE(result.code, 99) << "could not become nobody";
    EXPECT_EQ(result.code, c.saved ? 0 : 1) << result.reason;
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(ReadBytes("descript.ion"), c.saved ? "NEW\r\n" : "OLD\r\n");
    struct stat st;
    ASSERT_EQ(stat("descript.ion", &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
  }
}

TEST(TemporaryName, Table) {
  const std::pair<const char*, bool> cases[] = {
      {".descript.ion.quill-AbC123", true},  {".descript.ion.quill-AbC12", false},
      {".descript.ion.quill-AbC1234", false}, {".descript.ion.quill-AbC-23", false},
      {"descript.ion.quill-AbC123", false},  {".Descript.ion.quill-AbC123", false},
      {".descript.ion.tmp-AbC123", false},
  };
  for (const auto& [name, temporary] : cases) EXPECT_EQ(posix::IsTemporaryNameFor(name, "descript.ion"), temporary) << name;
}

// Files of killed saves go with the next save; those that a running save
// holds, and those that are not a save's, stay.
TEST(TextFileWrite, TheNextSaveRemovesLeftovers) {
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD\r\n");
  WriteBytes(".descript.ion.quill-Left01", "half a file");
  WriteBytes(".descript.ion.quill-Left02", "");
  quill_test::SetMtime(".descript.ion.quill-Left02", time(nullptr) - 3600);
  WriteBytes(".descript.ion.quill-Fresh1", "");  // another save may just have made it
  WriteBytes(".descript.ion.quill-Held01", "being written");
  WriteBytes(".descript.ion.quill-short", "not ours");
  WriteBytes(".other.ion.quill-Left03", "another file's");
  mkdir(".descript.ion.quill-Dir001", 0755);
  const int held = open(".descript.ion.quill-Held01", O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  close(held);
  EXPECT_EQ(DirectoryEntries(),
            (std::set<std::string>{"descript.ion", ".descript.ion.quill-Fresh1", ".descript.ion.quill-Held01",
                                   ".descript.ion.quill-short", ".other.ion.quill-Left03", ".descript.ion.quill-Dir001"}));
  EXPECT_EQ(ReadBytes("descript.ion"), "NEW\r\n");
}

// Two saves at once, as two Quills in one directory: the second does not
// take the first one's new file for a leftover.
TEST(TextFileWrite, ARunningSavesFileIsNoLeftover) {
  for (bool named_only : {false, true}) {
    SCOPED_TRACE(named_only ? "named new files" : "new files without a name first");
    TempDirectory dir;
    WriteBytes("descript.ion", "OLD\r\n");
    posix::PosixTextFiles first, second;
    first.faults.named_only = second.faults.named_only = named_only;
    std::string reason;
    ASSERT_TRUE(first.OpenWrite("descript.ion", &reason)) << reason;
    ASSERT_TRUE(first.WriteLine("FIRST", &reason)) << reason;
    // The first one's new file has a name or not, as the file system allows.
    const std::set<std::string> during = DirectoryEntries();
    ASSERT_TRUE(Save(second, {"SECOND"}, reason)) << reason;
    EXPECT_EQ(DirectoryEntries(), during);
    EXPECT_EQ(ReadBytes("descript.ion"), "SECOND\r\n");
    ASSERT_TRUE(first.CloseAll(&reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), "FIRST\r\n");
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
    EXPECT_EQ(during.size(), named_only ? 2u : 1u);
  }
}

// --- Another program's changes ------------------------------------------------

// A save replaces only the file it read; a file changed since is left as
// the other program wrote it, and the save says so.
TEST(TextFileWrite, RefusesAFileChangedSinceItWasRead) {
  struct Case {
    const char* what;
    bool present_at_read;
    std::function<void()> meanwhile;
    bool saved;
  } cases[] = {
      {"untouched", true, [] {}, true},
      {"appended to", true, [] { std::ofstream("descript.ion", std::ios::app) << "C.TXT theirs\r\n"; }, false},
      {"rewritten at the same size", true, [] { WriteBytes("descript.ion", "A.TXT 1\r\nB.TXT 3\r\n"); }, false},
      {"replaced by another file", true,
       [] {
         WriteBytes("other", "A.TXT 1\r\nB.TXT 2\r\n");
         rename("other", "descript.ion");
       },
       false},
      {"vanished", true, [] { unlink("descript.ion"); }, true},
      {"absent, then made", false, [] { WriteBytes("descript.ion", "C.TXT theirs\r\n"); }, false},
      {"absent throughout", false, [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    if (c.present_at_read) WriteBytes("descript.ion", "A.TXT 1\r\nB.TXT 2\r\n");
    posix::PosixTextFiles files;
    std::string reason;
    EXPECT_EQ(files.OpenRead("descript.ion", &reason), c.present_at_read);
    while (!files.AtEnd()) files.ReadLine();
    files.CloseAll(nullptr);
    c.meanwhile();
    const std::optional<std::string> before =
        std::filesystem::exists("descript.ion") ? std::optional(ReadBytes("descript.ion")) : std::nullopt;
    const bool saved = Save(files, {"A.TXT mine"}, reason);
    EXPECT_EQ(saved, c.saved) << reason;
    EXPECT_EQ(files.ChangedSinceRead(), !c.saved);
    if (saved) {
      EXPECT_EQ(ReadBytes("descript.ion"), "A.TXT mine\r\n");
    } else {
      EXPECT_EQ(reason, "descript.ion was changed by another program");
      EXPECT_EQ(ReadBytes("descript.ion"), before);
    }
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
    // Once read again, the save goes through.
    if (!saved) {
      ReadAll(files, "descript.ion");
      EXPECT_TRUE(Save(files, {"A.TXT mine"}, reason)) << reason;
    }
  }
}

// The check that the file is still the one read costs no copy of it: a big
// file's save took its size again on top of the program's.
TEST(TextFileWrite, TheCheckBeforeTheReplacementHoldsNoCopyOfTheFile) {
  TempDirectory dir;
  std::string file;
  while (file.size() < (24u << 20)) file += "A.TXT a description of the file that is long enough\r\n";
  WriteBytes("descript.ion", file);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(files.OpenRead("descript.ion", &reason)) << reason;
  while (!files.AtEnd()) files.ReadLine();
  files.CloseAll(nullptr);
  const double added = quill_test::PeakBytesAdded([&files] {
    std::string why;
    if (!Save(files, {"A.TXT mine"}, why)) _exit(1);  // no measure: not saved
  });
  ASSERT_GE(added, 0) << "not measured, or not saved";
  EXPECT_LT(added, 0.25 * static_cast<double>(file.size())) << added / 1024 << " kB";
}

// An immutable directory or file refuses the save with a reason that a
// message row holds whole.
TEST(TextFileWrite, ImmutableDirectoryOrFileSaysWhyInFewWords) {
  for (const char* immutable : {".", "descript.ion"}) {
    SCOPED_TRACE(immutable);
    TempDirectory dir;
    WriteBytes("descript.ion", "OLD\r\n");
    if (std::system((std::string("chattr +i ") + immutable + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "chattr +i needs root and a file system that has the flag";
    }
    posix::PosixTextFiles files;
    std::string reason;
    const bool saved = Save(files, {"NEW"}, reason);
    std::system((std::string("chattr -i ") + immutable).c_str());
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, std::string(immutable) == "." ? "cannot create a file here: not permitted"
                                                    : "cannot replace descript.ion: not permitted");
    EXPECT_EQ(ReadBytes("descript.ion"), "OLD\r\n");
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
  }
}

// The hash of what a reading found does not depend on the blocks it came in.
TEST(ContentHash, TheSameHoweverTheBytesArePieced) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 251);
  posix::ContentHash whole;
  whole.Add(bytes);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    posix::ContentHash pieced;
    for (size_t at = 0; at < bytes.size(); at += piece) pieced.Add(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(pieced.Value(), whole.Value()) << piece;
  }
  const std::pair<std::string, std::string> differ[] = {
      {"", std::string(1, '\0')}, {"abcdefgh", "abcdefgi"}, {"a", std::string("a\0", 2)}, {"abcdefghi", "abcdefghj"},
      {std::string(16, 'x'), std::string(17, 'x')}};
  for (const auto& [a, b] : differ) {
    posix::ContentHash ha, hb;
    ha.Add(a);
    hb.Add(b);
    EXPECT_NE(ha.Value(), hb.Value()) << a.size() << " " << b.size();
  }
}

TEST(TextFileRead, SaysWhyAFileCannotBeRead) {
  TempDirectory dir;
  ASSERT_EQ(symlink("nowhere/descript.ion", "descript.ion"), 0);
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(files.OpenRead("descript.ion", &reason));
  EXPECT_EQ(reason, "descript.ion is a symbolic link to a missing file");
  unlink("descript.ion");
  WriteBytes("descript.ion", "A.TXT a\r\n");
  files.faults.fail_read = EACCES;
  EXPECT_FALSE(files.OpenRead("descript.ion", &reason));
  EXPECT_EQ(reason, "descript.ion cannot be read: permission denied");
}

}  // namespace
