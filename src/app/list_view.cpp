/*
 * Keeps the rows on the screen and the current entry in step. CurrentEntry and CurrentRow together
 * fix which entry heads the list, so both change by the same amount except where the list scrolls.
 * A full draw writes every row through ListRow, while a step past an edge scrolls and writes only
 * the line that came in.
 */
#include "app/list_view.h"

#include "screen/screen_layout.h"

namespace app {

namespace {

using namespace screen::layout;

constexpr int kPage = 0;
constexpr bool kFast = true;

}  // namespace

std::string ListRow(const ProgramState& s, int entry) {
  // Draw asks for rows beyond a short list, so the range is checked before the arrays are read.
  if (entry < 0 || entry > s.LastEntry) return std::string(45, ' ');
  const std::string& description = s.Entries.Description[entry];
  return s.Entries.Listing[entry] + "  " + description.substr(0, kFieldWidth);
}

void ListView::Draw(int top_entry) {
  Clear();
  for (int row = kFirstListRow; row <= kLastListRow; ++row)
    screen_.DirectWrite(ListRow(state_, top_entry + row - kFirstListRow), row, 1, kListAttr, kPage, kFast);
}

// With entry 12 current on the third list row, the first row shows 12 - 2 = 10.
int ListView::TopEntry() const { return state_.CurrentEntry - (state_.CurrentRow - kFirstListRow); }

void ListView::Home() {
  state_.CurrentRow = kFirstListRow;
  state_.CurrentEntry = 0;
}

void ListView::UnmarkCurrentRow() {
  screen_.PaintRow(state_.CurrentRow, kFieldFirstColumn, kFieldLastColumn, kListAttr);
}

void ListView::Step(int step) {
  ProgramState& s = state_;
  mouse_.MouseHide();
  // Must come before CurrentRow changes, since it repaints the row being left.
  UnmarkCurrentRow();
  s.CurrentRow += step;
  s.CurrentEntry += step;
  if (!Shows(s.CurrentRow)) {
    // Past an edge: the list scrolls, and the row there shows the new entry.
    s.CurrentRow = step > 0 ? kLastListRow : kFirstListRow;
    if (step > 0) {
      screen_.ScrollUp(kFirstListRow, 1, kLastListRow, kColumns, 1);
    } else {
      screen_.ScrollDown(kFirstListRow, 1, kLastListRow, kColumns, 1);
    }
    // The field draws this row's description when it opens on it.
    screen_.DirectWrite(s.Entries.Listing[s.CurrentEntry], s.CurrentRow, 1, kListAttr, kPage, kFast);
  }
  mouse_.MouseShow();
}

void ListView::MoveDown() { Step(1); }

void ListView::MoveUp() { Step(-1); }

bool ListView::Shows(int row) { return row >= kFirstListRow && row <= kLastListRow; }

void ListView::JumpToRow(int row) {
  UnmarkCurrentRow();
  // The field reports only rows that show an entry in column 1.
  const int d = row - state_.CurrentRow;
  state_.CurrentRow += d;
  state_.CurrentEntry += d;
}

// A scroll count of 0 blanks the whole area.
void ListView::Clear() { screen_.ScrollUp(kFirstListRow, 1, kLastListRow, kColumns, 0); }

void ListView::ClearBelowTitle() { screen_.ScrollUp(kFirstListRow, 1, kRows, kColumns, 0); }

}  // namespace app
