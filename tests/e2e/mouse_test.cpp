// The terminal's mouse: a click on a listing row, the pointer resting above
// or below the list scrolling it with rising speed, a button closing the
// help window, the mouse modes switched off on every way out, and a pointer
// moving over the list costing neither output nor processor time.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pc_color.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/started_editor.h"
#include "e2e/support/temp_directory.h"

namespace e2e {
namespace {

constexpr Millis kRun(10000);  // generous: the sanitizer build is slow
constexpr int kListRows = kLastListRow - kFirstListRow + 1;

// A step of the mouse's auto-scroll waits 1025 retraces of 31.469 kHz while
// it has repeated fewer than 30 times, 525 up to the 70th time, then none.
constexpr double kSlowStepMs = 1025 / 31.469;
constexpr double kFastStepMs = 525 / 31.469;

std::string FileName(int i) {
  char name[24];
  std::snprintf(name, sizeof name, "file%03d.txt", i);
  return name;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// `count` files, each described as "about fileNNN.txt".
void AddDescribedFiles(TempDirectory& dir, int count) {
  std::string descriptions;
  for (int i = 0; i < count; ++i) {
    dir.AddFile(FileName(i), "x");
    descriptions += Upper(FileName(i)) + " about " + FileName(i) + "\r\n";
  }
  dir.AddDescriptions(descriptions);
}

// descript.ion as name -> description; names as the file system has them.
std::map<std::string, std::string> SavedDescriptions(const TempDirectory& dir) {
  std::map<std::string, std::string> saved;
  std::string bytes = dir.ReadFile("descript.ion").value_or("");
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    std::size_t blank = line.find(' ');
    if (blank != std::string::npos) saved[line.substr(0, blank)] = line.substr(blank + 1);
    start = end + 2;
  }
  return saved;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What the list area shows: the name on each row, and the row of the field
// (the one row whose description columns are on light grey), 0 when the
// screen does not show exactly one.
struct ListView {
  std::vector<std::string> names;
  int field_row = 0;
  bool operator==(const ListView&) const = default;
};

bool OnLightGrey(const PtyTerminal& term, int row, int col) {
  std::string colors = PcColors(term.CellAt(row, col));
  return colors.substr(colors.find(" on ")) == " on 7";
}

ListView ReadList(const PtyTerminal& term) {
  ListView view;
  int highlighted = 0;
  for (int row = kFirstListRow; row <= kLastListRow; ++row) {
    view.names.push_back(Trimmed(term.Text(row, 1, 12)));
    if (OnLightGrey(term, row, 43)) {
      view.field_row = row;
      ++highlighted;
    }
  }
  if (highlighted != 1) view.field_row = 0;
  return view;
}

// "" when columns first..last of `row` are all in `colors`, else the first cell that is not.
std::string Colored(const PtyTerminal& term, int row, int first, int last, const std::string& colors) {
  std::string background = colors.substr(colors.find(" on "));
  for (int col = first; col <= last; ++col) {
    Cell cell = term.CellAt(row, col);
    std::string actual = PcColors(cell);
    bool same = cell.text == " " ? actual.substr(actual.find(" on ")) == background : actual == colors;
    if (!same) return "row " + std::to_string(row) + " column " + std::to_string(col) + " in " + actual;
  }
  return "";
}

// Every scenario here begins on the list with its field on row 5 and the
// screen complete.
constexpr StartWait kSettled{.settled = true, .timeout = kRun};

// The field open on `row`, and the screen complete.
bool WaitField(PtyTerminal& term, int row) { return WaitForField(term, row, kRun) && term.WaitSettled(); }

// One observation of a scroll: when it came and how many entries the
// selection has moved since the first.
struct Sample {
  Clock::time_point at;
  int step;
};

// How many entries the selection moved from one view to the next (scrolls
// by up to 16 lines between two reads are told apart by the names), or
// nullopt when the two views do not connect.
std::optional<int> Moved(const ListView& from, const ListView& to) {
  for (int k = 0; k < kListRows; ++k) {
    bool down = true, up = true;
    for (int r = 0; r + k < kListRows; ++r) {
      down = down && to.names[r] == from.names[r + k];
      up = up && from.names[r] == to.names[r + k];
    }
    if (down) return k + to.field_row - from.field_row;
    if (up) return -k + to.field_row - from.field_row;
  }
  return std::nullopt;
}

// Watches the list until it has stood still for `quiet`, or has moved
// `enough` entries; every complete view that differs from the one before is
// a sample.
struct Watch {
  std::vector<Sample> samples;
  int steps = 0;
  ListView last;
  std::set<std::string> names_seen;
};
Watch WatchScroll(PtyTerminal& term, Millis quiet, int enough = 1 << 30) {
  Watch watch;
  watch.last = ReadList(term);
  auto deadline = Clock::now() + kRun;
  auto last_change = Clock::now();
  auto complete = [](const ListView& v) {
    return v.field_row != 0 &&
           std::none_of(v.names.begin(), v.names.end(), [](const std::string& n) { return n.empty(); });
  };
  while (Clock::now() < deadline && Clock::now() - last_change < quiet && std::abs(watch.steps) < enough) {
    term.WaitUntil(
        [&] {
          ListView now = ReadList(term);
          if (now == watch.last || !complete(now)) return false;
          std::optional<int> moved = Moved(watch.last, now);
          if (!moved) return false;  // a frame only partly read
          watch.steps += *moved;
          watch.last = now;
          watch.names_seen.insert(now.names.begin(), now.names.end());
          last_change = Clock::now();
          watch.samples.push_back({last_change, watch.steps});
          return true;
        },
        std::max(Millis(1), std::chrono::duration_cast<Millis>(quiet - (Clock::now() - last_change))));
  }
  return watch;
}

// Milliseconds per step from the first sample at or past step `from` to the
// first at or past step `to` (sign ignored).
std::optional<double> MsPerStep(const std::vector<Sample>& samples, int from, int to) {
  auto at = [&](int n) -> const Sample* {
    for (const Sample& s : samples) {
      if (std::abs(s.step) >= n) return &s;
    }
    return nullptr;
  };
  const Sample *a = at(from), *b = at(to);
  if (!a || !b || std::abs(b->step) == std::abs(a->step)) return std::nullopt;
  return std::chrono::duration<double, std::milli>(b->at - a->at).count() / (std::abs(b->step) - std::abs(a->step));
}

// The three speeds of one run: the slow steps, the faster ones, and the
// unpaced rest; printed for the record.
::testing::AssertionResult Paced(const std::vector<Sample>& samples, int steps, const char* which) {
  // Paced steps come one screen at a time.
  int previous = 0;
  for (const Sample& sample : samples) {
    if (std::abs(sample.step) > 70) break;
    if (std::abs(sample.step - previous) != 1) {
      return ::testing::AssertionFailure() << which << ": from step " << previous << " straight to " << sample.step;
    }
    previous = sample.step;
  }
  std::optional<double> slow = MsPerStep(samples, 1, 29), fast = MsPerStep(samples, 30, 70),
                        unpaced = MsPerStep(samples, 71, steps);
  std::printf("%s: %.2f ms a step for steps 1..29, %.2f for 30..70, %.2f for 71..%d (%zu samples)\n", which,
              slow.value_or(-1), fast.value_or(-1), unpaced.value_or(-1), steps, samples.size());
  if (!slow || !fast || !unpaced) return ::testing::AssertionFailure() << "too few samples";
  auto failure = ::testing::AssertionFailure() << which << ":";
  bool ok = true;
  auto expect = [&](bool good, const char* steps, double ms) {
    if (!good) failure << " steps " << steps << " took " << ms << " ms a step;";
    ok = ok && good;
  };
  expect(std::abs(*slow - kSlowStepMs) <= 0.2 * kSlowStepMs, "1..29", *slow);
  expect(std::abs(*fast - kFastStepMs) <= 0.2 * kFastStepMs, "30..70", *fast);
  // Unpaced: one step per screen update, clearly faster than the paced steps.
  expect(*unpaced <= 0.85 * kFastStepMs, "71..", *unpaced);
  return ok ? ::testing::AssertionSuccess() : failure;
}

TEST(Mouse, ClickOnARowMovesTheFieldToThatEntry) {
  TempDirectory dir;
  AddDescribedFiles(dir, 120);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  // Keys before any mouse report: the pointer's place at reset must not
  // pull the field back.
  for (int row = 6; row <= 8; ++row) {
    term.Key(VTERM_KEY_DOWN);
    ASSERT_TRUE(WaitField(term, row)) << term.Dump();
  }
  const ListView before = ReadList(term);

  // Each click, then a character typed into the field it opened. The last
  // one is on the field's own row: the field opens afresh, cursor at its start.
  struct Click {
    int row;
    char typed;
  };
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 120; ++i) expected[FileName(i)] = "about " + FileName(i);
  int from = 8;
  for (const Click& click : {Click{15, 'A'}, Click{21, 'B'}, Click{5, 'C'}, Click{5, 'D'}}) {
    SCOPED_TRACE("click on row " + std::to_string(click.row) + " from row " + std::to_string(from));
    const std::string name = before.names[click.row - kFirstListRow];
    std::string& description = expected[Lower(name)];
    term.Click(click.row, 20);
    ASSERT_TRUE(WaitField(term, click.row)) << term.Dump();
    EXPECT_EQ(ReadList(term).names, before.names) << "the list must not scroll";
    EXPECT_EQ(FieldText(term, click.row), FieldCells(description)) << term.Dump();
    EXPECT_EQ(Colored(term, click.row, 43, 79, "0 on 7"), "");
    if (from != click.row) {
      EXPECT_EQ(Colored(term, from, 43, 79, "15 on 0"), "");
    }
    EXPECT_EQ(term.CursorPosition(), std::make_pair(click.row, 43));

    term.Type(std::string(1, click.typed));
    description.insert(0, 1, click.typed);
    ASSERT_TRUE(term.WaitUntil([&] { return FieldText(term, click.row) == FieldCells(description); }, kRun))
        << term.Dump();
    from = click.row;
  }
  term.Key(VTERM_KEY_ESCAPE);
  auto status = term.WaitExit(kRun);
  ASSERT_TRUE(status) << term.Dump();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(SavedDescriptions(dir), expected);
}

// The field follows the pointer while the button is held, and stays on the
// row where the button came up, wherever the pointer goes afterwards.
TEST(Mouse, FieldFollowsAHeldButtonAndStaysWhereItIsReleased) {
  struct Case {
    std::vector<int> held_rows;
    bool pause_after_release;  // else the pointer moves on at once, as a hand does
  };
  const Case cases[] = {{{15}, false}, {{15, 18, 12}, false}, {{15, 18, 12}, true}};
  for (const Case& c : cases) {
    const std::vector<int>& rows = c.held_rows;
    const int last = rows.back();
    std::string trace = "held on rows";
    for (int row : rows) trace.append(" ").append(std::to_string(row));
    SCOPED_TRACE(trace + (c.pause_after_release ? ", a pause after the release" : ", moved on at once"));
    TempDirectory dir;
    AddDescribedFiles(dir, 120);
    StartedEditor term(QuillIn(dir, "5.51"), kSettled);
    const ListView before = ReadList(term);
    term.MouseMove(rows[0], 20);
    term.MouseButton(1, true);
    for (int row : rows) {
      term.MouseMove(row, 20);
      ASSERT_TRUE(WaitForField(term, row, kRun)) << "held on row " << row << "\n" << term.Dump();
    }
    term.MouseButton(1, false);
    if (c.pause_after_release) term.Pump(Millis(100));
    term.MouseMove(16, 20);
    term.Pump(Millis(300));
    EXPECT_TRUE(FieldOpenOn(term, last)) << term.Dump();
    EXPECT_EQ(ReadList(term).names, before.names);

    term.Type("Z");
    const std::string name = Lower(before.names[last - kFirstListRow]);
    EXPECT_TRUE(term.WaitUntil([&] { return FieldText(term, last) == FieldCells("Zabout " + name); }, Millis(2000)))
        << term.Dump();
    term.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(term.WaitExit(kRun)) << term.Dump();
    EXPECT_EQ(SavedDescriptions(dir)[name], "Zabout " + name);
  }
}

TEST(Mouse, ClickOnABlankRowDoesNothing) {
  TempDirectory dir;
  AddDescribedFiles(dir, 5);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  term.Key(VTERM_KEY_DOWN);
  ASSERT_TRUE(WaitField(term, 6)) << term.Dump();
  const std::string screen = term.Dump();
  const std::string on_row6 = ReadList(term).names[1];
  for (int row : {10, 15, 21}) {
    SCOPED_TRACE("row " + std::to_string(row));
    PtyTerminal::Mark mark = term.MarkOutput();
    term.Click(row, 5);
    term.Pump(Millis(300));
    EXPECT_EQ(term.Dump(), screen);
    EXPECT_EQ(ReadList(term).field_row, 6);
    std::printf("click on blank row %d: %zu bytes of output\n", row, term.BytesSince(mark));
  }
  term.Type("Y");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Text(6, 43, 2) == "Ya"; }, kRun)) << term.Dump();
  term.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(term.WaitExit(kRun)) << term.Dump();
  EXPECT_EQ(SavedDescriptions(dir)[Lower(on_row6)], "Yabout " + Lower(on_row6));
}

