/*
 * Prepares a directory, builds the options that start the program in it, and compares the screen
 * drawn there with fixed expectations. The window checks read the terminal as it stands and do not
 * wait, so a test must first wait until the screen is complete. Both go through Window, which
 * checks the frame, then the interior through a callback, and adds the whole screen to a failure.
 */
#include "e2e/support/quill_screen.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "e2e/support/pc_color.h"
#include "e2e/support/utf8.h"

namespace e2e {
namespace {

std::string Repeat(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// Counts code points, not bytes: an arrow of the key line is three bytes of UTF-8 but fills one
// cell. The texts compared must therefore hold only characters one cell wide.
int Columns(const std::string& utf8) { return static_cast<int>(DecodeUtf8(utf8).size()); }

// Every cell of a row segment has the glyphs of `text` and the colours `colors`.
bool Check(const PtyTerminal& term, int row, int col, const std::string& text, const std::string& colors,
           ::testing::AssertionResult& failure) {
  std::string shown = term.Text(row, col, Columns(text));
  if (shown != text) {
    failure << "row " << row << " column " << col << ": \"" << shown << "\", not \"" << text << "\"\n";
    return false;
  }
  // "15 on 1" gives " on 1". `colors` must contain " on ", as substr throws when find returns
  // npos.
  std::string background = colors.substr(colors.find(" on "));
  for (int c = col; c < col + Columns(text); ++c) {
    Cell cell = term.CellAt(row, c);
    std::string actual = PcColors(cell);
    // A blank shows only its background.
    bool same = cell.text == " " ? actual.substr(actual.find(" on ")) == background : actual == colors;
    if (!same) {
      failure << "row " << row << " column " << c << " in " << actual << ", not " << colors << "\n";
      return false;
    }
  }
  return true;
}

::testing::AssertionResult Window(const PtyTerminal& term, int top, int bottom,
                                  const std::function<bool(::testing::AssertionResult&)>& interior) {
  auto failure = ::testing::AssertionFailure();
  // The frame spans 80 columns: a corner, 78 bars, a corner. The chain stops at the first
  // difference, so a failure names one place, and the interior is checked only once the frame is
  // right.
  bool ok = Check(term, top, 1, "\u2554" + Repeat("\u2550", 78) + "\u2557", "11 on 1", failure) &&
            Check(term, bottom, 1, "\u255a" + Repeat("\u2550", 78) + "\u255d", "11 on 1", failure);
  for (int row = top + 1; ok && row < bottom; ++row) {
    ok = Check(term, row, 1, "\u2551", "11 on 1", failure) && Check(term, row, 80, "\u2551", "11 on 1", failure);
  }
  ok = ok && interior(failure);
  if (!ok) return failure << term.Dump();
  return ::testing::AssertionSuccess();
}

}  // namespace

void AddSomeFiles(TempDirectory& dir) {
  dir.AddFile("letter.txt", "Dear Ann,\r\n", LocalTime(1996, 7, 14, 13, 5));
  dir.AddDirectory("music");
  dir.AddDescriptions("LETTER.TXT to Ann\r\nMUSIC my songs\r\n");
}

PtyOptions QuillIn(const TempDirectory& dir, std::optional<std::string> four_dos, int rows, int cols) {
  PtyOptions options;
  options.directory = dir.str();
  options.env.emplace_back("QUILL_4DOS_VERSION", four_dos);
  options.rows = rows;
  options.cols = cols;
  return options;
}

PtyOptions QuillWithTerm(const TempDirectory& dir, const std::string& term) {
  PtyOptions options = QuillIn(dir);
  options.env.emplace_back("TERM", term);
  return options;
}

std::string DosDirectory(const std::filesystem::path& directory) {
  // canonical resolves symbolic links and throws when the directory does not exist. The cut below
  // counts the drive too, which leaves at most 63 bytes of the path.
  std::string path = std::filesystem::canonical(directory).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return ("Z:" + path).substr(0, 65);
}

std::string KeyLine(const std::string& version) {
  return "4DOS v" + version + " - \u2191\u2193 move - [Esc] Save & Exit - [Alt-X] Exit - [F1] Help!";
}

::testing::AssertionResult TitleWindowShown(const PtyTerminal& term) {
  return Window(term, 1, 4, [&](::testing::AssertionResult& failure) {
    for (int row = 2; row <= 3; ++row) {
      for (int col = 2; col <= 79; ++col) {
        // Only the background matters in this loop; the title is the one text compared.
        std::string colors = PcColors(term.CellAt(row, col));
        if (colors.substr(colors.find(" on ")) != " on 1") {
          failure << "row " << row << " column " << col << " is not on blue\n";
          return false;
        }
      }
    }
    return Check(term, 2, 34, "QUILL v1.00 ", "15 on 1", failure);
  });
}

::testing::AssertionResult StatusWindowShown(const PtyTerminal& term, const std::string& directory,
                                             const std::string& key_line) {
  return Window(term, 22, 25, [&](::testing::AssertionResult& failure) {
    std::string lines[2] = {"Directory: " + directory, key_line};
    for (int i = 0; i < 2; ++i) {
      const std::string& line = lines[i];
      // The leading blank, the line and its padding make 78 cells, columns 2 to 79. A directory of
      // 65 characters gives a line of 76 and so one blank after it; a line over 77 reaches the
      // frame's column and fails.
      if (!Check(term, 23 + i, 2, " " + line + Repeat(" ", 77 - Columns(line)), "15 on 1", failure)) return false;
    }
    return true;
  });
}

::testing::AssertionResult TerminalRestored(const PtyTerminal& term) {
  const TerminalModes& modes = term.modes();
  Cell pen = term.Pen();
  // The kind of colour is compared, not the shade: a palette colour that looks like the default
  // still fails.
  bool pen_plain = !pen.bold && !pen.blink && !pen.reverse && !pen.underline && pen.fg.kind == Color::kDefault &&
                   pen.bg.kind == Color::kDefault;
  if (modes.alt_screen || !modes.cursor_visible || modes.cursor_shape != VTERM_PROP_CURSORSHAPE_BLOCK ||
      modes.mouse != VTERM_PROP_MOUSE_NONE || !pen_plain) {
    return ::testing::AssertionFailure() << "alternate screen " << modes.alt_screen << ", cursor visible "
                                         << modes.cursor_visible << ", cursor shape " << modes.cursor_shape
                                         << ", mouse mode " << modes.mouse << ", plain pen " << pen_plain;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
