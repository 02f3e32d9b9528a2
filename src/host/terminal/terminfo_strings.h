// The current terminfo entry's control sequences for drawing the screen,
// parameters filled in ahead for every place and colour the screen uses.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace terminal {

// One string capability of the current terminal, without padding; empty
// where the terminal lacks it.
std::string TerminfoString(const char* name);

struct TerminfoStrings {
  // Reads the entry that ncurses has set up for the current terminal.
  static TerminfoStrings FromCurrentTerminal(int screen_rows, int screen_columns);

  bool auto_margin = false;   // am: writing the last column wraps
  bool wrap_pending = false;  // xenl: ... only with the next character
  std::string clear, sgr0, bold, blink, reverse, cursor_invisible, cursor_normal;
  std::string carriage_return, down, left;                               // cr, cud1, cub1
  std::string scroll_forward, scroll_reverse, insert_line, delete_line;  // ind, ri, il1, dl1
  std::string margins_off, margins_on;                                   // rmam, smam
  bool has_region = false;                                               // csr
  bool erase_in_pen = false;                                             // bce: erased cells take the pen's background
  std::string erase_to_end;                                              // el
  // The cursor's shapes, from Ss; empty where the terminal declares none.
  // The reset is Se, the terminal's own shape.
  std::string cursor_underline, cursor_block, cursor_reset;
  // The cursor's colour, from Cs (its parameter, an X colour, left as
  // %p1%s) and Cr, the terminal's own colour back; empty where undeclared.
  std::string cursor_colour, cursor_colour_reset;

  const std::string& Move(int row, int column) const { return cup_[row * columns_ + column]; }
  // Empty where the terminal lacks the capability.
  const std::string& Column(int column) const { return hpa_[column]; }
  // n from 1 to the screen's columns.
  const std::string& Right(int n) const { return cuf_[n]; }
  const std::string& Left(int n) const { return cub_[n]; }
  const std::string& Erase(int n) const { return ech_[n]; }
  const std::string& Foreground(int colour) const { return setaf_[colour]; }
  const std::string& Background(int colour) const { return setab_[colour]; }
  std::string Region(int top, int bottom) const;

 private:
  int columns_ = 0;
  std::string csr_;
  std::vector<std::string> cup_;
  std::vector<std::string> hpa_, cuf_, cub_, ech_;
  std::array<std::string, 256> setaf_, setab_;
};

}  // namespace terminal
