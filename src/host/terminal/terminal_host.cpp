#include "host/terminal/terminal_host.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

#include "host/terminal/key_bindings.h"
#include "host/terminal/terminal_restore.h"
#include "host/terminal/terminfo_strings.h"
#include "pc/bios_data.h"
#include "pc/cp437.h"

namespace terminal {

namespace {

constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";

constexpr int kNoticePollMs = 100;

bool IsString(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}


bool StartsWithAny(const std::string& name, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

bool LooksLikeXterm(const std::string& name) {
  return StartsWithAny(name, {"xterm", "screen", "tmux", "rxvt", "vte", "gnome", "konsole", "alacritty",
                              "kitty", "foot", "wezterm", "st-", "iterm"});
}

// Characters must reach the terminal as UTF-8, whatever the locale says.
void EnsureUtf8Locale() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "en_US.UTF-8");
}

// A blank with a black background: the terminal's own background shows the same.
bool DefaultBlank(uint8_t character, uint8_t attribute) {
  return (character == 0 || character == ' ' || character == 255) && (attribute & 0x70) == 0;
}

}  // namespace

TerminalHost::TerminalHost(const TerminalOptions& options) : in_fd_(options.in_fd), out_fd_(options.out_fd) {
  EnsureUtf8Locale();
  have_shell_modes_ = tcgetattr(out_fd_, &shell_modes_) == 0;
  std::string requested = options.term;
  if (requested.empty()) {
    const char* env = getenv("TERM");
    requested = env ? env : "";
  }
  OpenScreen(requested);

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(KeyDecoder::kAltWaitMs);
  // The presenter draws the screen itself: stdscr is refreshed this once and
  // never touched again, so that no read refreshes it over the presenter.
  wclear(stdscr);
  wrefresh(stdscr);

  ColourMode mode = ColourMode::kMono;
  if (has_colors() && start_color() == OK) mode = ChooseColourMode(COLORS, COLOR_PAIRS);
  cursor_shapes_ = LooksLikeXterm(terminal_name_) || IsString(tigetstr("Ss"));
  presenter_.emplace(mode, out_fd_, cursor_shapes_);
  decoder_ = KeyDecoder(DefineMissingKeys());
  alternate_screen_ = !TerminfoString("smcup").empty();
  clear_screen_ = TerminfoString("clear");
  bell_ = TerminfoString("bel");
  if (bell_.empty()) bell_.push_back('\a');  // not = "\a": GCC 12 warns falsely (-Wrestrict)

  ResizeSignal::Install();
  if (options.mouse) SetUpMouse(terminal_name_);
  if (options.signal_restore && have_shell_modes_) {
    SignalRestore::Install(out_fd_, out_fd_, shell_modes_, RestoreBytes());
    signal_restore_ = true;
  }
}

TerminalHost::~TerminalHost() { CloseScreen(); }

void TerminalHost::OpenScreen(const std::string& requested) {
  out_ = fdopen(dup(out_fd_), "w");
  in_ = fdopen(dup(in_fd_), "r");
  if (!out_ || !in_) {
    if (out_) fclose(out_);
    if (in_) fclose(in_);
    out_ = in_ = nullptr;
    throw std::runtime_error("the terminal cannot be opened");
  }
  // An unknown type, or one that cannot place the cursor, falls back to a
  // plain xterm, then to ANSI.
  for (const std::string& name : {requested, std::string("xterm"), std::string("ansi")}) {
    if (name.empty()) continue;
    SCREEN* opened = newterm(name.c_str(), out_, in_);
    if (!opened) continue;
    set_term(opened);
    screen_ = opened;
    if (IsString(tigetstr("cup"))) {
      terminal_name_ = name;
      return;
    }
    endwin();
    delscreen(opened);
    screen_ = nullptr;
  }
  fclose(out_);
  fclose(in_);
  out_ = in_ = nullptr;
  throw std::runtime_error("no terminal description can drive this terminal");
}

void TerminalHost::SetUpMouse(const std::string& name) {
  bool xterm_protocol = IsString(tigetstr("kmous")) || LooksLikeXterm(name);
  // The Linux console reports the mouse only through a gpm server.
  if (name.rfind("linux", 0) == 0) {
    if (access("/dev/gpmctl", F_OK) != 0) return;
    xterm_protocol = false;
  } else if (!xterm_protocol) {
    return;
  }
  if (xterm_protocol) {
    // The host reads the reports itself: ncurses' decoder loses a button
    // release that arrives in one read with the next motion report, and
    // knows only the one report form its terminfo names. Button, drag and
    // any-motion tracking, in the SGR form where the terminal has it (the
    // X10 form is read as well).
    keyok(KEY_MOUSE, FALSE);
    Write(kMouseOn);
    mouse_ = true;
    any_motion_ = true;
    return;
  }
  if (mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) == 0) return;
  mouseinterval(0);
  mouse_ = true;
}

