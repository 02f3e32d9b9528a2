#include "text/encoded_text_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "host/posix/posix_text_files.h"
#include "support/io_done.h"
#include "support/peak_memory.h"
#include "support/temp_directory.h"
#include "text/run_encoding.h"
#include "text/text_file_lines.h"

namespace {

using quill_test::Done;
using quill_test::ReadBytes;
using quill_test::TempDirectory;
using quill_test::WriteBytes;

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../fixtures/encodings";

std::string Fixture(const std::string& relative) { return ReadBytes((kFixtures / relative).string()); }

pc::TextCoding Coding(int number) { return pc::TextCoding{pc::CodePage::Standard(number)}; }

std::shared_ptr<const pc::CodePage> Page(int number) {
  return std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(number));
}

// The name a line begins with.
std::string NameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// The lines of a file's bytes, without their ends.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string_view text = posix::TextBeforeEndMark(bytes);
  std::string_view line;
  size_t pos = 0;
  while (posix::NextTextLine(text, pos, line)) lines.emplace_back(line);
  return lines;
}

struct Files {
  explicit Files(int display, pc::TextCoding chosen, pc::TextCoding plain)
      : encoding(Page(display), plain), files(disk, encoding, chosen, plain) {}
  // The lines read; numbers: the number of each.
  std::vector<std::string> Read() {
    std::vector<std::string> lines;
    numbers.clear();
    std::string reason;
    EXPECT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
    while (!files.AtEnd()) {
      numbers.push_back(files.NextLineNumber());
      lines.push_back(files.ReadLine());
    }
    (void)files.CloseAll();
    return lines;
  }
  // The line read at each place that a line written comes from; the rest new.
  pc::LineNumber Origin(size_t place) const { return place < numbers.size() ? numbers[place] : pc::kNewLine; }
  // Each line comes from the line read at its place, one past them from none.
  std::string Write(const std::vector<std::string>& lines) {
    std::vector<size_t> places(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) places[i] = i;
    return Write(lines, places);
  }
  // Each line comes from the line read at the place given.
  std::string Write(const std::vector<std::string>& lines, const std::vector<size_t>& places) {
    std::string reason;
    EXPECT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(Done(files.WriteLine(lines[i], "\r\n", Origin(places[i])), reason)) << reason;
    EXPECT_TRUE(Done(files.CloseAll(), reason)) << reason;
    return ReadBytes("descript.ion");
  }
  // The same, each line in pieces of this many bytes.
  std::string WriteInPieces(const std::vector<std::string>& lines, size_t piece) {
    std::string reason;
    EXPECT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      size_t at = 0;
      for (; line.size() - at > piece; at += piece)
        EXPECT_TRUE(Done(files.WriteLinePiece(line.substr(at, piece), true, "\r\n", Origin(i)), reason));
      EXPECT_TRUE(Done(files.WriteLinePiece(line.substr(at), false, "\r\n", Origin(i)), reason)) << reason;
    }
    EXPECT_TRUE(Done(files.CloseAll(), reason)) << reason;
    return ReadBytes("descript.ion");
  }
  posix::PosixTextFiles disk;
  pc::TextEncoding encoding;
  posix::EncodedTextFiles files;
  std::vector<pc::LineNumber> numbers;
};

TEST(EncodedTextFiles, DetectsEachFilesEncoding) {
  struct Case {
    const char* fixture;
    int chosen;
    bool utf8;
  } cases[] = {
      {"cp866-tdifw/descript.ion", 866, false},         {"cp1251-ansible/descript.ion", 1251, false},
      {"cp850-darkx/DESCRIPT.ION", 850, false},         {"cp1252-winrar-es/Descript.ion", 1252, false},
      {"gbk-winrar-zh/Descript.ion", 437, false},       {"utf8-bom-dateconverter/Descript.ion", 866, true},
      {"utf8-twisterrob-vcs/descript.ion", 1251, true}, {"utf8-cjk-rime/descript.ion", 437, true},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes("descript.ion", Fixture(c.fixture));
    Files f(437, Coding(c.chosen), Coding(437));
    f.Read();
    EXPECT_EQ(f.encoding.file(), c.utf8 ? pc::TextCoding{} : Coding(c.chosen)) << c.fixture;
  }
  // Nothing above 127: the plain choice.
  TempDirectory dir;
  WriteBytes("descript.ion", "a.txt plain\r\n");
  Files f(437, Coding(866), pc::TextCoding{});
  f.Read();
  EXPECT_EQ(f.encoding.file(), pc::TextCoding{});
}

TEST(EncodedTextFiles, ShowsTheRightCharacters) {
  struct Case {
    const char* fixture;
    int display;
    int chosen;
    size_t line;
    std::string shown;  // in the display page
  } cases[] = {
      // персональный
      {"cp866-tdifw/descript.ion", 866, 866, 0, "tdifw-1.4.4.zip \xAF\xA5\xE0\xE1\xAE\xAD\xA0\xAB\xEC\xAD\xEB\xA9 "},
      // переделать
      {"cp1251-ansible/descript.ion", 866, 1251, 0, "install_ntp_server.yml \xAF\xA5\xE0\xA5\xA4\xA5\xAB\xA0\xE2\xEC "},
      {"cp850-darkx/DESCRIPT.ION", 850, 850, 0, "excs32.inc Gesti\xA2n de"},
      {"cp1252-winrar-es/Descript.ion", 850, 1252, 0,
       "7zxa.dll             Librer\xA1"
       "a de descompresi\xA2n"},
      // только
      {"utf8-bom-dateconverter/Descript.ion", 866, 437, 0, "BuildNo.inc \xE2\xAE\xAB\xEC\xAA\xAE "},
      {"utf8-cjk-rime/descript.ion", 437, 437, 1, "pinyin.hanyu.dict.yaml ????????"},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes("descript.ion", Fixture(c.fixture));
    Files f(c.display, Coding(c.chosen), Coding(437));
    std::vector<std::string> lines = f.Read();
    ASSERT_GT(lines.size(), c.line) << c.fixture;
    EXPECT_EQ(lines[c.line].substr(0, c.shown.size()), c.shown) << c.fixture;
  }
}

