// Start-up and the ways a run ends without editing: the 4DOS check, the
// frame and Alt-X, the refusal of an empty directory, a terminal too small,
// signals, and standard streams that are not a terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <regex>

#include "e2e/support/editor_screen.h"
#include "e2e/support/piped_run.h"
#include "e2e/support/private_modes.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow

// The run ends by itself with `code`, and what stays on the terminal's normal
// screen after the end is the title window with `farewell` below it.
void ExpectEndsWith(PtyTerminal& term, int code, const std::string& farewell) {
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status) << term.Dump();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, code);
  EXPECT_TRUE(TerminalRestored(term));
  EXPECT_TRUE(TitleWindowShown(term));
  EXPECT_EQ(term.Find(farewell), std::make_pair(6, 1)) << term.Dump();
}

TEST(Startup, WithoutFourDosRefusesAndTouchesNothing) {
  // "0", empty and anything that is not a version all mean no 4DOS.
  for (const char* version : {"0", "0.00", "", "abc"}) {
    SCOPED_TRACE(std::string("QUILL_4DOS_VERSION=") + version);
    TempDirectory dir;
    AddSomeFiles(dir);
    DirectorySnapshot before = dir.Snapshot();
    PtyTerminal term(QuillIn(dir, version));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWith(term, 1, "You need 4DOS to use this program!"));
    EXPECT_FALSE(term.Find("Directory:")) << term.Dump();
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

TEST(Startup, FrameNamesVersionAndDirectoryThenAltXSaysFarewell) {
  struct Case {
    std::optional<std::string> env;
    std::string shown;
  };
  for (const Case& c : {Case{"5.51", "5.51"}, Case{"6.0", "6"}, Case{"5.05", "5.05"}, Case{std::nullopt, "8"}}) {
    SCOPED_TRACE("QUILL_4DOS_VERSION=" + c.env.value_or("(unset)"));
    TempDirectory dir;
    AddSomeFiles(dir);
    std::string descriptions = *dir.ReadFile("descript.ion");
    PtyTerminal term(QuillIn(dir, c.env));
    auto frame = [&] { return TitleWindowShown(term) && StatusWindowShown(term, DosDirectory(dir), KeyLine(c.shown)); };
    term.WaitUntil(frame, kRun);
    EXPECT_TRUE(TitleWindowShown(term));
    EXPECT_TRUE(StatusWindowShown(term, DosDirectory(dir), KeyLine(c.shown)));
    EXPECT_TRUE(term.modes().alt_screen);

    term.Alt('x');
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWith(term, 0, "Thank you for using Quill v1.00!"));
    EXPECT_EQ(dir.ReadFile("descript.ion"), descriptions);
  }
}

TEST(Startup, LongDirectoryIsCutTo65Characters) {
  TempDirectory dir;
  std::string deep = "a-directory-with-a-rather-long-name/and-another-one-below-it/and-a-third";
  dir.AddDirectory(deep);
  dir.AddFile(deep + "/letter.txt", "Dear Ann,\r\n");
  PtyOptions options = QuillIn(dir, "5.51");
  options.directory = (dir.path() / deep).string();
  ASSERT_GT(DosDirectory(dir.path() / deep).size(), 64u);
  PtyTerminal term(options);
  term.WaitUntil([&] { return StatusWindowShown(term, DosDirectory(dir.path() / deep), KeyLine("5.51")); }, kRun);
  EXPECT_TRUE(StatusWindowShown(term, DosDirectory(dir.path() / deep), KeyLine("5.51")));
  term.Alt('x');
  EXPECT_TRUE(term.WaitExit(kRun));
}

