#include "host/posix/posix_text_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "host/posix/in_place_journal.h"
#include "host/posix/save_lock.h"
#include "support/child_process.h"
#include "support/file_times.h"
#include "support/io_done.h"
#include "support/peak_memory.h"
#include "support/temp_directory.h"
#include "text/text_file_lines.h"

namespace {

using quill_test::Done;
using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

std::vector<std::string> ReadAll(posix::PosixTextFiles& files, const std::string& name) {
  std::vector<std::string> lines;
  std::string reason;
  EXPECT_TRUE(Done(files.OpenRead(name), reason)) << reason;
  while (!files.AtEnd()) lines.push_back(files.ReadLine());
  return lines;
}

std::set<std::string> DirectoryEntries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

bool Save(posix::PosixTextFiles& files, const std::vector<std::string>& lines, std::string& reason) {
  if (!Done(files.OpenWrite("descript.ion"), reason)) return false;
  for (const std::string& line : lines) {
    if (!Done(files.WriteLine(line, "\r\n", pc::kNewLine), reason)) {
      (void)files.CloseAll();
      return false;
    }
  }
  return Done(files.CloseAll(), reason);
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
      {"a\r\nb\x1A"
       "c\r\n",
       {"a", "b"}},
      {"\x1A"
       "after",
       {}},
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
    EXPECT_TRUE(files.CloseAll().ok());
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
      {"a\r\nb\x1A"
       "c\r\n\x1A\x1A",
       {{"a", "\r\n"}, {"b", ""}},
       "\x1A"
       "c\r\n\x1A\x1A"},
      {"a\n\x1A", {{"a", "\n"}}, "\x1A"},
      {"\x1A"
       "only",
       {},
       "\x1A"
       "only"},
      {S(block - 1, 'x') + "\r\nnext\n", {{S(block - 1, 'x'), "\r\n"}, {"next", "\n"}}, ""},
      {S(block - 1, 'x') + "\rnext", {{S(block - 1, 'x'), "\r"}, {"next", ""}}, ""},
      {S(3 * block, 'y') + "\n" + "z\x1A" + S(block, 'w'),
       {{S(3 * block, 'y'), "\n"}, {"z", ""}},
       "\x1A" + S(block, 'w')},
  };
  TempDirectory dir;
  posix::PosixTextFiles files;
  // Read once, kept from the start or from the second line on and read
  // again from the bytes kept: the same lines, at the same places.
  enum Mode { kOnce, kFromStart, kFromSecond };
  for (const Mode mode : {kOnce, kFromStart, kFromSecond}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes.substr(0, 12) + " mode " + std::to_string(mode));
      WriteBytes("descript.ion", c.bytes);
      std::string reason;
      ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
      std::vector<std::pair<S, S>> lines;
      auto read = [&] {
        while (!files.AtEnd()) {
          EXPECT_EQ(files.NextLineNumber(), lines.size());  // each line's place, from 0
          S text = files.ReadLine();
          lines.emplace_back(std::move(text), S(files.LastLineEnd()));
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(files.EndMarkAndAfter(), c.after);
      };
      if (mode == kFromSecond && !files.AtEnd()) {
        S text = files.ReadLine();
        lines.emplace_back(std::move(text), S(files.LastLineEnd()));
      }
      const size_t before = lines.size();
      if (mode != kOnce) {
        ASSERT_TRUE(files.KeepReading(true) || (mode == kFromSecond && files.AtEnd()));
        read();
        // The file itself is not read again: it is gone by then.
        unlink("descript.ion");
        const bool kept = files.ReadAgain();
        ASSERT_TRUE(kept || (mode == kFromSecond && lines.size() == before));
        lines.resize(before);
      }
      read();
      EXPECT_TRUE(Done(files.ReadStatus(), reason));
      EXPECT_EQ(files.Length(), c.bytes.size());
      (void)files.CloseAll();
    }
  }
}

