#include "app/description_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "host/posix/samba_dos_attribute.h"
#include "support/peak_memory.h"
#include "support/program_fixture.h"

namespace {

using quill_test::LinesOf;
using quill_test::ProgramFixture;

const std::vector<std::string> kNames = {
    "README.TXT", "NOTES.DOC", "my file.txt", "a,b.txt", "Long_Name_Without_Blanks.markdown", "lower.txt"};

// A directory with files and a hidden descript.ion, scanned.
struct Directory {
  explicit Directory(const std::vector<std::string>& names, int max_slot = 600) {
    for (const std::string& name : names) f.WriteFile(name, "x");
    max_slot_ = max_slot;
  }
  void DescriptionFile(std::string_view contents) {
    f.WriteFile("descript.ion", contents);
    posix::WriteDosAttribute(f.directory() + "/descript.ion", 2);
  }
  void ScanAndAttach() {
    f.ScanWithMaxSlot(max_slot_);
    f.program->AttachDescriptions();
  }
  int Slot(const std::string& name) {
    const app::ProgramState& s = f.program->state();
    for (int i = 0; i < s.EntryCount; ++i) {
      if (s.Entries.Name[i] == name) return i;
    }
    ADD_FAILURE() << "not listed: " << name;
    return 0;
  }
  std::string& Description(const std::string& name) { return state().Entries.Description[Slot(name)]; }
  std::string& Tail(const std::string& name) { return state().Entries.PeerTail[Slot(name)]; }
  app::ProgramState& state() { return f.program->state(); }
  bool Save(std::string* reason = nullptr) {
    std::string ignored;
    return f.program->SaveDescriptions(reason ? reason : &ignored);
  }

  ProgramFixture f;
  int max_slot_;
};

// The match key as names are compared: a..z upper-cased, every other byte
// as it is.
std::string UpperAtoZ(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

TEST(MatchKey, UpperCasesOnlyAToZ) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"Mixed.Case", "MIXED.CASE"},
      {"README.TXT", "README.TXT"},
      {"", ""},
      {"@[`{az}", "@[`{AZ}"},                    // the neighbours of a..z stay
      {"caf\x82 \xA4.txt", "CAF\x82 \xA4.TXT"},  // code page letters stay as they are
      {"caf\xC3\xA9.txt", "CAF\xC3\xA9.TXT"},    // and so do UTF-8 bytes
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(app::MatchKey(c.name), c.key) << c.name;
}

TEST(SplitDescriptionLine, Table) {
  struct Case {
    const char* line;
    const char* name;
    const char* description;
    const char* tail;
    bool described;
  } cases[] = {
      {"README.TXT Read me first", "README.TXT", "Read me first", "", true},
      {"readme.txt notes", "readme.txt", "notes", "", true},
      {"README.TXT  two blanks", "README.TXT", " two blanks", "", true},
      {" README.TXT lead", "README.TXT", "README.TXT lead", "", true},
      {"README.TXT\ttabbed", "README.TXT", "tabbed", "", true},
      {"\"my file.txt\" quoted", "my file.txt", "quoted", "", true},
      {"  \"my file.txt\"\tquoted", "my file.txt", "quoted", "", true},
      {"\"my file.txt\"", "my file.txt", "", "", false},
      {"\"unclosed name", "\"unclosed", "name", "", true},
      {"README.TXT", "README.TXT", "", "", false},
      {"README.TXT     ", "README.TXT", "", "", false},
      {"  README.TXT  ", "README.TXT", "", "", false},
      {"", "", "", "", false},
      {"     ", "", "", "", false},
      {"README.TXT multi\\nline\x04\xC2", "README.TXT", "multi\\nline", "\x04\xC2", true},
      {"README.TXT \x04only a tail", "README.TXT", "", "\x04only a tail", false},
      {"README.TXT trailing   ", "README.TXT", "trailing   ", "", true},
      // Names about and past sixteen bytes, each end of them.
      {"0123456789abcde x", "0123456789abcde", "x", "", true},
      {"0123456789abcdef x", "0123456789abcdef", "x", "", true},
      {"0123456789abcdef0123456789abcdef0\tt", "0123456789abcdef0123456789abcdef0", "t", "", true},
      {"0123456789abcdef0123", "0123456789abcdef0123", "", "", false},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", "", "", false},
      {"\xE4\xB8\xAD\xE6\x96\x87\xA0\x89\x8A\xA9 x", "\xE4\xB8\xAD\xE6\x96\x87\xA0\x89\x8A\xA9", "x", "", true},
      {"abcdefg\x21\x08\x0A\x29\x1F\xA0\x89\tx", "abcdefg\x21\x08\x0A\x29\x1F\xA0\x89", "x", "", true},
  };
  for (const Case& c : cases) {
    app::DescriptionLine split = app::SplitDescriptionLine(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split.name, c.name);
    EXPECT_EQ(split.key, UpperAtoZ(c.name));
    EXPECT_EQ(split.description, c.description);
    EXPECT_EQ(split.peer_tail, c.tail);
    EXPECT_EQ(split.described, c.described);
  }
}

// Names of every length about a word or two: the same bytes in another
// buffer are the same name with the same hash; a byte changed anywhere is
// another name.
TEST(SameName, EveryByteCounts) {
  for (size_t size = 0; size <= 24; ++size) {
    const std::string name = std::string("abcdefghijklmnopqrstuvwx").substr(0, size);
    const std::string copy(name.data(), name.size());
    EXPECT_TRUE(app::SameName(name, copy)) << size;
    EXPECT_EQ(app::NameHashOf(name), app::NameHashOf(copy)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string other = name;
      other[at] = '#';
      EXPECT_FALSE(app::SameName(name, other)) << size << " at " << at;
    }
    EXPECT_FALSE(app::SameName(name, name + "y")) << size;
  }
  // The same in a set of them, which tells a key by its length and its
  // bytes (all of them, a long key's middle too).
  app::KeySet keys;
  for (size_t size = 0; size <= 24; ++size) keys.insert(std::string("abcdefghijklmnopqrstuvwx").substr(0, size));
  for (size_t size = 0; size <= 24; ++size) {
    const std::string name = std::string("abcdefghijklmnopqrstuvwx").substr(0, size);
    EXPECT_TRUE(keys.contains(name)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string other = name;
      other[at] = '#';
      EXPECT_FALSE(keys.contains(other)) << size << " at " << at;
    }
    EXPECT_FALSE(keys.contains(name + "y")) << size;
    EXPECT_FALSE(keys.contains(name + std::string(1, '\0'))) << size;
  }
}

TEST(QuoteName, Table) {
  EXPECT_EQ(app::QuoteName("README.TXT"), "README.TXT");
  EXPECT_EQ(app::QuoteName("lower.txt"), "lower.txt");
  EXPECT_EQ(app::QuoteName("my file.txt"), "\"my file.txt\"");
  EXPECT_EQ(app::QuoteName("a,b.txt"), "\"a,b.txt\"");
  EXPECT_EQ(app::QuoteName("tab\there"), "\"tab\there\"");
  EXPECT_TRUE(app::NameFitsOnLine("plain"));
  EXPECT_FALSE(app::NameFitsOnLine("a\nb"));
  EXPECT_FALSE(app::NameFitsOnLine("a\rb"));
  EXPECT_TRUE(app::NameFitsOnLine("say\"hi\""));    // unquoted: reads back whole
  EXPECT_FALSE(app::NameFitsOnLine("say \"hi\""));  // quoted: the inner quote would end it
  EXPECT_FALSE(app::NameFitsOnLine("\"quoted"));    // would read as a quoted name
}

TEST(EntryIndex, ExactNameFirstThenWithoutCaseInTableOrder) {
  app::EntryIndex index;
  const std::vector<std::string> names = {"a.txt", "B.TXT", "A.TXT", "c", "A.txt", "unused"};
  index.Build(names, 5);
  struct Step {
    const char* name;
    int slot;
    bool listed;
  } steps[] = {
      {"A.TXT", 2, true},                          // its own entry, not the first without case
      {"A.TXT", -1, true},                         // a second line of that name goes nowhere else
      {"a.Txt", 0, true},                          // no such name: the first free one without case
      {"A.tXT", 4, true},  {"a.TXT", -1, true},    // all three taken
      {"a.txt", -1, true},                         // taken without case before its own line came
      {"b.txt", 1, true},  {"UNUSED", -1, false},  // beyond the count
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::string key = app::MatchKey(step.name);
    const app::EntryIndex::Match match = index.Take(step.name, key);
    EXPECT_EQ(match.slot, step.slot);
    EXPECT_EQ(match.listed, step.listed);
  }
  EXPECT_TRUE(index.Lists("A.TXT"));
  EXPECT_FALSE(index.Lists("UNUSED"));
}

