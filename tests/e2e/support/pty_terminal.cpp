/*
 * Runs a program on a pseudo-terminal and keeps the screen it draws in libvterm. Input, whether
 * raw bytes or keys encoded by libvterm, gathers in pending_input_; PumpOnce writes it to the
 * program, reads the program's output and feeds that to libvterm, whose callbacks note changes,
 * modes and bells. No thread runs in the background, so the screen moves on only while a method
 * that pumps is at work, such as a key or a wait. Rows and columns count from 1 here and from 0 in
 * libvterm.
 */
#include "e2e/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "e2e/support/child_process.h"
#include "e2e/support/utf8.h"

namespace e2e {
namespace {

// The VGA text palette in ANSI order, so that a program using the 16 ANSI
// colours in PC order reads back as exactly the PC colours.
constexpr uint8_t kVgaInAnsiOrder[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

// The kind and index are read before the conversion, because that overwrites `color` with RGB and
// the distinction would be lost. `color` is a copy, so the caller's cell keeps its own form.
Color ReadColor(const VTermScreen* screen, VTermColor color) {
  Color result;
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    result.kind = Color::kDefault;
  } else if (VTERM_COLOR_IS_INDEXED(&color)) {
    result.kind = Color::kIndexed;
    result.index = color.indexed.idx;
  } else {
    result.kind = Color::kRgb;
  }
  vterm_screen_convert_color_to_rgb(screen, &color);
  result.r = color.rgb.red;
  result.g = color.rgb.green;
  result.b = color.rgb.blue;
  return result;
}

}  // namespace

PtyTerminal::PtyTerminal(PtyOptions options) : rows_(options.rows), cols_(options.cols) {
  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  // Besides encoded keys, libvterm hands its replies to the program's terminal queries to this
  // callback, so those also wait in pending_input_ for the next pump.
  vterm_output_set_callback(vterm_, &PtyTerminal::OnOutput, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer and not a copy of the table.
  static const VTermScreenCallbacks callbacks = {
      .damage = &PtyTerminal::OnDamage,
      .moverect = nullptr,
      .movecursor = &PtyTerminal::OnMoveCursor,
      .settermprop = &PtyTerminal::OnTermProp,
      .bell = &PtyTerminal::OnBell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm's screen layer has no second buffer, and a program's switch to the
  // alternate screen would not be followed.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // libvterm has no Latin-1 set of its own: its characters reach it as the
  // UTF-8 of the same code points.
  latin1_ = !options.utf8;
  VTermState* state = vterm_obtain_state(vterm_);
  for (int i = 0; i < 16; ++i) {
    VTermColor color;
    vterm_color_rgb(&color, kVgaInAnsiOrder[i][0], kVgaInAnsiOrder[i][1], kVgaInAnsiOrder[i][2]);
    // Index 1 becomes 170,0,0, for example, which PcColor reads back as PC colour 4.
    vterm_state_set_palette_color(state, i, &color);
  }

  std::string program = ResolveProgram(options.program.empty() ? QUILL_BINARY : options.program);
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(options.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  // The child makes only async-signal-safe calls: its messages are made here.
  const std::string chdir_failed = "chdir " + options.directory + " failed\r\n";
  const std::string exec_failed = "exec " + program + " failed\r\n";
  // The size is handed over at creation, so the program finds it right at its first query, without
  // a resize.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across execve, and RunPiped, for one, sets SIGPIPE to ignored
    // in the test process. The program must start with the usual dispositions.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD}) std::signal(s, SIG_DFL);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
      ssize_t ignored = write(2, chdir_failed.data(), chdir_failed.size());
      (void)ignored;
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    // Descriptor 2 is the pseudo-terminal, so the message appears on the emulated screen and in
    // Dump.
    ssize_t ignored = write(2, exec_failed.data(), exec_failed.size());
    (void)ignored;
    _exit(127);
  }
  // PumpOnce reads until EAGAIN; on a blocking descriptor its last read would hang until the
  // program wrote again.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A program started later must not inherit the master side: its copy would keep this terminal
  // from hanging up when the destructor closes it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// Reaps first, because the number of a child already reaped may belong to another process and must
// not be signalled. forkpty made the child leader of its own session and group, so the negative
// pid reaches what it started in that group as well.
PtyTerminal::~PtyTerminal() {
  ReapIfExited();
  if (pid_ > 0 && !exit_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

// --- input ---------------------------------------------------------------

void PtyTerminal::OnOutput(const char* bytes, std::size_t length, void* user) {
  // Only queues the bytes: libvterm also calls this in the middle of vterm_input_write, and the
  // writing is left to PumpOnce.
  static_cast<PtyTerminal*>(user)->pending_input_.append(bytes, length);
}

// Pumps instead of just writing, so output is read meanwhile and a program stuck on a full
// terminal can get back to reading its input. Input left at the timeout stays queued for later
// pumps; after end of file it is dropped, since nobody can take it.
void PtyTerminal::Flush(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (!pending_input_.empty() && !eof_ && Clock::now() < deadline) PumpOnce(10);
  if (eof_) pending_input_.clear();
}

// libvterm picks the bytes by the modes the program has set, so the same arrow key can be sent in
// two forms. Raw bypasses this.
void PtyTerminal::Key(VTermKey key, VTermModifier mod) {
  vterm_keyboard_key(vterm_, key, mod);
  Flush();
}

void PtyTerminal::Char(uint32_t codepoint, VTermModifier mod) {
  vterm_keyboard_unichar(vterm_, codepoint, mod);
  Flush();
}

void PtyTerminal::Type(std::string_view utf8) {
  for (uint32_t c : DecodeUtf8(utf8)) vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
  Flush();
}

void PtyTerminal::Raw(std::string_view bytes) {
  pending_input_.append(bytes);
  Flush();
}

// libvterm adds the paste markers only if the program has turned bracketed paste on; otherwise the
// text arrives as if typed.
void PtyTerminal::Paste(std::string_view utf8) {
  vterm_keyboard_start_paste(vterm_);
  for (uint32_t c : DecodeUtf8(utf8)) vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
  vterm_keyboard_end_paste(vterm_);
  Flush();
}

void PtyTerminal::MouseMove(int row, int col, VTermModifier mod) {
  vterm_mouse_move(vterm_, row - 1, col - 1, mod);
  Flush();
}

void PtyTerminal::MouseButton(int button, bool pressed, VTermModifier mod) {
  // libvterm 0.1 reports buttons even with tracking off, which no real
  // terminal does; it still has to see the button for later drag reports.
  std::size_t before = pending_input_.size();
  vterm_mouse_button(vterm_, button, pressed, mod);
  // Cuts off just the report added by this call; input queued earlier stays.
  if (modes_.mouse == VTERM_PROP_MOUSE_NONE) pending_input_.resize(before);
  Flush();
}

// The move comes first because a button report carries the position of the last move.
void PtyTerminal::Click(int row, int col, int button) {
  MouseMove(row, col);
  MouseButton(button, true);
  MouseButton(button, false);
}

// --- output --------------------------------------------------------------

bool PtyTerminal::PumpOnce(int poll_ms) {
  // poll would return at once on a closed terminal, so this sleeps instead and callers waiting for
  // the exit do not spin.
  if (eof_) {
    ReapIfExited();
    if (!exit_ && poll_ms > 0) usleep(static_cast<useconds_t>(poll_ms) * 1000);
    return false;
  }
  // Writability is asked for only with input queued: the terminal is writable nearly all the time,
  // and poll would otherwise return at once on each call.
  pollfd fd{master_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
  if (poll(&fd, 1, poll_ms) < 0 && errno != EINTR) return false;
  if ((fd.revents & POLLOUT) != 0 && !pending_input_.empty()) {
    ssize_t n = write(master_, pending_input_.data(), pending_input_.size());
    // A partial write removes only what was taken; the rest goes with the next pump.
    if (n > 0) pending_input_.erase(0, static_cast<std::size_t>(n));
  }
  bool got = false;
  if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[16384];
    for (;;) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        // Set before the bytes reach libvterm, because its callbacks run inside vterm_input_write
        // and NoteChange copies last_read_ as the time of the change.
        last_read_ = last_output_ = Clock::now();
        output_.append(buffer, static_cast<std::size_t>(n));
        if (latin1_) {
          std::string utf8;
          // Each Latin-1 byte equals its code point: 0xE9 goes in as the two bytes C3 A9.
          for (ssize_t i = 0; i < n; ++i) AppendUtf8(utf8, static_cast<unsigned char>(buffer[i]));
          vterm_input_write(vterm_, utf8.data(), utf8.size());
        } else {
          vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
        }
        got = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN)) eof_ = true;  // EIO: the slave side is closed
      break;
    }
  }
  ReapIfExited();
  return got;
}

// exit_ is filled once and then guards the pid, so a child is not waited for again after it was
// reaped.
void PtyTerminal::ReapIfExited() {
  if (pid_ > 0 && !exit_) exit_ = Reap(pid_);
}

// Runs for the whole time even when output arrives, and stops early only once the program has
// ended and its output is read. IdleFiguresOf relies on that for its window.
bool PtyTerminal::Pump(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  bool got = false;
  while (Clock::now() < deadline && !(eof_ && exit_)) {
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    // Slices of at most 10 ms, the last one shorter: with 3 ms left it polls for 3.
    got |= PumpOnce(static_cast<int>(std::clamp<long>(left, 0, 10)));
  }
  return got;
}

// The condition is tested before the first pump and again after the last one, ahead of the
// deadline, so output that arrives in the final slice still counts.
bool PtyTerminal::WaitUntil(const std::function<bool()>& done, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    // Nothing more can arrive once the program has ended and its output is read.
    if ((eof_ && exit_) || Clock::now() >= deadline) return false;
    PumpOnce(10);
  }
}

bool PtyTerminal::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([&] { return Find(text).has_value(); }, timeout);
}

// The silence is counted from the last output, which may lie before the call: a program already
// quiet for long enough returns true at once. After a key, wait for the expected screen first, or
// this can succeed before the answer has begun.
bool PtyTerminal::WaitSettled(Millis quiet, Millis timeout) {
  auto start = Clock::now();
  for (;;) {
    auto now = Clock::now();
    if (now - last_output_ >= quiet || (eof_ && exit_)) return true;
    if (now - start >= timeout) return false;
    PumpOnce(10);
  }
}

// A timeout and a death by signal both give false, whatever the code.
bool PtyTerminal::Ends(int code, Millis timeout) {
  auto status = WaitExit(timeout);
  return status && status->exited && status->code == code;
}

std::optional<ExitStatus> PtyTerminal::WaitExit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (!exit_ && Clock::now() < deadline) PumpOnce(10);
  // The drain that follows has its own limit of one second, because a process left behind by the
  // program can hold the terminal open and end of file would not come.
  if (!exit_) return std::nullopt;
  // What the program wrote last is still in the pty.
  auto drain_deadline = Clock::now() + Millis(1000);
  while (!eof_ && Clock::now() < drain_deadline) PumpOnce(10);
  return exit_;
}

