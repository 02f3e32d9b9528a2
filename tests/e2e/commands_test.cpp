// The subcommands of the real binary without a terminal: describe and list
// read and write descript.ion as the screen's save does (encoding, ^D
// tails, layout, the hidden mark), and the first word names a subcommand
// only where it is no option's value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/support/piped_run.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr std::chrono::milliseconds kRun(10000);  // generous: the sanitizer build is slow

// Runs the binary with dir as its working directory, so the relative names in args and in the
// expected output are names inside dir. args is taken by value because the binary's path is put in
// front of it. Without input the command gets empty standard input.
PipedRun Quill(const TempDirectory& dir, std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), QUILL_BINARY);
  return RunPiped(args, {}, dir.str(), input, kRun);
}

// Four bytes: the three characters and a NUL. The explicit length takes in the literal's
// terminator, which the constructor without a length would leave out, so the stored attribute has
// to carry the NUL as well to compare equal.
const std::string kHidden("0x2", 4);

// With a text argument, or - for standard input, the command writes; with a name alone it prints.
// Each case fixes the file's bytes before and after, so the encoding, the line ends, the tail and
// the form used for several lines are all checked by exact comparison.
TEST(Describe, SetsAndPrintsThroughTheSave) {
  struct Case {
    std::string name;
    std::string before;  // descript.ion, "" for none
    std::vector<std::string> args;
    std::string input;  // standard input
    int code;
    std::string out;
    std::optional<std::string> after;  // descript.ion afterwards, nullopt for none
  };
  // A hex escape takes every hex digit that follows, so a literal is split where the text goes on
  // with one: unsplit, "\x04FAR" would swallow the F and the A. In the 866 case the three letters
  // of Мир become the single bytes 8C A8 E0. In the far2l cases the first blank of a further line
  // only marks it: "  second" in the file is " second" in the description, and a typed "two" is
  // stored as " two". The length case is one character over its limit, 41 against 40.
  const Case cases[] = {
      {"a new file is CRLF and hidden", "", {"describe", "a.txt", "the first"}, "", 0, "", "a.txt the first\r\n"},
      {"a name with a blank is quoted", "", {"describe", "b c.txt", "x"}, "", 0, "", "\"b c.txt\" x\r\n"},
      {"the ^D tail stays",
       "a.txt old\x04"
       "FAR data\r\n",
       {"describe", "a.txt", "new"},
       "",
       0,
       "",
       "a.txt new\x04"
       "FAR data\r\n"},
      {"an empty text removes the last line and the file",
       "a.txt old\r\n",
       {"describe", "a.txt", ""},
       "",
       0,
       "",
       std::nullopt},
      {"printed whole, CJK included",
       "a.txt 中文描述 ok\r\n",
       {"describe", "a.txt"},
       "",
       0,
       "中文描述 ok\n",
       "a.txt 中文描述 ok\r\n"},
      {"CJK set into a UTF-8 file, the other line byte for byte",
       "a.txt 中文\r\n\"b c.txt\" 旧\r\n",
       {"describe", "--keep-layout", "a.txt", "日本語 text"},
       "",
       0,
       "",
       "a.txt 日本語 text\r\n\"b c.txt\" 旧\r\n"},
      {"a 866 file takes Cyrillic in its code page",
       "a.txt \x8f\xe0\xa8\xa2\xa5\xe2\r\n",
       {"--codepage=866", "describe", "a.txt", "Мир"},
       "",
       0,
       "",
       "a.txt \x8c\xa8\xe0\r\n"},
      {"--keep-layout keeps LF, the order and the quotes",
       "\"b c.txt\" one\n\"a.txt\" two\n",
       {"describe", "--keep-layout", "a.txt", "three"},
       "",
       0,
       "",
       "\"b c.txt\" one\n\"a.txt\" three\n"},
      {"standard input, its line end dropped",
       "",
       {"describe", "a.txt", "-"},
       "from stdin\n",
       0,
       "",
       "a.txt from stdin\r\n"},
      {"two lines on standard input: Total Commander's form where the file uses none",
       "",
       {"describe", "a.txt", "-"},
       "one\r\ntwo\n\n",
       0,
       "",
       "a.txt one\\ntwo\x04\xC2\r\n"},
      {"far2l's form where the file uses it, each further line after a blank",
       "\"b c.txt\" x\r\n  more\r\n",
       {"describe", "--keep-layout", "a.txt", "one\ntwo"},
       "",
       0,
       "",
       "\"b c.txt\" x\r\n  more\r\na.txt one\r\n two\r\n"},
      {"an edited far2l description keeps its lines' blanks",
       "a.txt first\r\n  second\r\n",
       {"describe", "a.txt", "first\n second\n\tthird"},
       "",
       0,
       "",
       "a.txt first\r\n  second\r\n\tthird\r\n"},
      {"Double Commander's form in its UTF-8 file",
       "\"b c.txt\" x\xC2\xA0y \xC3\xA9\r\n",
       {"describe", "--keep-layout", "a.txt", "one\ntwo"},
       "",
       0,
       "",
       "\"b c.txt\" x\xC2\xA0y \xC3\xA9\r\na.txt one\xC2\xA0two\r\n"},
      {"... but a line that starts with a blank takes Total Commander's",
       "\"b c.txt\" x\xC2\xA0y \xC3\xA9\r\n",
       {"describe", "--keep-layout", "a.txt", "one\n two"},
       "",
       0,
       "",
       "\"b c.txt\" x\xC2\xA0y \xC3\xA9\r\na.txt one\\n two\x04\xC2\r\n"},
      {"CJK on two lines, whole",
       "a.txt \xE4\xB8\xAD\r\n",
       {"describe", "a.txt", "\xE7\x94\xB2\n\xE4\xB9\x99"},
       "",
       0,
       "",
       "a.txt \xE7\x94\xB2\\n\xE4\xB9\x99\x04\xC2\r\n"},
      {"one line again drops Total Commander's mark",
       "a.txt one\\ntwo\x04\xC2\r\n",
       {"describe", "a.txt", "single"},
       "",
       0,
       "",
       "a.txt single\r\n"},
      {"far2l's lines printed without the blank that marks them",
       "a.txt first\r\n  second\r\n\tthird\r\n",
       {"describe", "a.txt"},
       "",
       0,
       "first\n second\n\tthird\n",
       "a.txt first\r\n  second\r\n\tthird\r\n"},
      {"Total Commander's printed on its lines",
       "a.txt one\\ntwo\x04\xC2\r\n",
       {"describe", "a.txt"},
       "",
       0,
       "one\ntwo\n",
       "a.txt one\\ntwo\x04\xC2\r\n"},
      {"Double Commander's printed on its lines",
       "a.txt \xE4\xB8\xAD\xC2\xA0two\r\n",
       {"describe", "a.txt"},
       "",
       0,
       "\xE4\xB8\xAD\ntwo\n",
       "a.txt \xE4\xB8\xAD\xC2\xA0two\r\n"},
      {"a carriage return alone is refused",
       "a.txt old\r\n",
       {"describe", "a.txt", "x\ry"},
       "",
       1,
       "",
       "a.txt old\r\n"},
      {"a control character is refused", "a.txt old\r\n", {"describe", "a.txt", "x\x04y"}, "", 1, "", "a.txt old\r\n"},
      {"a character the code page lacks is refused",
       "a.txt \x8f\xe0\r\n",
       {"--codepage=866", "describe", "a.txt", "中"},
       "",
       1,
       "",
       "a.txt \x8f\xe0\r\n"},
      {"a name that is not there", "", {"describe", "nothing", "x"}, "", 1, "", std::nullopt},
      {"too long for --description-max",
       "",
       {"describe", "--description-max=40", "a.txt", std::string(41, 'x')},
       "",
       1,
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no description or attribute is left over from the case
    // before.
    TempDirectory dir;
    dir.AddFile("a.txt", "a");
    dir.AddFile("b c.txt", "b");
    // nullopt leaves the file without the hidden attribute, so the attribute check at the end of
    // the loop can only pass if the save set it.
    if (!c.before.empty()) dir.AddDescriptions(c.before, std::nullopt);
    PipedRun run = Quill(dir, c.args, c.input);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Standard error has text exactly when the command fails: a success is silent there, and a
    // failure must say something.
    EXPECT_EQ(c.code != 0, !run.err.empty()) << run.err;
    // Compared for refused commands too, where after equals before: a refusal may not touch the
    // file. ReadFile gives nullopt for a missing file, which is how the case that empties the last
    // description shows that the file itself went.
    EXPECT_EQ(dir.ReadFile("descript.ion"), c.after);
    // Only where the bytes changed. After a print or a refusal nothing was saved, and the file
    // still has no attribute from the setup.
    if (c.after && c.after != c.before) EXPECT_EQ(dir.DosAttribute("descript.ion"), kHidden);
  }
}

// The description file is found whatever the case of its name and is rewritten under the name it
// has. The last check needs a file system that tells case apart: it shows that no second file in
// lower case was made beside the first.
TEST(Describe, WritesDescriptIonUnderItsOwnNameInAnotherDirectory) {
  TempDirectory dir;
  dir.AddDirectory("sub");
  dir.AddFile("sub/notes.txt", "x");
  dir.AddFile("sub/Descript.ion", "notes.txt old\r\n");
  PipedRun run = Quill(dir, {"describe", "sub/notes.txt", "new"});
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(dir.ReadFile("sub/Descript.ion"), "notes.txt new\r\n");
  EXPECT_EQ(dir.ReadFile("sub/descript.ion"), std::nullopt);
}

// The names and texts are chosen for the formats: quotes inside a description, a comma in a name,
// a tail after ^D, and a file with no description, which the plain list leaves out.
TEST(List, FormatsAndRecursion) {
  TempDirectory dir;
  dir.AddFile("a.txt", "abc", LocalTime(1996, 7, 14, 13, 5));
  dir.AddFile("b,c.txt", "", LocalTime(1996, 7, 14, 13, 5));
  dir.AddFile("plain.txt", "");
  dir.AddDirectory("sub", LocalTime(1996, 7, 14, 13, 5));
  dir.AddFile("sub/z", "");
  dir.AddDescriptions("a.txt say \"hi\"\x04tail\r\nb,c.txt 中文\r\nsub the folder\r\n");
  dir.AddFile("sub/descript.ion", "z deep\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"list"}, "a.txt\tsay \"hi\"\nb,c.txt\t中文\nsub\tthe folder\n"},
      {{"list", "-r", "sub/.."},
       "sub/../a.txt\tsay \"hi\"\nsub/../b,c.txt\t中文\nsub/../sub\tthe folder\n"
       "sub/../sub/z\tdeep\n"},
      {{"list", "a.txt", "sub/z"}, "a.txt\tsay \"hi\"\nsub/z\tdeep\n"},
      {{"list", "--format=csv", "a.txt", "b,c.txt", "sub"},
       "path,name,type,size,modified,description,tail\r\n"
       "a.txt,a.txt,file,3,1996-07-14 13:05:00,\"say \"\"hi\"\"\",\x04tail\r\n"
       "\"b,c.txt\",\"b,c.txt\",file,0,1996-07-14 13:05:00,中文,\r\n"
       "sub/z,z,file,0,"},
      {{"list", "--format", "json", "a.txt"},
       "[\n  {\"path\": \"a.txt\", \"name\": \"a.txt\", \"type\": \"file\", \"size\": 3, \"modified\": "
       "\"1996-07-14 13:05:00\", \"description\": \"say \\\"hi\\\"\", \"tail\": \"\\u0004tail\"}\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    PipedRun run = Quill(dir, c.args);
    EXPECT_EQ(run.status.code, 0) << run.err;
    // Only the start is compared, because sub/z was given no fixed time: its csv row is expected
    // just up to the modified field.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  }
  // The two failures have different codes: 2 for a command line that makes no sense, 1 for a
  // well-formed one whose file is not there.
  PipedRun bad = Quill(dir, {"list", "--format=xml"});
  EXPECT_EQ(bad.status.code, 2);
  PipedRun missing = Quill(dir, {"list", "nothing"});
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_NE(missing.err.find("nothing"), std::string::npos) << missing.err;
}

// Another program's NULs in a description are printed as they stand, in
// every form that prints the description's bytes.
TEST(List, ADescriptionWithNulsIsPrintedWhole) {
  TempDirectory dir;
  dir.AddFile("n.txt", "", LocalTime(1996, 7, 14, 13, 5));
  // The lengths are counted by hand because a string built from a bare literal would end at the
  // first NUL. The line is 6 bytes of name and blank, 20 of description and 2 of line end, 28 in
  // all; the expected description below is those 20. A change to the text has to change both
  // numbers.
  dir.AddDescriptions(std::string("n.txt with \0 nul \0\0 inside\r\n", 28));
  const std::string description("with \0 nul \0\0 inside", 20);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"describe", "n.txt"}, description + "\n"},
      {{"list"}, "n.txt\t" + description + "\n"},
      {{"list", "--format=csv"},
       "path,name,type,size,modified,description,tail\r\nn.txt,n.txt,file,0,1996-07-14 13:05:00," + description +
           ",\r\n"},
      {{"list", "--format=json"},
       "[\n  {\"path\": \"n.txt\", \"name\": \"n.txt\", \"type\": \"file\", \"size\": 0, \"modified\": "
       "\"1996-07-14 13:05:00\", \"description\": \"with \\u0000 nul \\u0000\\u0000 inside\", \"tail\": \"\"}\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    PipedRun run = Quill(dir, c.args);
    EXPECT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(List, DescriptionsOfMoreThanOneLineInEachFormat) {
  TempDirectory dir;
  for (const char* name : {"a", "b", "c", "u/d"}) {
    // The directory u has to exist before u/d can be created in it, so it is made just ahead of
    // that name.
    if (std::string(name) == "u/d") dir.AddDirectory("u", LocalTime(1996, 7, 14, 13, 5));
    dir.AddFile(name, "", LocalTime(1996, 7, 14, 13, 5));
  }
  // far2l's, Total Commander's, a one-line tail; Double Commander's in a UTF-8 file.
  dir.AddDescriptions("a first\r\n  second\r\nb one\\ntwo\x04\xC2\r\nc x\x04tail\r\n");
  // The é makes this a UTF-8 file, in which the bytes C2 A0 are a no-break space and part the two
  // lines. The literal is split there because the d and e of "deux" would otherwise be read as
  // part of the hex escape.
  dir.AddFile("u/descript.ion",
              "d un\xC2\xA0"
              "deux \xC3\xA9\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // All three forms come out alike, as lines parted by a line feed. The plain list puts a tab
  // before each further line, so " second" prints as tab, blank, second: the first of its two
  // blanks in the file was only the marker. csv quotes a field that holds a line feed. The ^D C2h
  // that marks b's form is not reported as a tail, while the text after c's ^D is.
  const Case cases[] = {
      {{"list", "-r"}, "a\tfirst\n\t second\nb\tone\n\ttwo\nc\tx\nu/d\tun\n\tdeux \xC3\xA9\n"},
      {{"list", "--format=json", "a", "b", "u/d"},
       "[\n  {\"path\": \"a\", \"name\": \"a\", \"type\": \"file\", \"size\": 0, \"modified\": \"1996-07-14 "
       "13:05:00\", "
       "\"description\": \"first\\n second\", \"tail\": \"\"},\n"
       "  {\"path\": \"b\", \"name\": \"b\", \"type\": \"file\", \"size\": 0, \"modified\": \"1996-07-14 13:05:00\", "
       "\"description\": \"one\\ntwo\", \"tail\": \"\"},\n"
       "  {\"path\": \"u/d\", \"name\": \"d\", \"type\": \"file\", \"size\": 0, \"modified\": \"1996-07-14 13:05:00\", "
       "\"description\": \"un\\ndeux \xC3\xA9\", \"tail\": \"\"}\n]\n"},
      {{"list", "--format=csv", "a", "b", "c"},
       "path,name,type,size,modified,description,tail\r\n"
       "a,a,file,0,1996-07-14 13:05:00,\"first\n second\",\r\n"
       "b,b,file,0,1996-07-14 13:05:00,\"one\ntwo\",\r\n"
       "c,c,file,0,1996-07-14 13:05:00,x,\x04tail\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    PipedRun run = Quill(dir, c.args);
    EXPECT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(Subcommands, OnlyAFirstWordThatIsNoOptionValueNamesOne) {
  TempDirectory dir;
  dir.AddDirectory("list");
  dir.AddFile("list/a.txt", "");
  dir.AddFile("list/descript.ion", "a.txt in list\r\n");
  // -C list, --codepage 866: values; the screen then wants a terminal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "list"}, std::vector<std::string>{"--directory", "list", "MEM"},
        std::vector<std::string>{"--", "list"}}) {
    // In none of these is list taken as the subcommand: it is an option's value in the first two,
    // and the -- makes it a plain word in the third. Each run therefore goes on to the screen,
    // which refuses pipes with code 2. A listing would have ended with 0.
    PipedRun run = Quill(dir, args);
    EXPECT_EQ(run.status.code, 2);
    EXPECT_NE(run.err.find("must be a terminal"), std::string::npos) << run.err;
  }
  // The first list is the value of -C and the second is the subcommand. The command then runs
  // inside that directory, so a.txt is printed without a path in front.
  PipedRun listed = Quill(dir, {"-C", "list", "list"});
  EXPECT_EQ(listed.status.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "a.txt\tin list\n");
  PipedRun unknown = Quill(dir, {"list", "--bogus"});
  EXPECT_EQ(unknown.status.code, 2);
  EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
  PipedRun help = Quill(dir, {"list", "--help"});
  EXPECT_EQ(help.status.code, 0);
  // rfind with position 0 tries only the very start, so this asks whether the output begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("Usage: quill [SETTING]... list", 0), 0u) << help.out;
}

// a and A are two files and two descriptions, so only the second line for a counts as a repeat;
// this needs a file system that tells case apart.
TEST(Check, ReportsEachFindingOnALineAndExitsOne) {
  TempDirectory dir;
  dir.AddFile("a", "");
  dir.AddFile("A", "");
  dir.AddFile("b", "");
  dir.AddDirectory("sub");
  dir.AddFile("sub/x", "");
  // nullopt leaves this file without the hidden attribute, which is the first finding expected.
  dir.AddDescriptions("a one\r\na two\r\ngone x\r\nA upper\r\nb fine\r\n", std::nullopt);
  // The byte-order mark makes the file UTF-8, in which a byte FFh can never occur. Its second line
  // earns two findings, one for that byte and one for the name that does not exist.
  dir.AddFile("sub/descript.ion", "\xEF\xBB\xBFx ok\r\nx2 \xFF\r\n");
  // Hidden here, so the attribute adds no finding for this file.
  dir.SetDosAttribute("sub/descript.ion", kHidden);
  PipedRun run = Quill(dir, {"check", "-r"});
  EXPECT_EQ(run.status.code, 1) << run.err;
  // The order is part of the check: what concerns a whole file comes before its lines, the lines
  // follow by number, and the sub-directory comes after the directory above it.
  EXPECT_EQ(run.out,
            "descript.ion: not hidden\n"
            "descript.ion:2: 'a' is described again (first on line 1)\n"
            "descript.ion:3: 'gone' does not exist\n"
            "sub/descript.ion:2: not valid UTF-8\n"
            "sub/descript.ion:2: 'x2' does not exist\n");
  TempDirectory clean;
  clean.AddFile("a", "");
  clean.AddDescriptions("a one\r\n");
  PipedRun none = Quill(clean, {"check"});
  EXPECT_EQ(none.status.code, 0) << none.out;
  EXPECT_EQ(none.out, "");
}

TEST(Check, DescriptionsOfMoreThanOneLine) {
  struct Case {
    std::string name;
    std::string file;
    std::string out;  // the findings
  };
  const Case cases[] = {
      {"each form well formed", "a first\r\n  second\r\n\tthird\r\nb one\\ntwo\x04\xC2\r\n", ""},
      {"Total Commander's mark in a UTF-8 file",
       "\xEF\xBB\xBF"
       "a \xC3\xA9\\ntwo\x04\xC2\r\n",
       ""},
      {"a \\n without the mark is text", "a C:\\new\\notes\r\n", ""},
      {"a further line goes with the line of a name not there", "gone x\r\n  more\r\n",
       "descript.ion:1: 'gone' does not exist\n"},
      {"a further line first in the file", " stray words\r\na x\r\n",
       "descript.ion:1: a further line (it starts with a blank) with no description above it: read as the line of "
       "'stray', which does not exist\n"},
      {"... after a blank line, and after Total Commander's form",
       "a x\r\n\r\n  lost\r\nb one\\ntwo\x04\xC2\r\n more\r\n",
       "descript.ion:3: a further line (it starts with a blank) with no description above it: read as the line of "
       "'lost', which does not exist\n"
       "descript.ion:5: a further line (it starts with a blank) with no description above it: read as the line of "
       "'more', which does not exist\n"},
      {"a blank first before a name there is that name's line", " b one\r\n", ""},
      {"a UTF-16 file's lines, as read",
       std::string("\xFF\xFE"
                   "a\0 \0x\0\r\0\n\0 \0 \0y\0\r\0\n\0g\0o\0n\0e\0 \0z\0\r\0\n\0",
                   38),
       "descript.ion:3: 'gone' does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    dir.AddFile("a", "");
    dir.AddFile("b", "");
    dir.AddDescriptions(c.file);
    PipedRun run = Quill(dir, {"check"});
    EXPECT_EQ(run.out, c.out);
    // The exit code follows from the findings: 0 with none, 1 with one or more.
    EXPECT_EQ(run.status.code, c.out.empty() ? 0 : 1) << run.err;
  }
}

// The descriptions of a directory, as `quill list -r` prints them.
std::string Listed(const TempDirectory& dir) { return Quill(dir, {"list", "-r"}).out; }

// Every case starts from the same tree: a, b and d described in the top directory, and x described
// in d's own file. The expected listing covers both directories, so a line that is lost, doubled
// or left behind in either one shows up.
TEST(FileOperations, DescriptionsFollowTheirFiles) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string listed;  // afterwards
    std::vector<std::string> present, absent;
  };
  // Two results are easy to misread. mv -n onto an existing target moves nothing and still exits
  // with 0. Moving or copying the directory d changes only its own line in the top file; x's line
  // travels inside d/descript.ion, and its path in the listing changes with the directory's name.
  const Case cases[] = {
      {"a rename changes the line", {"mv", "a", "a2"}, "a2\tapple\nb\tbanana\nd\tfolder\nd/x\tinner\n", {"a2"}, {"a"}},
      {"a move takes the line and its tail",
       {"mv", "b", "d"},
       "a\tapple\nd\tfolder\nd/b\tbanana\nd/x\tinner\n",
       {"d/b"},
       {"b"}},
      {"several into a directory",
       {"mv", "-v", "a", "b", "d/"},
       "d\tfolder\nd/a\tapple\nd/b\tbanana\nd/x\tinner\n",
       {"d/a", "d/b"},
       {"a", "b"}},
      {"a directory takes its own file along",
       {"mv", "d", "e"},
       "a\tapple\nb\tbanana\ne\tfolder\ne/x\tinner\n",
       {"e/descript.ion"},
       {"d"}},
      {"-n keeps the target and both lines",
       {"mv", "-n", "a", "b"},
       "a\tapple\nb\tbanana\nd\tfolder\nd/x\tinner\n",
       {"a", "b"},
       {}},
      {"an overwritten target takes the source's line",
       {"mv", "-f", "a", "b"},
       "b\tapple\nd\tfolder\nd/x\tinner\n",
       {"b"},
       {"a"}},
      {"a copy is described as its source",
       {"cp", "a", "d/a"},
       "a\tapple\nb\tbanana\nd\tfolder\nd/a\tapple\nd/x\tinner\n",
       {"a", "d/a"},
       {}},
      {"cp -r copies a directory with its file",
       {"cp", "-r", "d", "e"},
       "a\tapple\nb\tbanana\nd\tfolder\ne\tfolder\nd/x\tinner\ne/x\tinner\n",
       {"e/descript.ion"},
       {}},
      {"rm removes the line", {"rm", "a"}, "b\tbanana\nd\tfolder\nd/x\tinner\n", {}, {"a"}},
      {"rm -r removes a directory and its line", {"rm", "-r", "d"}, "a\tapple\nb\tbanana\n", {}, {"d"}},
      {"rm of a missing name fails", {"rm", "zzz"}, "a\tapple\nb\tbanana\nd\tfolder\nd/x\tinner\n", {"a"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    dir.AddFile("a", "A");
    dir.AddFile("b", "B");
    dir.AddDirectory("d");
    dir.AddFile("d/x", "");
    dir.AddDescriptions(
        "a apple\r\nb banana\x04"
        "tail\r\nd folder\r\n");
    dir.AddFile("d/descript.ion", "x inner\r\n");
    PipedRun run = Quill(dir, c.args);
    // The expected exit code comes from the case's name: a name containing "fails" expects 1, any
    // other 0. Mind this when naming or renaming a case.
    EXPECT_EQ(run.status.code, c.name.find("fails") != std::string::npos ? 1 : 0) << run.err;
    // Read back by a second run of the program, so this checks what was saved. The plain list
    // leaves out tails, which is why b's tail is compared as bytes after the loop.
    EXPECT_EQ(Listed(dir), c.listed);
    for (const std::string& name : c.present) EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  }
  // The tail went with the move, byte for byte, and the file is hidden.
  TempDirectory dir;
  dir.AddFile("b", "");
  dir.AddDirectory("d");
  dir.AddDescriptions(
      "b banana\x04"
      "tail\r\n");
  ASSERT_EQ(Quill(dir, {"mv", "b", "d"}).status.code, 0);
  EXPECT_EQ(dir.ReadFile("d/descript.ion"),
            "b banana\x04"
            "tail\r\n");
  EXPECT_EQ(dir.DosAttribute("d/descript.ion"), kHidden);
  // b's was the only description here, so the move leaves nothing to keep and the file is removed.
  EXPECT_EQ(dir.ReadFile("descript.ion"), std::nullopt);
}

// Source and target may hold descriptions of several lines in different forms. The form the target
// already uses decides how the moved entry is written; an empty target takes over the source's
// form.
TEST(FileOperations, ADescriptionOfMoreThanOneLineTravelsWholeInTheTargetsForm) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string source, target;                             // descript.ion and d/descript.ion, "" for none
    std::optional<std::string> source_after, target_after;  // nullopt: no file
  };
  // In far2l's form the first blank of a further line is the marker. "  second" thus carries "
  // second" and becomes "first\n second" with the ^D C2h mark in Total Commander's form; the other
  // way, "one\ntwo" becomes "one" and a line " two". With --keep-layout a renamed entry is written
  // last, after g. The name gone is never created as a file, so its line survives only in the
  // --keep-missing cases.
  const Case cases[] = {
      {"far2l's further lines go with their entry",
       {"mv", "f", "d"},
       "f first\r\n  second\r\ng other\r\n",
       "",
       "g other\r\n",
       "f first\r\n  second\r\n"},
      {"... into Total Commander's form",
       {"mv", "f", "d"},
       "f first\r\n  second\r\ng other\r\n",
       "y one\\ntwo\x04\xC2\r\n",
       "g other\r\n",
       "y one\\ntwo\x04\xC2\r\nf first\\n second\x04\xC2\r\n"},
      {"Total Commander's into far2l's",
       {"mv", "f", "d"},
       "f one\\ntwo\x04\xC2\r\ng other\r\n",
       "y a\r\n  b\r\n",
       "g other\r\n",
       "y a\r\n  b\r\nf one\r\n two\r\n"},
      {"Double Commander's into far2l's, in UTF-8",
       {"mv", "f", "d"},
       "f un\xC2\xA0\xC3\xA9t\xC3\xA9\r\ng other\r\n",
       "y a\r\n  b\r\n",
       "g other\r\n",
       "y a\r\n  b\r\nf un\r\n \xC3\xA9t\xC3\xA9\r\n"},
      {"a copy takes the lines too",
       {"cp", "f", "d/f"},
       "f first\r\n  second\r\n",
       "",
       "f first\r\n  second\r\n",
       "f first\r\n  second\r\n"},
      {"a rename keeps them in place",
       {"mv", "f", "f2"},
       "f first\r\n  second\r\ng other\r\n",
       "",
       "g other\r\nf2 first\r\n  second\r\n",
       std::nullopt},
      {"--keep-missing: a moved file's line goes, a missing one's stays",
       {"--keep-missing", "mv", "f", "d"},
       "f x\r\ngone kept\r\n  too\r\n",
       "",
       "gone kept\r\n  too\r\n",
       "f x\r\n"},
      {"--keep-missing: a rename drops the old name's line",
       {"--keep-missing", "mv", "f", "f2"},
       "f first\r\n  second\r\ngone kept\r\n",
       "",
       "gone kept\r\nf2 first\r\n  second\r\n",
       std::nullopt},
      {"--keep-missing: rm drops the line and its further lines",
       {"--keep-missing", "rm", "f"},
       "f first\r\n  second\r\ngone kept\r\n",
       "",
       "gone kept\r\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    dir.AddFile("f", "F");
    dir.AddFile("g", "");
    dir.AddDirectory("d");
    dir.AddFile("d/y", "");
    dir.AddDescriptions(c.source);
    if (!c.target.empty()) dir.AddFile("d/descript.ion", c.target);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--keep-layout");  // new lines at the end: an order to compare
    PipedRun run = Quill(dir, args);
    EXPECT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(dir.ReadFile("descript.ion"), c.source_after);
    EXPECT_EQ(dir.ReadFile("d/descript.ion"), c.target_after);
    if (c.target_after) EXPECT_EQ(dir.DosAttribute("d/descript.ion"), kHidden);
    // Nothing to fix, but the line --keep-missing keeps on purpose.
    const bool orphan = c.source_after && c.source_after->starts_with("gone");
    // check looks over both directories after the operation, so a further line left without its
    // entry, a stale name or a file that is not hidden would add a finding. In the --keep-missing
    // cases f's line is gone from the top, which makes the kept line number 1.
    EXPECT_EQ(Quill(dir, {"check", "-r"}).out, orphan ? "descript.ion:1: 'gone' does not exist\n" : "");
  }
}

TEST(FileOperations, AMoveWhoseDescriptionCannotBeWrittenIsUndone) {
  // Root is needed for the mount, for chown and for switching user. Run as root itself, the
  // command would pass over the permission bits that the later parts rely on, so those parts run
  // it as user 65534.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a small tmpfs, and another user through setpriv";
  // A full disk: the target's descript.ion cannot grow.
  TempDirectory dir;
  // An empty file takes no block: only its description does not fit.
  const std::string description(500, 'y');
  dir.AddFile("h", "");
  dir.AddDescriptions("h " + description + "\r\n");
  dir.AddDirectory("small");
  const std::string small = (dir.path() / "small").string();
  // small becomes a file system of its own, so the move crosses file systems and cannot be a plain
  // rename: the file has to be copied and the original removed. From here to the umount the checks
  // do not end the test, since an early return would leave the mount inside the temporary
  // directory.
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
  dir.AddFile("small/g", "");
  dir.AddFile("small/descript.ion", "g x\r\n");
  if (FILE* fill = std::fopen((small + "/fill").c_str(), "wb")) {
    const std::string block(1024, '\0');
    // Flushing after each block hands it to the file system at once, so a full disk ends the loop
    // at the block that fails instead of staying hidden in the stream's buffer.
    while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
    }
    std::fclose(fill);
  }
  PipedRun full = Quill(dir, {"mv", "h", "small/"});
  EXPECT_EQ(full.status.code, 1);
  EXPECT_NE(full.err.find("not moved"), std::string::npos) << full.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "h"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "small/h"));
  // Both description files must be byte for byte what they were, and h is back in its place: a
  // failure at the target may not cost the source its line.
  EXPECT_EQ(dir.ReadFile("small/descript.ion"), "g x\r\n");
  EXPECT_EQ(dir.ReadFile("descript.ion"), "h " + description + "\r\n");
  // The temporary directory can only be removed once nothing is mounted in it.
  umount(small.c_str());

  // Another user's read-only descript.ion in a directory the mover may write.
  TempDirectory other;
  other.AddFile("f", "x");
  other.AddDescriptions("f the file\r\n");
  other.AddDirectory("target");
  other.AddFile("target/y", "");
  other.AddFile("target/descript.ion", "y root's\r\n");
  // The empty path is the directory itself. target/descript.ion is left out of the list on purpose
  // and so stays root's.
  for (const char* path : {"", "/f", "/descript.ion", "/target", "/target/y"}) {
    ASSERT_EQ(chown((other.str() + path).c_str(), 65534, 65534), 0);
  }
  chmod((other.str() + "/target/descript.ion").c_str(), 0644);  // root's, read-only to 65534
  chmod(other.str().c_str(), 0755);
  // setpriv runs the program as user and group 65534 with no further groups, so only the bits for
  // others apply to root's file. The target directory belongs to 65534, which could therefore put
  // a new file in place of descript.ion; the test expects a refusal even so, because the file
  // itself is read-only to that user.
  PipedRun refused =
      RunPiped({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILL_BINARY, "mv", "f", "target/"}, {},
               other.str(), "", kRun);
  EXPECT_EQ(refused.status.code, 1) << refused.err;
  EXPECT_NE(refused.err.find("not moved"), std::string::npos) << refused.err;
  EXPECT_TRUE(std::filesystem::exists(other.path() / "f"));
  EXPECT_EQ(other.ReadFile("target/descript.ion"), "y root's\r\n");
  EXPECT_EQ(other.ReadFile("descript.ion"), "f the file\r\n");

  // The source's read-only file: written ahead, the target's line is taken
  // back with the file.
  TempDirectory source;
  source.AddFile("f", "x");
  source.AddDescriptions("f the file\r\n");
  source.AddDirectory("target");
  // Here the source's descript.ion is the one left to root. The target has no description file
  // yet, so the move has to create one before the failure at the source shows.
  for (const char* path : {"", "/f", "/target"}) ASSERT_EQ(chown((source.str() + path).c_str(), 65534, 65534), 0);
  chmod((source.str() + "/descript.ion").c_str(), 0644);  // root's, read-only to 65534
  chmod(source.str().c_str(), 0755);
  PipedRun kept =
      RunPiped({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILL_BINARY, "mv", "f", "target/"}, {},
               source.str(), "", kRun);
  EXPECT_EQ(kept.status.code, 1) << kept.err;
  EXPECT_NE(kept.err.find("not moved"), std::string::npos) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(source.path() / "f"));
  EXPECT_FALSE(std::filesystem::exists(source.path() / "target/f"));
  EXPECT_EQ(source.ReadFile("descript.ion"), "f the file\r\n");
  // The target's file did not exist before the move, so taking the line back means removing the
  // whole file, not leaving an empty one.
  EXPECT_EQ(source.ReadFile("target/descript.ion"), std::nullopt);
}

