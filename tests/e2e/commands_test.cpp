// The subcommands of the real binary without a terminal: describe and list
// read and write descript.ion as the screen's save does (encoding, ^D
// tails, layout, the hidden mark), and the first word names a subcommand
// only where it is no option's value.
#include <gtest/gtest.h>

#include "e2e/support/piped_run.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr std::chrono::milliseconds kRun(10000);  // generous: the sanitizer build is slow

PipedRun Quill(const TempDirectory& dir, std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), QUILL_BINARY);
  return RunPiped(args, {}, dir.str(), input, kRun);
}

const std::string kHidden("0x2", 4);

TEST(Describe, SetsAndPrintsThroughTheSave) {
  struct Case {
    std::string name;
    std::string before;               // descript.ion, "" for none
    std::vector<std::string> args;
    std::string input;                // standard input
    int code;
    std::string out;
    std::optional<std::string> after; // descript.ion afterwards, nullopt for none
  };
  const Case cases[] = {
      {"a new file is CRLF and hidden", "", {"describe", "a.txt", "the first"}, "", 0, "",
       "a.txt the first\r\n"},
      {"a name with a blank is quoted", "", {"describe", "b c.txt", "x"}, "", 0, "", "\"b c.txt\" x\r\n"},
      {"the ^D tail stays", "a.txt old\x04" "FAR data\r\n", {"describe", "a.txt", "new"}, "", 0, "",
       "a.txt new\x04" "FAR data\r\n"},
      {"an empty text removes the last line and the file", "a.txt old\r\n", {"describe", "a.txt", ""}, "", 0, "",
       std::nullopt},
      {"printed whole, CJK included", "a.txt 中文描述 ok\r\n", {"describe", "a.txt"}, "", 0, "中文描述 ok\n",
       "a.txt 中文描述 ok\r\n"},
      {"CJK set into a UTF-8 file, the other line byte for byte", "a.txt 中文\r\n\"b c.txt\" 旧\r\n",
       {"describe", "--keep-layout", "a.txt", "日本語 text"}, "", 0, "", "a.txt 日本語 text\r\n\"b c.txt\" 旧\r\n"},
      {"a 866 file takes Cyrillic in its code page", "a.txt \x8f\xe0\xa8\xa2\xa5\xe2\r\n",
       {"--codepage=866", "describe", "a.txt", "Мир"}, "", 0, "", "a.txt \x8c\xa8\xe0\r\n"},
      {"--keep-layout keeps LF, the order and the quotes", "\"b c.txt\" one\n\"a.txt\" two\n",
       {"describe", "--keep-layout", "a.txt", "three"}, "", 0, "", "\"b c.txt\" one\n\"a.txt\" three\n"},
      {"standard input, its line end dropped", "", {"describe", "a.txt", "-"}, "from stdin\n", 0, "",
       "a.txt from stdin\r\n"},
      {"two lines on standard input are refused", "", {"describe", "a.txt", "-"}, "one\ntwo\n", 1, "", std::nullopt},
      {"a control character is refused", "a.txt old\r\n", {"describe", "a.txt", "x\x04y"}, "", 1, "",
       "a.txt old\r\n"},
      {"a character the code page lacks is refused", "a.txt \x8f\xe0\r\n",
       {"--codepage=866", "describe", "a.txt", "中"}, "", 1, "", "a.txt \x8f\xe0\r\n"},
      {"a name that is not there", "", {"describe", "nothing", "x"}, "", 1, "", std::nullopt},
      {"too long for --description-max", "", {"describe", "--description-max=40", "a.txt", std::string(41, 'x')},
       "", 1, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    dir.AddFile("a.txt", "a");
    dir.AddFile("b c.txt", "b");
    if (!c.before.empty()) dir.AddDescriptions(c.before, std::nullopt);
    PipedRun run = Quill(dir, c.args, c.input);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(c.code != 0, !run.err.empty()) << run.err;
    EXPECT_EQ(dir.ReadFile("descript.ion"), c.after);
    if (c.after && c.after != c.before) EXPECT_EQ(dir.DosAttribute("descript.ion"), kHidden);
  }
}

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
      {{"list", "-r", "sub/.."}, "sub/../a.txt\tsay \"hi\"\nsub/../b,c.txt\t中文\nsub/../sub\tthe folder\n"
                                 "sub/../sub/z\tdeep\n"},
      {{"list", "a.txt", "sub/z"}, "a.txt\tsay \"hi\"\nsub/z\tdeep\n"},
      {{"list", "--format=csv", "a.txt", "b,c.txt", "sub"},
       "path,name,type,size,modified,description,tail\r\n"
       "a.txt,a.txt,file,3,1996-07-14 13:05:00,\"say \"\"hi\"\"\",\x04tail\r\n"
       "\"b,c.txt\",\"b,c.txt\",file,0,1996-07-14 13:05:00,中文,\r\n"
       "sub/z,z,file,0," },
      {{"list", "--format", "json", "a.txt"},
       "[\n  {\"path\": \"a.txt\", \"name\": \"a.txt\", \"type\": \"file\", \"size\": 3, \"modified\": "
       "\"1996-07-14 13:05:00\", \"description\": \"say \\\"hi\\\"\", \"tail\": \"\\u0004tail\"}\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    PipedRun run = Quill(dir, c.args);
    EXPECT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  }
  PipedRun bad = Quill(dir, {"list", "--format=xml"});
  EXPECT_EQ(bad.status.code, 2);
  PipedRun missing = Quill(dir, {"list", "nothing"});
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_NE(missing.err.find("nothing"), std::string::npos) << missing.err;
}

TEST(Subcommands, OnlyAFirstWordThatIsNoOptionValueNamesOne) {
  TempDirectory dir;
  dir.AddDirectory("list");
  dir.AddFile("list/a.txt", "");
  dir.AddFile("list/descript.ion", "a.txt in list\r\n");
  // -C list, --codepage 866: values; the screen then wants a terminal.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-C", "list"},
                                               std::vector<std::string>{"--directory", "list", "MEM"},
                                               std::vector<std::string>{"--", "list"}}) {
    PipedRun run = Quill(dir, args);
    EXPECT_EQ(run.status.code, 2);
    EXPECT_NE(run.err.find("must be a terminal"), std::string::npos) << run.err;
  }
  PipedRun listed = Quill(dir, {"-C", "list", "list"});
  EXPECT_EQ(listed.status.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "a.txt\tin list\n");
  PipedRun unknown = Quill(dir, {"list", "--bogus"});
  EXPECT_EQ(unknown.status.code, 2);
  EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
  PipedRun help = Quill(dir, {"list", "--help"});
  EXPECT_EQ(help.status.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: quill [SETTING]... list", 0), 0u) << help.out;
}

}  // namespace
}  // namespace e2e
