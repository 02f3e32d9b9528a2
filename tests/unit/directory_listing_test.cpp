/*
 * Checks the forty-column listing line, first piece by piece and then as a scan stores it. The
 * table tests pass literal values to the functions for the time, size and name columns and to the
 * one that joins them. The scan tests make real entries through a ProgramFixture, which has to be
 * done before ScanWithMaxSlot, and then read the counts and the entry table from the program's
 * state. Names are compared as sets or looked up by name, so the order in which the directory
 * gives its entries does not matter.
 */
#include "app/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "host/posix/samba_dos_attribute.h"
#include "support/program_fixture.h"

namespace {

using quill_test::ProgramFixture;

TEST(TwelveHourTime, Table) {
  // Every result is six characters wide, so an hour of one digit gets a blank in front: 13:07
  // loses twelve hours and becomes " 1:07p". Hours 00 and 24 both give 12 with a, while 12 itself
  // stays and takes p.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"00:05", "12:05a"}, {"01:00", " 1:00a"}, {"09:30", " 9:30a"}, {"10:15", "10:15a"}, {"11:59", "11:59a"},
      {"12:00", "12:00p"}, {"13:07", " 1:07p"}, {"19:45", " 7:45p"}, {"23:59", "11:59p"}, {"24:00", "12:00a"},
      {"25:10", "25:10a"}, {"31:59", "31:59a"}, {" 5:00", " 5:00a"},  // not a table hour: unchanged, with a
  };
  for (const Case& c : cases) EXPECT_EQ(app::TwelveHourTime(c.in), c.out) << c.in;
}