bool PtyTerminal::Running() {
  ReapIfExited();
  return !exit_;
}

void PtyTerminal::Signal(int signal) {
  // Running reaps first, so no signal goes to a number that is no longer this child's.
  if (Running()) kill(pid_, signal);
}

std::optional<double> PtyTerminal::CpuSeconds() const {
  if (exit_) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may hold blanks: count fields after it.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "123 (my prog) S 1 ..." this starts at "S", which is field 3, hence the loop's first
  // index.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // The fields are in clock ticks: 250 of them at 100 a second give 2.5 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void PtyTerminal::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The emulation takes the new size before the program hears of it, so the redraw lands on a
  // screen that already fits.
  vterm_set_size(vterm_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
  Signal(SIGWINCH);
}

std::optional<Clock::duration> PtyTerminal::Latency(const std::function<void()>& send, Millis timeout) {
  // Read before sending, because `send` usually pumps and the change may already arrive in there.
  // Screen changes are counted and not bytes, so output that alters nothing does not end the wait.
  std::uint64_t before = changes_;
  send();
  auto written = Clock::now();
  if (!WaitUntil([&] { return changes_ > before; }, timeout)) return std::nullopt;
  // The change may have come in while the last bytes were still being written.
  return std::max(last_change_read_ - written, Clock::duration::zero());
}

std::string_view PtyTerminal::OutputSince(Mark mark) const {
  // A mark beyond the end gives an empty view. The view points into output_, so it holds only
  // until the next pump appends to that.
  return std::string_view(output_).substr(std::min(mark, output_.size()));
}

// --- libvterm callbacks ----------------------------------------------------

void PtyTerminal::NoteChange() {
  ++changes_;
  last_change_read_ = last_read_;
}

int PtyTerminal::OnDamage(VTermRect, void* user) {
  static_cast<PtyTerminal*>(user)->NoteChange();
  return 1;
}

int PtyTerminal::OnMoveCursor(VTermPos, VTermPos, int, void* user) {
  // Cursor moves count as changes, so Latency also sees a key that does nothing but move the
  // cursor.
  static_cast<PtyTerminal*>(user)->NoteChange();
  return 1;
}

int PtyTerminal::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  TerminalModes& modes = static_cast<PtyTerminal*>(user)->modes_;
  switch (prop) {
    case VTERM_PROP_ALTSCREEN: modes.alt_screen = value->boolean != 0; break;
    case VTERM_PROP_CURSORVISIBLE: modes.cursor_visible = value->boolean != 0; break;
    case VTERM_PROP_CURSORBLINK: modes.cursor_blink = value->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE: modes.cursor_shape = value->number; break;
    case VTERM_PROP_MOUSE: modes.mouse = value->number; break;
    default: break;
  }
  return 1;
}

