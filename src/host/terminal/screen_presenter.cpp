#include "host/terminal/screen_presenter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/posix/file_descriptor.h"
#include "text/cp437.h"

namespace terminal {

namespace {

constexpr int kCells = kScreenRows * kScreenColumns;
// Estimates in bytes: a scroll beyond the row it leaves to repaint, and the
// move to a row that has changes.
constexpr int kScrollCost = 24;
constexpr int kRowMoveCost = 6;

// The parameters of an SGR sequence ("\e[...m") that s ends with, or npos.
size_t SgrParameters(std::string_view s) {
  if (s.size() < 3 || s.back() != 'm') return std::string_view::npos;
  size_t start = s.rfind("\x1b[");
  if (start == std::string_view::npos) return start;
  for (size_t i = start + 2; i + 1 < s.size(); ++i)
    if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return std::string_view::npos;
  return start + 2;
}

// Appends piece to the pen change begun at from, as one SGR sequence where
// both are SGR sequences: a 256-colour pair then costs 19 bytes, not 21.
void AppendSgr(std::string& out, size_t from, const std::string& piece) {
  if (piece.empty()) return;
  size_t ours = SgrParameters(std::string_view(out).substr(from));
  size_t theirs = SgrParameters(piece);
  if (ours == std::string_view::npos || theirs != 2) {
    out += piece;
    return;
  }
  out.pop_back();
  if (from + ours == out.size()) out += '0';
  out += ';';
  std::string_view parameters = std::string_view(piece).substr(2, piece.size() - 3);
  out += parameters.empty() ? std::string_view("0") : parameters;
  out += 'm';
}

}  // namespace

ScreenPresenter::ScreenPresenter(ColourMode mode, int out_fd, TerminalCharset charset)
    : colours_(mode),
      charset_(std::move(charset)),
      strings_(TerminfoStrings::FromCurrentTerminal(kScreenRows, kScreenColumns)),
      out_fd_(out_fd) {
  for (int a = 0; a < 256; ++a) {
    const CellStyle& style = colours_.Style(static_cast<uint8_t>(a));
    Pen pen;
    if (mode != ColourMode::kMono) {
      PairColours pair = colours_.Pair(style.pair);
      pen.foreground = pair.foreground;
      pen.background = pair.background;
    }
    pen.bold = style.bold;
    pen.blink = style.blink;
    pen.reverse = style.reverse;
    pens_[a] = pen;
    blank_[a] = style.blank;
    // Attributes that look alike share a pen id, so that a change between
    // them costs nothing.
    int id = a;
    if (pen == Pen{}) {
      id = kDefaultPen;
    } else {
      for (int earlier = 0; earlier < a; ++earlier)
        if (pens_[earlier] == pen) {
          id = earlier;
          break;
        }
    }
    pen_of_attribute_[a] = id;
  }
  pens_[kDefaultPen] = Pen{};
  for (int code = 0; code < 256; ++code) glyphs_[code] = charset_.Glyph(pc::kCp437ToUnicode[code == 0 ? ' ' : code]);
  out_.reserve(8192);
}

void ScreenPresenter::ShowCodePage(const pc::CodePage& page) {
  for (int code = 0; code < 256; ++code) {
    const char32_t c = code == 0 ? U' ' : page.Character(static_cast<uint8_t>(code));
    glyphs_[code] = charset_.Glyph(c == pc::kNoCharacter ? U'?' : c);
  }
  Invalidate();
}

ScreenPresenter::Shown ScreenPresenter::Want(uint8_t character, uint8_t attribute) const {
  int glyph = character == 0 || blank_[attribute] ? ' ' : character;
  return glyph | pen_of_attribute_[attribute] << 8;
}

void ScreenPresenter::Invalidate() {
  valid_ = false;
  pen_ = -1;
  row_ = -1;
  column_ = kUnknownColumn;
  cursor_visibility_ = -1;
}

void ScreenPresenter::ForgetShape() {
  shape_ = Shape::kUnknown;
  cursor_colour_ = -1;
}

void ScreenPresenter::UseCursorColour(std::string set, std::string reset) {
  if (set.find("%p1%s") == std::string::npos || reset.empty()) return;
  strings_.cursor_colour = std::move(set);
  strings_.cursor_colour_reset = std::move(reset);
}

void ScreenPresenter::Repaint() {
  // From a plain pen the cleared screen is known: blanks of the default pen.
  out_ += strings_.sgr0;
  pen_ = strings_.sgr0.empty() ? -1 : kDefaultPen;
  if (strings_.clear.empty()) {
    shown_.fill(kUnknown);
    row_ = -1;
  } else {
    out_ += strings_.clear;
    shown_.fill(' ' | kDefaultPen << 8);
    row_ = 0;
    column_ = 0;
  }
  valid_ = true;
}

void ScreenPresenter::Draw(const uint8_t* cells, const pc::Machine::Cursor& cursor, int terminal_rows,
                           int terminal_columns) {
  out_.clear();
  int top = TopRowsLeftOut(terminal_rows);
  if (top != top_) Invalidate();
  top_ = top;
  terminal_rows_ = std::max(terminal_rows, kScreenRows - top_);
  terminal_columns_ = std::max(terminal_columns, kScreenColumns);
  if (!valid_) Repaint();
  std::array<Shown, kCells> want;
  // Rows left out stand as they are: nothing is sent for them.
  std::copy_n(shown_.begin(), top_ * kScreenColumns, want.begin());
  for (int i = top_ * kScreenColumns; i < kCells; ++i) want[i] = Want(cells[2 * i], cells[2 * i + 1]);
  TryScroll(want);
  for (int i = top_ * kScreenColumns; i < kCells; ++i) {
    if (shown_[i] == want[i]) continue;
    int row = i / kScreenColumns, column = i % kScreenColumns;
    int blanks = 0;
    if ((want[i] & 0xFF) == ' ' && Erases(want[i] >> 8)) {
      while (column + blanks < kScreenColumns && want[i + blanks] == want[i]) ++blanks;
    }
    if (blanks > 0 && EraseBlanks(row, column, blanks, want[i])) {
      i += blanks - 1;
    } else {
      PutCell(row, column, want[i]);
    }
  }

  // A cursor placed off the screen is how DOS programs hide it.
  bool visible = cursor.visible && cursor.row >= top_ && cursor.row < kScreenRows && cursor.column >= 0 &&
                 cursor.column < kScreenColumns;
  if (visible) MoveTo(cursor.row, cursor.column);
  if (cursor_visibility_ != static_cast<int>(visible)) {
    out_ += visible ? strings_.cursor_normal : strings_.cursor_invisible;
    cursor_visibility_ = visible;
  }
  if (visible && !strings_.cursor_colour.empty() && colours_.mode() != ColourMode::kMono) {
    int colour = cells[2 * (cursor.row * kScreenColumns + cursor.column) + 1] & 0x0F;
    if (colour != cursor_colour_) {
      uint32_t rgb = pc::kVgaPalette[static_cast<size_t>(colour)];
      char spec[20];
      std::snprintf(spec, sizeof spec, "rgb:%02x/%02x/%02x", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
      std::string set = strings_.cursor_colour;
      set.replace(set.find("%p1%s"), 5, spec);
      out_ += set;
      cursor_colour_ = colour;
      colour_sent_ = true;
    }
  }
  Shape shape = cursor.first_line >= 5 ? Shape::kUnderline : Shape::kBlock;
  if (!strings_.cursor_block.empty() && visible && shape != shape_) {
    out_ += shape == Shape::kUnderline ? strings_.cursor_underline : strings_.cursor_block;
    shape_ = shape;
    shape_sent_ = true;
  }
  WriteToTerminal(out_);
}

bool ScreenPresenter::TryScroll(const std::array<Shown, kCells>& want) {
  bool by_region = strings_.has_region && !strings_.scroll_forward.empty() && !strings_.scroll_reverse.empty();
  if (!by_region && (strings_.insert_line.empty() || strings_.delete_line.empty())) return false;
  auto row_of = [](const std::array<Shown, kCells>& cells, int row) { return cells.begin() + row * kScreenColumns; };
  // What each row costs as it stands, and what it costs from blank.
  std::array<int, kScreenRows> changed{}, fresh{};
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      Shown cell = want[row * kScreenColumns + column];
      changed[row] += cell != shown_[row * kScreenColumns + column];
      fresh[row] += (cell & 0xFF) != ' ' || !Erases(cell >> 8);
    }
    if (changed[row] > 0) changed[row] += kRowMoveCost;
    fresh[row] += kRowMoveCost * 2;
  }
  // Rows r where the wanted row is the shown row r + step: runs of them
  // become a scroll of the region they span and the row that comes in.
  int best_gain = 0, best_top = 0, best_bottom = 0;
  bool best_up = true;
  for (int step : {1, -1}) {
    int row = step > 0 ? top_ : top_ + 1;
    int end = step > 0 ? kScreenRows - 1 : kScreenRows;
    while (row < end) {
      int start = row;
      while (row < end && std::equal(row_of(want, row), row_of(want, row) + kScreenColumns, row_of(shown_, row + step)))
        ++row;
      if (row == start) {
        ++row;
        continue;
      }
      int top = step > 0 ? start : start - 1;
      int bottom = step > 0 ? row : row - 1;
      int gain = -kScrollCost - fresh[step > 0 ? bottom : top];
      for (int r = top; r <= bottom; ++r) gain += changed[r];
      if (gain > best_gain) best_gain = gain, best_top = top, best_bottom = bottom, best_up = step > 0;
    }
  }
  if (best_gain <= 0) return false;
  Scroll(best_top, best_bottom, best_up, by_region);
  return true;
}