TEST(AttachDescriptions, Table) {
  struct Case {
    const char* what;
    std::string file;
    std::map<std::string, std::pair<std::string, std::string>> expected;  // name -> description, tail
    std::vector<std::string> kept = {};                                   // lines kept as they were
  } cases[] = {
      {"plain", "README.TXT Read me first\r\n", {{"README.TXT", {"Read me first", ""}}}},
      {"case ignored",
       "readme.txt notes\r\nLOWER.TXT up\r\n",
       {{"README.TXT", {"notes", ""}}, {"lower.txt", {"up", ""}}}},
      {"first line attaches",
       "README.TXT one\r\nreadme.txt two\r\n",
       {{"README.TXT", {"one", ""}}},
       {"readme.txt two"}},
      {"leading blank", " README.TXT lead\r\n", {{"README.TXT", {"README.TXT lead", ""}}}},
      {"two blanks", "README.TXT  two\r\n", {{"README.TXT", {" two", ""}}}},
      {"empty and blank lines",
       "\r\n   \r\nREADME.TXT\r\nREADME.TXT    \r\nREADME.TXT real\r\n",
       {{"README.TXT", {"real", ""}}}},
      {"quoted and long names",
       "\"my file.txt\" quoted\r\n\"a,b.txt\" comma\r\nlong_name_without_blanks.MARKDOWN long one\r\n",
       {{"my file.txt", {"quoted", ""}},
        {"a,b.txt", {"comma", ""}},
        {"Long_Name_Without_Blanks.markdown", {"long one", ""}}}},
      {"unquoted name with a blank", "my file.txt wrong\r\n", {}},
      {"tab separator",
       "README.TXT\ttabbed\r\nNOTES.DOC\t\tdouble\r\n",
       {{"README.TXT", {"tabbed", ""}}, {"NOTES.DOC", {"\tdouble", ""}}}},
      {"byte-order mark", "\xEF\xBB\xBFREADME.TXT bom\r\n", {{"README.TXT", {"bom", ""}}}},
      {"^Z ends the file", "README.TXT before\r\n\x1ANOTES.DOC after\r\n", {{"README.TXT", {"before", ""}}}},
      {"LF", "README.TXT lf\nNOTES.DOC two\n", {{"README.TXT", {"lf", ""}}, {"NOTES.DOC", {"two", ""}}}},
      {"CR", "README.TXT cr\rNOTES.DOC two\r", {{"README.TXT", {"cr", ""}}, {"NOTES.DOC", {"two", ""}}}},
      {"no final line end", "README.TXT a\r\nNOTES.DOC b", {{"README.TXT", {"a", ""}}, {"NOTES.DOC", {"b", ""}}}},
      {"^D tail of a description of two lines",
       "README.TXT multi\\nline\x04\xC2\r\n",
       {{"README.TXT", {"multi\nline", "\x04\xC2"}}}},
      {"longer than 40", "README.TXT " + std::string(300, 'd') + "\r\n", {{"README.TXT", {std::string(300, 'd'), ""}}}},
      {"NUL and bytes above 127",
       std::string("README.TXT a\0b\x82\xFF\r\n", 18),
       {{"README.TXT", {std::string("a\0b\x82\xFF", 5), ""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Directory d(kNames);
    d.DescriptionFile(c.file);
    d.ScanAndAttach();
    for (const std::string& name : kNames) {
      auto it = c.expected.find(name);
      EXPECT_EQ(d.Description(name), it == c.expected.end() ? "" : it->second.first) << name;
      EXPECT_EQ(d.Tail(name), it == c.expected.end() ? "" : it->second.second) << name;
    }
    EXPECT_EQ(d.f.text_files.HasByteOrderMark(), c.file.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(d.state().DescriptionFile.store.KeptLines(), c.kept);
    EXPECT_EQ(d.f.DosAttributes("descript.ion"), 0) << "normal attributes while the program runs";
  }
}

// Names that differ only in case: each line goes to its own name, and only
// a line that names neither exactly goes without case to the first free one.
TEST(AttachDescriptions, SameNameInTwoCasesEachTakesItsOwnLine) {
  struct Case {
    std::string file;
    std::string lower, upper;  // what readme.txt and README.TXT take
    std::vector<std::string> kept;
  } cases[] = {
      {"README.TXT one\r\nreadme.txt two\r\n", "two", "one", {}},
      {"readme.txt one\r\nREADME.TXT two\r\n", "one", "two", {}},
      {"README.TXT one\r\nReadMe.Txt two\r\nreadme.txt three\r\n", "two", "one", {"readme.txt three"}},
      {"README.TXT one\r\nREADME.TXT again\r\nReadMe.Txt two\r\n", "two", "one", {"README.TXT again"}},
      // Later lines of a name each entry of which has its line, again and again.
      {"README.TXT one\r\nREADME.TXT again\r\nREADME.TXT thrice\r\nReadMe.Txt two\r\nReadMe.Txt more\r\n"
       "README.TXT last\r\nReadMe.Txt last\r\n",
       "two",
       "one",
       {"README.TXT again", "README.TXT thrice", "ReadMe.Txt more", "README.TXT last", "ReadMe.Txt last"}},
      {"ReadMe.Txt one\r\nreadme.txt two\r\n", "", "", {}},  // filled in below: by table order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Directory d({"readme.txt", "README.TXT"});
    d.DescriptionFile(c.file);
    d.ScanAndAttach();
    const app::ProgramState& s = d.state();
    ASSERT_EQ(s.EntryCount, 2);
    std::string lower = c.lower, upper = c.upper;
    std::vector<std::string> kept = c.kept;
    if (lower.empty()) {
      // ReadMe.Txt goes to the first entry in table order; readme.txt's own
      // line then finds its entry taken or free.
      if (s.Entries.Name[0] == "readme.txt") {
        lower = "one";
        kept = {"readme.txt two"};
      } else {
        upper = "one";
        lower = "two";
      }
    }
    EXPECT_EQ(d.Description("readme.txt"), lower);
    EXPECT_EQ(d.Description("README.TXT"), upper);
    EXPECT_EQ(s.DescriptionFile.store.KeptLines(), kept);
  }
}

TEST(AttachDescriptions, KeepsLinesOfUnlistedNamesThatExist) {
  Directory d({"README.TXT", ".hidden", "system.dat"}, 40);
  // "f0", "f1", ...: appended, as GCC 12 warns falsely (-Wrestrict) on "f" + std::to_string(i).
  auto name_of = [](int i) { return std::string("f").append(std::to_string(i)); };
  posix::WriteDosAttribute(d.f.directory() + "/system.dat", 4);
  for (int i = 0; i < 45; ++i) d.f.WriteFile(name_of(i), "");
  std::string file =
      ".hidden secret\r\ngone.txt old\r\nSYSTEM.DAT wrong case\r\nsystem.dat sys\r\n"
      ".hidden again\r\n.hidden\r\nREADME.TXT listed\r\n";
  for (int i = 0; i < 45; ++i) file.append(name_of(i)).append(" d").append(std::to_string(i)).append("\r\n");
  d.DescriptionFile(file);
  d.ScanAndAttach();
  const app::ProgramState& s = d.state();
  ASSERT_EQ(s.EntryCount, 41);
  EXPECT_EQ(d.Description("README.TXT"), "listed");
  std::vector<std::string> expected_kept = {".hidden secret", "SYSTEM.DAT wrong case", "system.dat sys",
                                            ".hidden again"};
  for (int i = 0; i < 45; ++i) {
    const std::string name = name_of(i);
    bool listed = false;
    for (int e = 0; e < s.EntryCount; ++e) listed = listed || s.Entries.Name[e] == name;
    if (listed) {
      EXPECT_EQ(d.Description(name), "d" + std::to_string(i));
    } else {
      expected_kept.push_back(name + " d" + std::to_string(i));
    }
  }
  // SYSTEM.DAT is system.dat without case; every line of a name that exists
  // stays, the line of gone.txt goes, and the one with only a name holds
  // nothing to keep.
  EXPECT_EQ(s.DescriptionFile.store.KeptLines(), expected_kept);
}

// A name seen again after its lines are kept whatever comes: each line of
// it kept in its place, its further lines with it, whatever the lines
// around it (all of one length, so that one line is never taken for
// another).
TEST(AttachDescriptions, LinesOfANameSeenAgainAreKeptWithTheirFurtherLines) {
  Directory d({"a.txt", "b.txt", ".c.tx"});
  d.DescriptionFile(
      "a.txt one\r\n"
      "a.txt two\r\n"
      " more two\r\n"
      "a.txt six\r\n"
      ".c.tx sev\r\n"
      ".c.tx eig\r\n"
      " more eig\r\n"
      "b.txt nin\r\n"
      "a.txt\r\n"
      " more ten\r\n"
      "b.txt ele\r\n"
      "\"a.txt\" t\r\n"
      "a.txt\r\n");
  std::vector<app::LineRole> roles;
  d.f.program->NoteLineRoles(&roles);
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("a.txt"), "one");
  EXPECT_EQ(d.Description("b.txt"), "nin");
  // The line after a name alone continues nothing and names no file: gone.
  const std::vector<std::string> kept = {"a.txt two", " more two", "a.txt six", ".c.tx sev",   ".c.tx eig",
                                         " more eig", "b.txt ele", "\"a.txt\" t"};
  EXPECT_EQ(d.state().DescriptionFile.store.KeptLines(), kept);
  using R = app::LineRole;
  const std::vector<R> expected_roles = {R::kOwn, R::kOwn,     R::kFurther, R::kOwn, R::kOwn, R::kOwn, R::kFurther,
                                         R::kOwn, R::kOwn,     R::kStray,   R::kOwn, R::kOwn, R::kOwn};
  EXPECT_EQ(roles, expected_roles);
}

TEST(AttachDescriptions, Utf16FileIsNotUnderstood) {
  for (std::string mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
    Directory d(kNames);
    std::string file = mark;
    for (char c : std::string("README.TXT wide\r\n"))
      file += mark[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
    d.DescriptionFile(file);
    d.ScanAndAttach();
    for (const std::string& name : kNames) EXPECT_EQ(d.Description(name), "");
    EXPECT_TRUE(d.state().DescriptionFile.unreadable);
    EXPECT_TRUE(d.state().DescriptionFile.store.KeptLines().empty());
  }
}

TEST(AttachDescriptions, ShowsItsMessageInTheListArea) {
  Directory d(kNames);
  d.ScanAndAttach();
  EXPECT_EQ(d.f.test->RowText(12, 1, 80),
            std::string(19, ' ') + "Attaching Descriptions, One moment ..." + std::string(23, ' '));
  EXPECT_EQ(d.f.test->AttrAt(12, 30), 0x0D);
}

// What the save wrote, given the file it read and the edits.
TEST(SaveDescriptions, WritesTheLaidDownBytes) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string file;
    std::map<std::string, std::string> edits;
    std::string written;  // empty: the file is deleted
  } cases[] = {
      {"upper case read, name as stored", {"readme.txt"}, "README.TXT notes\r\n", {}, "readme.txt notes\r\n"},
      {"first line attaches, a second stays",
       {"README.TXT"},
       "README.TXT one\r\nREADME.TXT two\r\n",
       {},
       "README.TXT one\r\nREADME.TXT two\r\n"},
      {"quoting",
       {"my file.txt", "a,b.txt", "tab\tname"},
       "",
       {{"my file.txt", "blank"}, {"a,b.txt", "comma"}, {"tab\tname", "tab"}},
       ""},  // filled in below: the order is the directory's
      {"trailing blanks go, leading stay",
       {"README.TXT", "NOTES.DOC"},
       "",
       {{"README.TXT", "  lead and trail   "}, {"NOTES.DOC", "    "}},
       "README.TXT   lead and trail\r\n"},
      {"two blanks kept", {"README.TXT"}, "README.TXT  two\r\n", {}, "README.TXT  two\r\n"},
      {"tail after the edit",
       {"README.TXT"},
       "README.TXT old\\ntext\x04\xC2\r\n",
       {{"README.TXT", "new   "}},
       "README.TXT new\x04\xC2\r\n"},
      {"byte-order mark kept", {"README.TXT"}, "\xEF\xBB\xBFREADME.TXT bom\r\n", {}, "\xEF\xBB\xBFREADME.TXT bom\r\n"},
      {"lines end in CR LF", {"A", "B"}, "A one\nB two\r", {}, ""},
      {"nothing left deletes", {"README.TXT"}, "README.TXT gone\r\n", {{"README.TXT", ""}}, ""},
      {"kept lines after the listed ones",
       {"README.TXT", ".hidden"},
       ".hidden secret\r\nREADME.TXT r\r\n",
       {},
       "README.TXT r\r\n.hidden secret\r\n"},
      {"kept lines alone keep the file",
       {"README.TXT", ".hidden"},
       ".hidden secret\r\nREADME.TXT r\r\n",
       {{"README.TXT", ""}},
       ".hidden secret\r\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Directory d(c.names);
    if (!c.file.empty()) d.DescriptionFile(c.file);
    d.ScanAndAttach();
    for (auto& [name, text] : c.edits) d.Description(name) = text;
    std::string expected = c.written;
    if (std::string(c.what) == "quoting" || std::string(c.what) == "lines end in CR LF") {
      const app::ProgramState& s = d.state();
      for (int i = 0; i < s.EntryCount; ++i) {
        expected += app::QuoteName(s.Entries.Name[i]) + " " + s.Entries.Description[i] + "\r\n";
      }
    }
    std::string reason;
    ASSERT_TRUE(d.Save(&reason)) << reason;
    if (expected.empty()) {
      EXPECT_FALSE(d.f.Exists("descript.ion"));
    } else {
      EXPECT_EQ(d.f.ReadFile("descript.ion"), expected);
      EXPECT_EQ(d.f.DosAttributes("descript.ion"), 2) << "hidden";
    }
    EXPECT_TRUE(d.state().DescriptionFile.save_note.empty());
  }
}

TEST(SaveDescriptions, NameWithALineBreakIsLeftOutAndSaid) {
  Directory d({"README.TXT", "two\nlines", "cr\rname"});
  d.ScanAndAttach();
  d.Description("README.TXT") = "kept";
  d.Description("two\nlines") = "cannot stand on a line";
  d.Description("cr\rname") = "nor this";
  ASSERT_TRUE(d.Save());
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "README.TXT kept\r\n");
  EXPECT_EQ(d.Description("two\nlines"), "cannot stand on a line") << "still in the table";
  EXPECT_EQ(d.state().DescriptionFile.save_note,
            "Saved, but 2 descriptions were left out: their names cannot stand on a line");
}

TEST(HideDescriptionFile, HidesAndLeavesTheContents) {
  Directory d(kNames);
  d.DescriptionFile("README.TXT r\r\n");
  d.ScanAndAttach();
  d.Description("README.TXT") = "edited";
  d.f.program->HideDescriptionFile();
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "README.TXT r\r\n");
  EXPECT_EQ(d.f.DosAttributes("descript.ion"), 2);
}

// Every way the save can fail leaves the old file byte for byte, the edits
// in the table and no new file behind.
TEST(SaveDescriptions, FailuresKeepTheOldFileAndTheEdits) {
  const std::string old_file = "README.TXT old\r\nNOTES.DOC notes\r\n";
  struct Case {
    const char* what;
    std::function<void(Directory&)> before_scan;
    std::function<void(Directory&)> before_save;
    const char* reason_holds;
  } cases[] = {
      {"create", nullptr, [](Directory& d) { d.f.text_files.faults.fail_create = EACCES; }, "cannot create"},
      {"write", nullptr, [](Directory& d) { d.f.text_files.faults.fail_write = ENOSPC; }, "disk is full"},
      {"write, past the first 64 KiB", nullptr,
       [](Directory& d) {
         d.Description("README.TXT") = std::string(100000, 'w');
         d.f.text_files.faults.fail_write = EIO;
       },
       "cannot write"},
      {"fsync", nullptr, [](Directory& d) { d.f.text_files.faults.fail_fsync = EIO; }, "cannot flush"},
      {"rename", nullptr, [](Directory& d) { d.f.text_files.faults.fail_rename = EXDEV; }, "cannot replace"},
      {"UTF-16", [](Directory& d) { d.DescriptionFile(std::string("\xFF\xFER\0.\0", 6)); }, nullptr, "UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Directory d(kNames);
    d.DescriptionFile(old_file);
    if (c.before_scan) c.before_scan(d);
    const std::string before = d.f.ReadFile("descript.ion");
    d.ScanAndAttach();
    if (c.before_save) c.before_save(d);
    d.Description("NOTES.DOC") = "an edit";
    const auto contents = d.f.Contents();
    std::string reason;
    EXPECT_FALSE(d.Save(&reason));
    EXPECT_NE(reason.find(c.reason_holds), std::string::npos) << reason;
    EXPECT_EQ(d.f.ReadFile("descript.ion"), before);
    EXPECT_EQ(d.f.Contents(), contents) << "nothing new beside it";
    EXPECT_EQ(d.Description("NOTES.DOC"), "an edit");
  }
}

TEST(SaveDescriptions, NonFilesNamedDescriptIonAreNeverReplaced) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    Directory d(kNames);
    const std::string path = d.f.directory() + "/descript.ion";
    if (fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      d.f.MakeDirectory("descript.ion");
      d.f.WriteFile("descript.ion/inside", "x");
    }
    d.ScanAndAttach();  // must not wait for a writer
    d.Description("README.TXT") = "an edit";
    std::string reason;
    EXPECT_FALSE(d.Save(&reason));
    EXPECT_FALSE(reason.empty());
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
    if (!fifo) {
      EXPECT_EQ(d.f.ReadFile("descript.ion/inside"), "x");
    }
    EXPECT_EQ(d.Description("README.TXT"), "an edit");
  }
}

TEST(SaveDescriptions, ReadOnlyDirectoryFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  Directory d(kNames);
  d.DescriptionFile("README.TXT old\r\n");
  d.ScanAndAttach();
  d.Description("README.TXT") = "new";
  // A file that may be written is written in place: this one may not.
  ASSERT_EQ(chmod((d.f.directory() + "/descript.ion").c_str(), 0400), 0);
  ASSERT_EQ(chmod(d.f.directory().c_str(), 0500), 0);
  std::string reason;
  EXPECT_FALSE(d.Save(&reason));
  chmod(d.f.directory().c_str(), 0700);
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "README.TXT old\r\n");
}

