#include "app/list_view.h"

#include "screen/screen_layout.h"

namespace app {

namespace {

using namespace screen::layout;

constexpr int kPage = 0;
constexpr bool kFast = true;

}  // namespace

std::string ListRow(const ProgramState& s, int entry) {
  if (entry < 0 || entry > s.LastEntry) return std::string(45, ' ');
  const std::string& description = s.Entries.Description[entry];
  return s.Entries.Listing[entry] + "  " + description.substr(0, kFieldWidth);
}

void ListView::Draw(int top_entry) {
  Clear();
  for (int row = kFirstListRow; row <= kLastListRow; ++row)
    screen_.DirectWrite(ListRow(state_, top_entry + row - kFirstListRow), row, 1, kListAttr, kPage, kFast);
}

int ListView::TopEntry() const { return state_.CurrentEntry - (state_.CurrentRow - kFirstListRow); }

void ListView::Home() {
  state_.CurrentRow = kFirstListRow;
  state_.CurrentEntry = 0;
}

void ListView::UnmarkCurrentRow() {
  screen_.PaintRow(state_.CurrentRow, kFieldFirstColumn, kFieldLastColumn, kListAttr);
}

void ListView::MoveDown() {
  ProgramState& s = state_;
  mouse_.MouseHide();
  UnmarkCurrentRow();
  ++s.CurrentRow;
  ++s.CurrentEntry;
  if (s.CurrentRow > kLastListRow) {
    s.CurrentRow = kLastListRow;
    screen_.ScrollUp(kFirstListRow, 1, kLastListRow, kColumns, 1);
    // The field draws this row's description when it opens on it.
    screen_.DirectWrite(s.Entries.Listing[s.CurrentEntry], kLastListRow, 1, kListAttr, kPage, kFast);
  }
  mouse_.MouseShow();
}

void ListView::MoveUp() {
  ProgramState& s = state_;
  mouse_.MouseHide();
  UnmarkCurrentRow();
  --s.CurrentRow;
  --s.CurrentEntry;
  if (s.CurrentRow < kFirstListRow) {
    s.CurrentRow = kFirstListRow;
    screen_.ScrollDown(kFirstListRow, 1, kLastListRow, kColumns, 1);
    screen_.DirectWrite(s.Entries.Listing[s.CurrentEntry], kFirstListRow, 1, kListAttr, kPage, kFast);
  }
  mouse_.MouseShow();
}

bool ListView::Shows(int row) { return row >= kFirstListRow && row <= kLastListRow; }

void ListView::JumpToRow(int row) {
  UnmarkCurrentRow();
  // The field reports only rows that show an entry in column 1.
  const int d = row - state_.CurrentRow;
  state_.CurrentRow += d;
  state_.CurrentEntry += d;
}

void ListView::Clear() { screen_.ScrollUp(kFirstListRow, 1, kLastListRow, kColumns, 0); }

void ListView::ClearBelowTitle() { screen_.ScrollUp(kFirstListRow, 1, kRows, kColumns, 0); }

}  // namespace app