// From the top of 120 entries to the last and back: 119 steps each way,
// the field first walking to the edge row, then the list scrolling.
TEST(Mouse, PointerAboveOrBelowTheListScrollsWithRisingSpeed) {
  constexpr int kEntries = 120;
  TempDirectory dir;
  AddDescribedFiles(dir, kEntries);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  const ListView top = ReadList(term);
  std::set<std::string> every_name;
  for (int i = 0; i < kEntries; ++i) every_name.insert(Upper(FileName(i)));

  term.MouseMove(24, 40);
  Watch down = WatchScroll(term, Millis(500));
  EXPECT_EQ(down.steps, kEntries - 1) << term.Dump();
  EXPECT_EQ(down.last.field_row, kLastListRow);
  EXPECT_EQ(down.names_seen, every_name);
  EXPECT_TRUE(Paced(down.samples, kEntries - 1, "down"));

  term.MouseMove(2, 40);
  Watch up = WatchScroll(term, Millis(500));
  EXPECT_EQ(up.steps, -(kEntries - 1)) << term.Dump();
  EXPECT_EQ(up.last, top);
  EXPECT_TRUE(Paced(up.samples, kEntries - 1, "up"));
}

TEST(Mouse, PointerBackInTheListStopsTheScrollAndStartsItSlowAgain) {
  TempDirectory dir;
  AddDescribedFiles(dir, 120);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  term.MouseMove(24, 40);
  Watch first = WatchScroll(term, Millis(500), 40);
  ASSERT_GE(first.steps, 40) << term.Dump();

  term.MouseMove(10, 40);
  // The step whose delay was running may still land.
  Watch stopped = WatchScroll(term, Millis(400));
  EXPECT_LE(stopped.steps, 1);
  ListView resting = ReadList(term);
  term.Pump(Millis(300));
  EXPECT_EQ(ReadList(term), resting);

  // Resting in the list started the count afresh: slow steps again.
  term.MouseMove(23, 40);
  Watch again = WatchScroll(term, Millis(500), 9);
  std::optional<double> ms = MsPerStep(again.samples, 1, 9);
  ASSERT_TRUE(ms) << again.samples.size() << " samples";
  std::printf("after a rest in the list: %.2f ms a step\n", *ms);
  EXPECT_NEAR(*ms, kSlowStepMs, 0.2 * kSlowStepMs);
}