// Every fixture written back as read, and with one line edited: the other
// lines keep their bytes, the edited one changes only where it was edited.
// Real files, each shown in a display page and read in a code page.
struct RealFile {
  const char* fixture;
  int display;
  int chosen;
};
constexpr RealFile kRealFiles[] = {
    {"cp866-tdifw/descript.ion", 866, 866},
    {"cp1251-ansible/descript.ion", 866, 1251},
    {"cp850-darkx/DESCRIPT.ION", 850, 850},
    {"cp1252-winrar-es/Descript.ion", 850, 1252},
    {"gbk-winrar-zh/Descript.ion", 437, 437},
    {"gbk-winrar-zh/Descript.ion", 850, 1252},
    {"utf8-bom-dateconverter/Descript.ion", 866, 437},
    {"utf8-twisterrob-vcs/descript.ion", 437, 437},
    {"utf8-cjk-rime/descript.ion", 437, 437},
};

TEST(EncodedTextFiles, WritesBackWhatWasReadByteForByte) {
  for (const RealFile& c : kRealFiles) {
    SCOPED_TRACE(std::string(c.fixture) + " shown in " + std::to_string(c.display));
    TempDirectory dir;
    const std::string original = Fixture(c.fixture);
    WriteBytes("descript.ion", original);
    Files f(c.display, Coding(c.chosen), Coding(437));
    std::vector<std::string> lines = f.Read();
    EXPECT_EQ(Lines(f.Write(lines)), Lines(original));

    // An edit in the middle of the last line's description.
    std::vector<std::string> edited = f.Read();
    std::string& last = edited.back();
    const size_t middle = (last.find(' ') + last.size()) / 2;
    last.insert(middle, "+x+");
    std::vector<std::string> saved = Lines(f.Write(edited));
    std::vector<std::string> expected = Lines(original);
    // The file's mark is no line's: before the first line's bytes.
    const size_t bom = expected.size() == 1 && expected.back().starts_with("\xEF\xBB\xBF") ? 3 : 0;
    ASSERT_EQ(saved.size(), expected.size());
    for (size_t i = 0; i + 1 < saved.size(); ++i) EXPECT_EQ(saved[i], expected[i]) << "line " << i;
    const pc::DecodedText read = f.encoding.Decode(expected.back().substr(bom), f.encoding.file());
    std::string want = expected.back();
    want.insert(bom + read.starts[middle], "+x+");
    EXPECT_EQ(saved.back(), want);

    // A line in pieces is written as the same line whole, the pieces cut
    // anywhere (inside a name, a character, a line break): lines as read,
    // an edited one, and new ones of names no line has.
    f.Read();
    edited.push_back("new.txt " + edited.front().substr(edited.front().find(' ') + 1) + "\x0A" + "more");
    edited.push_back("another.txt \x80\xA0\xE0 " + std::string(100, 'a'));
    const std::string whole = f.Write(edited);
    for (size_t piece : {1u, 2u, 5u, 64u}) {
      f.Read();
      EXPECT_EQ(f.WriteInPieces(edited, piece), whole) << "pieces of " << piece;
    }
  }
}

TEST(EncodedTextFiles, ANameWrittenAnotherWayKeepsTheRestOfItsLine) {
  TempDirectory dir;
  // Chinese that no display page shows, after a name in lower case.
  WriteBytes("descript.ion", "readme.txt \xE6\xB1\x89\xE8\xAF\xAD\r\n\"my file\" \xE6\xB1\x89\r\n");
  Files f(437, Coding(437), Coding(437));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines, (std::vector<std::string>{"readme.txt ??", "\"my file\" ?"}));
  EXPECT_EQ(f.Write({"README.TXT ??", "\"MY FILE\" ?!"}),
            "README.TXT \xE6\xB1\x89\xE8\xAF\xAD\r\n\"MY FILE\" \xE6\xB1\x89!\r\n");
}

// Lines that look alike in the display page keep their own bytes: each line
// written stands on the line read it names, in whatever order.
TEST(EncodedTextFiles, LinesThatLookAlikeKeepTheirOwnBytes) {
  TempDirectory dir;
  // 81h and 8Dh: no characters of 1252, both shown as ?.
  const std::string file = "a.txt \x81\r\nb.txt x\r\na.txt \x8D\r\n\"c d\" \x81\r\n\"C D\" \x8D\r\n";
  WriteBytes("descript.ion", file);
  Files f(850, Coding(1252), Coding(1252));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines[0], lines[2]);
  EXPECT_EQ(f.Write(lines), file);
  // Written another way and in another order, each on its own line.
  f.Read();
  EXPECT_EQ(f.Write({"A.TXT ?", "A.TXT ?!", "\"C D\" ?", "\"C D\" ?"}, {0, 2, 4, 3}),
            "A.TXT \x81\r\nA.TXT \x8D!\r\n\"C D\" \x8D\r\n\"C D\" \x81\r\n");
  // A line of another reading stands on none of this one's.
  const std::vector<pc::LineNumber> before = f.numbers;
  f.Read();
  f.numbers = before;
  EXPECT_EQ(f.Write({"a.txt ?"}), "a.txt ?\r\n");
}

