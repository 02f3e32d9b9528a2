// Real description files in their code pages and in UTF-8, through the real
// program on a pseudo-terminal: shown as the right characters, edited as
// characters, and written back with every line the user did not edit as it
// was read. Long descriptions: the maximum a user may type.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "e2e/support/editor_screen.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"
#include "e2e/support/utf8.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow
const std::string kBom = "\xEF\xBB\xBF";
const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../fixtures/encodings";

std::string FixtureBytes(const std::string& relative) {
  std::ifstream in(kFixtures / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string NameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// A line as a save writes it back untouched: trailing blanks go, and the
// description file's own line names it as the file system does.
std::string Unedited(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  std::string name = NameOf(line);
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "descript.ion") line.replace(0, name.size(), lower);
  return line;
}

// A directory with the fixture as its descript.ion and a file for each name.
struct FixtureDirectory {
  TempDirectory dir;
  std::string original;
  explicit FixtureDirectory(const std::string& fixture) : original(FixtureBytes(fixture)) {
    std::string text = original.starts_with(kBom) ? original.substr(kBom.size()) : original;
    for (const std::string& line : Lines(text)) {
      std::string name = NameOf(line);
      if (!name.empty() && Unedited(name) != "descript.ion") dir.AddFile(name, "x");
    }
    dir.AddDescriptions(original);
  }
};

// The program in dir, with the variable set where value is not empty.
PtyOptions Quill(const TempDirectory& dir, const char* variable, const char* value) {
  PtyOptions options = QuillIn(dir);
  if (*value) options.env.emplace_back(variable, value);
  return options;
}

// a.txt and b.txt, described by `descriptions`.
std::unique_ptr<TempDirectory> TwoFiles(const std::string& descriptions) {
  auto dir = std::make_unique<TempDirectory>();
  dir->AddFile("a.txt", "x");
  dir->AddFile("b.txt", "x");
  dir->AddDescriptions(descriptions);
  return dir;
}

// The row that lists `listing` once it shows, 0 when it does not.
int ListedRow(PtyTerminal& term, std::string_view listing) {
  return term.WaitForText(listing) ? term.Find(listing)->first : 0;
}

// Moves the field down from row 5 to `row`.
::testing::AssertionResult FieldTo(StartedEditor& term, int row) {
  for (int r = kFirstListRow; r < row; ++r) term.Key(VTERM_KEY_DOWN);
  if (!WaitForField(term, row)) return ::testing::AssertionFailure() << "field not on " << row << "\n" << term.Dump();
  return ::testing::AssertionSuccess();
}

// Moves the field down, scrolling where needed, to the entry whose listing
// starts with `listing`; its row, or 0.
int FieldToListing(StartedEditor& term, const std::string& listing) {
  int row = kFirstListRow;
  for (int step = 0; step < 100; ++step) {
    if (term.Text(row, 1, static_cast<int>(DecodeUtf8(listing).size())) == listing) return row;
    const std::string last = term.Text(kLastListRow, 1, 14);
    term.Key(VTERM_KEY_DOWN);
    if (row < kLastListRow) {
      if (!WaitForField(term, ++row)) return 0;
    } else if (!term.WaitUntil([&] { return term.Text(kLastListRow, 1, 14) != last && FieldOpenOn(term, row); })) {
      return 0;  // the last entry
    }
  }
  return 0;
}

struct FixtureCase {
  const char* fixture;
  const char* codepage;  // QUILL_CODEPAGE, "" for none
  const char* name;      // the entry edited
  std::string listing;   // its first 14 columns, as shown
  std::string shown;     // the start of its description, as shown
  std::string typed;     // UTF-8, typed at the end of that description
  std::string stored;    // what the file holds for it
};

TEST(Encodings, RealFilesAreShownAndOneEditChangesOnlyItsLine) {
  const FixtureCase cases[] = {
      {"cp866-tdifw/descript.ion", "866", "Gnucleus-0.9.0.zip", "GNUCLEUS-0.9\u25BA ",
       "MD5 CRC32 etc \u0434\u043B\u044F \u0441\u043E\u0437\u0434\u0430\u043D\u0438\u044F", "\u0436", "\xA6"},
      {"cp1251-ansible/descript.ion", "1251", "install_ntp_server.yml", "INSTALL_NTP_\u25BA ",
       "\u043F\u0435\u0440\u0435\u0434\u0435\u043B\u0430\u0442\u044C - ", "\u0436", "\xE6"},
      {"cp1252-winrar-es/Descript.ion", "1252", "7zxa.dll", "7ZXA.DLL      ",
       "            Librer\u00EDa de descompresi\u00F3n", "\u00E9", "\xE9"},
      {"cp850-darkx/DESCRIPT.ION", "850", "excs32.inc", "EXCS32.INC    ", "Gesti\u00F3n de excepciones", "\u00E9",
       "\x82"},
      {"utf8-bom-dateconverter/Descript.ion", "", "BuildNo.inc", "BUILDNO.INC   ",
       "\u0442\u043E\u043B\u044C\u043A\u043E \u0434\u043B\u044F", "\u0436", "\xD0\xB6"},
      {"utf8-twisterrob-vcs/descript.ion", "", "git-2.38.1", "GIT-2.38.1    ", "https://github.com/git-for", "\u00E9",
       "\xC3\xA9"},
      {"utf8-cjk-rime/descript.ion", "", "pinyin.hanyu.dict.yaml", "PINYIN.HANYU\u00BB ", "????????", "\u00E9",
       "\xC3\xA9"},
      // GBK is no code page here: its bytes show as the chosen page's characters.
      {"gbk-winrar-zh/Descript.ion", "", "7zxa.dll", "7ZXA.DLL      ", "            7z ╜Γ╤╣╦⌡┐Γ", "x", "x"},
      {"gbk-winrar-zh/Descript.ion", "1252", "Order.htm", "ORDER.HTM     ", "           ×¢²áÐÅÏ¢", "x", "x"},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.codepage);
    FixtureDirectory fixture(c.fixture);
    StartedEditor term(Quill(fixture.dir, "QUILL_CODEPAGE", c.codepage));
    const int row = FieldToListing(term, c.listing);
    ASSERT_NE(row, 0) << term.Dump();
    EXPECT_TRUE(FieldText(term, row).starts_with(c.shown)) << term.Dump();
    term.Key(VTERM_KEY_END);
    term.Type(c.typed);
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).find(c.typed) != std::string::npos; })) << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();

    const std::string saved = fixture.dir.ReadFile("descript.ion").value_or("");
    const bool bom = fixture.original.starts_with(kBom);
    EXPECT_EQ(saved.starts_with(kBom), bom);
    std::vector<std::string> expected, got = Lines(saved.substr(bom && saved.starts_with(kBom) ? kBom.size() : 0));
    // The description file's own line is the program's business, not the encoding's.
    auto own = [](const std::string& line) { return NameOf(line) == "descript.ion"; };
    for (const std::string& line : Lines(fixture.original.substr(bom ? kBom.size() : 0)))
      expected.push_back(NameOf(line) == c.name ? Unedited(line) + c.stored : Unedited(line));
    for (std::string& line : got) line = Unedited(line);
    std::erase_if(expected, own);
    std::erase_if(got, own);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