// Whole lines taken as blocks come with where each ends and how many of
// them lead as plain text, also where the reads of a big file (made ahead
// of the lines) part a CR LF or a line; taken a few at a time, between
// lines read one by one, and again from the bytes kept.
TEST(TextFileRead, WholeLinesComeWithTheirEndsAcrossTheReads) {
  using S = std::string;
  // Short lines, so that many a read ends between a CR and its LF.
  auto file_of = [](size_t size) {
    S bytes;
    uint32_t seed = 7;
    const char* const ends[] = {"\r\n", "\n", "\r"};
    while (bytes.size() < size) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 8;
      S text(r % 7, static_cast<char>('a' + r % 26));
      if (r % 97 == 0) text += '?';
      if (r % 89 == 0) text += "\xC3\xA9";
      bytes += text + ends[(r >> 4) % 3];
    }
    return bytes + "last\x1A" + "after";
  };
  for (const size_t size : {size_t{300} << 10, size_t{5} << 20}) {
    SCOPED_TRACE(size);
    const S bytes = file_of(size);
    // The lines as the file holds them, each with its end.
    std::vector<std::pair<S, S>> expected;
    for (size_t at = 0; bytes[at] != '\x1A';) {
      const size_t end = bytes.find_first_of("\r\n\x1A", at);
      const size_t length = bytes[end] == '\x1A' ? 0 : bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
      expected.emplace_back(bytes.substr(at, end - at), bytes.substr(end, length));
      at = end + length;
    }
    const auto plain = [](const S& text) { return text.find_first_of("?\xC3") == S::npos; };
    TempDirectory dir;
    WriteBytes("descript.ion", bytes);
    posix::PosixTextFiles files;
    std::string reason;
    ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
    for (const bool again : {false, true}) {
      if (again) {
        ASSERT_TRUE(files.ReadAgain());
      } else {
        ASSERT_TRUE(files.KeepReading(true));
      }
      size_t next = 0, blocks = 0, round = 0;
      while (!files.AtEnd()) {
        const pc::WholeLines lines = files.PeekWholeLines();
        if (lines.bytes.empty()) {
          ASSERT_LT(next, expected.size());
          EXPECT_EQ(files.ReadLine(), expected[next].first);
          EXPECT_EQ(files.LastLineEnd(), expected[next].second);
          ++next;
          continue;
        }
        ++blocks;
        ASSERT_NE(lines.ends, nullptr);
        size_t at = 0, plain_bytes = 0;
        bool leading = true;
        for (size_t i = 0; i < lines.count; ++i) {
          ASSERT_LT(next + i, expected.size());
          const size_t end = pc::WholeLines::EndAt(lines.ends[i]) - lines.origin;
          const S text(lines.bytes.substr(at, end - at));
          ASSERT_EQ(text, expected[next + i].first) << next + i;
          ASSERT_EQ(pc::host_call::EndOf(pc::WholeLines::EndCodeOf(lines.ends[i])), expected[next + i].second)
              << next + i;
          at = pc::WholeLines::After(lines.ends[i]) - lines.origin;
          if (leading && !plain(text)) leading = false;
          if (leading) plain_bytes = at;
        }
        EXPECT_EQ(at, lines.bytes.size());
        EXPECT_EQ(lines.plain, plain_bytes);
        // All of them, or the first few, or one line read by itself.
        const size_t taken = ++round % 3 == 0 ? lines.count : round % 3 == 1 ? std::min<size_t>(lines.count, 5) : 0;
        if (taken == 0) {
          EXPECT_EQ(files.ReadLine(), expected[next].first);
          ++next;
          continue;
        }
        files.SkipLines(pc::WholeLines::After(lines.ends[taken - 1]) - lines.origin, taken);
        EXPECT_EQ(files.LastLineEnd(), expected[next + taken - 1].second);
        next += taken;
        EXPECT_EQ(files.NextLineNumber(), next);
      }
      EXPECT_EQ(next, expected.size());
      EXPECT_GE(blocks, 3u);
      EXPECT_EQ(files.EndMarkAndAfter(),
                "\x1A"
                "after");
    }
    EXPECT_TRUE(Done(files.ReadStatus(), reason)) << reason;
    (void)files.CloseAll();
  }
}

// A big file is read on a thread of its own, which takes none of the
// signals the program's own thread waits for.
TEST(TextFileRead, TheReadingThreadTakesNoSignal) {
  TempDirectory dir;
  std::string bytes;
  while (bytes.size() < (5u << 20)) bytes += "A.TXT a description of the file\r\n";
  WriteBytes("descript.ion", bytes);
  // The signals each thread of this process holds, but this one's.
  auto held_elsewhere = [] {
    std::vector<unsigned long long> masks;
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      const std::string status = ReadBytes(task.path() / "status");
      const size_t at = status.find("SigBlk:");
      if (at != std::string::npos) masks.push_back(std::stoull(status.substr(at + 7), nullptr, 16));
    }
    return masks;
  };
  const size_t before = held_elsewhere().size();
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
  EXPECT_EQ(files.ReadLine(), "A.TXT a description of the file");
  const std::vector<unsigned long long> masks = held_elsewhere();
  ASSERT_GT(masks.size(), before);
  for (const unsigned long long mask : masks) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGTSTP, SIGALRM})
      EXPECT_NE(mask & (1ull << (signal - 1)), 0u) << signal;
  }
  (void)files.CloseAll();
}

// A UTF-8 byte-order mark is the file's, not its first line's: read off,
// told of, and written again only under the name it was read by.
TEST(TextFileRead, TheByteOrderMarkIsTheFilesOwn) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool marked;
  } cases[] = {
      {bom + "a.txt one\r\nb.txt two\r\n", {"a.txt one", "b.txt two"}, true},
      {bom, {""}, true},  // still a line, as without the mark
      {"a.txt " + bom + "\r\n", {"a.txt " + bom}, false},
      {"\xEF\xBB", {"\xEF\xBB"}, false},
  };
  TempDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteBytes("descript.ion", c.bytes);
    posix::PosixTextFiles files;
    EXPECT_EQ(ReadAll(files, "descript.ion"), c.lines);
    EXPECT_EQ(files.HasByteOrderMark(), c.marked);
    std::string reason;
    ASSERT_TRUE(Save(files, {"c.txt new"}, reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), (c.marked ? bom : "") + "c.txt new\r\n");
    // Another file takes no mark of this one's.
    ReadAll(files, "descript.ion");
    ASSERT_TRUE(Done(files.OpenWrite("other.ion"), reason) &&
                Done(files.WriteLine("d.txt", "\r\n", pc::kNewLine), reason) && Done(files.CloseAll(), reason))
        << reason;
    EXPECT_EQ(ReadBytes("other.ion"), "d.txt\r\n");
  }
}