TEST(SizeText, Table) {
  // A size moves to the next unit only when it does not fit in ten columns, and the division drops
  // the remainder: 99999999999999 / 1048576 is 95367431.6, shown as 95367431M. Zero stands for a
  // directory, so an empty file is shown as one too.
  struct Case {
    uint64_t size;
    const char* text;
  } cases[] = {
      {0, "<DIR>"},
      {1, "1"},
      {512, "512"},
      {9999999999ull, "9999999999"},      // ten digits fill the column
      {2147483648ull, "2147483648"},      // 2 GiB: never negative
      {4294967296ull + 5, "4294967301"},  // beyond 32 bits
      {10000000000ull, "9765625K"},       // eleven digits
      {99999999999999ull, "95367431M"},   // fourteen digits: in K it would take 12 columns
      {1048576000000000ull, "976562G"},   // in M it would take 11 columns
      {18446744073709551615ull, "16777215T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::SizeText(c.size), c.text) << c.size;
    // The size column is ten wide; a longer text would push the time and date to the right.
    EXPECT_LE(app::SizeText(c.size).size(), 10u);
  }
}

TEST(NameColumn, Table) {
  // The column is 14 wide. A name of up to 13 characters is padded with blanks; a longer one keeps
  // its first 12, followed by the mark \xAF and one blank. The 14 characters of fourteen.chars
  // therefore end at FOURTEEN.CHA. A control character such as a newline becomes a question mark,
  // since it would break the line on the screen.
  struct Case {
    const char* name;
    const char* column;
  } cases[] = {
      {"README.TXT", "README.TXT    "},        {"readme.txt", "README.TXT    "},
      {"Mixed_Case.c", "MIXED_CASE.C  "},      {"thirteen.char", "THIRTEEN.CHAR "},
      {"fourteen.chars", "FOURTEEN.CHA\xAF "}, {"a very long file name.markdown", "A VERY LONG \xAF "},
      {"\x84rger.txt", "\x84RGER.TXT     "},  // a-umlaut (code 132) is not upper-cased
      {"caf\xE9.txt", "CAF\xE9.TXT      "},   // every code above 127 is a character
      {"line\nbreak", "LINE?BREAK    "},
  };
  for (const Case& c : cases) EXPECT_EQ(app::NameColumn(c.name), c.column) << c.name;
}

TEST(ListingLine, Table) {
  // The columns are name 14, size 10, time 6, two blanks and date 8, which makes 40. Nothing
  // separates size from time, so a ten-digit size touches an hour of two digits, as BIG.ISO shows.
  // Seconds and the century are dropped: 2107 ends as 07.
  struct Case {
    const char* name;
    uint64_t size;
    const char* time;
    const char* date;
    const char* line;
  } cases[] = {
      {"README.TXT", 512, "13:07:00", "07-04-1980", "README.TXT    512        1:07p  07-04-80"},
      {"UTILS", 0, "09:30:12", "12-31-1999", "UTILS         <DIR>      9:30a  12-31-99"},
      {"empty.dat", 0, "00:05:00", "01-01-2000", "EMPTY.DAT     <DIR>     12:05a  01-01-00"},
      {"BIG.ISO", 1234567890, "12:00:00", "02-29-2024", "BIG.ISO       123456789012:00p  02-29-24"},
      {"HUGE.IMG", 10000000000ull, "23:59:58", "06-15-2107", "HUGE.IMG      9765625K  11:59p  06-15-07"},
      {"a long name.txt", 7, "10:00:00", "03-03-2003", "A LONG NAME.\xAF 7         10:00a  03-03-03"},
  };
  for (const Case& c : cases) {
    std::string line = app::ListingLine(c.name, c.size, c.time, c.date);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(line.size(), 40u) << c.name;
  }
}

// Takes only the first EntryCount slots, as the table is longer than the list. An entry listed
// twice would make the set smaller than EntryCount, which the full-table test relies on.
std::set<std::string> ListedNames(const app::ProgramState& s) {
  return std::set<std::string>(s.Entries.Name.begin(), s.Entries.Name.begin() + s.EntryCount);
}

TEST(ScanDirectory, ListsFilesAndDirectoriesWithTheirLines) {
  ProgramFixture f;
  f.WriteFile("README.TXT", std::string(512, 'x'));
  f.SetTime("README.TXT", 1980, 7, 4, 13, 7);
  f.MakeDirectory("UTILS");
  f.SetTime("UTILS", 1999, 12, 31, 9, 30);
  f.WriteFile("lower.txt", "abc");
  f.WriteFile(".hidden", "not listed");
  f.WriteFile("descript.ion", "the program's own file, hidden or not\r\n");
  f.WriteFile("descript.ion.bak", "another name");
  f.WriteFile("a name with blanks and more.txt", "");
  ASSERT_EQ(mkfifo((f.directory() + "/pipe").c_str(), 0600), 0);  // system: not listed

  f.ScanWithMaxSlot(600);
  const app::ProgramState& s = f.program->state();
  // Eight names were made; .hidden, descript.ion and the pipe are left out of the list and also
  // out of EntriesFound.
  ASSERT_EQ(s.EntryCount, 5);
  EXPECT_EQ(s.EntriesFound, 5);
  EXPECT_EQ(ListedNames(s), (std::set<std::string>{"README.TXT", "UTILS", "lower.txt", "descript.ion.bak",
                                                   "a name with blanks and more.txt"}));
  std::map<std::string, std::string> lines;
  for (int i = 0; i < s.EntryCount; ++i) {
    lines[s.Entries.Name[i]] = s.Entries.Listing[i];
    EXPECT_EQ(s.Entries.Listing[i].size(), 40u) << s.Entries.Name[i];
  }
  EXPECT_EQ(lines["README.TXT"], "README.TXT    512        1:07p  07-04-80");
  EXPECT_EQ(lines["UTILS"], "UTILS         <DIR>      9:30a  12-31-99");
  // Only the name and size columns, 14 + 10 characters, are compared here, because the time of
  // this file was not set and is that of the test run.
  EXPECT_EQ(lines["lower.txt"].substr(0, 24), "LOWER.TXT     3         ");
  EXPECT_EQ(lines["descript.ion.bak"].substr(0, 24), "DESCRIPT.ION\xAF 12        ");
  // The file is empty, so its size 0 reads as <DIR> although it is no directory.
  EXPECT_EQ(lines["a name with blanks and more.txt"].substr(0, 24), "A NAME WITH \xAF <DIR>     ");
  // Slots after the last entry hold 43 blanks, three more than a listing line has.
  for (size_t slot = static_cast<size_t>(s.EntryCount); slot < s.Entries.Listing.size(); ++slot) {
    ASSERT_EQ(s.Entries.Listing[slot], std::string(43, ' ')) << slot;
  }
}

TEST(ScanDirectory, LargeFilesAreNeverNegative) {
  ProgramFixture f;
  // The shifts are done in off_t: in a 32-bit int, 5 << 30 would not fit. Both sizes, 2147483648
  // and 5368709120, have ten digits and so are still shown in bytes.
  for (auto [name, size] : {std::pair<const char*, off_t>{"two.gib", off_t{1} << 31}, {"five.gib", off_t{5} << 30}}) {
    int fd = open((f.directory() + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse
    close(fd);
  }
  f.ScanWithMaxSlot(600);
  const app::ProgramState& s = f.program->state();
  ASSERT_EQ(s.EntryCount, 2);
  for (int i = 0; i < 2; ++i) {
    // The size column starts after the 14 characters of the name; ten digits fill it, so there are
    // no blanks to strip.
    const std::string size = s.Entries.Listing[i].substr(14, 10);
    EXPECT_EQ(size, s.Entries.Name[i] == "two.gib" ? "2147483648" : "5368709120");
  }
}

TEST(ScanDirectory, OnlyDotEntriesGiveNothing) {
  ProgramFixture f;
  f.WriteFile(".profile", "hidden");
  f.ScanWithMaxSlot(600);
  EXPECT_EQ(f.program->state().EntryCount, 0);
}

// The description file is never an entry, in any case of its name and
// whatever its mark, so that it cannot be described.
TEST(ScanDirectory, NeverListsTheDescriptionFile) {
  for (const char* name : {"descript.ion", "Descript.ion", "DESCRIPT.ION"}) {
    for (uint16_t attributes : {0, 0x20, 0x01, 0x02}) {
      SCOPED_TRACE(std::string(name) + " with attributes " + std::to_string(attributes));
      ProgramFixture f;
      f.WriteFile("a.txt", "x");
      f.WriteFile(name, "a.txt first\r\n");
      // For attributes 0 nothing is written, which covers a file that carries no mark at all.
      if (attributes != 0) posix::WriteDosAttribute(f.directory() + "/" + name, attributes);
      f.ScanWithMaxSlot(600);
      EXPECT_EQ(ListedNames(f.program->state()), std::set<std::string>{"a.txt"});
      // The file is not even counted, so it cannot make the directory look larger than its list.
      EXPECT_EQ(f.program->state().EntriesFound, 1);
    }
  }
}

// The scan goes on past a full table to count every entry it would list.
TEST(ScanDirectory, StopsWhenTheTableIsFull) {
  // max_slot is the highest index, not a number of entries, so the table holds one more: 700 files
  // with slot 600 as the last give 601. The cases of 41 and 40 files with slot 40 are an exact fit
  // and one slot left over.
  struct Case {
    int files;
    int max_slot;
    int listed;
  } cases[] = {{700, 600, 601}, {41, 40, 41}, {40, 40, 40}, {100000, 32767, 32768}};
  for (const Case& c : cases) {
    ProgramFixture f;
    for (int i = 0; i < c.files; ++i) {
      int fd = open((f.directory() + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      // Closed at once, as 100000 open files could exceed the limit of the process.
      close(fd);
    }
    f.ScanWithMaxSlot(c.max_slot);
    const app::ProgramState& s = f.program->state();
    EXPECT_EQ(s.EntryCount, c.listed) << c.files;
    EXPECT_EQ(s.EntriesFound, c.files);
    EXPECT_EQ(ListedNames(s).size(), static_cast<size_t>(c.listed)) << "each entry once";
    // The table's length follows from max_slot alone, so with 40 files and max_slot 40 it still
    // has 41 slots.
    EXPECT_EQ(s.Entries.Listing.size(), static_cast<size_t>(c.max_slot) + 1);
  }
}

}  // namespace