std::string TerminalHost::RestoreBytes() const {
  // CAN first: it ends whatever sequence the signal cut in half.
  std::string bytes = "\x18";
  if (any_motion_) bytes += kMouseOff;
  if (cursor_shapes_) bytes += "\x1b[0 q";
  bytes += TerminfoString("sgr0");
  bytes += TerminfoString("cnorm");
  bytes += TerminfoString("rmkx");
  bytes += TerminfoString("rmcup");
  return bytes;
}

bool TerminalHost::TooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }

void TerminalHost::WaitWhileTooSmall() {
  if (!TooSmall()) return;
  while (TooSmall()) {
    if (notice_lines_ != LINES || notice_columns_ != COLS) {
      notice_lines_ = LINES;
      notice_columns_ = COLS;
      presenter_->ShowNotice("Quill needs a terminal of at least 80x25; this one is " + std::to_string(COLS) +
                             "x" + std::to_string(LINES) + ".");
    }
    // Keys typed at a screen that cannot be seen are dropped.
    std::optional<TerminalInput> input = ReadOne(kNoticePollMs);
    if (int stop = SignalRestore::PendingStop()) throw pc::HostStop{stop};
    if (input && input->function_key && input->value == KEY_MOUSE) {
      MEVENT event;
      getmouse(&event);
    }
  }
  notice_lines_ = notice_columns_ = -1;
  presenter_->Invalidate();
  shown_.Invalidate();
}

std::optional<TerminalInput> TerminalHost::ReadOne(int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  wint_t character = 0;
  int result = wget_wch(stdscr, &character);
  if (result == ERR) return std::nullopt;
  if (result == KEY_CODE_YES && character == KEY_RESIZE) {
    // ncurses has resized stdscr and would refresh it at the next read, over
    // the screen: let it do so now, before the presenter repaints.
    wrefresh(stdscr);
    presenter_->Invalidate();
    shown_.Invalidate();
    notice_lines_ = notice_columns_ = -1;
  }
  return TerminalInput{result == KEY_CODE_YES, static_cast<int>(character)};
}

void TerminalHost::TakeMouseReport() {
  MEVENT event;
  if (getmouse(&event) != OK) return;
  MouseReport report;
  report.column = std::clamp(event.x, 0, kScreenColumns - 1);
  report.row = std::clamp(event.y, 0, kScreenRows - 1);
  mmask_t s = event.bstate;
  if (s & BUTTON1_PRESSED) report.pressed |= 1;
  if (s & BUTTON3_PRESSED) report.pressed |= 2;
  if (s & BUTTON1_RELEASED) report.released |= 1;
  if (s & BUTTON3_RELEASED) report.released |= 2;
  if (s & (BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED)) report.clicked |= 1;
  if (s & (BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED | BUTTON3_TRIPLE_CLICKED)) report.clicked |= 2;
  mouse_input().Report(report);
}

bool TerminalHost::ReadArrived() {
  bool arrived = false;
  std::optional<TerminalInput> carried;
  std::vector<uint16_t> codes;
  std::vector<MouseReport> reports;
  ReadInput more = [this](int timeout_ms) { return ReadOne(timeout_ms); };
  for (;;) {
    std::optional<TerminalInput> input = carried ? carried : ReadOne(0);
    carried.reset();
    if (!input) break;
    arrived = true;
    if (input->function_key && input->value == KEY_RESIZE) continue;
    if (input->function_key && input->value == KEY_MOUSE) {
      if (mouse_) TakeMouseReport();
      continue;
    }
    codes.clear();
    reports.clear();
    carried = decoder_.Decode(*input, more, codes, any_motion_ ? &reports : nullptr);
    type_ahead().Add(codes);
    for (const MouseReport& report : reports) mouse_input().Report(report);
  }
  return arrived;
}