void ScreenPresenter::Scroll(int top, int bottom, bool up, bool by_region) {
  if (by_region) {
    out_ += strings_.Region(top - top_, bottom - top_);
    out_ += up ? strings_.Move(bottom - top_, 0) : strings_.Move(top - top_, 0);
    out_ += up ? strings_.scroll_forward : strings_.scroll_reverse;
    out_ += strings_.Region(0, terminal_rows_ - 1);
  } else {
    // Deleting a line pulls up everything below it; inserting one at the
    // region's other end pushes that back.
    out_ += strings_.Move((up ? top : bottom) - top_, 0);
    out_ += strings_.delete_line;
    out_ += strings_.Move((up ? bottom : top) - top_, 0);
    out_ += strings_.insert_line;
  }
  row_ = -1;
  column_ = kUnknownColumn;
  auto first = shown_.begin() + top * kScreenColumns;
  auto last = shown_.begin() + (bottom + 1) * kScreenColumns;
  // The row that comes in is blank in the terminal's idea of a background.
  if (up) {
    std::copy(first + kScreenColumns, last, first);
    std::fill(last - kScreenColumns, last, kUnknown);
  } else {
    std::copy_backward(first, last - kScreenColumns, last);
    std::fill(first, first + kScreenColumns, kUnknown);
  }
}