// A directory whose names are on disk in UTF-8 while its descript.ion, as a
// whole, reads otherwise (tests/fixtures/lines): every line of a file that
// exists shows on its own file's row and comes back, after Esc, as it was;
// a description typed on a row goes onto that row's file's line.
struct LinesCase {
  const char* fixture;
  const char* codepage;                                   // QUILL_CODEPAGE, "" for none
  std::vector<std::string> names;                         // on disk
  std::vector<std::pair<std::string, std::string>> rows;  // listing, its description as shown
  std::string edited = {};                                // the listing of the row typed on, "" for none
  std::string line = {};                                  // that line's bytes after typing "!" at its end
};

TEST(Encodings, LinesOfFilesThatExistAreNeverDropped) {
  const std::vector<std::string> shown_alike = {"\u5831\u544A.doc", "\u4F1A\u8B70.doc", "\u4E88\u5B9A.doc"};
  const LinesCase cases[] = {
      {"utf8-stray-byte",
       "",
       {"caf\u00E9.txt", "na\u00EFve.txt", "\u00FCber.txt", "a.txt", "b.txt"},
       {{"CAF\u00E9.TXT ", "one"}, {"NA\u00EFVE.TXT ", "two"}, {"\u00FCBER.TXT ", "three"}, {"A.TXT ", "four"}}},
      {"judged-437-utf8-names",
       "",
       {"Caf\u00E9.txt", "\u4E2D\u6587.txt", "c1\u0085.txt", "bidi\u200F.txt", "zw\u200B.txt", "e\u0301.txt"},
       {{"CAF\u00E9.TXT ", "in 437"},
        {"??.TXT ", "chinese"},
        {"C1?.TXT ", "c1 control"},
        {"BIDI?.TXT ", "bidi mark"},
        {"ZW?.TXT ", "zero width"},
        {"E?.TXT ", "combining"}},
       "??.TXT ",
       "\u4E2D\u6587.txt chinese!"},
      {"cp866-valid-utf8",
       "866",
       {"\u0442\u0438\u043F.txt", "plain.txt"},
       {{"\u0442\u0438\u043F.TXT ", "\u0441\u043E\u043D"}, {"PLAIN.TXT ", "ok"}},
       "\u0442\u0438\u043F.TXT ",
       "\xE2\xA8\xAF.txt \xE1\xAE\xAD!"},
      {"cp866-valid-utf8", "", {"\u0442\u0438\u043F.txt", "plain.txt"}, {{"PLAIN.TXT ", "ok"}}},
      {"show-alike",
       "",
       shown_alike,
       {{"??~1.DOC ", "plan"}, {"??~2.DOC ", "meeting"}, {"??~3.DOC ", "report"}},
       "??~2.DOC ",
       "\u4F1A\u8B70.doc meeting!"},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.codepage);
    TempDirectory dir;
    for (const std::string& name : c.names) dir.AddFile(name, "x");
    const std::string original = FixtureBytes("../lines/" + std::string(c.fixture) + "/descript.ion");
    dir.AddDescriptions(original);
    StartedEditor term(Quill(dir, "QUILL_CODEPAGE", c.codepage));
    for (const auto& [listing, description] : c.rows) {
      const auto at = term.Find(listing);
      ASSERT_TRUE(at.has_value()) << listing << "\n" << term.Dump();
      std::string rest = term.Text(at->first, 41, 40);
      rest.erase(0, rest.find_first_not_of(' '));
      rest.erase(rest.find_last_not_of(' ') + 1);
      EXPECT_EQ(rest, description) << listing << "\n" << term.Dump();
    }
    std::vector<std::string> expected = Lines(original);
    if (!c.edited.empty()) {
      const int row = FieldToListing(term, c.edited);
      ASSERT_NE(row, 0) << term.Dump();
      term.Key(VTERM_KEY_END);
      term.Type("!");
      ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).find('!') != std::string::npos; })) << term.Dump();
      for (std::string& line : expected)
        if (line + "!" == c.line) line = c.line;
    }
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    std::vector<std::string> got = Lines(dir.ReadFile("descript.ion").value_or(""));
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

