// A program on a pseudo-terminal, its output read through libvterm: the
// screen as a real xterm-compatible terminal would show it, keys and mouse
// reports written as such a terminal sends them, and the answers to the
// program's queries (DA, DSR, ...) written back.
//
// Rows and columns are 1-based throughout, as the program counts them.
#pragma once
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/support/child_process.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct Color {
  enum Kind { kDefault, kIndexed, kRgb };
  Kind kind = kDefault;
  int index = -1;               // kIndexed: the palette index the program asked for
  uint8_t r = 0, g = 0, b = 0;  // always filled: the colour as shown
};

struct Cell {
  std::string text;  // UTF-8 of the glyph; a blank for an empty cell
  Color fg, bg;
  bool bold = false, blink = false, reverse = false, underline = false;
};

// The terminal modes that libvterm reports; after the program ended they are
// what it left the terminal in.
struct TerminalModes {
  bool alt_screen = false;
  bool cursor_visible = true;
  bool cursor_blink = true;
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int mouse = VTERM_PROP_MOUSE_NONE;  // VTERM_PROP_MOUSE_*
};

struct PtyOptions {
  std::string program;  // empty: the quill binary under test
  std::vector<std::string> args;
  EnvChanges env;         // on top of ChildEnvironment's defaults
  std::string directory;  // empty: the test's own working directory
  int rows = 25;
  int cols = 80;
  // false: a terminal of ISO 8859-1 (Latin-1) characters, with the VT100
  // line graphics as its alternate set.
  bool utf8 = true;
};

class PtyTerminal {
 public:
  explicit PtyTerminal(PtyOptions options = {});
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  pid_t pid() const { return pid_; }

  // Input, as the terminal sends it. Each call returns once every byte is in
  // the pty (reading the program's output meanwhile, so neither side blocks).
  void Key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void Char(uint32_t codepoint, VTermModifier mod = VTERM_MOD_NONE);
  void Type(std::string_view utf8);  // every character through Char
  void Alt(char letter) { Char(static_cast<unsigned char>(letter), VTERM_MOD_ALT); }
  void Raw(std::string_view bytes);
  // As a terminal pastes: bracketed when the program asked for it.
  void Paste(std::string_view utf8);
  // Mouse reports: libvterm sends only what the program enabled (a move with
  // no button down reaches the program only under any-motion tracking).
  void MouseMove(int row, int col, VTermModifier mod = VTERM_MOD_NONE);
  void MouseButton(int button, bool pressed, VTermModifier mod = VTERM_MOD_NONE);
  void Click(int row, int col, int button = 1);

  // Waiting. All return false when the timeout passed first; none blocks
  // longer than its timeout.
  bool Pump(Millis timeout);  // reads whatever arrives within timeout; false if nothing did
  bool WaitUntil(const std::function<bool()>& done, Millis timeout = Millis(5000));
  bool WaitForText(std::string_view text, Millis timeout = Millis(5000));       // anywhere on the screen
  bool WaitSettled(Millis quiet = Millis(150), Millis timeout = Millis(5000));  // no output for `quiet`
  std::optional<ExitStatus> WaitExit(Millis timeout = Millis(5000));
  // The program ended by itself within `timeout`, with exit code `code`.
  bool Ends(int code, Millis timeout);
  bool Running();

  void Signal(int signal);
  // User plus system CPU time the program has used so far (Linux /proc).
  std::optional<double> CpuSeconds() const;
  // Resizes the terminal and the pty, and tells the program.
  void Resize(int rows, int cols);

  // The screen.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell CellAt(int row, int col) const;
  std::string Text(int row, int col, int length) const;
  std::string Row(int row) const;  // the whole row, trailing blanks kept
  std::string Dump() const;        // every row, trailing blanks dropped, for messages
  std::optional<std::pair<int, int>> Find(std::string_view text) const;  // first row, column
  std::pair<int, int> CursorPosition() const;
  const TerminalModes& modes() const { return modes_; }
  // The attributes that the next character would be written with.
  Cell Pen() const;
  int bells() const { return bells_; }

  // Output accounting.
  using Mark = std::size_t;
  Mark MarkOutput() const { return output_.size(); }
  std::size_t BytesSince(Mark mark) const { return output_.size() - mark; }
  std::string_view OutputSince(Mark mark) const;
  const std::string& Transcript() const { return output_; }
  // Runs `send`, then waits for the first change of the screen (a cell
  // written or the cursor moved); the time from the end of the write until
  // the read that brought the change.
  std::optional<Clock::duration> Latency(const std::function<void()>& send, Millis timeout = Millis(2000));

 private:
  static int OnDamage(VTermRect rect, void* user);
  static int OnMoveCursor(VTermPos pos, VTermPos old, int visible, void* user);
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnBell(void* user);
  static void OnOutput(const char* bytes, std::size_t length, void* user);

  void Flush(Millis timeout = Millis(5000));
  bool PumpOnce(int poll_ms);
  void ReapIfExited();
  void NoteChange();

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, cols_;
  bool latin1_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
  bool eof_ = false;

  std::string pending_input_;  // for the program, not yet in the pty
  std::string output_;         // everything the program wrote
  Clock::time_point last_output_ = Clock::now();
  Clock::time_point last_read_ = Clock::now();
  std::uint64_t changes_ = 0;
  Clock::time_point last_change_read_;
  TerminalModes modes_;
  int bells_ = 0;
};

}  // namespace e2e