int PtyTerminal::OnBell(void* user) {
  ++static_cast<PtyTerminal*>(user)->bells_;
  return 1;
}

// --- reading the screen ------------------------------------------------------

Cell PtyTerminal::CellAt(int row, int col) const {
  VTermScreenCell raw{};
  Cell cell;
  // A position off the screen gives a default Cell and no error.
  if (row < 1 || row > rows_ || col < 1 || col > cols_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw) == 0) {
    return cell;
  }
  if (raw.chars[0] == 0) {
    cell.text.push_back(' ');                              // not = " ": GCC 12 warns falsely (-Wrestrict)
  } else if (raw.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide glyph
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      AppendUtf8(cell.text, raw.chars[i]);
    }
  }
  cell.fg = ReadColor(screen_, raw.fg);
  cell.bg = ReadColor(screen_, raw.bg);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  cell.underline = raw.attrs.underline != 0;
  return cell;
}

// `length` counts columns, not bytes, and is cut at the right edge. The right half of a wide glyph
// adds no text, so the glyph appears once for its two columns.
std::string PtyTerminal::Text(int row, int col, int length) const {
  std::string text;
  for (int c = col; c < col + length && c <= cols_; ++c) text += CellAt(row, c).text;
  return text;
}

std::string PtyTerminal::Row(int row) const { return Text(row, 1, cols_); }