// A reading kept and read again holds the file once: each piece of what
// was kept goes back as it is read again, while the reader's taker holds
// what it took (a program's store of the lines).
TEST(TextFileRead, ReadingAgainGivesWhatWasKeptBackAsItGoes) {
  TempDirectory dir;
  std::string file;
  while (file.size() < (32u << 20)) file += "A.TXT a description of the file that is long enough\r\n";
  WriteBytes("descript.ion", file);
  const double added = quill_test::PeakBytesAdded([&file] {
    posix::PosixTextFiles files;
    std::string line, held;
    if (!files.OpenRead("descript.ion") || !files.KeepReading(true)) _exit(1);
    while (!files.AtEnd()) files.ReadLineInto(line);
    if (!files.ReadAgain()) _exit(1);
    held.reserve(file.size());
    while (!files.AtEnd()) {
      files.ReadLineInto(line);
      held += line;
      held += files.LastLineEnd();
    }
    if (held != file) _exit(1);  // no measure: not read whole
  });
  ASSERT_GE(added, 0) << "not measured, or not read whole";
  EXPECT_LT(added, 1.2 * static_cast<double>(file.size())) << added / 1024 << " kB";
}

TEST(TextFileWrite, EachLineWithItsEndAndBytesAsTheyAre) {
  TempDirectory dir;
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Done(files.OpenWrite("descript.ion"), reason));
  ASSERT_TRUE(Done(files.WriteLine("a lf", "\n", pc::kNewLine), reason));
  ASSERT_TRUE(Done(files.WriteLine("b cr", "\r", 7), reason));
  ASSERT_TRUE(Done(files.WriteLine("c none", "", pc::kNewLine), reason));
  const std::string after("\x1A\0rest", 6);
  ASSERT_TRUE(Done(files.WriteBytes(after), reason));
  ASSERT_TRUE(Done(files.CloseAll(), reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "a lf\nb cr\rc none" + after);
  ASSERT_TRUE(Save(files, {"d"}, reason));
  EXPECT_EQ(ReadBytes("descript.ion"), "d\r\n");
}

