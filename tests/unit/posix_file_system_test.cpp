/*
 * Checks the POSIX file system that stands behind the emulated DOS calls: searches, attributes,
 * opening, deleting, the current directory and error codes. The tests make real entries in a
 * temporary directory that becomes the current one, then compare the DOS view with what the host
 * holds. Scan runs a whole search by handing each result's state on to the next call, and Names
 * turns the results into a map of attributes. Where a test makes files, TempDirectory has to come
 * first, since their names are relative.
 */
#include "host/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>

#include "dos/dos_services.h"
#include "host/posix/dos_error_map.h"
#include "host/posix/dos_time.h"
#include "host/posix/samba_dos_attribute.h"
#include "host/posix/stat_ahead.h"
#include "support/file_times.h"
#include "support/temp_directory.h"
#include "support/test_host.h"

namespace {

using quill_test::SetMtime;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

struct Found {
  std::string name;
  pc::FindData data;
  uint64_t size = 0;
};

std::vector<Found> Scan(posix::PosixFileSystem& fs, uint8_t mask, std::string_view pattern = "*.*") {
  std::vector<Found> all;
  pc::FindData data;
  pc::DosResult r = fs.FindFirst(pattern, mask, data);
  while (r.ok()) {
    // The state in data stands for the entry just found, so its details are fetched before the
    // next result replaces it.
    pc::FindDetails details;
    EXPECT_TRUE(fs.FindDetailsOf(data.state, details));
    all.push_back({details.name, data, details.size});
    pc::FindData next;
    r = fs.FindNext(data.state, next);
    data = next;
  }
  EXPECT_EQ(r.error, pc::dos_error::kNoMoreFiles);
  return all;
}

// A map drops the order and folds a name listed twice into one, so a test that cares about either
// has to look at the vector.
std::map<std::string, uint8_t> Names(const std::vector<Found>& found) {
  std::map<std::string, uint8_t> names;
  for (const Found& f : found) names[f.name] = f.data.attributes;
  return names;
}

// Tries the current directory, so it must run after TempDirectory has switched there: support
// differs from one file system to another.
bool XattrsWork() {
  WriteBytes("xattr-probe", "");
  bool works = setxattr("xattr-probe", "user.test", "1", 1, 0) == 0;
  unlink("xattr-probe");
  return works;
}

// An entry of each kind a search tells apart, and their attributes under
// mask 17h.
std::map<std::string, uint8_t> MakeEntriesOfEachKind() {
  // Attributes come from the file's mode, name and type: no write permission is read-only, 1, a
  // leading dot is hidden, 2, and a pipe, or a device reached through a link, is system, 4.
  WriteBytes("plain.txt", "abc");
  WriteBytes("readonly.txt", "");
  chmod("readonly.txt", 0444);
  mkdir("sub", 0755);
  WriteBytes(".hidden", "");
  EXPECT_EQ(mkfifo("pipe", 0644), 0);
  EXPECT_EQ(symlink("/dev/null", "device"), 0);
  EXPECT_EQ(symlink("nowhere", "dangling"), 0);  // listed as a plain file
  return {{".", 0x10},    {"..", 0x10},   {"plain.txt", 0}, {"readonly.txt", 1}, {"sub", 0x10},
          {".hidden", 2}, {"pipe", 0x04}, {"device", 0x04}, {"dangling", 0}};
}

// The mask is 17 in decimal, 11h: directories and read-only files. Hidden, 02h, and system, 04h,
// are missing from it, so .hidden, pipe and device stay out until the mask is 17h.
TEST(PosixSearch, MaskSeventeenListsPlainFilesAndDirectoriesOnly) {
  TempDirectory dir;
  MakeEntriesOfEachKind();
  posix::PosixFileSystem fs;

  std::vector<Found> found = Scan(fs, 17);
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0].name, ".");
  EXPECT_EQ(found[1].name, "..");
  const std::map<std::string, uint8_t> expected = {{".", 0x10},         {"..", 0x10},  {"plain.txt", 0},
                                                   {"readonly.txt", 1}, {"sub", 0x10}, {"dangling", 0}};
  EXPECT_EQ(Names(found), expected);
  EXPECT_EQ(found[0].data.size, 0u);

  // Hidden and system come with their mask bits.
  std::map<std::string, uint8_t> all = Names(Scan(fs, 0x17));
  EXPECT_EQ(all.at(".hidden"), 0x02);
  EXPECT_EQ(all.at("pipe"), 0x04);
  EXPECT_EQ(all.at("device"), 0x04);
  EXPECT_EQ(Names(Scan(fs, 0)).count("sub"), 0u);
}