// Names of other bytes that show alike (1251's і and ®, which 866 lacks,
// both ?) get forms of their own: an edited line keeps its own bytes and
// the other line its own (encoded_lines_fuzz found them swapped).
TEST(EncodedTextFiles, NamesThatShowAlikeKeepTheirOwnLinesWhenEdited) {
  TempDirectory dir;
  const std::vector<std::string> file = {"\xB3", "\xAE ", "\b\xEE\xBC"};
  WriteBytes("descript.ion", file[0] + "\r\n" + file[1] + "\r\n" + file[2] + "\r\n");
  Files f(866, Coding(1251), Coding(1251));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(NameOf(lines[0]), NameOf(lines[1]));
  lines[0] += " x";
  EXPECT_EQ(Lines(f.Write(lines)), (std::vector<std::string>{"\xB3 x", "\xAE ", "\b\xEE\xBC"}));
  // Lines without a name (a blank line, a tab first) stand behind no other
  // line (encoded_lines_fuzz found a blank line taking a tab line's bytes).
  const std::string nameless = "\r\n\xE6\t\r\n\t\xA3\r\n\t\r\n\t\xE6\t\xA3\r\n";
  WriteBytes("descript.ion", nameless);
  Files g(437, Coding(1250), Coding(1250));
  EXPECT_EQ(g.Write(g.Read()), nameless);
}

// A file taken as UTF-8 by the setting although its bytes are not: each
// invalid byte shows as a placeholder, and an edit of its line keeps it.
TEST(EncodedTextFiles, InvalidBytesOfAnEditedLineAreKept) {
  TempDirectory dir;
  WriteBytes("descript.ion", "a.zip \xAF\xA5\xE0 ok\r\nb.zip \xE1\xAE\xAD \xFF\r\n");
  Files f(437, pc::TextCoding{}, Coding(437));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a.zip ??? ok");
  lines[0].insert(6, "x");
  lines[1] += "y";
  EXPECT_EQ(f.Write(lines), "a.zip x\xAF\xA5\xE0 ok\r\nb.zip \xE1\xAE\xAD \xFFy\r\n");
}

// A save writes a description without its trailing blanks: the edit of a
// line read with them still keeps the bytes of the rest of it.
TEST(EncodedTextFiles, AnEditedLineReadWithTrailingBlanksKeepsItsBytes) {
  TempDirectory dir;
  // Chinese, which no display page shows.
  WriteBytes("descript.ion", "a.sfx \xE6\xB1\x89 RAR \xE8\xAF\xAD  \r\n");
  Files f(437, Coding(437), Coding(437));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines.size(), 1u);
  std::string edited = "a.sfx x" + lines[0].substr(6);
  edited.erase(edited.find_last_not_of(' ') + 1);
  EXPECT_EQ(f.Write({edited}), "a.sfx x\xE6\xB1\x89 RAR \xE8\xAF\xAD\r\n");
}

// Double Commander joins the lines of a description with no-break spaces in
// a UTF-8 file: they read as line breaks (code 0Ah), and a line break is
// written as one. One at the description's start or end or beside a blank
// is text, and so is the rest of that line's; the file's own character at
// code 0Ah (the circle in a box) reads as a placeholder and keeps its bytes.
TEST(EncodedTextFiles, NoBreakSpacesThatJoinLinesReadAsLineBreaks) {
  TempDirectory dir;
  const std::string file =
      "a.txt caf\xC3\xA9\xC2\xA0second\xC2\xA0\xC2\xA0"
      "fourth\r\n"  // joined lines, one of them empty
      "b.txt \xC2\xA0"
      "caf\xC3\xA9\r\n"  // at the start: text
      "c.txt 10 \xC2\xA0km\xC2\xA0"
      "caf\xC3\xA9\r\n"  // beside a blank: all text
      "d\xC2\xA0"
      "e.txt caf\xC3\xA9\r\n"                // in the name: text
      "e.txt \xE2\x97\x99 caf\xC3\xA9\r\n";  // the circle in a box itself
  WriteBytes("descript.ion", file);
  Files f(850, pc::TextCoding{}, pc::TextCoding{});
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "a.txt caf\x82\x0Asecond\x0A\x0A"
            "fourth");
  EXPECT_EQ(lines[1],
            "b.txt \xFF"
            "caf\x82");
  EXPECT_EQ(lines[2],
            "c.txt 10 \xFFkm\xFF"
            "caf\x82");
  EXPECT_EQ(lines[3],
            "d\xFF"
            "e.txt caf\x82");
  EXPECT_EQ(lines[4], "e.txt ? caf\x82");
  EXPECT_EQ(f.Write(lines), file);
  EXPECT_EQ(f.Read(), lines);
  lines[0] +=
      "\x0A"
      "fifth";
  lines[4] +=
      "\x0A"
      "new";
  EXPECT_EQ(Lines(f.Write(lines))[0],
            "a.txt caf\xC3\xA9\xC2\xA0second\xC2\xA0\xC2\xA0"
            "fourth\xC2\xA0"
            "fifth");
  EXPECT_EQ(Lines(ReadBytes("descript.ion"))[4], "e.txt \xE2\x97\x99 caf\xC3\xA9\xC2\xA0new");
}