struct TypingCase {
  const char* name;
  const char* codepage;
  std::string file;    // descript.ion before
  std::string letter;  // UTF-8
  std::string stored;  // the letter in the file
};

// Cyrillic typed letter by letter: the field holds 40 of them, the 41st
// rings the bell, Backspace takes a whole letter.
TEST(Encodings, CyrillicIsTypedAsCharacters) {
  const TypingCase cases[] = {
      {"UTF-8", "", "a.txt \xD1\x82\xD0\xBE\r\n", "\u0436", "\xD0\xB6"},
      {"866", "866", "a.txt \xE2\xAE\r\n", "\u0436", "\xA6"},
      {"1251", "1251", "a.txt \xF2\xEE\r\n", "\u0436", "\xE6"},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TwoFiles(c.file);
    StartedEditor term(Quill(*dir, "QUILL_CODEPAGE", c.codepage));
    EXPECT_EQ(term.Text(term.Find("A.TXT")->first, kFieldColumn, 2), "\u0442\u043E") << term.Dump();
    const int row = term.Find("B.TXT")->first;
    ASSERT_TRUE(FieldTo(term, row));
    const int bells = term.bells();
    std::string typed;
    for (int i = 0; i < 41; ++i) typed += c.letter;
    term.Type(typed);
    ASSERT_TRUE(term.WaitUntil([&] { return term.bells() > bells; })) << term.Dump();
    EXPECT_EQ(term.bells(), bells + 1);
    term.Key(VTERM_KEY_BACKSPACE);
    term.Type("!");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).find('!') != std::string::npos; })) << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    std::string stored;
    for (int i = 0; i < 39; ++i) stored += c.stored;
    std::vector<std::string> lines = Lines(dir->ReadFile("descript.ion").value_or(""));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{Lines(c.file)[0], "b.txt " + stored + "!"}));
  }
}