TEST(SaveDescriptions, FileThatVanishedIsWrittenAnew) {
  Directory d(kNames);
  d.DescriptionFile("README.TXT r\r\n.gone kept while it exists\r\n");
  d.f.WriteFile(".gone", "");
  d.ScanAndAttach();
  ASSERT_EQ(unlink((d.f.directory() + "/descript.ion").c_str()), 0);
  ASSERT_TRUE(d.Save());
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "README.TXT r\r\n.gone kept while it exists\r\n");
}

TEST(BadInput, LargeFilesAndLongLines) {
  Directory d(kNames);
  // 10 MB: the first line for each name attaches, the rest are repeats,
  // kept in their order.
  std::string file = "README.TXT " + std::string(1 << 20, 'L') + "\r\n";
  const std::string filler = "NOTES.DOC " + std::string(90, 'n') + "\r\n";
  while (file.size() < 10u * 1024 * 1024) file += filler;
  d.DescriptionFile(file);
  const auto start = std::chrono::steady_clock::now();
  d.ScanAndAttach();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(d.Description("README.TXT"), std::string(1 << 20, 'L'));
  EXPECT_EQ(d.Description("NOTES.DOC"), std::string(90, 'n'));
  ASSERT_TRUE(d.Save());
  EXPECT_EQ(d.f.ReadFile("descript.ion"), file);
}