bool ScreenPresenter::AlongRow(int row, int from, int to, std::string& out) const {
  out.clear();
  if (from == to) return true;
  auto consider = [&out](const std::string& candidate) {
    if (!candidate.empty() && (out.empty() || candidate.size() < out.size())) out = candidate;
  };
  consider(strings_.Column(to));
  if (to > from) {
    consider(strings_.Right(to - from));
    // Writing again what the cells between already show, in the same pen.
    if (pen_ >= 0) {
      std::string run;
      int i = row * kScreenColumns + from;
      for (int column = from; column < to; ++column, ++i) {
        if (shown_[i] == kUnknown || shown_[i] >> 8 != pen_) break;
        run += glyphs_[shown_[i] & 0xFF];
        if (!out.empty() && run.size() >= out.size()) break;
        if (column + 1 == to) consider(run);
      }
    }
  } else {
    consider(strings_.Left(from - to));
    if (!strings_.left.empty() && static_cast<size_t>(from - to) * strings_.left.size() < 8) {
      std::string back;
      for (int n = from - to; n > 0; --n) back += strings_.left;
      consider(back);
    }
  }
  return !out.empty();
}

void ScreenPresenter::MoveTo(int row, int column) {
  if (row_ == row && column_ == column) return;
  const std::string* best = &strings_.Move(row - top_, column);
  std::string along;
  if (row_ == row && column_ != kUnknownColumn && AlongRow(row, column_, column, along) &&
      along.size() < best->size()) {
    scratch_ = along;
    best = &scratch_;
  }
  // From the start of the row, or of a row further down.
  bool down_ok = row == row_ || !strings_.down.empty();
  if (row_ >= 0 && row >= row_ && down_ok) {
    std::string candidate = strings_.carriage_return;
    for (int r = row_; r < row; ++r) candidate += strings_.down;
    if (candidate.size() < best->size() && AlongRow(row, 0, column, along)) {
      candidate += along;
      if (candidate.size() < best->size()) {
        scratch_ = candidate;
        best = &scratch_;
      }
    }
  }
  out_ += *best;
  row_ = row;
  column_ = column;
}

