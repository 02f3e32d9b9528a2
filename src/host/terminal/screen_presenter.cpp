#include "host/terminal/screen_presenter.h"

#include <curses.h>
#include <unistd.h>

#include <cwchar>

#include "pc/cp437.h"

namespace terminal {

ScreenPresenter::ScreenPresenter(ColourMode mode, int out_fd, bool cursor_shapes)
    : colours_(mode), out_fd_(out_fd), cursor_shapes_(cursor_shapes) {
  for (int i = 1; i <= colours_.pair_count(); ++i) {
    PairColours p = colours_.Pair(i);
    init_pair(static_cast<short>(i), static_cast<short>(p.foreground), static_cast<short>(p.background));
  }
  for (int code = 0; code < 256; ++code) {
    wchar_t glyph = static_cast<wchar_t>(pc::kCp437ToUnicode[code]);
    // A glyph the locale cannot show in one cell would shift the row.
    if (code == 0 || wcwidth(glyph) != 1) glyph = code == 0 ? L' ' : L'?';
    glyphs_[code] = glyph;
  }
}

void ScreenPresenter::Invalidate() {
  valid_ = false;
  clearok(curscr, TRUE);
}

void ScreenPresenter::DrawCell(int row, int column, uint8_t character, uint8_t attribute) {
  const CellStyle& style = colours_.Style(attribute);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  wchar_t text[2] = {style.blank ? L' ' : glyphs_[character], L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attributes, static_cast<short>(style.pair), nullptr);
  // The bottom right cell reports an error (the cursor cannot move on) but
  // is drawn.
  mvwadd_wch(stdscr, row, column, &cell);
}

void ScreenPresenter::Draw(const uint8_t* cells, const pc::Machine::Cursor& cursor) {
  if (!valid_) werase(stdscr);
  for (int i = 0; i < kScreenRows * kScreenColumns; ++i) {
    uint8_t character = cells[2 * i], attribute = cells[2 * i + 1];
    if (valid_ && last_[2 * i] == character && last_[2 * i + 1] == attribute) continue;
    DrawCell(i / kScreenColumns, i % kScreenColumns, character, attribute);
    last_[2 * i] = character;
    last_[2 * i + 1] = attribute;
  }
  valid_ = true;

  // A cursor placed off the screen is how DOS programs hide it.
  bool visible = cursor.visible && cursor.row >= 0 && cursor.row < kScreenRows && cursor.column >= 0 &&
                 cursor.column < kScreenColumns;
  if (visible) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, cursor.row, cursor.column);
  } else {
    leaveok(stdscr, TRUE);
  }
  if (cursor_visibility_ != static_cast<int>(visible)) {
    curs_set(visible ? 1 : 0);
    cursor_visibility_ = visible;
  }
  wnoutrefresh(stdscr);
  doupdate();

  Shape shape = cursor.first_line >= 5 ? Shape::kUnderline : Shape::kBlock;
  if (cursor_shapes_ && visible && shape != shape_) {
    WriteToTerminal(shape == Shape::kUnderline ? "\x1b[4 q" : "\x1b[2 q");
    shape_ = shape;
  }
}

void ScreenPresenter::ShowNotice(std::string_view text) {
  werase(stdscr);
  leaveok(stdscr, TRUE);
  std::string line(text);
  mvwaddnstr(stdscr, 0, 0, line.c_str(), static_cast<int>(line.size()));
  wnoutrefresh(stdscr);
  doupdate();
  Invalidate();
}

void ScreenPresenter::RestoreCursorShape() {
  if (shape_ == Shape::kUnknown) return;
  WriteToTerminal("\x1b[0 q");
  shape_ = Shape::kUnknown;
}

void ScreenPresenter::WriteToTerminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace terminal