TEST(Startup, NothingToListRefusesAndTouchesNothing) {
  struct Case {
    const char* name;
    std::function<void(TempDirectory&)> fill;
  };
  const Case cases[] = {
      {"empty", [](TempDirectory&) {}},
      {"a dot-name only", [](TempDirectory& d) { d.AddFile(".profile", "x"); }},
      {"a hidden descript.ion only", [](TempDirectory& d) { d.AddDescriptions("GONE.TXT was here\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    c.fill(dir);
    DirectorySnapshot before = dir.Snapshot();
    PtyTerminal term(QuillIn(dir, "5.51"));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWith(term, 1, "There are no files in this directory!"));
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// More entries than the table holds: said on row 12 as the list first
// shows, until a key; with MEM the table holds them all and nothing is said.
TEST(Startup, AFullTableSaysHowManyEntriesItListed) {
  TempDirectory dir;
  for (int i = 0; i < 700; ++i) dir.AddFile("f" + std::to_string(i), "");
  {
    PtyTerminal term(QuillIn(dir));
    ASSERT_TRUE(term.WaitForText("601 of 700 entries listed", kRun)) << term.Dump();
    static const std::regex note(R"( *601 of 700 entries listed: start Quill with MEM for up to \d+ *)");
    EXPECT_TRUE(std::regex_match(term.Row(12), note)) << term.Row(12);
    EXPECT_FALSE(FieldOpenOn(term, kFirstListRow)) << "waits for a key";
    term.Type(" ");
    ASSERT_TRUE(WaitForField(term, kFirstListRow)) << term.Dump();
    EXPECT_FALSE(term.Find("entries listed")) << term.Dump();
    term.Alt('x');
    ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
  }
  PtyOptions options = QuillIn(dir);
  options.args.push_back("MEM");
  StartedEditor term(options);
  EXPECT_FALSE(term.Find("entries listed")) << term.Dump();
  term.Alt('x');
  ASSERT_TRUE(term.Ends(0, kRun)) << term.Dump();
}

bool ShowsSizeNotice(const PtyTerminal& term) {
  static const std::regex needed(R"(80\s*(x|×)\s*24)"), has(R"(70\s*(x|×)\s*20)");
  std::string screen = term.Dump();
  return std::regex_search(screen, needed) && std::regex_search(screen, has);
}

TEST(Startup, TooSmallTerminalWaitsUntilResized) {
  TempDirectory dir;
  AddSomeFiles(dir);
  PtyTerminal term(QuillIn(dir, "5.51", 20, 70));
  ASSERT_TRUE(term.WaitUntil([&] { return ShowsSizeNotice(term); }, kRun)) << term.Dump();
  ASSERT_TRUE(term.WaitSettled());
  EXPECT_TRUE(term.Running());

  term.Resize(25, 80);
  term.WaitUntil([&] { return TitleWindowShown(term) && StatusWindowShown(term, DosDirectory(dir), KeyLine("5.51")); },
                 kRun);
  EXPECT_TRUE(TitleWindowShown(term));
  EXPECT_TRUE(StatusWindowShown(term, DosDirectory(dir), KeyLine("5.51")));
  term.Alt('x');
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// Closing the terminal's window (SIGHUP), a kill (SIGTERM) and the other
// signals that end a process, in the list or while the program waits for a
// larger terminal.
TEST(Startup, SignalRestoresTheTerminalAndEndsWithoutSaving) {
  for (bool small : {true, false}) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (small ? " while waiting for 80x24" : " in the list"));
      TempDirectory dir;
      AddSomeFiles(dir);
      DirectorySnapshot before = dir.Snapshot();
      PtyTerminal term(QuillIn(dir, "5.51", small ? 20 : 25, small ? 70 : 80));
      if (small) {
        ASSERT_TRUE(term.WaitUntil([&] { return ShowsSizeNotice(term); }, kRun)) << term.Dump();
        ASSERT_TRUE(term.WaitSettled());
      } else {
        ASSERT_TRUE(term.WaitForText("LETTER.TXT", kRun)) << term.Dump();  // descriptions attached
      }
      term.Signal(signal);
      auto status = term.WaitExit(kRun);
      ASSERT_TRUE(status) << "still running\n" << term.Dump();
      // Ended by the signal itself, or by an exit that says so; never as a success.
      EXPECT_TRUE((!status->exited && status->signal == signal) || (status->exited && status->code == 128 + signal))
          << "exited " << status->exited << " code " << status->code << " signal " << status->signal;
      EXPECT_TRUE(TerminalRestored(term));
      // Nothing of a run cut short stays on the normal screen.
      EXPECT_FALSE(term.Find("QUILL v1.00")) << term.Dump();
      EXPECT_FALSE(term.Find("LETTER.TXT")) << term.Dump();
      const PrivateModes meta_reset = {{1036, false}, {1039, false}};
      EXPECT_EQ(PrivateModesAfter(term.Transcript(), meta_reset)[1036], false);
      EXPECT_EQ(PrivateModesAfter(term.Transcript(), meta_reset)[1039], false);
      // descript.ion as it was, hidden included.
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }
}

TEST(Startup, StandardStreamsNotATerminal) {
  const std::string message = "quill: standard input and output must be a terminal";
  TempDirectory dir;
  AddSomeFiles(dir);
  DirectorySnapshot before = dir.Snapshot();
  {
    SCOPED_TRACE("all three piped");
    PipedRun run = RunPiped({QUILL_BINARY}, {{"QUILL_4DOS_VERSION", "5.51"}}, dir.str(), "x", kRun);
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 2);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // One stream redirected, standard error still on the terminal.
  for (const char* redirect : {"</dev/null", ">/dev/null"}) {
    SCOPED_TRACE(redirect);
    PtyOptions options = QuillIn(dir, "5.51");
    options.program = "/bin/sh";
    options.args = {"-c", std::string("exec \"$0\" ") + redirect, QUILL_BINARY};
    PtyTerminal term(options);
    auto status = term.WaitExit(kRun);
    ASSERT_TRUE(status) << term.Dump();
    EXPECT_EQ(status->code, 2);
    EXPECT_TRUE(term.Find(message)) << term.Dump();
    EXPECT_FALSE(term.modes().alt_screen);
  }
  EXPECT_EQ(dir.Snapshot(), before);
}

}  // namespace
}  // namespace e2e
