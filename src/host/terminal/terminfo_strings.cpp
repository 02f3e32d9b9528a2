/*
 * Reads the current terminal's capabilities through ncurses' terminfo calls and expands the
 * parameterised ones into tables, so that drawing only has to pick a finished string by index.
 * FromCurrentTerminal does this in one pass, and only Region still expands its string at the time
 * of the call. ncurses must have set up the terminal first, because the tiget calls read its
 * current entry. A missing capability travels through every step as an empty string.
 */
#include "host/terminal/terminfo_strings.h"

#include <curses.h>

#include <algorithm>

namespace terminal {

namespace {

// A pseudo-terminal needs no delays: "$<5>" and the like are dropped.
std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // "a$<5>b" becomes "ab": p lands on the '>' and the loop's own step passes it. A "$<" that is
    // never closed is kept as ordinary text.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

std::string String(const char* name) { return TerminfoString(name); }

// tigetflag gives 0 for an absent flag and -1 for a name that is no flag; both count as false.
bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string Apply(const std::string& format, long p1, long p2 = 0) {
  if (format.empty()) return std::string();
  // tiparm returns a buffer of its own that a later call may overwrite, so the result is copied at
  // once. A format with one parameter ignores p2.
  const char* out = tiparm(format.c_str(), p1, p2);
  return out ? WithoutPadding(out) : std::string();
}

}  // namespace

std::string TerminfoString(const char* name) {
  char* value = tigetstr(name);
  // tigetstr has two failure values: null for a capability the entry lacks, and -1 cast to a
  // pointer for a name that is no string capability.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::string();
  return WithoutPadding(value);
}

TerminfoStrings TerminfoStrings::FromCurrentTerminal(int screen_rows, int screen_columns) {
  TerminfoStrings t;
  t.auto_margin = Flag("am");
  t.wrap_pending = Flag("xenl");
  t.clear = String("clear");
  t.sgr0 = String("sgr0");
  t.bold = String("bold");
  t.blink = String("blink");
  t.reverse = String("rev");
  t.cursor_invisible = String("civis");
  t.cursor_normal = String("cnorm");
  t.carriage_return = String("cr");
  if (t.carriage_return.empty()) t.carriage_return.push_back('\r');
  t.down = String("cud1");
  t.left = String("cub1");
  t.scroll_forward = String("ind");
  t.scroll_reverse = String("ri");
  t.insert_line = String("il1");
  t.delete_line = String("dl1");
  t.margins_off = String("rmam");
  t.margins_on = String("smam");
  t.csr_ = String("csr");
  t.has_region = !t.csr_.empty();
  t.erase_in_pen = Flag("bce");
  t.erase_to_end = String("el");
  std::string shape = String("Ss");
  if (!shape.empty()) {
    t.cursor_underline = Apply(shape, 4);
    t.cursor_block = Apply(shape, 2);
    t.cursor_reset = String("Se");
    if (t.cursor_reset.empty()) t.cursor_reset = Apply(shape, 0);
  }

  t.cursor_colour = String("Cs");
  t.cursor_colour_reset = String("Cr");
  // The colour is kept only as a pair: a string with the placeholder the caller fills in, and a
  // way back. If either is missing both are cleared, so testing one is enough.
  if (t.cursor_colour.find("%p1%s") == std::string::npos || t.cursor_colour_reset.empty())
    t.cursor_colour.clear(), t.cursor_colour_reset.clear();

  t.columns_ = screen_columns;
  std::string cup = String("cup");
  // Row by row, the layout Move indexes: with 80 columns, row 2 column 5 is entry 165.
  t.cup_.resize(static_cast<size_t>(screen_rows * screen_columns));
  for (int row = 0; row < screen_rows; ++row)
    for (int column = 0; column < screen_columns; ++column)
      t.cup_[static_cast<size_t>(row * screen_columns + column)] = Apply(cup, row, column);
  std::string hpa = String("hpa"), cuf = String("cuf"), cub = String("cub"), ech = String("ech");
  t.hpa_.resize(static_cast<size_t>(screen_columns));
  // Moves and erases of up to a whole row: a row of blanks erased in a
  // terminal wider than the screen is followed by a move over all of it.
  t.cuf_.resize(static_cast<size_t>(screen_columns + 1));
  // Entry 0 stays empty, since the loops below start at 1; the extra entry makes n =
  // screen_columns a valid index.
  t.cub_.resize(static_cast<size_t>(screen_columns + 1));
  t.ech_.resize(static_cast<size_t>(screen_columns + 1));
  for (int n = 0; n < screen_columns; ++n) t.hpa_[static_cast<size_t>(n)] = Apply(hpa, n);
  for (int n = 1; n <= screen_columns; ++n) {
    t.cuf_[static_cast<size_t>(n)] = Apply(cuf, n);
    t.cub_[static_cast<size_t>(n)] = Apply(cub, n);
  }
  for (int n = 1; n <= screen_columns; ++n) t.ech_[static_cast<size_t>(n)] = Apply(ech, n);
  std::string setaf = String("setaf"), setab = String("setab");
  // tigetnum is negative where the entry gives no number, and then the loop does not run. The cap
  // is the size of the two arrays; entries past the terminal's colours stay empty.
  int colours = std::min(tigetnum("colors"), 256);
  for (int c = 0; c < colours; ++c) {
    t.setaf_[static_cast<size_t>(c)] = Apply(setaf, c);
    t.setab_[static_cast<size_t>(c)] = Apply(setab, c);
  }
  return t;
}

std::string TerminfoStrings::Region(int top, int bottom) const { return Apply(csr_, top, bottom); }

}  // namespace terminal
