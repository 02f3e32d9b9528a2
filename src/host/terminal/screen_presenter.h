// Draws the PC's 80x25 text screen on the terminal with its own output,
// through the terminfo entry: it keeps what the terminal shows (cells, pen,
// cursor) and sends only the changes, in one write per present; a row
// scroll goes out as a terminal scroll. ncurses never draws the screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/colour_map.h"
#include "host/terminal/terminal_charset.h"
#include "host/terminal/terminfo_strings.h"
#include "pc/machine.h"
#include "pc/screen_geometry.h"
#include "text/code_page.h"

namespace terminal {

using pc::kScreenColumns;
using pc::kScreenRows;

// A terminal one row short of the screen (80x24, the default of xterm and
// most terminals, tmux with its status line) shows rows 2 to 25: row 1 holds
// nothing but the title frame's top edge, while every other row carries
// text, the list or the status frame around the key line. The terminal's
// row r then shows the screen's row r + TopRowsLeftOut.
inline constexpr int kSmallestRows = kScreenRows - 1;
inline int TopRowsLeftOut(int terminal_rows) { return terminal_rows < kScreenRows ? 1 : 0; }

class ScreenPresenter {
 public:
  // Reads the current terminfo entry; charset says how glyphs go out.
  ScreenPresenter(ColourMode mode, int out_fd, TerminalCharset charset);
  // The glyphs of this code page from now on (code page 437 until then).
  void ShowCodePage(const pc::CodePage& page);

  const ColourMap& colours() const { return colours_; }
  const TerminalCharset& charset() const { return charset_; }
  // The bytes that show a code's glyph.
  const std::string& glyph(uint8_t code) const { return glyphs_[code]; }
  // The cursor's shape as the terminal itself sets it; empty where it has
  // no shapes.
  const std::string& shape_reset() const { return strings_.cursor_reset; }
  // The cursor takes the colour of the text in its cell, as the PC's does
  // (black in the light grey field, where a terminal's own light cursor
  // would hardly show), where the terminfo declares how (Cs, Cr) or through
  // these: set, with %p1%s for the colour, and reset.
  void UseCursorColour(std::string set, std::string reset);
  // The terminal's own cursor colour back; empty where it is never set.
  const std::string& cursor_colour_reset() const { return strings_.cursor_colour_reset; }

  // cells: 80x25 pairs of character and attribute; the terminal's size
  // decides which rows show (TopRowsLeftOut), where the margins wrap and what
  // the scrolling region goes back to.
  void Draw(const uint8_t* cells, const pc::Machine::Cursor& cursor, int terminal_rows, int terminal_columns);
  // The terminal's contents are unknown (a resize, a notice): the next Draw
  // repaints every cell.
  void Invalidate();
  // The terminal's cursor shape was set back behind the presenter's back
  // (a suspension): the next Draw sends it again.
  void ForgetShape();
  // Replaces the screen by a line of text (the terminal is too small).
  void ShowNotice(std::string_view text);
  // Leaves the terminal's pen plain, its cursor shown in its own shape.
  void Leave();

 private:
  struct Pen {
    int foreground = -1, background = -1;  // -1: the terminal's default
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Pen&) const = default;
  };
  // What a cell shows: glyph code | pen id << 8; kUnknown where not known.
  using Shown = int32_t;
  static constexpr Shown kUnknown = -1;
  static constexpr int kDefaultPen = 256;
  static constexpr int kUnknownColumn = -1;
  enum class Shape { kUnknown, kUnderline, kBlock };

  Shown Want(uint8_t character, uint8_t attribute) const;
  void Repaint();
  bool TryScroll(const std::array<Shown, kScreenRows * kScreenColumns>& want);
  void Scroll(int top, int bottom, bool up, bool by_region);
  void MoveTo(int row, int column);
  // The cheapest way along the row from column from to column to, or false.
  bool AlongRow(int row, int from, int to, std::string& out) const;
  void SetPen(int pen);
  void PutCell(int row, int column, Shown cell);
  // Whether erasing leaves blanks that look as if written in pen.
  bool Erases(int pen) const;
  // Erases count blanks from the cell on, where that is shorter.
  bool EraseBlanks(int row, int column, int count, Shown blank);
  void WriteToTerminal(std::string_view bytes);

  ColourMap colours_;
  TerminalCharset charset_;
  TerminfoStrings strings_;
  int out_fd_;
  std::array<Pen, kDefaultPen + 1> pens_{};  // by pen id
  std::array<int, 256> pen_of_attribute_{};  // the lowest attribute with the same pen
  std::array<bool, 256> blank_{};
  std::array<std::string, 256> glyphs_;  // in the terminal's character set

  // The terminal as it stands.
  int terminal_rows_ = kScreenRows, terminal_columns_ = kScreenColumns;
  int top_ = 0;  // the screen's rows above the terminal's first row
  std::array<Shown, kScreenRows * kScreenColumns> shown_{};
  bool valid_ = false;
  int pen_ = -1;                            // pen id, -1 unknown
  int row_ = -1, column_ = kUnknownColumn;  // -1: unknown
  int cursor_visibility_ = -1;
  Shape shape_ = Shape::kUnknown;
  bool shape_sent_ = false;   // the cursor's shape needs the reset when leaving
  int cursor_colour_ = -1;    // the PC colour the cursor was given, -1 none or unknown
  bool colour_sent_ = false;  // the cursor's colour needs the reset when leaving

  std::string out_;
  std::string scratch_;
};

}  // namespace terminal