TEST(EncodedTextFiles, NewTextIsWrittenInTheFilesEncoding) {
  struct Case {
    const char* name;
    std::string file;
    int display;
    int chosen;
    std::string written;  // display page
    std::string bytes;
  } cases[] = {
      {"866", "a \xAF\r\n", 866, 866, "b \xAF\xE0", "b \xAF\xE0\r\n"},
      {"1251", "a \xEF\r\n", 866, 1251, "b \xAF\xE0", "b \xEF\xF0\r\n"},
      {"UTF-8", "a \xD0\xBF\r\n", 866, 437, "b \xAF\xE0", "b \xD0\xBF\xD1\x80\r\n"},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "a \xD0\xBF\r\n",
       866, 437, "b \xAF",
       "\xEF\xBB\xBF"
       "b \xD0\xBF\r\n"},
  };
  for (const Case& c : cases) {
    TempDirectory dir;
    WriteBytes("descript.ion", c.file);
    Files f(c.display, Coding(c.chosen), Coding(437));
    f.Read();
    EXPECT_EQ(f.Write({c.written}), c.bytes) << c.name;
  }
}

// A long line of no line read goes to the file piece by piece: never held
// whole on the way.
TEST(EncodedTextFiles, ALongLineInPiecesIsNeverHeldWhole) {
  TempDirectory dir;
  WriteBytes("descript.ion", "a.txt \xD0\xBF\r\n");
  Files f(866, Coding(437), Coding(437));
  f.Read();
  constexpr size_t kLength = 64u << 20, kPiece = 60000;
  const std::string piece(kPiece, 'p');
  const double added = quill_test::PeakBytesAdded([&] {
    std::string reason;
    bool ok = Done(f.files.OpenWrite("descript.ion"), reason) &&
              Done(f.files.WriteLinePiece("b.txt ", true, "\r\n", pc::kNewLine), reason);
    for (size_t at = 0; ok && at < kLength; at += kPiece)
      ok = Done(f.files.WriteLinePiece(piece, at + kPiece < kLength, "\r\n", pc::kNewLine), reason);
    if (!ok || !Done(f.files.CloseAll(), reason)) _exit(1);  // no measure
  });
  ASSERT_GE(added, 0) << "not measured, or not written";
  EXPECT_LT(added, 16.0 * (1 << 20) + quill_test::FreedButKept(kLength)) << added / (1 << 20) << " MB";
}

// UTF-16 as the file has it: each character's units in the order given.
std::string Wide(std::u16string_view text, bool big = false) {
  std::string out;
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  }
  return out;
}

// A line read, its end and its number.
struct EndedLine {
  std::string text;
  std::string end;
  pc::LineNumber number = pc::kNewLine;
};

std::vector<EndedLine> ReadEnded(posix::EncodedTextFiles& files) {
  std::vector<EndedLine> lines;
  std::string reason;
  EXPECT_TRUE(Done(files.OpenRead("descript.ion"), reason)) << reason;
  while (!files.AtEnd()) {
    const pc::LineNumber number = files.NextLineNumber();
    std::string text = files.ReadLine();
    lines.push_back({std::move(text), std::string(files.LastLineEnd()), number});
  }
  (void)files.CloseAll();
  return lines;
}

// Writes the lines as the program does: each with its own end, on the line
// it comes from.
std::string WriteEnded(posix::EncodedTextFiles& files, const std::vector<EndedLine>& lines) {
  std::string reason;
  EXPECT_TRUE(Done(files.OpenWrite("descript.ion"), reason)) << reason;
  for (const EndedLine& line : lines)
    EXPECT_TRUE(Done(files.WriteLine(line.text, line.end, line.number), reason)) << reason;
  EXPECT_TRUE(Done(files.CloseAll(), reason)) << reason;
  return ReadBytes("descript.ion");
}