TEST(FileOperations, AMoveKilledAnywhereLeavesAStateTheNextSavePutsRight) {
  // Seeded anew on every run, so the kills fall at other moments each time. The checks below must
  // hold wherever one lands, even before the program has started or after it has finished.
  std::mt19937 random(std::random_device{}());
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    TempDirectory dir;
    dir.AddFile("f", "x");
    dir.AddFile("g", "");
    dir.AddDirectory("d");
    dir.AddFile("d/y", "");
    dir.AddDescriptions("f the file\r\n  on two lines\r\ng other\r\n");
    dir.AddFile("d/descript.ion", "y there\r\n");
    dir.SetDosAttribute("d/descript.ion", kHidden);
    // Started by hand and not through the helper, because the test needs the process id and a
    // process group of its own to kill in mid-run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // killed with the mv it runs, as a job is
      chdir(dir.str().c_str());
      execl(QUILL_BINARY, QUILL_BINARY, "--keep-layout", "mv", "f", "d", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    // Set from both sides, since either process may run first: without this call a very short
    // delay could end before the child had made its group, and the kill would find none. Once the
    // child has done it and started the program, this call changes nothing.
    setpgid(child, child);
    kill(-child, SIGKILL);
    int status = 0;
    // Reaping comes before the loop below: an unreaped child still counts as a member of its
    // group, and the loop would never end.
    waitpid(child, &status, 0);
    // The group's other processes (mv) are gone once no kill can reach them.
    while (kill(-child, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool here = std::filesystem::exists(dir.path() / "f"), there = std::filesystem::exists(dir.path() / "d/f");
    // The file is in exactly one of the two places: within one file system the move is a rename,
    // which is seen either done or not done.
    EXPECT_NE(here, there);
    const std::string lines = "f the file\r\n  on two lines\r\n";
    const std::optional<std::string> source = dir.ReadFile("descript.ion"), target = dir.ReadFile("d/descript.ion");
    // The source may have lost f's lines only when the file has already arrived. Together with the
    // next check this fixes the order of a move: the target's lines are written first, then the
    // file moves, and the source's lines go last.
    EXPECT_TRUE(source == lines + "g other\r\n" || (there && source == "g other\r\n")) << *source;
    EXPECT_TRUE(target == "y there\r\n" || target == "y there\r\n" + lines) << *target;
    // Where the file is, it is described; what check finds is only a line
    // of a name that is not there, which the next save in its directory drops.
    const std::string found = Quill(dir, {"check", "-r"}).out;
    const std::string gone_here = "descript.ion:1: 'f' does not exist\n",
                      gone_there = "d/descript.ion:2: 'f' does not exist\n";
    EXPECT_TRUE(found == "" || found == (here ? gone_there : gone_here)) << found;
    EXPECT_EQ(Quill(dir, {"describe", here ? "f" : "d/f"}).out, "the file\n on two lines\n");
    // g and y are given the texts they already have, so the only thing these two saves can change
    // is a leftover line for f, one directory each. That is why check must be silent afterwards.
    ASSERT_EQ(Quill(dir, {"describe", "g", "other"}).status.code, 0);
    ASSERT_EQ(Quill(dir, {"describe", "d/y", "there"}).status.code, 0);
    EXPECT_EQ(Quill(dir, {"check", "-r"}).out, "");
    // Nor may the killed run leave a file with .quill- in its name in the top directory once the
    // saves are done.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".quill-"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace e2e
