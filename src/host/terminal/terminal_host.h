// The machine on a real terminal through ncursesw: shows the displayed text
// page whenever the program waits, turns keys and mouse reports into what the
// BIOS and the mouse driver hold, and leaves the terminal as it found it,
// with the final screen down to the cursor's row still visible.
#pragma once
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "host/terminal/key_decoder.h"
#include "host/terminal/mouse_input.h"
#include "host/terminal/screen_presenter.h"
#include "pc/host_port.h"
#include "pc/machine.h"

namespace terminal {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::string term;             // empty: $TERM
  bool mouse = true;            // report the mouse where the terminal can
  bool signal_restore = true;   // restore the terminal on fatal signals
  const pc::TextEncoding* encoding = nullptr;  // the run's text; none: code page 437
};

class TerminalHost : public pc::HostPort {
 public:
  explicit TerminalHost(const TerminalOptions& options = {});
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // The terminal reports the mouse: the machine gets a mouse driver.
  bool mouse_available() const { return mouse_; }
  // The terminal type in use, after falling back from an unknown one.
  const std::string& terminal_name() const { return terminal_name_; }
  ColourMode colour_mode() const { return presenter_->colours().mode(); }

  // pc::HostPort.
  void Idle(pc::Machine& machine, std::chrono::microseconds max_wait) override;
  pc::Clock::time_point Now() override { return pc::Clock::now(); }
  void SleepUntil(pc::Machine& machine, pc::Clock::time_point when) override;
  void Tone(int hertz, double seconds) override;
  void ConsoleBell() override { bell_pending_ = true; }

  // While the terminal is smaller than 80x25: a notice, and wait for a
  // resize. Called before the program starts, so that it touches nothing
  // until it can be seen.
  void WaitForUsableSize() { WaitWhileTooSmall(); }
  // Shows the displayed page if anything changed since the last time.
  void Present(pc::Machine& machine);
  // The end of the run: shows the last screen, restores the terminal and
  // prints the screen's rows down to the cursor on the normal screen.
  void Finish(pc::Machine& machine);
  // Restores the terminal without showing anything more.
  void Close() { CloseScreen(); }

 private:
  struct Shown {
    const uint8_t* cells = nullptr;
    uint64_t generation = 0;
    pc::Machine::Cursor cursor;
  };

  void OpenScreen(const std::string& requested);
  void SetUpMouse(const std::string& name);
  std::string RestoreBytes() const;
  bool TooSmall() const;
  void WaitWhileTooSmall();
  // Takes in what has arrived, without waiting; true when anything did.
  bool TakeInput(pc::Machine& machine);
  std::optional<TerminalInput> ReadOne(int timeout_ms);
  void TakeMouseReport();
  bool WaitForInput(pc::Clock::duration timeout);
  void FeedBacklog(pc::Machine& machine);
  // True when the mouse had news for the driver.
  bool ApplyMouse(pc::Machine& machine);
  void CloseScreen();
  void PrintFinalScreen(const uint8_t* cells, const pc::Machine::Cursor& cursor);
  void Write(std::string_view bytes);

  int in_fd_, out_fd_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  // ncurses' SCREEN, kept opaque: its tag would clash with the screen module.
  void* screen_ = nullptr;
  std::string terminal_name_;
  termios shell_modes_{};
  bool have_shell_modes_ = false;
  bool mouse_ = false;
  bool any_motion_ = false;      // xterm mouse tracking on, its reports read by the host
  bool cursor_shapes_ = false;
  bool alternate_screen_ = false;
  std::string clear_screen_;
  std::string bell_;  // the bell as the terminal rings it
  bool signal_restore_ = false;
  bool closed_ = false;

  std::optional<ScreenPresenter> presenter_;
  KeyDecoder decoder_;
  const pc::CodePage* display_page_ = nullptr;  // none: code page 437
  MouseInput mouse_input_;
  std::deque<uint16_t> backlog_;
  bool bell_pending_ = false;
  bool shown_valid_ = false;
  Shown shown_;
  int notice_lines_ = -1, notice_columns_ = -1;
};

}  // namespace terminal