// A line as long as the file is held once, wherever it goes: the reading
// hands it on in pieces, and the store keeps it where it was read in. One
// line of 64 MB, kept for a hidden file (or of NULs, or a name alone that
// is dropped), cost five times the file and more.
TEST(BadInput, OneLongLineIsHeldOnce) {
  constexpr size_t kLength = 64u << 20;
  const std::string kept = ".hidden " + std::string(kLength, 'k');
  const std::vector<std::string> files = {kept + "\r\n", std::string(kLength, '\0'), std::string(kLength, 'x') + "\n"};
  for (const std::string& file : files) {
    Directory d({"a.txt", ".hidden"});
    d.DescriptionFile(file);
    const bool keeps = file[0] == '.';
    const double added = quill_test::PeakBytesAdded([&] {
      d.ScanAndAttach();
      size_t lines = 0, as_read = 0;
      d.state().DescriptionFile.store.ForEachLine([&](const app::DescriptionStore::StoredLine& line) {
        ++lines;
        as_read += line.text == kept;
      });
      if (d.state().DescriptionFile.unreadable || lines != as_read || lines != (keeps ? 1u : 0u))
        _exit(1);  // no measure
    });
    ASSERT_GE(added, 0) << "not measured, or not read as it is";
    EXPECT_LT(added, 1.5 * static_cast<double>(file.size()) + (16 << 20)) << added / (1 << 20) << " MB";
  }
  // A description of a listed file: the entry takes the line's own string,
  // cut to the description, and the store holds its head (and its hash).
  {
    Directory d({"a.txt", ".hidden"});
    const std::string file = "a.txt " + std::string(kLength, 'd') + " \x04tail\r\n";
    d.DescriptionFile(file);
    const double added = quill_test::PeakBytesAdded([&] {
      d.ScanAndAttach();
      const std::string& description = d.Description("a.txt");
      if (description.size() != kLength + 1 || description.find_first_not_of('d') != kLength ||
          d.Tail("a.txt") != "\x04tail")
        _exit(1);  // no measure
    });
    ASSERT_GE(added, 0) << "not measured, or not read as it is";
    EXPECT_LT(added, 1.5 * static_cast<double>(file.size()) + (16 << 20)) << added / (1 << 20) << " MB";
  }
  // Saved (Esc, nothing edited) from where it is held: the store's line
  // kept for a hidden file, the entry's long description, each through
  // the host call a piece at a time.
  for (const std::string& file : {kept + "\r\n", "a.txt " + std::string(kLength, 'd') + "\r\n"}) {
    Directory d({"a.txt", ".hidden"});
    d.DescriptionFile(file);
    d.ScanAndAttach();
    const double added = quill_test::PeakBytesAdded([&] {
      if (!d.Save()) _exit(1);  // no measure
    });
    ASSERT_GE(added, 0) << "not measured, or not saved";
    EXPECT_LT(added, 0.5 * static_cast<double>(file.size()) + (16 << 20)) << added / (1 << 20) << " MB";
    EXPECT_TRUE(d.f.ReadFile("descript.ion") == file);
  }
  // And back byte for byte: a line in several pieces, a CR LF where the
  // pieces meet.
  Directory d({"a.txt", ".hidden"});
  std::string file = ".hidden " + std::string((1u << 20) - 9, 'k') + "\r\n" + ".hidden " + std::string(3u << 20, '\0') +
                     "\r\na.txt short\r\n";
  d.DescriptionFile(file);
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("a.txt"), "short");
  d.Description("a.txt") = "edited";
  ASSERT_TRUE(d.Save());
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "a.txt edited\r\n" + file.substr(0, file.size() - 13));
}