TEST(TextFileRead, RefusesWhatIsNotARegularFile) {
  TempDirectory dir;
  mkdir("descript.ion", 0755);
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(Done(files.OpenRead("descript.ion"), reason));
  EXPECT_EQ(reason, "descript.ion is a directory");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Done(files.OpenRead("pipe"), reason));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(reason, "pipe is not a regular file");
  EXPECT_FALSE(Done(files.OpenRead("missing"), reason));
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
  ASSERT_EQ(symlink("target.ion", "real/hop"), 0);  // relative to real/
  ASSERT_EQ(symlink("real/hop", "descript.ion"), 0);
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  EXPECT_TRUE(std::filesystem::is_symlink("descript.ion"));
  EXPECT_TRUE(std::filesystem::is_symlink("real/hop"));
  EXPECT_EQ(ReadBytes("real/target.ion"), "NEW\r\n");
  EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"descript.ion", "real"}));

  // A link to nothing never makes a file.
  ASSERT_EQ(unlink("real/target.ion"), 0);
  EXPECT_FALSE(Save(files, {"AGAIN"}, reason));
  EXPECT_EQ(reason, "descript.ion is a symbolic link to a missing file");
  EXPECT_FALSE(std::filesystem::exists("real/target.ion"));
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
  // A new file of some megabytes is written on a thread of its own.
  const std::vector<std::string> big(100'000, "NEW.TXT lost, one of many lines");
  for (bool named_only : {false, true}) {
    for (const Case& c : cases) {
      for (const bool is_big : {false, true}) {
        SCOPED_TRACE(is_big ? "big" : "small");
        posix::PosixTextFiles files;
        files.faults.*c.fault = c.error;
        files.faults.named_only = named_only;
        std::string reason;
        EXPECT_FALSE(Save(files, is_big ? big : std::vector<std::string>{"NEW.TXT lost"}, reason));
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
}

TEST(TextFileWrite, AnUnfinishedWriteLeavesTheOldFile) {
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD\r\n");
  {
    posix::PosixTextFiles files;
    ASSERT_TRUE(files.OpenWrite("descript.ion").ok());
    ASSERT_TRUE(files.WriteLine("NEW", "\r\n", pc::kNewLine).ok());
  }
  EXPECT_EQ(ReadBytes("descript.ion"), "OLD\r\n");
  EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"descript.ion"});
  posix::PosixTextFiles files;
  std::string reason;
  EXPECT_FALSE(Done(files.WriteLine("nothing open", "\r\n", pc::kNewLine), reason));
  EXPECT_EQ(reason, "no file is open for writing");
}

TEST(TextFileWrite, ReadOnlyDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDirectory dir;
  mkdir("state", 0700);
  setenv("XDG_STATE_HOME", (std::filesystem::current_path() / "state").c_str(), 1);
  mkdir("locked", 0755);
  WriteBytes("locked/descript.ion", "OLD\r\n");
  chmod("locked", 0555);
  ASSERT_EQ(chdir("locked"), 0);
  posix::PosixTextFiles files;
  std::string reason;
  // A file that may be written is written in place.
  EXPECT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "NEW\r\n");
  chmod("descript.ion", 0444);
  EXPECT_FALSE(Save(files, {"NEWER"}, reason));
  EXPECT_EQ(reason, "cannot create a file here: permission denied");
  EXPECT_EQ(ReadBytes("descript.ion"), "NEW\r\n");
  unsetenv("XDG_STATE_HOME");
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
  EXPECT_FALSE(Done(files.OpenWrite("descript.ion"), reason) &&
               Done(files.WriteLine("LOST", "\r\n", pc::kNewLine), reason) && Done(files.CloseAll(), reason));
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

// --- Links planted by another user ----------------------------------------------

// A directory of nobody's that root edits, with a root-only directory "root"
// holding root's secret.ion, nobody's own.ion, and nobody's link hop to the
// secret.
struct PlantedLinks {
  PlantedLinks() {
    EXPECT_EQ(chown(".", kNobody, kNobody), 0);
    EXPECT_EQ(mkdir("root", 0700), 0);
    WriteBytes("root/secret.ion", kSecret);
    WriteBytes("own.ion", "OWN old\r\n");
    EXPECT_EQ(chown("own.ion", kNobody, kNobody), 0);
    Plant("root/secret.ion", "hop");
    secret_inode = Inode("root/secret.ion");
  }
  // A symbolic link of nobody's.
  static void Plant(const char* to, const char* name) {
    unlink(name);
    EXPECT_EQ(symlink(to, name), 0);
    EXPECT_EQ(lchown(name, kNobody, kNobody), 0);
  }
  static ino_t Inode(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 ? st.st_ino : 0;
  }
  // Root's file as it was: its bytes, its inode and no attribute added.
  void ExpectRootsFileUntouched() const {
    EXPECT_EQ(ReadBytes("root/secret.ion"), kSecret);
    EXPECT_EQ(Inode("root/secret.ion"), secret_inode);
    EXPECT_EQ(Attribute("root/secret.ion", "user.DOSATTRIB"), std::nullopt);
    EXPECT_EQ(std::filesystem::directory_entry("root/new.ion").exists(), false);
  }
  static constexpr const char* kSecret = "ROOT.TXT root's own\r\nNOT.HERE kept by root\r\n";
  ino_t secret_inode = 0;
};

TEST(TextFileLinks, AnotherUsersLinkIsFollowedOnlyToThatUsersOwnFile) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  const std::string refused = "descript.ion is another user's link: not followed";
  struct Case {
    const char* what;
    const char* to;      // descript.ion, nobody's link, leads there
    const char* reason;  // "" where it is followed
  } cases[] = {
      {"to root's file", "root/secret.ion", refused.c_str()},
      {"to root's file through nobody's second link", "hop", refused.c_str()},
      {"to nothing in root's directory", "root/new.ion", "descript.ion is a symbolic link to a missing file"},
      {"to a file of nobody's", "own.ion", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    PlantedLinks planted;
    PlantedLinks::Plant(c.to, "descript.ion");
    posix::PosixTextFiles files;
    std::string read_reason, save_reason;
    const bool read = Done(files.OpenRead("descript.ion"), read_reason);
    while (read && !files.AtEnd()) files.ReadLine();
    (void)files.CloseAll();
    const bool saved = Save(files, {"NEW.TXT root's edit"}, save_reason);
    if (*c.reason == '\0') {
      EXPECT_TRUE(read) << read_reason;
      EXPECT_TRUE(saved) << save_reason;
      EXPECT_EQ(ReadBytes("own.ion"), "NEW.TXT root's edit\r\n");
      EXPECT_TRUE(std::filesystem::is_symlink("descript.ion"));
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(read_reason, c.reason);
      EXPECT_FALSE(saved);
      EXPECT_EQ(save_reason, c.reason);
    }
    planted.ExpectRootsFileUntouched();
  }
}

// A link put in the file's place while Quill runs, after the reading or
// after the save began: the check finds another file, and the reading for
// the merge refuses the link. Both ways of saving: by a rename, in place.
TEST(TextFileLinks, ALinkSwappedInDuringTheSessionIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  for (bool in_place : {false, true}) {
    for (bool after_open : {false, true}) {
      SCOPED_TRACE(std::string(in_place ? "in place" : "by rename") + (after_open ? ", after OpenWrite" : ""));
      TempDirectory dir;
      PlantedLinks planted;
      WriteBytes("descript.ion", "A.TXT ours\r\n");
      if (in_place) ASSERT_EQ(link("descript.ion", "second.ion"), 0);
      posix::PosixTextFiles files;
      ReadAll(files, "descript.ion");
      (void)files.CloseAll();
      std::string reason;
      if (!after_open) PlantedLinks::Plant("root/secret.ion", "descript.ion");
      const bool opened = Done(files.OpenWrite("descript.ion"), reason);
      ASSERT_EQ(opened, after_open) << reason;
      if (after_open) PlantedLinks::Plant("root/secret.ion", "descript.ion");
      const bool saved = opened && Done(files.WriteLine("A.TXT root's edit", "\r\n", pc::kNewLine), reason) &&
                         Done(files.CloseAll(), reason);
      EXPECT_FALSE(saved);
      if (after_open) {
        EXPECT_EQ(reason, "descript.ion was changed by another program");
        EXPECT_TRUE(files.ChangedSinceRead());
      } else {
        EXPECT_EQ(reason, "descript.ion is another user's link: not followed");
      }
      // The merge's reading.
      EXPECT_FALSE(Done(files.OpenRead("descript.ion"), reason));
      EXPECT_EQ(reason, "descript.ion is another user's link: not followed");
      planted.ExpectRootsFileUntouched();
      if (in_place) EXPECT_EQ(ReadBytes("second.ion"), "A.TXT ours\r\n");
    }
  }
}

// --- Saves in place: a copy of the old content until the new one is whole ----

// A small file system mounted at ./disk for the test's life, the current
// directory inside it: tmpfs of that size, or an ext2 image (which has no
// fallocate). Root only.
class SmallDisk {
 public:
  SmallDisk(const std::string& kind, int kib) {
    mkdir("disk", 0755);
    const std::string size = std::to_string(kib);
    const std::string command =
        kind == "tmpfs"
            ? "mount -t tmpfs -o size=" + size + "k tmpfs disk"
            : "truncate -s " + size + "k disk.img && mkfs.ext2 -q -F -b 1024 disk.img && mount -o loop disk.img disk";
    mounted_ = std::system((command + " >/dev/null 2>&1").c_str()) == 0 && chdir("disk") == 0;
  }
  ~SmallDisk() {
    if (!mounted_) return;
    (void)!chdir("..");
    (void)!std::system("umount disk");
  }
  bool mounted() const { return mounted_; }

  // Fills the disk with ./filler, then gives back `room` bytes of it.
  static void FillLeaving(off_t room) {
    const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string piece(4096, 'f');
    off_t size = 0;
    for (size_t step : {size_t{4096}, size_t{512}, size_t{1}}) {
      while (write(fd, piece.data(), step) == static_cast<ssize_t>(step)) size += static_cast<off_t>(step);
    }
    fsync(fd);
    EXPECT_EQ(ftruncate(fd, std::max<off_t>(size - room, 0)), 0);
    fsync(fd);
    close(fd);
  }

 private:
  bool mounted_ = false;
};

// On a full disk the save fails before a byte of the file changes, or puts
// the old content back: never half a file, never a journal left behind.
TEST(InPlaceSave, AFullDiskLeavesTheOldContentWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string old_bytes = [] {
    std::string bytes;
    for (int i = 0; bytes.size() < 16 * 1024; ++i) bytes += "OLD" + std::to_string(i) + ".TXT an old description\r\n";
    return bytes;
  }();
  const std::vector<std::string> longer(2000, "NEW.TXT a new description that makes the file longer");
  struct Case {
    const char* kind;
    off_t room;  // left on the disk: for the copy of the old content, or not even that
  } cases[] = {{"tmpfs", 40 * 1024}, {"tmpfs", 4 * 1024}, {"ext2", 40 * 1024}, {"ext2", 4 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(c.room) + " bytes free");
    TempDirectory dir;
    SmallDisk disk(c.kind, 512);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount " << c.kind;
    WriteBytes("descript.ion", old_bytes);
    ASSERT_EQ(link("descript.ion", "linked.ion"), 0);
    SmallDisk::FillLeaving(c.room);
    posix::PosixTextFiles files;
    std::string reason;
    EXPECT_FALSE(Save(files, longer, reason));
    EXPECT_EQ(reason, "the disk is full");
    const std::string after = ReadBytes("linked.ion");
    EXPECT_TRUE(after == old_bytes) << "not the old content: " << after.size() << " bytes, "
                                    << std::count(after.begin(), after.end(), 'N') << " N";
    std::set<std::string> expected{"descript.ion", "linked.ion", "filler"};
    if (std::string(c.kind) == "ext2") expected.insert("lost+found");
    EXPECT_EQ(DirectoryEntries(), expected) << "no journal left behind";
  }
}

// A save stopped by a kill in the middle of its overwrite leaves the file
// half written and the journal beside it: the next reading puts the old
// content back, keeps a new content that is whole, and leaves alone a
// journal that is cut short or not the user's.
TEST(InPlaceSave, TheNextReadingSettlesTheJournalOfAStoppedSave) {
  const std::string old_bytes = "A.TXT old\r\nB.TXT old too\r\n";
  const std::string new_bytes = "A.TXT new, and longer than the old\r\nB.TXT new\r\n";
  const std::string journal = posix::JournalNameFor("descript.ion");
  struct Case {
    const char* what;
    size_t written;  // of the new content when the save stopped
    std::function<void()> then;
    std::string read;  // the content the next reading finds
    bool journal_stays;
  } cases[] = {
      {"stopped midway", 20, [] {}, old_bytes, false},
      {"stopped once the new content was whole", new_bytes.size(), [] {}, new_bytes, false},
      {"a journal cut short", 20, [&] { ASSERT_EQ(truncate(journal.c_str(), 100), 0); },
       new_bytes.substr(0, 20) + old_bytes.substr(20), false},
      {"another user's journal", 20, [&] { ASSERT_EQ(chown(journal.c_str(), kNobody, kNobody), 0); },
       new_bytes.substr(0, 20) + old_bytes.substr(20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's journal" && geteuid() != 0) continue;
    TempDirectory dir;
    WriteBytes("descript.ion", old_bytes);
    {
      const posix::FileDescriptor file(open("descript.ion", O_RDWR));
      const posix::FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY));
      struct stat st;
      ASSERT_EQ(fstat(file.get(), &st), 0);
      posix::InPlaceJournal kept;
      ASSERT_TRUE(kept.Begin(here.get(), "descript.ion", file.get(), st, new_bytes, "descript.ion"));
      ASSERT_EQ(pwrite(file.get(), new_bytes.data(), c.written, 0), static_cast<ssize_t>(c.written));
      if (c.written == new_bytes.size()) ASSERT_EQ(ftruncate(file.get(), static_cast<off_t>(c.written)), 0);
    }  // killed: the journal is neither finished nor put back
    c.then();
    posix::PosixTextFiles files;
    std::string reason;
    ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
    (void)files.CloseAll();
    EXPECT_EQ(ReadBytes("descript.ion"), c.read);
    EXPECT_EQ(std::filesystem::exists(journal), c.journal_stays);
  }
}

// An in-place save whose overwrite fails puts the old content back and says
// it did not save; where even that fails, it says the file is half written
// (never that it was not saved), and the journal puts the old content back
// at the next save.
TEST(InPlaceSave, AFailedOverwriteSaysWhatBecameOfTheFile) {
  struct Case {
    int put_back_error;
    const char* reason;
    bool left_changed;
  } cases[] = {
      {0, "cannot write descript.ion: input/output error", false},
      {EIO, "descript.ion half written: put back at the next save", true},
      {0, "cannot copy the old descript.ion: input/output error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDirectory dir;
    WriteBytes("descript.ion", "A.TXT old\r\n");
    ASSERT_EQ(link("descript.ion", "linked.ion"), 0);
    posix::PosixTextFiles files;
    (std::string(c.reason).starts_with("cannot copy") ? files.faults.fail_journal : files.faults.fail_write) = EIO;
    files.faults.fail_put_back = c.put_back_error;
    std::string reason;
    EXPECT_FALSE(Save(files, {"A.TXT new"}, reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(files.LeftChanged(), c.left_changed);
    const bool journal = std::filesystem::exists(posix::JournalNameFor("descript.ion"));
    EXPECT_EQ(journal, c.left_changed) << "a journal stays only while the old content is not back";
    files.faults = {};
    ASSERT_TRUE(Save(files, {"A.TXT new"}, reason)) << reason;
    EXPECT_FALSE(files.LeftChanged());
    EXPECT_EQ(ReadBytes("linked.ion"), "A.TXT new\r\n");
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"descript.ion", "linked.ion"}));
  }
}

// A writable file in a directory that takes no new file is written in
// place, its journal in the user's state directory meanwhile.
TEST(InPlaceSave, AWritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  TempDirectory dir;
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(mkdir("state", 0700), 0);
  ASSERT_EQ(chown("state", kNobody, kNobody), 0);
  ASSERT_EQ(mkdir("locked", 0755), 0);
  WriteBytes("locked/descript.ion", "OLD\r\n");
  ASSERT_EQ(chown("locked/descript.ion", kNobody, kNobody), 0);
  ASSERT_EQ(chown("locked", kNobody, kNobody), 0);
  ASSERT_EQ(chmod("locked", 0555), 0);
  const ino_t inode = InodeOf("locked/descript.ion");
  const std::string state = (std::filesystem::current_path() / "state").string();
  ChildResult result = AsNobody([&](std::string& reason) {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (chdir("locked") != 0) return false;
    posix::PosixTextFiles files;
    return Save(files, {"NEW"}, reason);
  });
  EXPECT_EQ(result.code, 0) << result.reason;
  EXPECT_EQ(ReadBytes("locked/descript.ion"), "NEW\r\n");
  EXPECT_EQ(InodeOf("locked/descript.ion"), inode);
  EXPECT_TRUE(std::filesystem::is_empty("state/quill")) << "the journal went with the save";
}

TEST(TextFileWrite, TheNewFileTakesTheAttributesAskedFor) {
  TempDirectory dir;
  struct Case {
    const char* what;
    bool in_place;
    std::optional<std::string> old_attribute;
    std::string attribute;
  } cases[] = {
      {"by rename, unmarked", false, std::nullopt, std::string("0x2", 4)},
      {"by rename, archive", false, std::string("0x20", 5), std::string("0x22", 5)},
      {"in place, unmarked", true, std::nullopt, std::string("0x2", 4)},
      {"by rename, already hidden", false, std::string("0x2\0\0\0binary", 13), std::string("0x2\0\0\0binary", 13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink("descript.ion");
    unlink("linked.ion");
    WriteBytes("descript.ion", "OLD\r\n");
    if (c.in_place) ASSERT_EQ(link("descript.ion", "linked.ion"), 0);
    if (c.old_attribute &&
        setxattr("descript.ion", "user.DOSATTRIB", c.old_attribute->data(), c.old_attribute->size(), 0) != 0) {
      GTEST_SKIP() << "no user attributes here";
    }
    posix::PosixTextFiles files;
    std::string reason;
    ASSERT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
    files.SetNewFileAttributes(2);
    ASSERT_TRUE(Done(files.WriteLine("NEW", "\r\n", pc::kNewLine), reason) && Done(files.CloseAll(), reason)) << reason;
    EXPECT_EQ(ReadBytes("descript.ion"), "NEW\r\n");
    EXPECT_EQ(Attribute("descript.ion", "user.DOSATTRIB"), c.attribute);
  }
}

// Root keeps every attribute of the old file, those that only root may
// set among them.
TEST(TextFileWrite, RootKeepsTheTrustedAndSecurityAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "only root sets trusted.* attributes";
  TempDirectory dir;
  WriteBytes("descript.ion", "OLD\r\n");
  if (setxattr("descript.ion", "trusted.quill", "t", 1, 0) != 0 ||
      setxattr("descript.ion", "security.quill", "s", 1, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no trusted or security attributes: " << std::strerror(errno);
  }
  const ino_t inode = InodeOf("descript.ion");
  posix::PosixTextFiles files;
  std::string reason;
  ASSERT_TRUE(Save(files, {"NEW"}, reason)) << reason;
  EXPECT_NE(InodeOf("descript.ion"), inode) << "replaced by a new file";
  EXPECT_EQ(Attribute("descript.ion", "trusted.quill"), "t");
  EXPECT_EQ(Attribute("descript.ion", "security.quill"), "s");
}

// --- Saves of one file exclude each other ----------------------------------------

// Another save holds the lock between its check and its rename: this one
// waits, and then finds the other's work instead of writing over it.
TEST(SaveLock, ASaveWaitsForTheLockAndThenFindsTheOtherSavesWork) {
  TempDirectory dir;
  WriteBytes("descript.ion", "A.TXT 1\r\n");
  posix::PosixTextFiles files;
  ReadAll(files, "descript.ion");
  (void)files.CloseAll();
  const posix::FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY));
  posix::SaveLock other;
  ASSERT_TRUE(other.Take(here.get(), "descript.ion"));
  std::atomic<bool> done = false;
  bool saved = true;
  std::string reason;
  std::thread save([&] {
    saved = Save(files, {"A.TXT mine"}, reason);
    done = true;
  });
  // The other save goes on: it checks, writes and renames while this waits.
  for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(done) << "saved while another save held the lock";
  WriteBytes("theirs", "A.TXT theirs\r\n");
  ASSERT_EQ(rename("theirs", "descript.ion"), 0);
  other.Release();
  save.join();
  EXPECT_FALSE(saved);
  EXPECT_EQ(reason, "descript.ion was changed by another program");
  EXPECT_EQ(ReadBytes("descript.ion"), "A.TXT theirs\r\n");
}

TEST(SaveLock, ALockKeptByAnotherProgramEndsTheWaitWithAReason) {
  TempDirectory dir;
  const posix::FileDescriptor here(open(".", O_RDONLY | O_DIRECTORY));
  posix::SaveLock kept, waiting;
  ASSERT_TRUE(kept.Take(here.get(), "descript.ion"));
  const pc::IoStatus status = waiting.Take(here.get(), "descript.ion", std::chrono::milliseconds(30));
  EXPECT_FALSE(status);
  EXPECT_EQ(status.reason(), "another program holds the lock of descript.ion");
  kept.Release();
  EXPECT_TRUE(waiting.Take(here.get(), "descript.ion", std::chrono::milliseconds(0)));
}

TEST(TemporaryName, Table) {
  const std::pair<const char*, bool> cases[] = {
      {".descript.ion.quill-AbC123", true},   {".descript.ion.quill-AbC12", false},
      {".descript.ion.quill-AbC1234", false}, {".descript.ion.quill-AbC-23", false},
      {"descript.ion.quill-AbC123", false},   {".Descript.ion.quill-AbC123", false},
      {".descript.ion.tmp-AbC123", false},
  };
  for (const auto& [name, temporary] : cases)
    EXPECT_EQ(posix::IsTemporaryNameFor(name, "descript.ion"), temporary) << name;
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
  EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"descript.ion", ".descript.ion.quill-Fresh1",
                                                       ".descript.ion.quill-Held01", ".descript.ion.quill-short",
                                                       ".other.ion.quill-Left03", ".descript.ion.quill-Dir001"}));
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
    ASSERT_TRUE(Done(first.OpenWrite("descript.ion"), reason)) << reason;
    ASSERT_TRUE(Done(first.WriteLine("FIRST", "\r\n", pc::kNewLine), reason)) << reason;
    // The first one's new file has a name or not, as the file system allows.
    const std::set<std::string> during = DirectoryEntries();
    ASSERT_TRUE(Save(second, {"SECOND"}, reason)) << reason;
    EXPECT_EQ(DirectoryEntries(), during);
    EXPECT_EQ(ReadBytes("descript.ion"), "SECOND\r\n");
    ASSERT_TRUE(Done(first.CloseAll(), reason)) << reason;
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
  // Read once, or kept and read again (the check knows the first pass's bytes).
  for (const bool again : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (again ? ", read again" : ""));
      TempDirectory dir;
      if (c.present_at_read) WriteBytes("descript.ion", "A.TXT 1\r\nB.TXT 2\r\n");
      posix::PosixTextFiles files;
      std::string reason;
      EXPECT_EQ(Done(files.OpenRead("descript.ion"), reason), c.present_at_read);
      if (again && c.present_at_read) {
        ASSERT_TRUE(files.KeepReading(true));
        while (!files.AtEnd()) files.ReadLine();
        ASSERT_TRUE(files.ReadAgain());
      }
      while (!files.AtEnd()) files.ReadLine();
      (void)files.CloseAll();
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
}