// A character that the display page or the file cannot hold is refused
// with the bell, and nothing is typed.
TEST(Encodings, ACharacterTheFileCannotHoldIsRefused) {
  struct Case {
    const char* name;
    const char* codepage;
    std::string file;
    std::string refused;
  } cases[] = {
      {"a line graphic into 1251", "1251", "a.txt \xF2\r\n", "\u256C"},
      {"the euro sign into 866", "866", "a.txt \xE2\r\n", "\u20AC"},
      {"CJK into UTF-8", "", "a.txt \xD1\x82\r\n", "\u6C49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TwoFiles(c.file);
    StartedEditor term(Quill(*dir, "QUILL_CODEPAGE", c.codepage));
    const int row = ListedRow(term, "A.TXT");
    ASSERT_TRUE(FieldTo(term, row));
    const int bells = term.bells();
    term.Key(VTERM_KEY_END);
    term.Type(c.refused + "q");
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).starts_with("\u0442q"); })) << term.Dump();
    // The bell goes out after the screen's cells, in a write of its own.
    EXPECT_TRUE(term.WaitUntil([&] { return term.bells() > bells; })) << "no bell";
    ASSERT_TRUE(term.WaitSettled());
    EXPECT_EQ(term.bells(), bells + 1);
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    std::string expected = c.file;
    expected.insert(expected.end() - 2, 'q');  // not insert(at, "q"): GCC 12 warns falsely (-Wrestrict)
    EXPECT_EQ(dir->ReadFile("descript.ion").value_or(""), expected);
  }
}

// A character no display page shows is a placeholder in the field: edits
// on both sides of it leave its bytes in the file.
TEST(Encodings, EditsAroundAPlaceholderKeepItsBytes) {
  const std::string zhong = "\xE4\xB8\xAD";
  struct Case {
    const char* name;
    const char* codepage;
    std::string file;
    std::vector<VTermKey> at_start;  // after Home
    std::string typed_at_start;
    std::vector<VTermKey> at_end;  // after End
    std::string typed_at_end;
    std::string shown;  // the field then
    std::string written;
  } cases[] = {
      {"typed on both sides",
       "",
       "a.txt " + zhong + " text\r\n",
       {},
       "x",
       {},
       "y",
       "x? texty",
       "a.txt x" + zhong + " texty\r\n"},
      {"a character deleted on each side",
       "",
       "a.txt a" + zhong + "b\r\n",
       {VTERM_KEY_DEL},
       "",
       {VTERM_KEY_BACKSPACE},
       "",
       "? ",
       "a.txt " + zhong + "\r\n"},
      {"a byte 1250 leaves undefined", "1250", "a.txt x\x81y\r\n", {}, "?", {}, "!", "?x?y!", "a.txt ?x\x81y!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TwoFiles(c.file);
    StartedEditor term(Quill(*dir, "QUILL_CODEPAGE", c.codepage));
    const int row = ListedRow(term, "A.TXT");
    ASSERT_TRUE(FieldTo(term, row));
    term.Key(VTERM_KEY_HOME);
    for (VTermKey key : c.at_start) term.Key(key);
    term.Type(c.typed_at_start);
    term.Key(VTERM_KEY_END);
    for (VTermKey key : c.at_end) term.Key(key);
    term.Type(c.typed_at_end);
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).starts_with(c.shown); })) << term.Dump();
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(dir->ReadFile("descript.ion").value_or(""), c.written);
  }
}