std::string PtyTerminal::Dump() const {
  std::string dump;
  for (int r = 1; r <= rows_; ++r) {
    std::string row = Row(r);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", r);
    dump.append(label).append(row).append("\n");
  }
  return dump;
}

// Searches row by row from the top, so text that wraps onto the next row is not found.
std::optional<std::pair<int, int>> PtyTerminal::Find(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r) {
    std::string row;
    std::vector<std::size_t> starts;  // byte offset of every column
    for (int c = 1; c <= cols_; ++c) {
      starts.push_back(row.size());
      row += CellAt(r, c).text;
    }
    std::size_t at = row.find(text);
    if (at == std::string::npos) continue;
    // Turns a byte offset into a column. With "é" in column 1 the starts are 0, 2, 3, and a match
    // at byte 2 has two starts at or before it: column 2. An empty right half shares its start
    // with the column after it, and upper_bound picks the latter.
    auto column = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin();
    return std::make_pair(r, static_cast<int>(column));
  }
  return std::nullopt;
}

// Reads the attributes that the next character written would get, from libvterm's state and not
// from a cell, so it shows what a program left set even where nothing was drawn.
Cell PtyTerminal::Pen() const {
  VTermState* state = vterm_obtain_state(vterm_);
  auto attr = [state](VTermAttr which) {
    VTermValue value{};
    vterm_state_get_penattr(state, which, &value);
    return value;
  };
  Cell pen;
  pen.bold = attr(VTERM_ATTR_BOLD).boolean != 0;
  pen.blink = attr(VTERM_ATTR_BLINK).boolean != 0;
  pen.reverse = attr(VTERM_ATTR_REVERSE).boolean != 0;
  pen.underline = attr(VTERM_ATTR_UNDERLINE).number != 0;
  pen.fg = ReadColor(screen_, attr(VTERM_ATTR_FOREGROUND).color);
  pen.bg = ReadColor(screen_, attr(VTERM_ATTR_BACKGROUND).color);
  return pen;
}

std::pair<int, int> PtyTerminal::CursorPosition() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1};
}

}  // namespace e2e