// The kept lines a save writes, from the store: those that come one after
// another go into the writer's room a run at a time, each ending in CR LF;
// a line held apart, one longer than the room and every line of a run the
// writer refuses go on their own; empty ones, entries' and the layout's
// lines are not written and end a run.
TEST(DescriptionStore, KeptLinesGoARunAtATime) {
  using Kind = app::DescriptionStore::LineKind;
  app::DescriptionStore store;
  store.Clear(1);
  const std::string held(100, 'h');
  store.AddKeptLine(std::string_view("k1"), Kind::kKept, "\r\n", 1);
  store.AddKeptLine(std::string_view("k2"), Kind::kKept, "\n", 2);
  store.AddKeptLine(std::string_view("k3\r"), Kind::kKept, "", 3);  // a code read as a CR
  store.AddEntryLine(0, "a.txt ", "desc", "\r\n", 4);
  store.AddKeptLine(std::string_view("k5"), Kind::kKept, "\r\n", 5);
  store.AddKeptLine(std::string_view(""), Kind::kKept, "\r\n", 6);
  store.AddKeptLine(std::string_view("k7"), Kind::kKept, "\r\n", 7);
  store.AddKeptLine(std::string(held), Kind::kKept, "\r\n", 8);
  store.AddKeptLine(std::string_view("k9"), Kind::kKept, "\r\n", 9);
  store.AddKeptLine(std::string_view("layout"), Kind::kLayout, "\r\n", 10);
  store.AddKeptLine(std::string_view("k20"), Kind::kKept, "\r\n", 20);  // a line dropped before it
  store.AddKeptLine(std::string_view("k21 longer"), Kind::kKept, "\r\n", 21);
  store.AddKeptLine(std::string_view("k22"), Kind::kKept, "\r\n", 22);
  const std::string longer(17, 'p'), longest(40, 'q');  // sought sixteen bytes at a time
  store.AddKeptLine(std::string_view(longer), Kind::kKept, "\r\n", 23);
  store.AddKeptLine(std::string_view(longest), Kind::kKept, "\n", 24);

  struct Out final : app::KeptLinesOut {
    size_t room_size;
    std::vector<char> room;
    pc::LineNumber first = pc::kNewLine;
    std::vector<std::pair<std::string, pc::LineNumber>> lines;
    std::vector<size_t> runs;  // lines taken at once
    explicit Out(size_t size) : room_size(size) {}
    std::span<char> Room(pc::LineNumber from, size_t) override {
      first = from;
      room.assign(room_size, '\0');
      return room;
    }
    bool Take(size_t bytes, size_t count) override {
      const std::string taken(room.data(), bytes);
      if (std::count(taken.begin(), taken.end(), '\r') != static_cast<long>(count)) return false;
      for (size_t at = 0, i = 0; i < count; ++i) {
        const size_t end = taken.find("\r\n", at);
        lines.emplace_back(taken.substr(at, end - at), first + i);
        at = end + 2;
      }
      runs.push_back(count);
      return true;
    }
    bool Line(std::string_view text, pc::LineNumber number) override {
      lines.emplace_back(text, number);
      runs.push_back(0);
      return true;
    }
  };
  const std::vector<std::pair<std::string, pc::LineNumber>> all = {
      {"k1", 1}, {"k2", 2}, {"k3\r", 3}, {"k5", 5}, {"k7", 7}, {held, 8}, {"k9", 9}, {"k20", 20}, {"k21 longer", 21},
      {"k22", 22}, {longer, 23}, {longest, 24}};
  const struct {
    size_t room;
    std::vector<size_t> runs;
  } cases[] = {
      {4096, {0, 0, 0, 1, 1, 0, 1, 5}},  // k1-k3 refused whole, then each on its own
      {12, {2, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0}},  // k1 and k2 fill the room; k3 is refused alone; k21 fills one
      {9, {2, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0}},  // k21 is longer than the room
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    Out out(c.room);
    EXPECT_TRUE(store.WriteKeptLines(out));
    EXPECT_EQ(out.lines, all);
    EXPECT_EQ(out.runs, c.runs);
  }
}

TEST(BadInput, NamesThatAreNotUtf8MatchByTheirBytes) {
  Directory d({"caf\xE9.txt", "\xC3\xA4rger.txt"});
  d.DescriptionFile("CAF\xE9.TXT latin-1 name\r\n\xC3\xA4RGER.TXT utf-8 name \xFF\xFE\r\n");
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("caf\xE9.txt"), "latin-1 name");
  EXPECT_EQ(d.Description("\xC3\xA4rger.txt"), "utf-8 name \xFF\xFE");
  ASSERT_TRUE(d.Save());
  const std::string written = d.f.ReadFile("descript.ion");
  EXPECT_NE(written.find("caf\xE9.txt latin-1 name\r\n"), std::string::npos);
  EXPECT_NE(written.find("\xC3\xA4rger.txt utf-8 name \xFF\xFE\r\n"), std::string::npos);
}

TEST(BadInput, RestoreReadsTheFileAgain) {
  Directory d(kNames);
  d.DescriptionFile("\xEF\xBB\xBFREADME.TXT r\x04tail\r\n");
  d.ScanAndAttach();
  d.Description("README.TXT") = "edited";
  d.Tail("NOTES.DOC") = "stale";
  d.f.program->AttachDescriptions();
  EXPECT_EQ(d.Description("README.TXT"), "r");
  EXPECT_EQ(d.Tail("README.TXT"), "\x04tail");
  EXPECT_EQ(d.Tail("NOTES.DOC"), "");
  EXPECT_TRUE(d.f.text_files.HasByteOrderMark());
}

// Another program wrote the file while the user edited: the user's own
// changes go onto its new content; everything else is the new file's.
TEST(SaveDescriptions, LaysTheUsersChangesOntoAnotherProgramsFile) {
  const std::string read = "README.TXT r\r\nNOTES.DOC n\r\nlower.txt l\x04tail\r\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> edits;
    std::string theirs;
    std::multiset<std::string> written;
    int both_changed;
  } cases[] = {
      {"their lines, kept lines and tails with my edit",
       {{"lower.txt", "mine   "}},
       "README.TXT r2\r\nNOTES.DOC n\r\nlower.txt l\x04new tail\r\n.hidden kept\r\n\"my file.txt\" added\r\n",
       {"README.TXT r2", "NOTES.DOC n", "lower.txt mine\x04new tail", ".hidden kept", "\"my file.txt\" added"},
       0},
      {"both changed: mine is kept",
       {{"README.TXT", "mine"}, {"NOTES.DOC", "also mine"}},
       "README.TXT theirs\r\nNOTES.DOC theirs too\r\nlower.txt l\x04tail\r\n",
       {"README.TXT mine", "NOTES.DOC also mine", "lower.txt l\x04tail"},
       2},
      {"the same change on both sides is no conflict",
       {{"README.TXT", "same"}},
       "README.TXT same\r\nlower.txt l\x04tail\r\n",
       {"README.TXT same", "lower.txt l\x04tail"},
       0},
      {"my deletion stands, theirs too",
       {{"NOTES.DOC", ""}},
       "NOTES.DOC n\r\nlower.txt l\x04tail\r\n",
       {"lower.txt l\x04tail"},
       0},
      {"they deleted what I changed: mine",
       {{"README.TXT", "mine"}},
       "NOTES.DOC n\r\n",
       {"README.TXT mine", "NOTES.DOC n"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Directory d(kNames);
    d.f.WriteFile(".hidden", "");
    d.DescriptionFile(read);
    d.ScanAndAttach();
    for (const auto& [name, text] : c.edits) d.Description(name) = text;
    d.f.WriteFile("descript.ion", c.theirs);
    std::string reason;
    ASSERT_TRUE(d.Save(&reason)) << reason;
    EXPECT_EQ(LinesOf(d.f.ReadFile("descript.ion")), c.written);
    EXPECT_EQ(d.state().DescriptionFile.merge_note, app::Program::MergeNote(c.both_changed));
    EXPECT_EQ(d.f.DosAttributes("descript.ion"), 2);
    EXPECT_EQ(d.f.Contents().size(), kNames.size() + 2) << "no file left beside it";
  }
}

// Descriptions longer than a batch of lines, which the entries take as
// read and the store knows by their hash: a change of one byte on either
// side is seen, and the merge is as exact as for short ones.
TEST(SaveDescriptions, LongDescriptionsMergeExactly) {
  const std::string l(100000, 'l'), n(100000, 'n'), q(100000, 'q');
  Directory d(kNames);
  d.DescriptionFile("README.TXT " + l + "\r\nNOTES.DOC " + n + "\r\nlower.txt " + q + "\r\n");
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("NOTES.DOC"), n);
  d.Description("NOTES.DOC").back() = 'M';
  const std::string theirs_q = q.substr(1) + "Q", theirs_n = n + "T";
  d.f.WriteFile("descript.ion", "README.TXT " + l + "\r\nNOTES.DOC " + theirs_n + "\r\nlower.txt " + theirs_q + "\r\n");
  std::string reason;
  ASSERT_TRUE(d.Save(&reason)) << reason;
  EXPECT_EQ(d.f.ReadFile("descript.ion"),
            "README.TXT " + l + "\r\nlower.txt " + theirs_q + "\r\nNOTES.DOC " + n.substr(1) + "M\r\n");
  EXPECT_EQ(d.state().DescriptionFile.merge_note, app::Program::MergeNote(1));
}