// A directory long enough that its entries are stat'ed and their hidden
// marks read ahead of the search: each entry comes as in a short one, and
// from the directory that was read even where the current directory
// changes during the search.
TEST(PosixSearch, ALongDirectoryListsEveryEntryAsAShortOneDoes) {
  TempDirectory dir;
  const size_t files = posix::StatAhead::kFewest + 40;
  std::map<std::string, uint64_t> sizes;
  for (size_t i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Neighbouring files differ in size, from 0 to 6 bytes, so a size read ahead and given to the
    // wrong entry shows.
    WriteBytes(name, std::string(i % 7, 'x'));
    sizes[name] = i % 7;
  }
  std::map<std::string, uint8_t> expected = MakeEntriesOfEachKind();
  for (const auto& [name, size] : sizes) expected[name] = 0;
  posix::PosixFileSystem fs;
  const bool marks = XattrsWork();
  // Where the file system keeps no extended attributes, SetAttributes reports success without
  // storing anything, so f7.txt is expected to be hidden only if the probe worked.
  if (marks) {
    ASSERT_TRUE(fs.SetAttributes("f7.txt", 0x02).ok());
    expected["f7.txt"] = 0x02;
  }

  const std::vector<Found> found = Scan(fs, 0x17);
  EXPECT_EQ(Names(found), expected);
  for (const Found& f : found)
    if (sizes.count(f.name)) EXPECT_EQ(f.size, sizes[f.name]) << f.name;

  // Once the search has begun, the process moves to another directory.
  pc::FindData data;
  ASSERT_TRUE(fs.FindFirst("F*.TXT", 0, data).ok());
  {
    // A size looked up by relative name would now be sought in this other directory, where the
    // files do not exist.
    const TempDirectory elsewhere;  // and back at its end
    // Starts at 1 because FindFirst has already delivered an entry.
    size_t listed = 1;
    for (; fs.FindNext(data.state, data).ok(); ++listed) {
      pc::FindDetails details;
      ASSERT_TRUE(fs.FindDetailsOf(data.state, details));
      EXPECT_EQ(details.size, sizes[details.name]) << details.name;
    }
    EXPECT_EQ(listed, marks ? files - 1 : files);  // the hidden one left out
  }

  // A search left unfinished ends with the next ones.
  for (size_t i = 0; i <= posix::PosixFileSystem::kMaxSearches; ++i) ASSERT_TRUE(fs.FindFirst("*.*", 0, data).ok());
}

TEST(PosixSearch, PatternsMatchLikeDos) {
  TempDirectory dir;
  WriteBytes("Read.Me", "");
  WriteBytes("noext", "");
  WriteBytes("a.txt", "");
  posix::PosixFileSystem fs;
  EXPECT_EQ(Names(Scan(fs, 0, "*.*")).size(), 3u);
  EXPECT_EQ(Names(Scan(fs, 0, "READ.ME")).count("Read.Me"), 1u);
  EXPECT_EQ(Names(Scan(fs, 0, "?.TXT")).count("a.txt"), 1u);
  pc::FindData data;
  // A search that matches nothing gives, from the first call, the same code that ends a search
  // which found something.
  EXPECT_EQ(fs.FindFirst("*.zip", 0x17, data).error, pc::dos_error::kNoMoreFiles);
}

