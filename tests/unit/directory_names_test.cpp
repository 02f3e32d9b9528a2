/*
 * Checks how a reading of a directory's names is kept, judged current and searched. Last()
 * supplies a reading, which a file search then lists or which LastIsCurrent and ResolveDosName
 * compare with the directory as it is now. Files are written by relative name and the directory is
 * read as ".", so each of these tests makes its TempDirectory first. NameList is tested by itself,
 * on names given in memory.
 */
#include "host/posix/directory_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "host/posix/dos_name_lookup.h"
#include "host/posix/posix_file_system.h"
#include "support/found_names.h"
#include "support/temp_directory.h"

namespace {

using quill_test::FoundNames;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

// The current directory as one last changed an hour ago.
void Settle() {
  // UTIME_OMIT leaves the access time alone; only the modification time goes back 3600 seconds. A
  // failed assertion returns from this function only, and the calling test goes on.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ".", times, 0), 0);
}

TEST(DirectoryNames, ASearchListsTheReadingMadeBeforeItAndTheNextOneReadsAgain) {
  TempDirectory dir;
  WriteBytes("a", "x");
  posix::PosixFileSystem fs;
  // The run's encoding is chosen from this reading; the scan lists it.
  ASSERT_TRUE(fs.names().Last());
  // Written after the reading, so the first search must not show b; that search uses the reading
  // up, and the second one finds b.
  WriteBytes("b", "x");
  EXPECT_EQ(FoundNames(fs), (std::set<std::string>{".", "..", "a"}));
  EXPECT_EQ(FoundNames(fs), (std::set<std::string>{".", "..", "a", "b"}));
  const std::vector<std::string>& last = fs.names().Last()->names();
  // The kept names leave out "." and "..", though a search gives both.
  EXPECT_EQ(std::set<std::string>(last.begin(), last.end()), (std::set<std::string>{"a", "b"}));
}

TEST(DirectoryNames, TheLastReadingStandsForTheDirectoryUntilItChanges) {
  // Adding, removing or renaming a file changes the directory itself; writing more into an
  // existing file does not, so that reading stays current. The rename from a to A keeps the number
  // of names, so counting them would not reveal it.
  struct Case {
    const char* what;
    bool settled;      // the directory last changed long before the reading
    void (*change)();  // after the reading
    bool current;
  } cases[] = {
      {"unchanged", true, [] {}, true},
      {"a file added", true, [] { WriteBytes("new", "x"); }, false},
      {"a file removed", true, [] { std::remove("a"); }, false},
      {"a file renamed", true, [] { std::rename("a", "A"); }, false},
      {"a file's content changed", true, [] { WriteBytes("a", "more"); }, true},
      {"changed just before it was read", false, [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes("a", "x");
    // Has to come after the file is written, which sets the directory's time to now, and before
    // the reading. Without it a reading counts as not current even if nothing changes, as the last
    // case shows.
    if (c.settled) Settle();
    posix::DirectoryNames names(".");
    ASSERT_TRUE(names.Last());
    c.change();
    EXPECT_EQ(names.LastIsCurrent(), c.current);
  }
}

TEST(DirectoryNames, ANameIsFoundWithoutCaseInTheLastReadingOrTheDirectoryAsItIsNow) {
  struct Case {
    const char* what;
    const char* present;  // at the reading
    void (*change)();     // by another program, after it
    const char* found;
  } cases[] = {
      {"listed", "Descript.ion", [] {}, "Descript.ion"},
      {"none listed", "other", [] {}, "descript.ion"},
      {"renamed since", "Descript.ion", [] { std::rename("Descript.ion", "DESCRIPT.ION"); }, "DESCRIPT.ION"},
      {"made since", "other", [] { WriteBytes("DESCRIPT.ION", "x"); }, "DESCRIPT.ION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes(c.present, "x");
    Settle();
    posix::DirectoryNames names(".");
    ASSERT_TRUE(names.Last());
    c.change();
    // The result is the name as the directory spells it; when no spelling is present, the name
    // asked for comes back unchanged.
    EXPECT_EQ(posix::ResolveDosName("descript.ion", &names), c.found);
  }
}

TEST(NameList, FindsANameByItsBytesElseWithoutCaseTheFirstInByteOrder) {
  const posix::NameList list({"b.TXT", "B.txt", "A.txt", "caf\xC3\xA9"});
  // The results are positions in the list as it was given, not in sorted order: A.txt sorts first
  // but is found at 2.
  EXPECT_EQ(list.Find("B.txt"), 1u);
  EXPECT_EQ(list.Find("b.txt"), posix::NameList::kNone);
  EXPECT_EQ(list.FindWithoutCase("b.txt"), 1u);  // "B.txt" < "b.TXT"
  EXPECT_EQ(list.FindWithoutCase("a.TXT"), 2u);
  EXPECT_EQ(list.FindWithoutCase("CAF\xC3\xA9"), 3u);
  EXPECT_EQ(list.FindWithoutCase("caf\xC3\x89"), posix::NameList::kNone);  // only a..z have case
}

}  // namespace