// Keeping the layout, the new file's own layout is the one kept: its order,
// line ends and blank lines, with the user's line changed in place.
TEST(SaveDescriptions, LaysTheUsersChangesOntoTheNewFilesLayout) {
  Directory d(kNames);
  d.f.WriteFile(".hidden", "");
  d.f.test->machine().config().keep_layout = true;
  d.DescriptionFile("README.TXT r\r\nNOTES.DOC n\r\n");
  d.ScanAndAttach();
  d.Description("README.TXT") = "mine";
  d.f.WriteFile("descript.ion", "NOTES.DOC n2\n\"README.TXT\" r\n\n.hidden kept\n");
  ASSERT_TRUE(d.Save());
  EXPECT_EQ(d.f.ReadFile("descript.ion"), "NOTES.DOC n2\n\"README.TXT\" mine\n\n.hidden kept\n");
  EXPECT_EQ(d.state().DescriptionFile.merge_note, "");
}

TEST(SaveDescriptions, MergeNoteFitsTheMessageRow) {
  EXPECT_EQ(app::Program::MergeNote(0), "");
  EXPECT_EQ(app::Program::MergeNote(1), "Saved; 1 description was also changed by another program: yours was kept");
  EXPECT_EQ(app::Program::MergeNote(2), "Saved; 2 descriptions were also changed by another program: yours kept");
  EXPECT_LE(app::Program::MergeNote(32767).size(), app::kMessageWidth);
  EXPECT_EQ(app::SaveFailureMessage(std::string(pc::kLongestReason, 'r')),
            "NOT saved: " + std::string(pc::kLongestReason, 'r') + ". Press a key")
      << "the longest reason is never cut";
}

// A file that another program made unreadable or UTF-16 meanwhile is not
// replaced: the save fails and the edits stay.
TEST(SaveDescriptions, AFileThatTurnedUnreadableIsNotReplaced) {
  Directory d(kNames);
  d.DescriptionFile("README.TXT r\r\n");
  d.ScanAndAttach();
  d.Description("README.TXT") = "mine";
  const std::string utf16("\xFF\xFER\0.\0", 6);
  d.f.WriteFile("descript.ion", utf16);
  std::string reason;
  EXPECT_FALSE(d.Save(&reason));
  EXPECT_EQ(reason, "descript.ion is UTF-16 text, which Quill cannot read");
  EXPECT_EQ(d.f.ReadFile("descript.ion"), utf16);
  EXPECT_EQ(d.Description("README.TXT"), "mine");
}

// Where hidden files read as any other, the file is hidden all along.
TEST(AttachDescriptions, LeavesTheFileHiddenWhereReadingAllowsIt) {
  for (bool reads_hidden : {false, true}) {
    SCOPED_TRACE(reads_hidden ? "hidden files readable" : "DOS");
    quill_test::ProgramOptions options;
    options.reads_hidden_files = reads_hidden;
    ProgramFixture f(options);
    f.WriteFile("README.TXT", "x");
    f.WriteFile("descript.ion", "README.TXT r\r\n");
    posix::WriteDosAttribute(f.directory() + "/descript.ion", 2);
    f.ScanWithMaxSlot(600);
    f.program->AttachDescriptions();
    EXPECT_EQ(f.program->state().Entries.Description[0], "r");
    EXPECT_EQ(f.DosAttributes("descript.ion"), reads_hidden ? 2 : 0);
  }
}

}  // namespace

namespace {

using quill_test::ProgramFixture;

// The bytes a save writes, given the directory's names, the file, the edits
// and the kind of save.
struct SaveCase {
  const char* what;
  std::vector<std::string> names;
  std::string file;
  std::map<std::string, std::string> edits;
  std::string written;                      // empty: the file is deleted
  std::string written_keeping_layout = {};  // where that save writes otherwise
  bool keep_missing = false;
};

void CheckSaves(const SaveCase& c, bool keep_layout) {
  SCOPED_TRACE(c.what);
  Directory d(c.names);
  d.f.test->machine().config().keep_layout = keep_layout;
  d.f.test->machine().config().keep_missing = c.keep_missing;
  if (!c.file.empty()) d.DescriptionFile(c.file);
  d.ScanAndAttach();
  for (auto& [name, text] : c.edits) d.Description(name) = text;
  std::string reason;
  ASSERT_TRUE(d.Save(&reason)) << reason;
  const std::string& written = keep_layout && !c.written_keeping_layout.empty() ? c.written_keeping_layout : c.written;
  if (written.empty()) {
    EXPECT_FALSE(d.f.Exists("descript.ion"));
  } else {
    EXPECT_EQ(d.f.ReadFile("descript.ion"), written);
  }
}

}  // namespace

// A line whose text before its ^D is empty carries another program's data
// for its entry: written back after the name and a blank, and after a
// description the user types.
TEST(SaveDescriptions, LinesOfOnlyAPeerTailStayWithTheirEntry) {
  const std::string tail =
      "\x04"
      "A0000000000013";
  const SaveCase cases[] = {
      {"Esc", {"frmClass.frm"}, "frmClass.frm " + tail + "\r\n", {}, "frmClass.frm " + tail + "\r\n"},
      {"blanks before the tail",
       {"frmClass.frm"},
       "frmClass.frm    " + tail + "\r\n",
       {},
       "frmClass.frm " + tail + "\r\n",
       "frmClass.frm    " + tail + "\r\n"},
      {"typed before it",
       {"frmClass.frm"},
       "frmClass.frm " + tail + "\r\n",
       {{"frmClass.frm", "Main form"}},
       "frmClass.frm Main form" + tail + "\r\n"},
      {"typed, then taken away",
       {"frmClass.frm"},
       "frmClass.frm " + tail + "\r\n",
       {{"frmClass.frm", "  "}},
       "frmClass.frm " + tail + "\r\n"},
      {"of a name that is gone", {"other.frm"}, "frmClass.frm " + tail + "\r\nother.frm o\r\n", {}, "other.frm o\r\n"},
  };
  for (const SaveCase& c : cases) {
    CheckSaves(c, false);
    CheckSaves(c, true);
  }
  Directory d({"frmClass.frm"});
  d.DescriptionFile("frmClass.frm " + tail + "\r\n");
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("frmClass.frm"), "");
  EXPECT_EQ(d.Tail("frmClass.frm"), tail);
}

// The lines of names the directory does not hold are dropped, as 4DOS does,
// or kept where the user asks for it, each where it stood.
TEST(SaveDescriptions, LinesOfMissingNamesAreKeptOnlyWhenAskedFor) {
  const std::string file = "gone.txt on a floppy\r\na.txt A\r\nlost.txt\r\n\"old name.doc\" renamed\r\n";
  const SaveCase cases[] = {
      {"dropped", {"a.txt"}, file, {}, "a.txt A\r\n"},
      {"kept",
       {"a.txt"},
       file,
       {},
       "a.txt A\r\ngone.txt on a floppy\r\n\"old name.doc\" renamed\r\n",
       "gone.txt on a floppy\r\na.txt A\r\nlost.txt\r\n\"old name.doc\" renamed\r\n",
       true},
      {"kept, one edited",
       {"a.txt"},
       file,
       {{"a.txt", "B"}},
       "a.txt B\r\ngone.txt on a floppy\r\n\"old name.doc\" renamed\r\n",
       "gone.txt on a floppy\r\na.txt B\r\nlost.txt\r\n\"old name.doc\" renamed\r\n",
       true},
  };
  for (const SaveCase& c : cases) {
    CheckSaves(c, false);
    CheckSaves(c, true);
  }
}

