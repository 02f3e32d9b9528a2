#include "host/terminal/terminal_host.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "host/posix/file_descriptor.h"
#include "host/terminal/key_bindings.h"
#include "host/terminal/terminal_charset.h"
#include "host/terminal/terminal_restore.h"
#include "host/terminal/terminfo_strings.h"
#include "pc/bios_data.h"

namespace terminal {

namespace {

constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";

// GNU screen reads its terminal's input through a mouse parser while a
// window has any mouse tracking on, and that parser holds a lone Esc until
// the next byte comes (it might begin a report): Esc would never save and
// the next key would arrive as Alt with it. Under screen the tracking is
// asked of the terminal outside it instead, through screen's device
// control string, which it passes on as it is: screen's own tracking stays
// off, Esc comes through at once, and the reports pass as plain input (in
// the terminal's cells, which are the window's while it fills the screen).
bool InsideGnuScreen(const std::string& term) { return getenv("STY") != nullptr && term.rfind("screen", 0) == 0; }

std::string PassedThroughScreen(const char* sequence) { return std::string("\x1bP") + sequence + "\x1b\\"; }
// xterm's Meta and Alt send Esc and the key (metaSendsEscape, altSendsEscape)
// while the program runs, so that Alt-X never arrives as an 8-bit 'ø'. The
// terminal keeps the old values itself (XTSAVE, XTRESTORE): nothing has to
// wait for an answer that another terminal might never send, and what the
// user had is what comes back.
constexpr const char* kMetaModesSave = "\x1b[?1036;1039s";
constexpr const char* kMetaModesOn = "\x1b[?1036;1039h";
constexpr const char* kMetaModesRestore = "\x1b[?1036;1039r";
constexpr uint16_t kAltX = 0x2D00;
constexpr uint16_t kF10 = 0x4400;
constexpr uint16_t kCtrlC = 0x2E03;

constexpr int kNoticePollMs = 100;
// About as long as a terminal's bell sounds or flashes.
constexpr auto kBellGap = std::chrono::milliseconds(100);

bool IsString(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

bool StartsWithAny(const std::string& name, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

bool LooksLikeXterm(const std::string& name) {
  return StartsWithAny(name, {"xterm", "screen", "tmux", "rxvt", "vte", "gnome", "konsole", "alacritty", "kitty",
                              "foot", "wezterm", "st-", "iterm"});
}

// The type that can drive a terminal whose own type has no terminfo entry
// here: only the families that all speak xterm's language; empty for others.
std::string FallbackType(const std::string& name) {
  if (!LooksLikeXterm(name)) return std::string();
  bool many_colours = false;
  for (const char* mark : {"256", "direct", "kitty", "alacritty", "foot", "wezterm", "iterm"})
    if (name.find(mark) != std::string::npos) many_colours = true;
  if (StartsWithAny(name, {"screen", "tmux"})) return many_colours ? "screen-256color" : "screen";
  return many_colours ? "xterm-256color" : "xterm";
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A blank with a black background: the terminal's own background shows the same.
bool DefaultBlank(uint8_t character, uint8_t attribute) {
  return (character == 0 || character == ' ' || character == 255) && (attribute & 0x70) == 0;
}

}  // namespace

TerminalHost::TerminalHost(const TerminalOptions& options) : in_fd_(options.in_fd), out_fd_(options.out_fd) {
  have_shell_modes_ = tcgetattr(out_fd_, &shell_modes_) == 0;
  std::string requested = options.term;
  if (requested.empty()) {
    const char* env = getenv("TERM");
    requested = env ? env : "";
  }
  // Before ncurses: it installs a SIGTSTP handler of its own only where it
  // finds none.
  job_control_ = options.signal_restore && have_shell_modes_;
  if (job_control_) JobControl::Install();
  try {
    OpenScreen(requested);
  } catch (...) {
    if (job_control_) JobControl::Uninstall();
    throw;
  }
  if (!fallback_note_.empty()) {
    // On the normal screen, where it is still to be read after the run.
    // Nothing more can be said where it cannot be written.
    (void)posix::WriteAll(STDERR_FILENO, fallback_note_ + "\r\n");
  }

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(KeyDecoder::kAltWaitMs);
  if (job_control_ && JobControl::CanSuspend()) EnableSuspendKey();
  have_program_modes_ = tcgetattr(out_fd_, &program_modes_) == 0;
  // The presenter draws the screen itself: stdscr is refreshed this once and
  // never touched again, so that no read refreshes it over the presenter.
  wclear(stdscr);
  wrefresh(stdscr);

  ColourMode mode = ColourMode::kMono;
  if (has_colors() && start_color() == OK) mode = ChooseColourMode(COLORS, COLOR_PAIRS);
  presenter_.emplace(mode, out_fd_, TerminalCharset::FromCurrentTerminal());
  // xterm's colour controls, which kitty, VTE and the other members of the
  // family take without declaring them; not screen's (it drops them).
  if (presenter_->cursor_colour_reset().empty() && LooksLikeXterm(terminal_name_) &&
      !StartsWithAny(terminal_name_, {"screen", "tmux"}))
    presenter_->UseCursorColour("\x1b]12;%p1%s\x07", "\x1b]112\x07");
  decoder_ = KeyDecoder(DefineMissingKeys());
  // ncurses gives a lone Esc only after its ESCDELAY (kAltWaitMs) passed
  // without a byte that continues it: a second wait would only hold every
  // Esc back twice as long.
  decoder_.set_escape_wait(0);
  alternate_screen_ = !TerminfoString("smcup").empty();
  clear_screen_ = TerminfoString("clear");
  bell_ = TerminfoString("bel");
  if (bell_.empty()) bell_.push_back('\a');  // not = "\a": GCC 12 warns falsely (-Wrestrict)

  ResizeSignal::Install();
  meta_modes_ = LooksLikeXterm(terminal_name_) || tigetflag("XT") > 0;
  if (meta_modes_) {
    Write(kMetaModesSave);
    Write(kMetaModesOn);
  }
  if (options.mouse) SetUpMouse(terminal_name_);
  // Bracketed paste, where the terminfo declares it (BE, BD) or the
  // terminal is of the xterm family: a paste arrives marked, as text for the
  // field rather than as keys.
  paste_on_ = TerminfoString("BE");
  paste_off_ = TerminfoString("BD");
  if ((paste_on_.empty() || paste_off_.empty()) && LooksLikeXterm(terminal_name_)) {
    paste_on_ = "\x1b[?2004h";
    paste_off_ = "\x1b[?2004l";
  }
  Write(paste_on_);
  if (options.signal_restore && have_shell_modes_) {
    SignalRestore::Install(out_fd_, out_fd_, shell_modes_, RestoreBytes());
    signal_restore_ = true;
  }
}

TerminalHost::~TerminalHost() { CloseScreen(); }

void TerminalHost::OpenScreen(const std::string& requested) {
  if (requested.empty())
    throw TerminalUnusable("TERM is not set: set it to this terminal's type (such as xterm-256color)");
  out_ = fdopen(dup(out_fd_), "w");
  in_ = fdopen(dup(in_fd_), "r");
  if (!out_ || !in_) {
    CloseFiles();
    throw std::runtime_error("the terminal cannot be opened");
  }
  std::string name = requested;
  SCREEN* opened = newterm(name.c_str(), out_, in_);
  if (!opened) {
    // An unknown type of a family that speaks xterm's language is driven as
    // its plain member, and the user is told so.
    name = FallbackType(requested);
    if (!name.empty()) opened = newterm(name.c_str(), out_, in_);
    if (!opened) {
      CloseFiles();
      throw TerminalUnusable("the terminal type " + Quoted(requested) +
                             " is not known here (no terminfo entry): set TERM to this terminal's type");
    }
    fallback_note_ = "quill: unknown terminal type " + Quoted(requested) + "; driven as " + Quoted(name);
  }
  set_term(opened);
  screen_ = opened;
  if (!IsString(tigetstr("cup"))) {
    endwin();
    delscreen(opened);
    screen_ = nullptr;
    CloseFiles();
    throw TerminalUnusable("the terminal type " + Quoted(name) +
                           " cannot place the cursor, and Quill needs a full-screen terminal");
  }
  terminal_name_ = name;
}

void TerminalHost::CloseFiles() {
  if (out_) fclose(out_);
  if (in_) fclose(in_);
  out_ = in_ = nullptr;
}

void TerminalHost::EnableSuspendKey() {
  // Raw mode, but the shell's stop character (Ctrl-Z) still stops the
  // program as in every full-screen program; Ctrl-C and Ctrl-\ stay keys.
  termios modes{};
  if (tcgetattr(out_fd_, &modes) != 0 || modes.c_cc[VSUSP] == _POSIX_VDISABLE) return;
  modes.c_lflag |= ISIG;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VDSUSP
  modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
  modes.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
  if (tcsetattr(out_fd_, TCSANOW, &modes) == 0) def_prog_mode();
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
    if (InsideGnuScreen(name)) {
      mouse_on_ = PassedThroughScreen(kMouseOn);
      mouse_off_ = PassedThroughScreen(kMouseOff);
    } else {
      mouse_on_ = kMouseOn;
      mouse_off_ = kMouseOff;
    }
    Write(mouse_on_);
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
  if (any_motion_) bytes += mouse_off_;
  bytes += paste_off_;
  if (meta_modes_) bytes += kMetaModesRestore;
  bytes += presenter_->shape_reset();
  bytes += presenter_->cursor_colour_reset();
  bytes += presenter_->charset().leave_alternate();
  bytes += TerminfoString("sgr0");
  bytes += TerminfoString("cnorm");
  bytes += TerminfoString("rmkx");
  bytes += TerminfoString("rmcup");
  return bytes;
}

void TerminalHost::ForgetScreen() {
  presenter_->Invalidate();
  shown_.Invalidate();
  notice_lines_ = notice_columns_ = -1;
}

bool TerminalHost::TooSmall() const { return LINES < kSmallestRows || COLS < kScreenColumns; }

void TerminalHost::WaitWhileTooSmall() {
  if (!TooSmall()) return;
  while (TooSmall()) {
    if (notice_lines_ != LINES || notice_columns_ != COLS) {
      notice_lines_ = LINES;
      notice_columns_ = COLS;
      presenter_->ShowNotice("Quill needs a terminal of at least 80x" + std::to_string(kSmallestRows) +
                             "; this one is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                             ".\r\nAlt-X, F10 or Ctrl-C leaves without saving.");
    }
    // Keys typed at a screen that cannot be seen are dropped, but for the
    // ones that end the run; a key typed once the terminal has grown again,
    // before the resize has been read, is kept for the program.
    std::optional<TerminalInput> input = ReadOne(kNoticePollMs);
    TakeSignals();
    if (input && !IsHostEvent(*input) && LargeEnoughNow()) {
      kept_.push_back(*input);
    } else if (input && IsHostEvent(*input)) {
      // A resize has been taken by the read (the loop shows the new size);
      // given to the decoder it would come back and be read again forever.
      if (input->value == KEY_MOUSE) {
        MEVENT event;
        getmouse(&event);
      }
    } else if (input && EndsFromNotice(*input)) {
      throw pc::HostQuit{};
    }
  }
  pending_.insert(pending_.begin(), kept_.begin(), kept_.end());
  kept_.clear();
  ForgetScreen();
}

bool TerminalHost::LargeEnoughNow() const {
  winsize size{};
  return ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row >= kSmallestRows && size.ws_col >= kScreenColumns;
}

bool TerminalHost::EndsFromNotice(const TerminalInput& input) {
  std::vector<uint16_t> codes;
  ReadInput more = [this](int timeout_ms) { return ReadOne(timeout_ms); };
  std::optional<TerminalInput> carried = decoder_.Decode(input, more, codes);
  if (carried) pending_.push_front(*carried);
  return std::any_of(codes.begin(), codes.end(),
                     [](uint16_t code) { return code == kAltX || code == kF10 || code == kCtrlC; });
}

std::optional<int> TerminalHost::ReadByteOrKey(int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  int result = wgetch(stdscr);
  if (result == ERR) return std::nullopt;
  if (result == KEY_RESIZE) {
    // ncurses has resized stdscr and would refresh it at the next read, over
    // the screen: let it do so now, before the presenter repaints.
    wrefresh(stdscr);
    ForgetScreen();
  }
  return result;
}

std::optional<TerminalInput> TerminalHost::ReadOne(int timeout_ms) {
  // Bytes are read one at a time and decoded here rather than by ncurses,
  // which drops a byte that begins no character together with the keys
  // after it.
  while (pending_.empty()) {
    std::optional<int> got = ReadByteOrKey(timeout_ms);
    if (!got) return std::nullopt;
    if (*got > 0xFF) return TerminalInput{true, *got};
    DecodeTerminalBytes(
        *got, [this](int wait_ms) { return ReadByteOrKey(wait_ms); }, pending_);
    timeout_ms = 0;  // a byte that made nothing: read on, without waiting
  }
  TerminalInput input = pending_.front();
  pending_.pop_front();
  return input;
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
  // Nothing timed pending: input alone ends the wait, or a signal, which
  // the wake descriptor holds even when it came just before the wait.
  int wake = SignalWake::Descriptor();
  bool forever = timeout >= pc::kNoTimedWork && wake >= 0;
  TakeSignals();
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake, POLLIN, 0}};
  int n = ppoll(fds, wake >= 0 ? 2 : 1, forever ? nullptr : &wait, nullptr);
  bool interrupted = n < 0 && errno == EINTR;
  if (wake >= 0 && (n < 0 || fds[1].revents != 0)) SignalWake::Drain();
  TakeSignals();
  if (n < 0) return interrupted;  // a signal, perhaps a resize: go and read
  const pollfd& fd = fds[0];
  if (n > 0 && fd.revents == 0) return true;  // a signal's wake: go and read
  if (n > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fd.revents & POLLIN)) {
    // The terminal is gone: end as a hang-up does. Where SIGHUP is
    // ignored, at least do not spin.
    raise(SIGHUP);
    nanosleep(&wait, nullptr);
    return false;
  }
  return n > 0;
}

void TerminalHost::TakeSignals() {
  if (job_control_) {
    if (JobControl::TakeSuspend()) {
      Suspend();
    } else if (JobControl::TakeContinue()) {
      // Stopped by a signal that cannot be caught: the terminal was left as
      // it was, but the shell may have changed its modes and its screen.
      Resume(false);
    }
  }
  if (int stop = SignalRestore::PendingStop()) {
    stopped_ = true;
    throw pc::HostStop{stop};
  }
}

void TerminalHost::Suspend() {
  if (closed_) return;
  // Without an alternate screen (the Linux console; GNU screen, whose
  // terminfo declares one that screen by default leaves off) the shell's
  // note and prompt would come up over the program's screen: it is cleared
  // first, in the plain pen, as at a signal's end; an alternate screen
  // cleared before it is left loses nothing.
  Write(TerminfoString("sgr0") + clear_screen_ + RestoreBytes());
  if (have_shell_modes_) tcsetattr(out_fd_, TCSADRAIN, &shell_modes_);
  JobControl::StopNow();
  JobControl::TakeContinue();  // the continue that ended this stop
  Resume(true);
}

void TerminalHost::Resume(bool terminal_left) {
  if (closed_) return;
  if (have_program_modes_) tcsetattr(out_fd_, TCSADRAIN, &program_modes_);
  std::string bytes = TerminfoString("smcup");
  bytes += TerminfoString("smkx");
  if (meta_modes_) {
    // Saved again only when they were put back: a second save would keep
    // the program's own values as the user's.
    if (terminal_left) bytes += kMetaModesSave;
    bytes += kMetaModesOn;
  }
  if (any_motion_) bytes += mouse_on_;
  bytes += paste_on_;
  Write(bytes);
  ForgetScreen();
  presenter_->ForgetShape();
  // The size may have changed meanwhile, unseen: ncurses looks at its next
  // read.
  raise(SIGWINCH);
}

bool TerminalHost::InputPending() {
  // ncurses learns of a resize only in a read.
  return ResizeSignal::Take();
}

void TerminalHost::UseEncoding(const pc::TextEncoding& encoding) {
  decoder_.set_encoding(&encoding);
  presenter_->ShowCodePage(encoding.display());
}

void TerminalHost::FitMachine(pc::MachineConfig& config) const {
  config.vga_bios = false;
  config.mouse_driver = mouse_;
}

void TerminalHost::EndBy(int signal) { SignalRestore::EndBy(signal); }

int TerminalHost::PendingStop() const { return SignalRestore::PendingStop(); }

pc::ScreenPixel TerminalHost::MousePixel(const pc::Machine& machine, int column, int row) const {
  return pc::CellPixel(machine, column, std::min(row + TopRowsLeftOut(LINES), kScreenRows - 1));
}

void TerminalHost::Present(pc::Machine& machine) {
  if (closed_ || TooSmall()) return;
  pc::Frame now = pc::Frame::Of(machine);
  // The terminal shows no font: only cells and cursor count.
  bool same = (shown_.Changes(now) & (pc::kFrameCells | pc::kFrameCursor)) == 0;
  bool ring = bell_pending_ && BellDue();
  if (same && !ring) return;
  if (!same) presenter_->Draw(now.cells, now.cursor, LINES, COLS);
  shown_.Shown(now);
  if (ring) {
    // Written by the host, not by beep(): that would flush what ncurses
    // keeps queued of its own (a colour reset) over the host's screen.
    Write(bell_);
    bell_pending_ = false;
    last_bell_ = Now();
  }
}

bool TerminalHost::BellDue() { return !last_bell_ || Now() - *last_bell_ >= kBellGap; }

pc::Clock::duration TerminalHost::IdleWait(std::chrono::microseconds max_wait) {
  if (!bell_pending_ || !last_bell_) return max_wait;
  pc::Clock::duration due = *last_bell_ + kBellGap - Now();
  return std::clamp<pc::Clock::duration>(due, pc::Clock::duration::zero(), max_wait);
}

void TerminalHost::Tone(int, double) {
  // The terminal has no speaker: its bell, at the next screen update
  // however many tones came in between, and no closer to the last bell
  // than kBellGap (tones sound one after another faster than a terminal
  // rings).
  bell_pending_ = true;
}

void TerminalHost::Finish(pc::Machine& machine) {
  if (closed_) return;
  if (stopped_) {
    // Ended from outside, in the middle of its work: the screen of a run
    // cut short means nothing after it, so none of it stays, and the
    // shell's note on the signal starts on a line of its own.
    CloseScreen();
    if (!alternate_screen_) Write(clear_screen_);
    return;
  }
  Present(machine);
  std::vector<uint8_t> cells(machine.DisplayedCells(), machine.DisplayedCells() + kScreenRows * kScreenColumns * 2);
  pc::Machine::Cursor cursor = machine.DisplayedCursor();
  CloseScreen();
  PrintFinalScreen(cells.data(), cursor);
}

void TerminalHost::CloseScreen() {
  if (closed_ || !screen_) return;
  closed_ = true;
  if (any_motion_) Write(mouse_off_);
  Write(paste_off_);
  if (meta_modes_) Write(kMetaModesRestore);
  // ncurses never saw the pen or the cursor change: they are put back here.
  presenter_->Leave();
  endwin();
  if (signal_restore_) SignalRestore::Uninstall();
  if (job_control_) JobControl::Uninstall();
  ResizeSignal::Uninstall();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  CloseFiles();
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
      presenter_->charset().Append(out, presenter_->glyph(character));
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
  // A signal in the middle (a resize, a stop) must not cut the bytes off.
  (void)posix::WriteAll(out_fd_, bytes);
}

}  // namespace terminal