// A UTF-16 file is read in the display page (its mark as a UTF-8 file's)
// and written back byte for byte: line ends in UTF-16, an odd last byte,
// unpaired surrogates and characters no page shows included. Bytes 1A, 0D
// and 0A inside characters (К is 041A, ഊ 0D0A) end no line.
TEST(EncodedTextFiles, Utf16FilesComeBackByteForByte) {
  const std::string le = "\xFF\xFE", be = "\xFE\xFF";
  struct Case {
    const char* what;
    std::string bytes;
    int display;
    std::vector<std::string> shown;  // the lines as read, in the display page
    std::vector<std::string> ends;
  } cases[] = {
      {"CR LF", le + Wide(u"a.txt one\r\nb.txt two\r\n"), 437, {"a.txt one", "b.txt two"}, {"\r\n", "\r\n"}},
      {"LF, no end at the last line", le + Wide(u"a.txt one\nb.txt two"), 437, {"a.txt one", "b.txt two"}, {"\n", ""}},
      {"a lone CR, an empty line",
       le + Wide(u"a.txt one\r\r\nb.txt\r\n"),
       437,
       {"a.txt one", "", "b.txt"},
       {"\r", "\r\n", "\r\n"}},
      {"big-endian", be + Wide(u"a.txt one\r\n", true), 437, {"a.txt one"}, {"\r\n"}},
      {"Cyrillic in 866", le + Wide(u"\u041A.txt \u041A\u043E\u0442\r\n"), 866, {"\x8A.txt \x8A\xAE\xE2"}, {"\r\n"}},
      {"an odd last byte", le + Wide(u"a.txt one\r\n") + "x", 437, {"a.txt one"}, {"\r\n"}},
      {"unpaired surrogates",
       le + Wide(u"a.txt x\xD800y\r\nb.txt \xDC00\r\n"),
       437,
       {"a.txt x???y", "b.txt ???"},
       {"\r\n", "\r\n"}},
      {"characters no page shows",
       le + Wide(u"a.txt \u6F22\u5B57 \U0001F600 \u0D0A\r\n"),
       437,
       {"a.txt ?? ? ?"},
       {"\r\n"}},
      {"only the mark", le, 437, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes("descript.ion", c.bytes);
    Files f(c.display, Coding(437), Coding(437));
    const std::vector<EndedLine> lines = ReadEnded(f.files);
    std::vector<std::string> shown, ends;
    for (const EndedLine& line : lines) {
      shown.push_back(line.text);
      ends.push_back(line.end);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(ends, c.ends);
    if (!lines.empty()) EXPECT_EQ(WriteEnded(f.files, lines), c.bytes);
  }
}

// An edited line of a UTF-16 file keeps the bytes of what the edit left
// alone, an unpaired surrogate included; the edit is written in UTF-16.
TEST(EncodedTextFiles, AnEditedUtf16LineKeepsTheRestOfItsBytes) {
  TempDirectory dir;
  const std::string head = "\xFF\xFE" + Wide(u"a.txt \u041A\u043E\u0442\r\n");
  WriteBytes("descript.ion", head + Wide(u"b.txt x\xD800y\r\n") + "z");
  Files f(437, Coding(437), Coding(437));
  std::vector<EndedLine> lines = ReadEnded(f.files);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "a.txt ???");
  EXPECT_EQ(f.encoding.file(), pc::TextCoding{}) << "its characters are typed as a UTF-8 file's";
  lines[1].text += " \x82!";
  EXPECT_EQ(WriteEnded(f.files, lines), head + Wide(u"b.txt x\xD800y \u00E9!\r\n") + "z");
  // A new line, and bytes written as they are (Total Commander's tail).
  ReadEnded(f.files);
  std::string reason;
  ASSERT_TRUE(Done(f.files.OpenWrite("descript.ion"), reason)) << reason;
  EXPECT_TRUE(Done(f.files.WriteLine("c.txt one\\ntwo", "\r\n", pc::kNewLine), reason));
  EXPECT_TRUE(Done(f.files.WriteLine("d.txt \x82", "", pc::kNewLine), reason));
  EXPECT_TRUE(Done(f.files.WriteBytes("\x04\xC2\r\n"), reason));
  ASSERT_TRUE(Done(f.files.CloseAll(), reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "\xFF\xFE" + Wide(u"c.txt one\\ntwo\r\nd.txt \u00E9\u0004\u00C2\r\n") + "z");
}

// Edits anywhere in a line keep the bytes of every placeholder they leave
// alone: before and after one, between several, with some deleted or
// overtyped. A question mark typed is written as one; typed next to a
// placeholder, only as many keep their bytes as the line held there.
TEST(EncodedTextFiles, EditsAroundPlaceholdersKeepTheirBytes) {
  const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87", zi = "\xE5\xAD\x97";  // 中 文 字
  const std::string le = "\xFF\xFE";
  struct Case {
    const char* what;
    pc::TextCoding chosen;
    int display;
    std::string file, shown, edited, written;
  } cases[] = {
      {"typed before and after", Coding(437), 437, "a.txt " + zhong + " text\r\n", "a.txt ? text", "a.txt x? texty",
       "a.txt x" + zhong + " texty\r\n"},
      {"typed on both sides of it", Coding(437), 437, "a.txt " + zhong + " text\r\n", "a.txt ? text", "a.txt x?y text",
       "a.txt x" + zhong + "y text\r\n"},
      {"a character deleted on each side", Coding(437), 437, "a.txt a" + zhong + "b\r\n", "a.txt a?b", "a.txt ?",
       "a.txt " + zhong + "\r\n"},
      {"several, edited between", Coding(437), 437, "a.txt " + zhong + " one " + wen + " two " + zi + "\r\n",
       "a.txt ? one ? two ?", "a.txt X? on ? TWO ?!", "a.txt X" + zhong + " on " + wen + " TWO " + zi + "!\r\n"},
      {"one deleted, the other kept", Coding(437), 437, "a.txt x" + zhong + "y" + wen + "z\r\n", "a.txt x?y?z",
       "a.txt xy?Z", "a.txt xy" + wen + "Z\r\n"},
      {"one overtyped", Coding(437), 437, "a.txt x" + zhong + "y" + wen + "z\r\n", "a.txt x?y?z", "a.txt xAy?zB",
       "a.txt xAy" + wen + "zB\r\n"},
      {"a question mark typed elsewhere", Coding(437), 437, "a.txt " + zhong + " text\r\n", "a.txt ? text",
       "a.txt !? te?xt!", "a.txt !" + zhong + " te?xt!\r\n"},
      {"a question mark typed beside it", Coding(437), 437, "a.txt " + zhong + " text\r\n", "a.txt ? text",
       "a.txt !?? text!", "a.txt !" + zhong + "? text!\r\n"},
      {"a question mark typed where it was", Coding(437), 437, "a.txt " + zhong + "x\r\n", "a.txt ?x", "a.txt x?",
       "a.txt x?\r\n"},
      {"two side by side, one deleted", Coding(437), 437, "a.txt <" + zhong + wen + ">\r\n",
       "a.txt <?"
       "?>",
       "a.txt (?)", "a.txt (" + zhong + ")\r\n"},
      {"a question mark of the file's own", Coding(437), 437, "a.txt why? " + zhong + "\r\n", "a.txt why? ?",
       "a.txt Why? ?!", "a.txt Why? " + zhong + "!\r\n"},
      {"invalid bytes of a UTF-8 file", pc::TextCoding{}, 437, "a.zip \xAF\xA5\xE0 ok\r\n", "a.zip ??? ok",
       "a.zip x??? ok!", "a.zip x\xAF\xA5\xE0 ok!\r\n"},
      {"a byte the code page leaves undefined", Coding(1250), 852, "a.txt \x8A x\x81y\r\n", "a.txt \xE6 x?y",
       "a.txt A\xE6 x?yB", "a.txt A\x8A x\x81yB\r\n"},
      {"lines joined by no-break spaces", pc::TextCoding{}, 437, "a.txt " + zhong + "\xC2\xA0second " + wen + "\r\n",
       "a.txt ?\x0Asecond ?", "a.txt x?\x0Asecond ?\x0Athird",
       "a.txt x" + zhong + "\xC2\xA0second " + wen + "\xC2\xA0third\r\n"},
      {"Total Commander's lines", Coding(437), 437, "a.txt " + zhong + "\\nsecond " + wen + "\x04\xC2\r\n",
       "a.txt ?\\nsecond ?\x04?", "a.txt x?\\nsecond ?y\x04?",
       "a.txt x" + zhong + "\\nsecond " + wen + "y\x04\xC2\r\n"},
      {"a further line, blanks first", Coding(437), 437, "  one " + zhong + " two\r\n", "  one ? two", "  one x? twoy",
       "  one x" + zhong + " twoy\r\n"},
      {"a line with a tab first", Coding(437), 437, "\t" + zhong + " two\r\n", "\t? two", "\t? two!",
       "\t" + zhong + " two!\r\n"},
      {"a UTF-16 file", Coding(437), 437, le + Wide(u"a.txt \u4E2D text \xD800!\r\n"),
       "a.txt ? text ??"
       "?!",
       "a.txt x? tex ???", le + Wide(u"a.txt x\u4E2D tex \xD800\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes("descript.ion", c.file);
    Files f(c.display, c.chosen, c.chosen);
    std::vector<EndedLine> lines = ReadEnded(f.files);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.shown);
    lines[0].text = c.edited;
    EXPECT_EQ(WriteEnded(f.files, lines), c.written);
  }
}

// Of two lines of one name, an edit on both sides of the placeholders of
// one stands on that one, not on the shorter other.
TEST(EncodedTextFiles, AnEditOnBothSidesStandsOnItsOwnLine) {
  TempDirectory dir;
  WriteBytes("descript.ion", "a.txt \xE4\xB8\xAD one \xE6\x96\x87\r\na.txt ?\r\n");
  Files f(437, Coding(437), Coding(437));
  std::vector<std::string> lines = f.Read();
  ASSERT_EQ(lines, (std::vector<std::string>{"a.txt ? one ?", "a.txt ?"}));
  lines[0] = "a.txt x? one ?y";
  EXPECT_EQ(f.Write(lines), "a.txt x\xE4\xB8\xAD one \xE6\x96\x87y\r\na.txt ?\r\n");
  // The line at its place, before a closer one that a line written as read
  // after it needs.
  WriteBytes("descript.ion", "a.txt \xE4\xB8\xAD\r\na.txt \xE6\x96\x87 x\xE5\xAD\x97\r\n");
  ASSERT_EQ(f.Read(), (std::vector<std::string>{"a.txt ?", "a.txt ? x?"}));
  EXPECT_EQ(f.Write({"a.txt ? x", "a.txt ? x?"}), "a.txt \xE4\xB8\xAD x\r\na.txt \xE6\x96\x87 x\xE5\xAD\x97\r\n");
  // So too where the line is too long for the table's share of it.
  const std::string bs(150, 'b');
  WriteBytes("descript.ion", "a.txt \xE4\xB8\xAD" + bs +
                                 "\r\na.txt \xE6\x96\x87"
                                 "b\r\n");
  ASSERT_EQ(f.Read(), (std::vector<std::string>{"a.txt ?" + bs, "a.txt ?b"}));
  EXPECT_EQ(f.Write({"a.txt x?" + bs + "y", "a.txt ?b"}), "a.txt x\xE4\xB8\xAD" + bs +
                                                              "y\r\na.txt \xE6\x96\x87"
                                                              "b\r\n");
}

// A line that starts with a blank and is no entry's (a tab first, or a
// further line whose first word changed) stands, once edited, on the line
// read at its place: it keeps that line's placeholders, and leaves the next
// line, written as read, its own bytes.
TEST(EncodedTextFiles, AnEditedLineOfNoEntryStandsOnTheLineAtItsPlace) {
  const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87", zi = "\xE5\xAD\x97";  // 中 文 字
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> shown, edited;
    std::string written;
  } cases[] = {
      {"tab first, the next line closer to the edit",
       "\t" + zhong + " \r\n\t" + wen + "  \r\n",
       {"\t? ", "\t?  "},
       {"\t?  x", "\t?  "},
       "\t" + zhong + "  x\r\n\t" + wen + "  \r\n"},
      {"a further line's first word retyped",
       "a.txt A\r\n one " + zhong + "\r\n",
       {"a.txt A", " one ?"},
       {"a.txt A", " two ?"},
       "a.txt A\r\n two " + zhong + "\r\n"},
      {"the second of two further lines",
       "a.txt A\r\n one " + zhong + "\r\n two " + wen + "\r\n",
       {"a.txt A", " one ?", " two ?"},
       {"a.txt A", " one ?", " three ?"},
       "a.txt A\r\n one " + zhong + "\r\n three " + wen + "\r\n"},
      {"after a line of a name that needs no bytes of its own",
       "a.txt A\r\n\t" + zhong + "\r\na.txt " + wen + "\r\n\t" + zi + "\r\n",
       {"a.txt A", "\t?", "a.txt ?", "\t?"},
       {"a.txt A", "\t? x", "a.txt ?", "\t?"},
       "a.txt A\r\n\t" + zhong + " x\r\na.txt " + wen + "\r\n\t" + zi + "\r\n"},
      {"retyped past half of it: new",
       "a.txt A\r\n one " + zhong + "\r\n",
       {"a.txt A", " one ?"},
       {"a.txt A", " xyzw?"},
       "a.txt A\r\n xyzw?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    WriteBytes("descript.ion", c.file);
    Files f(437, pc::TextCoding{}, pc::TextCoding{});
    ASSERT_EQ(f.Read(), c.shown);
    EXPECT_EQ(f.Write(c.edited), c.written);
  }
}

// A line of a name written as read that needs no bytes of its own leaves
// the lines of that name that hold placeholders to the edited ones.
TEST(EncodedTextFiles, APlainLineLeavesThePlaceholderLinesOfItsName) {
  TempDirectory dir;
  WriteBytes("descript.ion", "a.txt \xE4\xB8\xAD x\r\na.txt B\r\na.txt \xE6\x96\x87\r\n");
  Files f(437, pc::TextCoding{}, pc::TextCoding{});
  ASSERT_EQ(f.Read(), (std::vector<std::string>{"a.txt ? x", "a.txt B", "a.txt ?"}));
  EXPECT_EQ(f.Write({"a.txt ? x", "a.txt B", "a.txt ?!"}),
            "a.txt \xE4\xB8\xAD x\r\na.txt B\r\na.txt \xE6\x96\x87!\r\n");
}

// A long line is aligned by its fewest edits: edited at both ends it
// keeps every placeholder's bytes. Past a thousand edits only its shared start and end
// keep theirs.
// Lines taken as a block (PeekLines) are numbered as lines read one by
// one are: the line after them names its own bytes, not another's.
TEST(EncodedTextFiles, LinesTakenAsABlockAreNumberedOn) {
  TempDirectory dir;
  const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
  std::string file = "a.txt " + zhong + "\r\n";
  for (int i = 0; i < 50; ++i) file += "b.txt plain " + std::to_string(i) + "\r\n";
  file += "c.txt " + wen + "\r\n";
  WriteBytes("descript.ion", file);
  Files f(437, Coding(437), Coding(437));
  std::string reason;
  ASSERT_TRUE(Done(f.files.OpenRead("descript.ion"), reason)) << reason;
  const pc::LineNumber first = f.files.NextLineNumber();
  EXPECT_EQ(f.files.ReadLine(), "a.txt ?");
  size_t taken = 0;
  for (std::string_view lines; !(lines = f.files.PeekLines()).empty();) {
    const size_t count = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    f.files.SkipLines(lines.size(), count);
    taken += count;
  }
  EXPECT_EQ(taken, 50u) << "the plain lines came as a block";
  EXPECT_EQ(f.files.NextLineNumber(), first + 51);
  EXPECT_EQ(f.files.ReadLine(), "c.txt ?");
  (void)f.files.CloseAll();
  ASSERT_TRUE(Done(f.files.OpenWrite("descript.ion"), reason)) << reason;
  EXPECT_TRUE(Done(f.files.WriteLine("c.txt ?!", "\r\n", first + 51), reason));
  EXPECT_TRUE(Done(f.files.WriteLine("a.txt ?!", "\r\n", first), reason));
  ASSERT_TRUE(Done(f.files.CloseAll(), reason)) << reason;
  EXPECT_EQ(ReadBytes("descript.ion"), "c.txt " + wen + "!\r\na.txt " + zhong + "!\r\n");
}

// A file read without a verdict before the run: the lines of ASCII that
// come first (more than a block of them) go on as they are read, and the
// rest is judged from its first line above ASCII. The verdict is the one
// the whole file gives, the lines are one reading's, numbered on, and the
// save's change check knows every byte.
TEST(EncodedTextFiles, LeadingAsciiLinesGoOnBeforeTheRestIsJudged) {
  const std::string privet866 = "\x8F\xE0\xA8\xA2\xA5\xE2", privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  struct Case {
    const char* what;
    std::string mark, rest;
    pc::TextCoding coding;
    std::string last;  // the last line as the display page shows it; empty: not looked at
  } cases[] = {
      {"code page", "", "z.txt " + privet866 + "\r\n", Coding(866), "z.txt " + privet866},
      {"UTF-8", "", "z.txt " + privet_utf8 + "\r\n", pc::TextCoding{}, "z.txt " + privet866},
      {"a question mark, then code page", "", "q.txt what?\r\nz.txt " + privet866 + "\r\n", Coding(866),
       "z.txt " + privet866},
      {"marked, then code page bytes", "\xEF\xBB\xBF", "z.txt " + privet866 + "\r\n", pc::TextCoding{}, ""},
      {"ASCII throughout, no end on the last", "", "z.txt last", Coding(437), "z.txt last"},
  };
  std::string leading;
  for (int i = 0; i < 60000; ++i) leading += "a" + std::to_string(i % 7) + ".txt plain line " + std::to_string(i) + "\r\n";
  ASSERT_GT(leading.size(), size_t{1} << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    const std::string original = c.mark + leading + c.rest;
    WriteBytes("descript.ion", original);
    Files f(866, Coding(866), Coding(437));
    const std::vector<std::string> lines = f.Read();
    EXPECT_EQ(f.encoding.file(), c.coding);
    std::vector<std::string> expected = Lines(leading + c.rest);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 60000),
              std::vector<std::string>(expected.begin(), expected.begin() + 60000));
    if (!c.last.empty()) EXPECT_EQ(lines.back(), c.last);
    for (size_t i = 0; i < f.numbers.size(); ++i) ASSERT_EQ(f.numbers[i], f.numbers[0] + i) << "line " << i;
    // Written back as read (each line with a CR LF).
    const std::string written = f.Write(lines), want = original + (original.ends_with('\n') ? "" : "\r\n");
    const size_t differ = std::mismatch(written.begin(), written.end(), want.begin(), want.end()).first - written.begin();
    EXPECT_EQ(differ, want.size()) << "differs at " << written.substr(differ, 40);
    EXPECT_EQ(written.size(), want.size());

    // Closed before its end: the verdict is the same, for the lines written.
    f.encoding.set_file(Coding(437));
    std::string reason;
    ASSERT_TRUE(Done(f.files.OpenRead("descript.ion"), reason)) << reason;
    for (int i = 0; i < 10; ++i) f.files.ReadLine();
    (void)f.files.CloseAll();
    EXPECT_EQ(f.encoding.file(), c.coding) << "closed before its end";

    // Changed on disk after the reading: the save is refused.
    f.Read();
    WriteBytes("descript.ion", original + "y.txt theirs\r\n");
    ASSERT_TRUE(Done(f.files.OpenWrite("descript.ion"), reason)) << reason;
    for (size_t i = 0; i < lines.size(); ++i) (void)f.files.WriteLine(lines[i], "\r\n", f.Origin(i));
    EXPECT_FALSE(Done(f.files.CloseAll(), reason));
    EXPECT_TRUE(ReadBytes("descript.ion") == original + "y.txt theirs\r\n");
  }
}

TEST(EncodedTextFiles, ALongLineEditedAtBothEndsKeepsItsPlaceholders) {
  TempDirectory dir;
  const std::string zhong = "\xE4\xB8\xAD";
  std::string middle, shown_middle, retyped_middle;
  for (int i = 0; i < 5000; ++i) {
    middle += zhong + "abc";
    shown_middle += "?abc";
    retyped_middle += "?abd";
  }
  const std::string file = "a.txt " + zhong + middle + zhong + "\r\n";
  Files f(437, Coding(437), Coding(437));
  struct Case {
    const char* what;
    std::string edited, written;
  } cases[] = {
      {"typed at both ends", "a.txt x?" + shown_middle + "?y", "a.txt x" + zhong + middle + zhong + "y\r\n"},
      {"a question mark typed", "a.txt x?" + shown_middle + "?y?z", "a.txt x" + zhong + middle + zhong + "y?z\r\n"},
      {"more edits than followed", "a.txt x?" + retyped_middle + "?y", "a.txt x?" + retyped_middle + "?y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("descript.ion", file);
    ASSERT_EQ(f.Read(), std::vector<std::string>{"a.txt ?" + shown_middle + "?"});
    const std::string written = f.Write({c.edited});
    EXPECT_TRUE(written == c.written) << "written: " << written.substr(0, 20) << "..."
                                      << written.substr(written.size() - 20);
  }
}

// The run's display page is chosen from a UTF-16 file's characters.
TEST(RunEncoding, AUtf16FilesCharactersChooseTheDisplayPage) {
  TempDirectory dir;
  WriteBytes("descript.ion", "\xFF\xFE" + Wide(u"a.txt \u041A\u043E\u0442\r\n"));
  posix::PosixTextFiles disk;
  const posix::RunEncoding run = posix::ChooseRunEncoding(Coding(437), disk);
  EXPECT_EQ(run.encoding->display().number(), 866);
  EXPECT_EQ(run.encoding->file(), pc::TextCoding{});
}

// Judging the file before the run holds no copy of it line by line: a
// file of short lines cost twice its size and more.
TEST(RunEncoding, JudgingABigFileHoldsNoCopyOfItsLines) {
  TempDirectory dir;
  std::string file;
  for (int i = 0; file.size() < (24u << 20); ++i) {
    file += "file_" + std::to_string(i % 2000) + ".dat Description number " + std::to_string(i) + "\r\n";
    if (i % 100 == 0) file += "caf\xC3\xA9 " + std::to_string(i) + "\r\n";
  }
  WriteBytes("descript.ion", file);
  const double added = quill_test::PeakBytesAdded([] {
    posix::PosixTextFiles disk;
    const posix::RunEncoding run = posix::ChooseRunEncoding(std::nullopt, disk);
    if (run.encoding->file() != pc::TextCoding{}) _exit(1);  // no measure: the file was judged wrong
  });
  ASSERT_GE(added, 0) << "not measured, or the file not judged UTF-8";
  EXPECT_LT(added, 1.5 * static_cast<double>(file.size())) << added / 1024 << " kB";
}

}  // namespace
