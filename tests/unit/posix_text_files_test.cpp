#include "host/posix/posix_text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "host/posix/text_file_lines.h"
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
  EXPECT_EQ(reason, "cannot read missing: No such file or directory");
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
      {&posix::FaultInjection::fail_create, EACCES, "cannot create a new file here: Permission denied"},
      {&posix::FaultInjection::fail_write, ENOSPC, "the disk is full"},
      {&posix::FaultInjection::fail_write, EIO, "cannot write the new file: Input/output error"},
      {&posix::FaultInjection::fail_fsync, EIO, "cannot write the new file to disk: Input/output error"},
      {&posix::FaultInjection::fail_rename, EBUSY, "cannot replace descript.ion: Device or resource busy"},
  };
  TempDirectory dir;
  const std::string old_bytes("OLD.TXT kept\r\nOTHER \xFE\r\n\x1A", 23);
  WriteBytes("descript.ion", old_bytes);
  chmod("descript.ion", 0604);
  for (const Case& c : cases) {
    posix::PosixTextFiles files;
    files.faults.*c.fault = c.error;
    std::string reason;
    EXPECT_FALSE(Save(files, {"NEW.TXT lost"}, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(ReadBytes("descript.ion"), old_bytes);
    EXPECT_EQ(ModeOf("descript.ion"), 0604u);
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"}) << c.reason;

    // The same object saves once the fault is gone.
    files.faults = {};
    ASSERT_TRUE(Save(files, {"OLD.TXT kept", "OTHER \xFE"}, reason)) << reason;
    WriteBytes("descript.ion", old_bytes);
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
  EXPECT_EQ(reason, "cannot create a new file here: Permission denied");
  EXPECT_EQ(ReadBytes("descript.ion"), "OLD\r\n");
}

}  // namespace