// A big file's hash is worked out beside its reading: read whole, kept and
// read again, or left after its first line, the check knows every byte,
// up to the last, and one byte changed anywhere at the same size.
TEST(TextFileWrite, ABigFilesChangeCheckKnowsEveryByte) {
  std::string file;
  while (file.size() < (5u << 20)) file += "A.TXT a description of the file, line " + std::to_string(file.size()) + "\r\n";
  enum Mode { kWhole, kAgain, kFirstLine };
  for (const Mode mode : {kWhole, kAgain, kFirstLine}) {
    for (const size_t changed : {size_t{0}, size_t{1} << 20, file.size() / 2 + 7, file.size() - 3}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", byte " + std::to_string(changed));
      TempDirectory dir;
      WriteBytes("descript.ion", file);
      posix::PosixTextFiles files;
      std::string reason;
      ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
      if (mode == kAgain) {
        ASSERT_TRUE(files.KeepReading(true));
        while (!files.AtEnd()) files.ReadLine();
        ASSERT_TRUE(files.ReadAgain());
      }
      if (mode == kFirstLine) {
        files.ReadLine();
      } else {
        while (!files.AtEnd()) files.ReadLine();
      }
      (void)files.CloseAll();
      std::string now = file;
      now[changed] = now[changed] == 'x' ? 'y' : 'x';
      WriteBytes("descript.ion", now);
      EXPECT_FALSE(Save(files, {"A.TXT mine"}, reason));
      EXPECT_EQ(reason, "descript.ion was changed by another program");
      // Read again as it is now: the save goes through.
      ReadAll(files, "descript.ion");
      (void)files.CloseAll();
      EXPECT_TRUE(Save(files, {"A.TXT mine"}, reason)) << reason;
    }
  }
}