// A 5-entry list, so that the rows under the window are blank and the
// press cannot also select a row once the window is gone.
TEST(Mouse, ButtonPressClosesTheHelpWindow) {
  struct Case {
    const char* name;
    std::function<void(PtyTerminal&)> press, release;
  };
  const Case cases[] = {
      {"left click", [](PtyTerminal& t) { t.Click(12, 30); }, [](PtyTerminal&) {}},
      {"right button held", [](PtyTerminal& t) { t.MouseButton(3, true); },
       [](PtyTerminal& t) { t.MouseButton(3, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    AddDescribedFiles(dir, 5);
    StartedEditor term(QuillIn(dir, "5.51"), kSettled);
    const std::string list = term.Dump();
    term.Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
    ASSERT_TRUE(term.WaitForText("Help!", kRun)) << term.Dump();
    ASSERT_TRUE(term.WaitSettled());
    // Moving alone is no press.
    term.MouseMove(12, 30);
    term.Pump(Millis(300));
    ASSERT_TRUE(term.Find("Help!")) << term.Dump();

    c.press(term);
    EXPECT_TRUE(term.WaitUntil([&] { return term.Dump() == list && FieldOpenOn(term, kFirstListRow); }, kRun))
        << term.Dump();
    c.release(term);
    term.Pump(Millis(200));
    EXPECT_EQ(term.Dump(), list);
    term.Key(VTERM_KEY_DOWN);
    EXPECT_TRUE(WaitForField(term, kFirstListRow + 1, kRun)) << term.Dump();
  }
}

TEST(Mouse, MouseModesAreOffOnEveryWayOut) {
  struct Case {
    const char* name;
    std::optional<std::string> four_dos;
    int files;
    std::function<void(PtyTerminal&)> end;  // nullptr: the program refuses by itself
  };
  const Case cases[] = {
      {"Esc", "5.51", 3, [](PtyTerminal& t) { t.Key(VTERM_KEY_ESCAPE); }},
      {"Alt-X", "5.51", 3, [](PtyTerminal& t) { t.Alt('x'); }},
      {"SIGTERM", "5.51", 3, [](PtyTerminal& t) { t.Signal(SIGTERM); }},
      {"no 4DOS", "0", 3, nullptr},
      {"empty directory", "5.51", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    for (int i = 0; i < c.files; ++i) dir.AddFile(FileName(i), "x");
    PtyTerminal term(QuillIn(dir, c.four_dos));
    if (c.end) {
      ASSERT_TRUE(CameUp(term, kRun));
      EXPECT_EQ(term.modes().mouse, VTERM_PROP_MOUSE_MOVE) << "any-motion tracking";
      c.end(term);
    }
    ASSERT_TRUE(term.WaitExit(kRun)) << term.Dump();
    EXPECT_EQ(term.modes().mouse, VTERM_PROP_MOUSE_NONE);
    const std::string& out = term.Transcript();
    std::size_t on = out.rfind("\x1b[?1003h"), off = out.rfind("\x1b[?1003l");
    EXPECT_NE(on, std::string::npos) << "any-motion tracking never turned on";
    EXPECT_TRUE(off != std::string::npos && (on == std::string::npos || off > on)) << "\\e[?1003l not written last";
  }
}

TEST(Mouse, PointerMovingOverTheListWritesNothing) {
  TempDirectory dir;
  AddDescribedFiles(dir, 120);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  const std::string screen = term.Dump();
  PtyTerminal::Mark mark = term.MarkOutput();
  for (int row = kFirstListRow; row <= kLastListRow; ++row) {
    term.MouseMove(row, 3 + 4 * (row - kFirstListRow));
    term.Pump(Millis(15));
  }
  for (int col = 79; col >= 1; col -= 6) {
    term.MouseMove(13, col);
    term.Pump(Millis(5));
  }
  term.Pump(Millis(300));
  std::printf("%zu bytes written while the pointer moved over the list\n", term.BytesSince(mark));
  EXPECT_EQ(term.OutputSince(mark), "");
  EXPECT_EQ(term.Dump(), screen);
  // The moves did reach the program: one below the list starts the scroll.
  // The scroll goes on while the pointer rests there, and a loaded machine
  // may read several of its steps at once: any row below the first will do.
  term.MouseMove(23, 40);
  EXPECT_TRUE(term.WaitUntil(
      [&] {
        for (int row = kFirstListRow + 1; row <= kLastListRow; ++row) {
          if (FieldOpenOn(term, row)) return true;
        }
        return false;
      },
      kRun))
      << term.Dump();
}

TEST(Mouse, IdleWithThePointerOnTheListUsesNoProcessor) {
  constexpr Millis kWindow(3000);
  TempDirectory dir;
  AddDescribedFiles(dir, 120);
  StartedEditor term(QuillIn(dir, "5.51"), kSettled);
  term.MouseMove(10, 60);
  ASSERT_TRUE(term.WaitSettled());
  // The program reads the pointer's news for a tenth of a second after the
  // move; from then on the pointer rests.
  term.Pump(Millis(300));
  PtyTerminal::Mark mark = term.MarkOutput();
  std::optional<IdleFigures> idle = MeasureIdle(term.pid(), [&] { term.Pump(kWindow); });
  ASSERT_TRUE(idle);
  std::printf("idle: %.4f s processor time, %llu wake-ups in %.0f s\n", idle->cpu_seconds, idle->wake_ups,
              kWindow.count() / 1000.0);
  ExpectAsleep(*idle, kWindow);
  EXPECT_EQ(term.BytesSince(mark), 0u);
  EXPECT_TRUE(FieldOpenOn(term, kFirstListRow));
}

}  // namespace
}  // namespace e2e