// Descriptions of more than one line, in the three forms of other programs:
// read with their entry (a line break each), written back as they were, and
// written in their own form once edited; a new one takes the file's form,
// else Total Commander's. A form that could read as another stays text.
TEST(SaveDescriptions, DescriptionsOfMoreThanOneLineKeepTheirForm) {
  const std::string tc = "\x04\xC2";
  const SaveCase cases[] = {
      {"continued, Esc",
       {"a.txt"},
       "a.txt First line\n  second of a\n\tthird\n",
       {},
       "a.txt First line\r\n  second of a\r\n\tthird\r\n",
       "a.txt First line\n  second of a\n\tthird\n"},
      {"continued, edited",
       {"a.txt"},
       "a.txt First line\r\n  second of a\nz z\r\n",
       {{"a.txt", "First\n  second\nthird\n\n   \n"}},
       "a.txt First\r\n  second\r\n third\r\n",
       "a.txt First\r\n  second\n third\r\n"},
      {"continued, back to one line",
       {"a.txt"},
       "a.txt First\r\n  second\r\n",
       {{"a.txt", "First"}},
       "a.txt First\r\n"},
      {"a further line of a kept line stays with it",
       {"a.txt"},
       "gone g\r\n  more of g\r\na.txt A\r\n",
       {},
       "a.txt A\r\ngone g\r\n  more of g\r\n",
       "gone g\r\n  more of g\r\na.txt A\r\n",
       true},
      {"a further line of a name that is gone goes with it",
       {"a.txt"},
       "gone g\r\n  more of g\r\na.txt A\r\n",
       {},
       "a.txt A\r\n"},
      {"a blank first that names a file is a line of its own",
       {"a.txt"},
       "gone g\r\n a.txt A\r\n",
       {},
       "a.txt a.txt A\r\n",
       " a.txt A\r\n"},
      {"escaped, Esc",
       {"a.txt"},
       "a.txt one\\ntwo\\n" + tc + "\n",
       {},
       "a.txt one\\ntwo\\n" + tc + "\r\n",
       "a.txt one\\ntwo\\n" + tc + "\n"},
      {"escaped, edited",
       {"a.txt"},
       "a.txt one\\ntwo" + tc + "\r\n",
       {{"a.txt", "one\n2\nthree"}},
       "a.txt one\\n2\\nthree" + tc + "\r\n"},
      {"\\n without the tail is text", {"a.txt"}, "a.txt C:\\new\r\n", {}, "a.txt C:\\new\r\n"},
      {"a new one takes Total Commander's form", {"a.txt"}, "", {{"a.txt", "x\ny"}}, "a.txt x\\ny" + tc + "\r\n"},
      {"beside another program's tail",
       {"a.txt"},
       "a.txt A\x04"
       "data\r\n",
       {{"a.txt", "x\ny"}},
       "a.txt x\x04"
       "data\r\n y\r\n"},
      {"a first line of only a tail keeps its further lines below it",
       {"a.txt"},
       "a.txt \x04"
       "data\r\n  more\r\n",
       {},
       "a.txt \x04"
       "data\r\n  more\r\n"},
      {"... a ^D in them their text",
       {"a.txt"},
       "a.txt   \x04\r\n m\x04n\r\n",
       {},
       "a.txt \x04\r\n m\x04n\r\n",
       "a.txt   \x04\r\n m\x04n\r\n"},
      {"... once edited too",
       {"a.txt"},
       "a.txt \x04"
       "d\r\n m\r\n",
       {{"a.txt", "  \n m\x04n\n o"}},
       "a.txt \x04"
       "d\r\n m\x04n\r\n o\r\n"},
      {"a name alone that is gone takes its further lines with it",
       {"a.txt"},
       "a.txt A\r\ngone\r\n\tmore\r\n",
       {},
       "a.txt A\r\n"},
      {"a lone CR and an empty line after a line left out stay two lines",
       {"a.txt"},
       "a.txt A\rgone\n\n\tb\n",
       {},
       "a.txt A\r\n",
       "a.txt A\r\n\n\tb\n"},
      {"a lone CR before a kept line with text stays a lone CR",
       {"a.txt"},
       "a.txt A\rgone kept\n",
       {},
       "a.txt A\r\ngone kept\r\n",
       "a.txt A\rgone kept\n",
       true},
      {"a first line of a tab is a description", {"a.txt"}, "a.txt \t\r\n\tm\x04n\r\n", {}, "a.txt \t\r\n\tm\x04n\r\n"},
      {"without a tail the first line with text moves up",
       {"a.txt"},
       "a.txt A\r\n m\r\n",
       {{"a.txt", "\n m"}},
       "a.txt  m\r\n"},
  };
  for (const SaveCase& c : cases) {
    CheckSaves(c, false);
    CheckSaves(c, true);
  }
  for (bool keep_layout : {false, true}) {
    Directory d({"a.txt", "b.txt"});
    d.f.test->machine().config().keep_layout = keep_layout;
    d.DescriptionFile("b.txt B\r\n  more\r\n");
    d.ScanAndAttach();
    EXPECT_EQ(d.Description("b.txt"), "B\n  more");
    d.Description("a.txt") = "x\ny";
    ASSERT_TRUE(d.Save());
    EXPECT_NE(d.f.ReadFile("descript.ion").find("a.txt x\r\n y\r\n"), std::string::npos)
        << "the file's own form: " << d.f.ReadFile("descript.ion");
  }
  Directory d({"a.txt"});
  d.DescriptionFile("a.txt one\\ntwo" + tc + "\r\n");
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("a.txt"), "one\ntwo");
  EXPECT_EQ(d.Tail("a.txt"), tc);
}