// A big file is hashed for the check while the new one is written: the
// check takes that hash only where the file's times show no change since it
// began, and a change before it or while the new file is written is refused
// all the same. A small file is hashed at the check.
TEST(TextFileWrite, TheHashTakenWhileWritingStandsOnlyForAnUnchangedFile) {
  struct Case {
    const char* what;
    bool big, before_open, while_writing;
    bool saved, early;
  } cases[] = {
      {"untouched", true, false, false, true, true},
      {"small, untouched", false, false, false, true, false},
      {"rewritten at the same size before the save", true, true, false, false, false},
      {"rewritten at the same size while writing", true, false, true, false, false},
  };
  std::string big;
  for (int i = 0; big.size() < 2u << 20; ++i) big += "FILE" + std::to_string(i) + ".TXT a description\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    const std::string content = c.big ? big : "A.TXT 1\r\nB.TXT 2\r\n";
    WriteBytes("descript.ion", content);
    // Past a tick of the file system's clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    posix::PosixTextFiles files;
    ReadAll(files, "descript.ion");
    (void)files.CloseAll();
    std::string theirs = content;
    theirs[theirs.size() / 2] = 'x';
    if (c.before_open) WriteBytes("descript.ion", theirs);
    std::string reason;
    ASSERT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
    ASSERT_TRUE(Done(files.WriteLine("A.TXT mine", "\r\n", pc::kNewLine), reason)) << reason;
    if (c.while_writing) WriteBytes("descript.ion", theirs);
    const bool saved = Done(files.CloseAll(), reason);
    EXPECT_EQ(saved, c.saved) << reason;
    EXPECT_EQ(files.TookEarlyHash(), c.early);
    EXPECT_EQ(ReadBytes("descript.ion"), saved ? "A.TXT mine\r\n" : theirs);
    if (!saved) {
      EXPECT_EQ(reason, "descript.ion was changed by another program");
    }
  }
}