TEST(PosixSearch, SambaHiddenAttribute) {
  TempDirectory dir;
  if (!XattrsWork()) GTEST_SKIP() << "the temporary file system keeps no extended attributes";
  WriteBytes("descript.ion", "x");
  posix::PosixFileSystem fs;
  ASSERT_TRUE(fs.SetAttributes("descript.ion", 2).ok());
  char value[16] = {};
  // Four bytes: the text 0x2 and its closing NUL.
  ASSERT_EQ(getxattr("descript.ion", "user.DOSATTRIB", value, sizeof value), 4);
  EXPECT_EQ(std::string(value, 4), std::string("0x2\0", 4));
  EXPECT_EQ(Names(Scan(fs, 17)).count("descript.ion"), 0u);
  EXPECT_EQ(Names(Scan(fs, 0x13)).at("descript.ion"), 0x02);

  // Samba's own form: the hex text, then its binary part.
  const std::string samba("0x22\0\x03\x00\x01\x02", 9);
  ASSERT_EQ(setxattr("descript.ion", "user.DOSATTRIB", samba.data(), samba.size(), 0), 0);
  uint16_t attributes = 0;
  ASSERT_TRUE(fs.GetAttributes("descript.ion", attributes).ok());
  EXPECT_EQ(attributes, 0x22);

  // Clearing the attributes removes the stored entry altogether instead of writing a zero, so
  // getxattr then fails with ENODATA.
  ASSERT_TRUE(fs.SetAttributes("descript.ion", 0).ok());
  EXPECT_LT(getxattr("descript.ion", "user.DOSATTRIB", value, sizeof value), 0);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(Names(Scan(fs, 17)).count("descript.ion"), 1u);
  EXPECT_EQ(fs.SetAttributes("missing", 2).error, pc::dos_error::kFileNotFound);
}

TEST(PosixSearch, AttributesOnAFileSystemWithoutThemFailSilently) {
  const char* procfs_file = "/proc/self/status";
  // A successful call, or a failure other than ENOTSUP, means that this file cannot show the case,
  // so the test is skipped.
  if (setxattr(procfs_file, "user.DOSATTRIB", "0x2", 4, 0) == 0 || errno != ENOTSUP) {
    GTEST_SKIP() << "no file system here refuses extended attributes";
  }
  posix::PosixFileSystem fs;
  EXPECT_TRUE(fs.SetAttributes(procfs_file, 2).ok());
  EXPECT_TRUE(fs.SetAttributes(procfs_file, 0).ok());
}

TEST(PosixSearch, ParseSambaAttributeText) {
  // The number needs its 0x or 0X and at least one hex digit, and it ends at the first NUL, so the
  // binary tail is not read as digits.
  const std::pair<std::string, std::optional<uint16_t>> cases[] = {
      {std::string("0x2\0", 4), 2}, {"0X12", 0x12},     {std::string("0x20\0\x01", 6), 0x20},
      {"0x", std::nullopt},         {"", std::nullopt}, {"22", std::nullopt},
      {"0xZZ", std::nullopt},
  };
  for (const auto& [text, attributes] : cases) EXPECT_EQ(posix::ParseDosAttribute(text), attributes) << text;
}