// A file that holds a description longer than 40 characters comes from
// programs that allow long ones: typing goes on past 40 and 60. A file that
// holds none stops at 40, with the bell.
TEST(Encodings, LongDescriptionsWhereTheFileHoldsThem) {
  const std::string sixty(60, 's');
  struct Case {
    const char* name;
    std::string file;
    const char* setting;  // QUILL_DESCRIPTION_MAX, "" for none
    int typed;
    int kept;
    bool bell;  // the terminal rings once however many tones came between two screens
  } cases[] = {
      {"into a 60 of a long file", "a.txt " + sixty + "\r\nb.txt short\r\n", "", 5, 65, false},
      {"a short file stops at 40", "a.txt " + std::string(38, 's') + "\r\nb.txt short\r\n", "", 5, 40, true},
      {"the setting stops a long file", "a.txt " + sixty + "\r\nb.txt short\r\n", "40", 1, 60, true},
      {"the setting lets a short file grow", "a.txt " + std::string(38, 's') + "\r\n", "45", 9, 45, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = TwoFiles(c.file);
    StartedEditor term(Quill(*dir, "QUILL_DESCRIPTION_MAX", c.setting));
    const int row = ListedRow(term, "A.TXT");
    ASSERT_TRUE(FieldTo(term, row));
    const int bells = term.bells();
    term.Key(VTERM_KEY_HOME);
    term.Type(std::string(static_cast<size_t>(c.typed), 't'));
    const int inserted = std::min(c.typed, c.kept - static_cast<int>(Lines(c.file)[0].size() - 6));
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, row).starts_with(std::string(inserted, 't') + "s"); }))
        << term.Dump();
    if (c.bell) {
      ASSERT_TRUE(term.WaitUntil([&] { return term.bells() > bells; })) << term.Dump();
    }
    term.Raw("\x1b");
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
    EXPECT_EQ(term.bells() > bells, c.bell);
    std::vector<std::string> lines = Lines(dir->ReadFile("descript.ion").value_or(""));
    auto a = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("a.txt "); });
    ASSERT_NE(a, lines.end());
    EXPECT_EQ(a->size() - 6, static_cast<size_t>(c.kept));
    EXPECT_TRUE(a->substr(6).starts_with(std::string(inserted, 't'))) << *a;
  }
}

// The settings are checked before anything else: a value that is none of
// the allowed ones ends the run with a usage error, whatever the terminal.
TEST(Encodings, SettingsRefuseWhatTheyDoNotKnow) {
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    int code;
    const char* message;  // on standard error
  } cases[] = {
      {{"--codepage", "737"}, {}, 2, "invalid value '737' for --codepage: expected 437, 850, 852, 866"},
      {{"--codepage=utf-16"}, {}, 2, "invalid value 'utf-16' for --codepage"},
      {{}, {{"QUILL_CODEPAGE", "koi8-r"}}, 2, "invalid value 'koi8-r' for QUILL_CODEPAGE"},
      {{"--description-max", "39"},
       {},
       2,
       "invalid value '39' for --description-max: expected a number from 40 to 511"},
      {{"--description-max=512"}, {}, 2, "invalid value '512' for --description-max"},
      {{}, {{"QUILL_DESCRIPTION_MAX", "many"}}, 2, "invalid value 'many' for QUILL_DESCRIPTION_MAX"},
      // Known values pass on to the terminal check.
      {{"--codepage", "CP866", "--description-max", "511"}, {}, 2, "must be a terminal"},
      {{"--codepage=1251"}, {{"QUILL_CODEPAGE", "bad"}}, 2, "must be a terminal"},  // the option wins
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {QUILL_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PipedRun run = RunPiped(argv, c.env, "", "", kRun);
    EXPECT_TRUE(run.status.exited && run.status.code == c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  PipedRun help = RunPiped({QUILL_BINARY, "--help"}, {}, "", "", kRun);
  for (const char* text : {"--codepage=PAGE", "--description-max=N", "QUILL_CODEPAGE", "QUILL_DESCRIPTION_MAX"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace e2e