void ScreenPresenter::SetPen(int pen) {
  if (pen_ == pen) return;
  const Pen& to = pens_[pen];
  bool reset = pen_ < 0;
  if (!reset) {
    const Pen& from = pens_[pen_];
    reset = (from.bold && !to.bold) || (from.blink && !to.blink) || (from.reverse && !to.reverse) ||
            (to.foreground < 0 && from.foreground >= 0) || (to.background < 0 && from.background >= 0);
  }
  const Pen& base = reset ? pens_[kDefaultPen] : pens_[pen_];
  size_t from = out_.size();
  if (reset) out_ += strings_.sgr0;
  if (to.foreground != base.foreground) AppendSgr(out_, from, strings_.Foreground(to.foreground));
  if (to.background != base.background) AppendSgr(out_, from, strings_.Background(to.background));
  if (to.bold && !base.bold) AppendSgr(out_, from, strings_.bold);
  if (to.blink && !base.blink) AppendSgr(out_, from, strings_.blink);
  if (to.reverse && !base.reverse) AppendSgr(out_, from, strings_.reverse);
  pen_ = pen;
}

void ScreenPresenter::PutCell(int row, int column, Shown cell) {
  bool last_column = column == kScreenColumns - 1 && terminal_columns_ == kScreenColumns;
  bool wraps_now = last_column && strings_.auto_margin && !strings_.wrap_pending;
  // Without xenl the last cell of the last row would scroll the screen:
  // write it with the margins off, or not at all.
  bool margins_off = wraps_now && row == kScreenRows - 1 && terminal_rows_ == kScreenRows - top_;
  if (margins_off && (strings_.margins_off.empty() || strings_.margins_on.empty())) return;
  MoveTo(row, column);
  SetPen(cell >> 8);
  if (margins_off) out_ += strings_.margins_off;
  charset_.Append(out_, glyphs_[cell & 0xFF]);
  if (margins_off) out_ += strings_.margins_on;
  shown_[row * kScreenColumns + column] = cell;
  if (column + 1 < kScreenColumns) {
    column_ = column + 1;
  } else {
    // The cursor waits for the wrap, or stands still, or wrapped at once.
    column_ = kUnknownColumn;
    if (wraps_now && !margins_off) row_ = -1;
  }
}

bool ScreenPresenter::Erases(int pen) const {
  // Erased cells show the pen's background only where the terminal says so;
  // reverse video would show its foreground.
  return pen == kDefaultPen || (strings_.erase_in_pen && !pens_[pen].reverse);
}

bool ScreenPresenter::EraseBlanks(int row, int column, int count, Shown blank) {
  bool to_end =
      column + count == kScreenColumns && terminal_columns_ == kScreenColumns && !strings_.erase_to_end.empty();
  const std::string& erase = to_end ? strings_.erase_to_end : strings_.Erase(count);
  // Blanks written out cost a byte each; an erase leaves the cursor behind.
  size_t after = to_end ? 0 : strings_.Right(count).size();
  if (erase.empty() || erase.size() + after >= static_cast<size_t>(count)) return false;
  MoveTo(row, column);
  SetPen(blank >> 8);
  out_ += erase;
  std::fill_n(shown_.begin() + row * kScreenColumns + column, count, blank);
  return true;
}

void ScreenPresenter::ShowNotice(std::string_view text) {
  out_.clear();
  out_ += strings_.sgr0;
  out_ += strings_.clear.empty() ? strings_.Move(0, 0) : strings_.clear;
  out_ += text;
  WriteToTerminal(out_);
  Invalidate();
}

void ScreenPresenter::Leave() {
  out_.clear();
  out_ += strings_.sgr0;
  if (cursor_visibility_ != 1) out_ += strings_.cursor_normal;
  if (shape_sent_) out_ += strings_.cursor_reset;
  if (colour_sent_) out_ += strings_.cursor_colour_reset;
  shape_ = Shape::kUnknown;
  shape_sent_ = false;
  cursor_colour_ = -1;
  colour_sent_ = false;
  WriteToTerminal(out_);
}

void ScreenPresenter::WriteToTerminal(std::string_view bytes) {
  // A terminal that takes no more is gone: the hang-up ends the run.
  (void)posix::WriteAll(out_fd_, bytes);
}

}  // namespace terminal