TEST(PosixSearch, DateAndTimeWordsInLocalTimeClampedToDosYears) {
  TempDirectory dir;
  WriteBytes("f", "");
  posix::PosixFileSystem fs;
  std::tm local{};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 7;
  // Lets mktime work out for itself whether daylight saving time holds on that day.
  local.tm_isdst = -1;
  struct Case {
    std::time_t when;
    uint16_t date, time;
  };
  // The date word is years since 1980 << 9 | month << 5 | day, and the time word is hour << 11 |
  // minute << 5 | seconds / 2: 2001 gives 21, and 7 seconds give 3. Times outside 1980 to 2107
  // take the nearest end, so 2200 becomes 31 December 2107, 23:59:58.
  const Case cases[] = {
      {std::mktime(&local), (21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3},
      {0, (0 << 9) | (1 << 5) | 1, 0},                                         // 1970
      {7258118400, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2200
  };
  for (const Case& c : cases) {
    SetMtime("f", c.when);
    std::map<std::string, Found> by_name;
    for (const Found& found : Scan(fs, 0)) by_name[found.name] = found;
    EXPECT_EQ(by_name.at("f").data.date, c.date) << c.when;
    EXPECT_EQ(by_name.at("f").data.time, c.time) << c.when;
  }
  // Times that the C library cannot convert clamp as well.
  EXPECT_EQ(posix::DosTimestampOf(std::numeric_limits<std::time_t>::max()).date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(posix::DosTimestampOf(std::numeric_limits<std::time_t>::min()).date, (0 << 9) | (1 << 5) | 1);
}

TEST(PosixSearch, LargeSizesSaturateAndTheTrueSizeIsKept) {
  TempDirectory dir;
  int fd = open("big", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing 5 GiB of data.
  ASSERT_EQ(ftruncate(fd, 5ll << 30), 0);
  close(fd);
  WriteBytes("small", "12345");
  posix::PosixFileSystem fs;
  std::map<std::string, Found> by_name;
  for (const Found& found : Scan(fs, 0)) by_name[found.name] = found;
  // The DOS size field has 32 bits; keeping just the low ones would show this file as 1 GiB.
  EXPECT_EQ(by_name.at("big").data.size, 0xFFFFFFFFu);
  EXPECT_EQ(by_name.at("big").size, 5ull << 30);
  EXPECT_EQ(by_name.at("small").data.size, 5u);
}

TEST(PosixSearch, LongAndNonUtf8NamesComeBackWhole) {
  TempDirectory dir;
  const std::string long_name(255, 'L');
  const std::string raw = "caf\xE9-\xFF\xFE.txt";
  WriteBytes(long_name, "");
  WriteBytes(raw, "");
  posix::PosixFileSystem fs;
  std::map<std::string, Found> by_name;
  for (const Found& found : Scan(fs, 0)) by_name[found.name] = found;
  ASSERT_EQ(by_name.count(long_name), 1u);
  ASSERT_EQ(by_name.count(raw), 1u);
  // The DOS record has room for 12 characters, the length of an 8.3 name, so the whole name comes
  // from the details.
  EXPECT_EQ(std::string(by_name.at(long_name).data.name.data()), std::string(12, 'L'));
  EXPECT_EQ(std::string(by_name.at(raw).data.name.data()), raw.substr(0, 12));

  // Through the program's own services as well.
  quill_test::TestMachine t(quill_test::DefaultTestConfig(), &fs);
  dos::DosServices dos(t.machine());
  dos::SearchRecord record(64, ' ');
  int error = 0;
  std::vector<std::string> names;
  for (dos.FindFirst(record, "*.*", 17, error); error == 0; dos.FindNext(record, error)) {
    names.push_back(dos.RecordName(record));
  }
  EXPECT_EQ(error, 18);
  EXPECT_EQ(std::count(names.begin(), names.end(), long_name), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), raw), 1);
}

TEST(PosixSearch, StaleOrForgedSearchStateEndsTheSearch) {
  TempDirectory dir;
  WriteBytes("a", "");
  WriteBytes("b", "");
  posix::PosixFileSystem fs;
  pc::FindData first, data;
  ASSERT_TRUE(fs.FindFirst("*.*", 0, first).ok());
  // A limited number of searches is kept, so kMaxSearches new ones push out the first. Its state
  // must then be refused and not carry on a search that took its place.
  for (size_t i = 0; i < posix::PosixFileSystem::kMaxSearches; ++i) ASSERT_TRUE(fs.FindFirst("*.*", 0, data).ok());
  pc::FindDetails details;
  EXPECT_EQ(fs.FindNext(first.state, data).error, pc::dos_error::kNoMoreFiles);
  EXPECT_FALSE(fs.FindDetailsOf(first.state, details));

  std::array<uint8_t, 21> forged;
  // Blanks are what a search record like the one of 64 spaces above holds before a search has
  // filled it.
  forged.fill(' ');
  EXPECT_EQ(fs.FindNext(forged, data).error, pc::dos_error::kNoMoreFiles);
  forged.fill(0xFF);
  forged[0] = 'Q';
  forged[1] = 'S';
  EXPECT_EQ(fs.FindNext(forged, data).error, pc::dos_error::kNoMoreFiles);
  EXPECT_FALSE(fs.FindDetailsOf(forged, details));
}

TEST(PosixFiles, OpenNeverBlocksAndRefusesDirectories) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo("descript.ion", 0644), 0);
  mkdir("sub", 0755);
  posix::PosixFileSystem fs;
  quill_test::TestMachine t(quill_test::DefaultTestConfig(), &fs);
  dos::DosServices dos(t.machine());
  const auto start = std::chrono::steady_clock::now();
  // Opening a FIFO for reading normally waits for a writer. The answer -1 means that the file
  // exists, 0 that it does not or is a directory.
  EXPECT_EQ(dos.FileExists("descript.ion"), -1);  // opens at once without a writer
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(dos.FileExists("sub"), 0);
  EXPECT_EQ(dos.FileExists("missing"), 0);
  uint16_t handle = 0;
  EXPECT_EQ(fs.Close(99).error, pc::dos_error::kInvalidHandle);
  ASSERT_TRUE(fs.Open("descript.ion", 0x40, handle).ok());
  EXPECT_TRUE(fs.Close(handle).ok());
  // Closing gives the handle up, so a second close is the same error as closing one that was never
  // opened.
  EXPECT_EQ(fs.Close(handle).error, pc::dos_error::kInvalidHandle);
}