bool TerminalHost::WaitForInput(pc::Clock::duration timeout) {
  if (timeout <= pc::Clock::duration::zero()) return false;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd fd{in_fd_, POLLIN, 0};
  int n = ppoll(&fd, 1, &wait, nullptr);
  if (int stop = SignalRestore::PendingStop()) throw pc::HostStop{stop};
  if (n < 0) return errno == EINTR;  // a signal, perhaps a resize: go and read
  if (n > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fd.revents & POLLIN)) {
    // The terminal is gone: end as a hang-up does. Where SIGHUP is
    // ignored, at least do not spin.
    raise(SIGHUP);
    nanosleep(&wait, nullptr);
    return false;
  }
  return n > 0;
}

bool TerminalHost::InputPending() {
  // ncurses learns of a resize only in a read.
  return ResizeSignal::Take();
}

void TerminalHost::UseEncoding(const pc::TextEncoding& encoding) {
  decoder_.set_encoding(&encoding);
  display_page_ = &encoding.display();
  presenter_->ShowCodePage(*display_page_);
}

void TerminalHost::FitMachine(pc::MachineConfig& config) const {
  config.vga_bios = false;
  config.mouse_driver = mouse_;
}

void TerminalHost::EndBy(int signal) { SignalRestore::EndBy(signal); }

void TerminalHost::Present(pc::Machine& machine) {
  if (closed_ || TooSmall()) return;
  pc::Frame now = pc::Frame::Of(machine);
  // The terminal shows no font: only cells and cursor count.
  bool same = (shown_.Changes(now) & (pc::kFrameCells | pc::kFrameCursor)) == 0;
  if (same && !bell_pending_) return;
  if (!same) presenter_->Draw(now.cells, now.cursor, LINES, COLS);
  shown_.Shown(now);
  if (bell_pending_) {
    // Written by the host, not by beep(): that would flush what ncurses
    // keeps queued of its own (a colour reset) over the host's screen.
    Write(bell_);
    bell_pending_ = false;
  }
}

void TerminalHost::Tone(int, double) {
  // The terminal has no speaker: its bell, once per screen update however
  // many tones came in between.
  bell_pending_ = true;
}

void TerminalHost::Finish(pc::Machine& machine) {
  if (closed_) return;
  Present(machine);
  std::vector<uint8_t> cells(machine.DisplayedCells(), machine.DisplayedCells() + kScreenRows * kScreenColumns * 2);
  pc::Machine::Cursor cursor = machine.DisplayedCursor();
  CloseScreen();
  PrintFinalScreen(cells.data(), cursor);
}

void TerminalHost::CloseScreen() {
  if (closed_ || !screen_) return;
  closed_ = true;
  if (any_motion_) Write(kMouseOff);
  // ncurses never saw the pen or the cursor change: they are put back here.
  presenter_->Leave();
  endwin();
  if (signal_restore_) SignalRestore::Uninstall();
  ResizeSignal::Uninstall();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  if (out_) fclose(out_);
  if (in_) fclose(in_);
  out_ = in_ = nullptr;
  if (have_shell_modes_) tcsetattr(out_fd_, TCSADRAIN, &shell_modes_);
}

void TerminalHost::PrintFinalScreen(const uint8_t* cells, const pc::Machine::Cursor& cursor) {
  const ColourMap& colours = presenter_->colours();
  int rows = std::clamp(cursor.row, 0, kScreenRows);
  int last_columns = rows < kScreenRows ? std::clamp(cursor.column, 0, kScreenColumns) : 0;
  std::string out = alternate_screen_ ? std::string() : clear_screen_;
  auto emit_row = [&](int row, int columns) {
    int current = 0x07;  // the terminal's own colours stand for light grey on black
    for (int column = 0; column < columns; ++column) {
      uint8_t character = cells[2 * (row * kScreenColumns + column)];
      uint8_t attribute = cells[2 * (row * kScreenColumns + column) + 1];
      if (attribute != current) {
        out += attribute == 0x07 ? std::string("\x1b[0m") : colours.Sgr(attribute);
        current = attribute;
      }
      if (colours.Style(attribute).blank) character = ' ';
      if (display_page_) {
        out += display_page_->GlyphUtf8(character);
      } else {
        pc::AppendGlyphUtf8(out, character);
      }
    }
    if (current != 0x07) out += "\x1b[0m";
  };
  for (int row = 0; row < rows; ++row) {
    int columns = kScreenColumns;
    while (columns > 0 && DefaultBlank(cells[2 * (row * kScreenColumns + columns - 1)],
                                       cells[2 * (row * kScreenColumns + columns - 1) + 1]))
      --columns;
    emit_row(row, columns);
    out += "\r\n";
  }
  if (rows < kScreenRows) emit_row(rows, last_columns);
  Write(out);
}

void TerminalHost::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace terminal
