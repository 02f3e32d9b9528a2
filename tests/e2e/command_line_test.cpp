// The command line of the real binary: -C and --directory start the editor
// elsewhere; a directory that cannot be entered and an unknown option end
// with exit code 2 before the terminal is touched; --help and --version
// answer on standard output without a terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/support/piped_run.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow

TEST(CommandLine, DirectoryOptionStartsTheEditorThere) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // DIR stands for the directory, SUB for its "sub"
    std::string shown;              // "" for the directory itself, else a sub-directory
  };
  for (const Case& c :
       {Case{"short", {"-C", "DIR"}, ""}, Case{"joined", {"-CDIR"}, ""}, Case{"long", {"--directory", "DIR"}, ""},
        Case{"long with equals and a word", {"MEM", "--directory=DIR"}, ""},
        Case{"second relative to the first", {"-C", "DIR", "-C", "sub"}, "sub"}}) {
    SCOPED_TRACE(c.name);
    TempDirectory dir, elsewhere;
    dir.AddFile("letter.txt", "Dear Ann,\r\n", LocalTime(1996, 7, 14, 13, 5));
    dir.AddDirectory("sub");
    dir.AddFile("sub/notes.txt", "x", LocalTime(1996, 7, 14, 13, 5));
    PtyOptions options = QuillIn(dir, "5.51");
    options.directory = elsewhere.str();
    for (const std::string& arg : c.args) {
      std::string a = arg;
      if (size_t at = a.find("DIR"); at != std::string::npos) a.replace(at, 3, dir.str());
      options.args.push_back(a);
    }
    std::filesystem::path shown = c.shown.empty() ? dir.path() : dir.path() / c.shown;
    PtyTerminal term(options);
    auto status_line = [&] { return bool(StatusWindowShown(term, DosDirectory(shown), KeyLine("5.51"))); };
    ASSERT_TRUE(term.WaitUntil(status_line, kRun)) << term.Dump();
    EXPECT_TRUE(term.Find(c.shown.empty() ? "LETTER.TXT" : "NOTES.TXT")) << term.Dump();
    term.Alt('x');
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status) << term.Dump();
    EXPECT_EQ(status->code, 0);
  }
}

TEST(CommandLine, RefusalsEndWithCodeTwoBeforeTheTerminalIsTouched) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // the first line on standard error
    bool usage_hint;
  };
  TempDirectory dir;
  dir.AddFile("letter.txt", "Dear Ann,\r\n", LocalTime(1996, 7, 14, 13, 5));
  dir.AddFile("plain", "x", LocalTime(1996, 7, 14, 13, 5));
  DirectorySnapshot before = dir.Snapshot();
  for (const Case& c : {
           Case{"unknown long option", {"--bogus"}, "quill: unknown option '--bogus'", true},
           Case{"unknown short option after a word", {"MEM", "-x"}, "quill: unknown option '-x'", true},
           Case{"missing value", {"-C"}, "quill: option '-C' needs a value (DIR)", true},
           Case{"missing directory",
                {"-C", "missing"},
                "quill: cannot enter directory 'missing': No such file or directory",
                false},
           Case{"not a directory",
                {"--directory=plain"},
                "quill: cannot enter directory 'plain': Not a directory",
                false},
       }) {
    SCOPED_TRACE(c.name);
    PtyOptions options = QuillIn(dir, "5.51");
    options.args = c.args;
    PtyTerminal term(options);
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status) << term.Dump();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 2);
    EXPECT_EQ(term.Find(c.message), std::make_pair(1, 1)) << term.Dump();
    EXPECT_EQ(bool(term.Find("Try 'quill --help' for more information.")), c.usage_hint) << term.Dump();
    // Plain text only: no mode, colour or cursor sequence ever went out.
    EXPECT_EQ(term.Transcript().find('\x1b'), std::string::npos) << term.Dump();
    EXPECT_EQ(dir.Snapshot(), before);

    // The same on pipes: all on standard error, nothing on standard output.
    std::vector<std::string> argv = {QUILL_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PipedRun run = RunPiped(argv, {}, dir.str(), "", kRun);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    EXPECT_EQ(run.err.find("standard input and output must be a terminal"), std::string::npos);
  }
}

TEST(CommandLine, HelpAndVersionAnswerWithoutATerminal) {
  PipedRun version = RunPiped({QUILL_BINARY, "--version"}, {}, "", "", kRun);
  EXPECT_EQ(version.status.code, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "quill " + std::string(QUILL_VERSION) + "\n");

  for (const char* flag : {"--help", "-h"}) {
    PipedRun help = RunPiped({QUILL_BINARY, "MEM", flag, "--bogus"}, {}, "", "", kRun);
    EXPECT_EQ(help.status.code, 0) << flag;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: quill [OPTION]... [MEM]");
    for (const char* listed :
         {"-C, --directory=DIR", "--4dos-version=VERSION", "QUILL_4DOS_VERSION", "-V, --version", "Alt-X"}) {
      EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    }
  }
}

}  // namespace
}  // namespace e2e