// The old file, held from the check across the rename so that its blocks
// are freed beside the end of the save rather than in the rename, is let
// go: no descriptor of it stays, whether saves went through or not.
TEST(TextFileWrite, TheReplacedFileIsLetGo) {
  TempDirectory dir;
  auto open_descriptors = [] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
    return count;
  };
  WriteBytes("descript.ion", "A.TXT 1\r\n");
  const size_t before = open_descriptors();
  {
    posix::PosixTextFiles files;
    std::string reason;
    for (int round = 0; round < 3; ++round) {
      ReadAll(files, "descript.ion");
      (void)files.CloseAll();
      ASSERT_TRUE(Save(files, {"A.TXT " + std::to_string(round)}, reason)) << reason;
    }
    ReadAll(files, "descript.ion");
    (void)files.CloseAll();
    WriteBytes("descript.ion", "B.TXT theirs\r\n");
    EXPECT_FALSE(Save(files, {"A.TXT mine"}, reason));
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(ReadBytes("descript.ion"), "B.TXT theirs\r\n");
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
  ASSERT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
  while (!files.AtEnd()) files.ReadLine();
  (void)files.CloseAll();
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
  const std::pair<std::string, std::string> differ[] = {{"", std::string(1, '\0')},
                                                        {"abcdefgh", "abcdefgi"},
                                                        {"a", std::string("a\0", 2)},
                                                        {"abcdefghi", "abcdefghj"},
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
  EXPECT_FALSE(Done(files.OpenRead("descript.ion"), reason));
  EXPECT_EQ(reason, "descript.ion is a symbolic link to a missing file");
  unlink("descript.ion");
  WriteBytes("descript.ion", "A.TXT a\r\n");
  files.faults.fail_read = EACCES;
  EXPECT_FALSE(Done(files.OpenRead("descript.ion"), reason));
  EXPECT_EQ(reason, "descript.ion cannot be read: permission denied");
}

}  // namespace