// An entry exists when the directory holds it under any attribute: hidden
// directories, FIFOs, sockets and directories beyond the table keep their
// lines.
TEST(AttachDescriptions, EntriesOfEveryKindThatAreNotListedKeepTheirLines) {
  Directory d({"README.TXT"}, 3);
  d.f.MakeDirectory(".git");
  d.f.MakeDirectory(".config");
  ASSERT_EQ(mkfifo((d.f.directory() + "/pipe").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = d.f.directory() + "/sock";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (int i = 0; i < 10; ++i) d.f.MakeDirectory("dir" + std::to_string(i));
  std::string file =
      "README.TXT listed\r\n.git the repository\r\n.CONFIG settings\r\npipe a fifo\r\n"
      "sock a socket\r\ngone nothing\r\n";
  for (int i = 0; i < 10; ++i) file += "dir" + std::to_string(i) + " directory " + std::to_string(i) + "\r\n";
  d.DescriptionFile(file);
  d.ScanAndAttach();
  const app::ProgramState& s = d.state();
  std::vector<std::string> kept = {".git the repository", ".CONFIG settings", "pipe a fifo", "sock a socket"};
  std::string written;
  for (int i = 0; i <= s.LastEntry; ++i) {
    if (!s.Entries.Description[i].empty()) written += s.Entries.Name[i] + " " + s.Entries.Description[i] + "\r\n";
  }
  for (int i = 0; i < 10; ++i) {
    const std::string name = "dir" + std::to_string(i);
    bool listed = false;
    for (int e = 0; e < s.EntryCount; ++e) listed = listed || s.Entries.Name[e] == name;
    if (!listed) kept.push_back(name + " directory " + std::to_string(i));
  }
  EXPECT_EQ(s.DescriptionFile.store.KeptLines(), kept);
  ASSERT_TRUE(d.Save());
  for (const std::string& line : kept) written += line + "\r\n";
  EXPECT_EQ(d.f.ReadFile("descript.ion"), written);
  close(sock);
}

TEST(SaveDescriptions, NamesThatDifferOnlyInCaseKeepTheirOwn) {
  for (bool keep_layout : {false, true}) {
    Directory d({"a.txt", "A.TXT"});
    d.f.test->machine().config().keep_layout = keep_layout;
    d.DescriptionFile("A.TXT upper\r\na.txt lower\r\n");
    d.ScanAndAttach();
    EXPECT_EQ(d.Description("a.txt"), "lower");
    EXPECT_EQ(d.Description("A.TXT"), "upper");
    ASSERT_TRUE(d.Save());
    d.f.program->AttachDescriptions();
    EXPECT_EQ(d.Description("a.txt"), "lower");
    EXPECT_EQ(d.Description("A.TXT"), "upper");
  }
}

TEST(QuoteName, EveryNameThatWouldReadBackAsAnotherIsQuoted) {
  const std::string names[] = {"plain.txt",
                               "my file.txt",
                               "a,b",
                               "tab\there",
                               "ctl\x04"
                               "d",
                               "\x04"
                               "lead",
                               " lead",
                               "trail ",
                               "\xEF\xBB\xBF"
                               "bom",
                               "say\"hi\"",
                               "caf\xC3\xA9",
                               "\x7F\x01\x02"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(app::NameFitsOnLine(name));
    for (const char* description : {"text", " lead", "x\x04tail"}) {
      const std::string line = app::QuoteName(name) + " " + description;
      // The byte-order mark only matters on a first line: the text files
      // read it off the file's start.
      std::string_view read = line;
      if (read.starts_with(app::kUtf8Bom)) read.remove_prefix(app::kUtf8Bom.size());
      const app::DescriptionLine back = app::SplitDescriptionLine(read);
      EXPECT_EQ(back.name, name);
      EXPECT_EQ(std::string(back.description) + std::string(back.peer_tail), description);
    }
  }
  EXPECT_FALSE(app::NameFitsOnLine("ctl\x1Az"));  // a ^Z would end the text
  EXPECT_FALSE(app::NameFitsOnLine(""));
}

// Names with a ^D, a leading blank or quote-worthy bytes are saved so that
// the next reading finds them again.
TEST(SaveDescriptions, OddNamesReadBackAfterASave) {
  const std::vector<std::string> names = {
      "ctl\x04"
      "d",
      "\x04"
      "lead",
      " lead", "a,b", "tab\there"};
  Directory d(names);
  d.ScanAndAttach();
  for (size_t i = 0; i < names.size(); ++i) d.Description(names[i]) = "name " + std::to_string(i);
  ASSERT_TRUE(d.Save());
  d.f.program->AttachDescriptions();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(d.Description(names[i]), "name " + std::to_string(i));
  EXPECT_TRUE(d.state().DescriptionFile.store.KeptLines().empty());
}

TEST(SaveDescriptions, BytesFromTheEndMarkOnFollowTheLastLine) {
  const std::string after =
      "\x1A"
      "NOTES.DOC not read\r\n\x1A\x1A";
  const SaveCase cases[] = {
      {"after a line end", {"README.TXT", "NOTES.DOC"}, "README.TXT r\r\n" + after, {{"NOTES.DOC", "new"}}, ""},
      {"right after the text", {"README.TXT"}, "README.TXT r" + after, {}, "README.TXT r\r\n" + after},
      {"nothing left", {"README.TXT"}, "README.TXT r\r\n" + after, {{"README.TXT", ""}}, ""},
  };
  for (const SaveCase& c : cases) {
    SaveCase expected = c;
    if (std::string(c.what) == "after a line end") {
      Directory order({"README.TXT", "NOTES.DOC"});
      order.ScanAndAttach();
      const bool readme_first = order.state().Entries.Name[0] == "README.TXT";
      expected.written =
          (readme_first ? "README.TXT r\r\nNOTES.DOC new\r\n" : "NOTES.DOC new\r\nREADME.TXT r\r\n") + after;
    }
    CheckSaves(expected, false);
  }
  CheckSaves({"keeps a missing line end", {"README.TXT"}, "README.TXT r" + after, {}, "README.TXT r" + after}, true);
}

TEST(AttachDescriptions, FileTooLargeToHoldIsRefusedWholeAndNeverOverwritten) {
  Directory d(kNames);
  std::string file = "README.TXT first\r\n";
  while (file.size() < 300000) file += "NOTES.DOC " + std::string(80, 'n') + "\r\n";
  d.DescriptionFile(file);
  d.f.services->available_memory = 400000;  // less than one and a half times the file
  d.ScanAndAttach();
  EXPECT_EQ(d.Description("README.TXT"), "") << "nothing attached in part";
  EXPECT_EQ(d.Description("NOTES.DOC"), "");
  ASSERT_TRUE(d.state().DescriptionFile.unreadable);
  EXPECT_EQ(d.state().DescriptionFile.unreadable_reason, "descript.ion is too large (293 KB; 391 KB free)");
  EXPECT_EQ(app::SaveFailureMessage(d.state().DescriptionFile.unreadable_reason),
            "NOT saved: descript.ion is too large (293 KB; 391 KB free). Press a key");
  d.Description("README.TXT") = "an edit";
  std::string reason;
  EXPECT_FALSE(d.Save(&reason));
  EXPECT_EQ(reason, d.state().DescriptionFile.unreadable_reason);
  EXPECT_EQ(d.f.ReadFile("descript.ion"), file);

  // Room for less than the costliest shape of it (four times the file).
  d.f.services->available_memory = file.size() * 7 / 2;
  d.f.program->AttachDescriptions();
  EXPECT_TRUE(d.state().DescriptionFile.unreadable);
  EXPECT_EQ(d.Description("README.TXT"), "");

  d.f.services->available_memory = 3 * 1024 * 1024;
  d.f.program->AttachDescriptions();
  EXPECT_FALSE(d.state().DescriptionFile.unreadable);
  EXPECT_EQ(d.Description("README.TXT"), "first");
}

// far2l and FAR write Descript.ion; DOS-era archives DESCRIPT.ION.
TEST(SaveDescriptions, TheFileIsFoundInAnyCaseAndSavedUnderItsOwnName) {
  for (const char* stored : {"Descript.ion", "DESCRIPT.ION"}) {
    SCOPED_TRACE(stored);
    Directory d({"README.TXT", "NOTES.DOC"});
    d.f.WriteFile(stored, "readme.txt read me\r\n");
    posix::WriteDosAttribute(d.f.directory() + "/" + stored, 2);
    d.ScanAndAttach();
    EXPECT_EQ(d.Description("README.TXT"), "read me");
    EXPECT_EQ(d.f.DosAttributes(stored), 0);
    d.Description("NOTES.DOC") = "notes";
    ASSERT_TRUE(d.Save());
    EXPECT_FALSE(d.f.Exists("descript.ion"));
    EXPECT_NE(d.f.ReadFile(stored).find("NOTES.DOC notes\r\n"), std::string::npos);
    EXPECT_EQ(d.f.DosAttributes(stored), 2);
    d.Description("NOTES.DOC") = "";
    d.Description("README.TXT") = "";
    ASSERT_TRUE(d.Save());
    EXPECT_FALSE(d.f.Exists(stored)) << "deleted under its own name";
    EXPECT_FALSE(d.f.Exists("descript.ion"));
  }
}

// The save that keeps the layout: the file's order, line ends and quotes,
// an edited line changed in place, new descriptions at the end.
TEST(SaveDescriptions, KeepingTheLayout) {
  const std::vector<std::string> names = {"b.txt", "a.txt", "my file.txt", "c.txt", ".hidden", "new.txt"};
  const SaveCase cases[] = {
      {"no edit: the same bytes",
       names,
       "b.txt bee\nmy file.txt wrong\n\"a.txt\" quoted\n.hidden h\nb.txt second\n\n",
       {},
       "b.txt bee\n\"a.txt\" quoted\n.hidden h\nb.txt second\n\n"},
      {"one edit, in place",
       names,
       "b.txt bee\n\"a.txt\" quoted\n.hidden h\n",
       {{"a.txt", "changed"}},
       "b.txt bee\n\"a.txt\" changed\n.hidden h\n"},
      {"a new description at the end",
       names,
       "b.txt bee\nc.txt see\n",
       {{"new.txt", "fresh"}},
       "b.txt bee\nc.txt see\nnew.txt fresh\n"},
      {"an emptied line goes", names, "b.txt bee\nc.txt see\n", {{"b.txt", ""}}, "c.txt see\n"},
      {"CR line ends", names, "b.txt bee\rc.txt see\r", {{"c.txt", "sea"}}, "b.txt bee\rc.txt sea\r"},
      {"mixed line ends: each its own, CR LF for new lines",
       names,
       "b.txt bee\nc.txt see\r\n",
       {{"new.txt", "fresh"}},
       "b.txt bee\nc.txt see\r\nnew.txt fresh\r\n"},
      {"no last line end", names, "b.txt bee\nc.txt see", {{"c.txt", "sea"}}, "b.txt bee\nc.txt sea"},
      {"no last line end, a line after it",
       names,
       "b.txt bee\nc.txt see",
       {{"new.txt", "fresh"}},
       "b.txt bee\nc.txt see\nnew.txt fresh\n"},
      {"blanks kept unless edited",
       names,
       "B.TXT   bee   \nc.txt\tsee  \n",
       {{"c.txt", "sea  "}},
       "B.TXT   bee   \nc.txt\tsea\n"},
      {"a leading blank", names, " c.txt see\n", {{"c.txt", "sea"}}, "c.txt sea\n"},
      {"byte-order mark",
       names,
       "\xEF\xBB\xBF"
       "b.txt bee\n",
       {{"b.txt", "B"}},
       "\xEF\xBB\xBF"
       "b.txt B\n"},
      {"gone names dropped", names, "gone.txt g\nb.txt bee\n", {}, "b.txt bee\n"},
  };
  for (const SaveCase& c : cases) CheckSaves(c, true);
}