TEST(PosixFiles, Delete) {
  TempDirectory dir;
  WriteBytes("f", "");
  mkdir("sub", 0755);
  posix::PosixFileSystem fs;
  EXPECT_TRUE(fs.Delete("f").ok());
  EXPECT_NE(access("f", F_OK), 0);
  EXPECT_EQ(fs.Delete("f").error, pc::dos_error::kFileNotFound);
  EXPECT_EQ(fs.Delete("sub").error, pc::dos_error::kAccessDenied);
}

TEST(PosixDrive, DriveZAndTheCurrentDirectoryWithBackslashes) {
  TempDirectory dir;
  posix::PosixFileSystem fs;
  // Drives count from 0 here, so 25 is Z. CurrentDirectory counts from 1 and takes 0 for the
  // current drive, which makes 26 Z and 3 C.
  EXPECT_EQ(fs.CurrentDrive(), 25);
  // DOS gives the path without its leading backslash.
  std::string expected = std::filesystem::current_path().string().substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  std::string path;
  ASSERT_TRUE(fs.CurrentDirectory(0, path).ok());
  EXPECT_EQ(path, expected.substr(0, 63));
  ASSERT_TRUE(fs.CurrentDirectory(26, path).ok());
  EXPECT_EQ(fs.CurrentDirectory(3, path).error, pc::dos_error::kInvalidDrive);

  // 100 characters push the path past the 63 that DOS's 64-byte buffer holds beside the closing
  // NUL.
  const std::string deep(100, 'd');
  mkdir(deep.c_str(), 0755);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  ASSERT_TRUE(fs.CurrentDirectory(0, path).ok());
  EXPECT_EQ(path.size(), 63u);
  EXPECT_EQ(path, (expected + "\\" + deep).substr(0, 63));
}

TEST(PosixDrive, VanishedCurrentDirectoryIsAnErrorNotACrash) {
  TempDirectory dir;
  mkdir("gone", 0755);
  ASSERT_EQ(chdir("gone"), 0);
  // Linux lets a process remove the directory it stands in; the process stays there, but the path
  // no longer exists.
  ASSERT_EQ(rmdir("../gone"), 0);
  posix::PosixFileSystem fs;
  std::string path;
  EXPECT_EQ(fs.CurrentDirectory(0, path).error, pc::dos_error::kPathNotFound);
  // Only . and .. are left, so the program finds nothing to list.
  EXPECT_EQ(Names(Scan(fs, 17)), (std::map<std::string, uint8_t>{{".", 0x10}, {"..", 0x10}}));

  quill_test::TestMachine t(quill_test::DefaultTestConfig(), &fs);
  dos::DosServices dos(t.machine());
  EXPECT_EQ(dos.GetCurrentDir(""), "");
}

TEST(PosixErrors, ErrnoToDosCodes) {
  struct Case {
    int error;
    uint16_t code;
    int critical;
  };
  // A critical value of -1 means an ordinary error. 0 cannot serve for that, as it is itself the
  // DOS code for a write-protected disk; 0Ch is a general failure.
  const Case cases[] = {
      {ENOENT, 2, -1}, {ENOTDIR, 3, -1}, {EACCES, 5, -1},   {EPERM, 5, -1}, {EISDIR, 5, -1},
      {EMFILE, 4, -1}, {ENOSPC, 39, -1}, {EROFS, 19, 0x00}, {EIO, 5, 0x0C},
  };
  for (const Case& c : cases) {
    pc::DosResult r = posix::ResultFromErrno(c.error);
    EXPECT_EQ(r.error, c.code) << c.error;
    EXPECT_EQ(r.critical, c.critical) << c.error;
  }
}

}  // namespace
