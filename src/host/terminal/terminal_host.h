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
#include <stdexcept>
#include <string>

#include "host/display/display_host.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_presenter.h"
#include "pc/frame.h"
#include "pc/host_port.h"
#include "pc/machine.h"

namespace terminal {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::string term;   // empty: $TERM
  bool mouse = true;  // report the mouse where the terminal can
  // Restore the terminal on fatal signals, and around a stop (SIGTSTP,
  // Ctrl-Z) and the continue after it.
  bool signal_restore = true;
};

// The terminal cannot show the screen (no type, an unknown type, a type that
// cannot place the cursor): what() says why, for standard error.
class TerminalUnusable : public display::DisplayUnusable {
 public:
  using display::DisplayUnusable::DisplayUnusable;
};

class TerminalHost : public display::DisplayHost {
 public:
  explicit TerminalHost(const TerminalOptions& options = {});
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void UseEncoding(const pc::TextEncoding& encoding) override;

  // The terminal reports the mouse: the machine gets a mouse driver.
  bool mouse_available() const { return mouse_; }
  // The terminal type in use, after falling back from an unknown one.
  const std::string& terminal_name() const { return terminal_name_; }
  // Said on standard error when an unknown type was driven as another; empty
  // when the type was known.
  const std::string& fallback_note() const { return fallback_note_; }
  ColourMode colour_mode() const { return presenter_->colours().mode(); }

  // pc::HostPort.
  void Tone(int hertz, double seconds) override;
  void ConsoleBell() override { bell_pending_ = true; }

  // While the terminal is smaller than 80x24: a notice, and wait for a
  // resize; Alt-X, F10 or Ctrl-C there ends the run (pc::HostQuit). Called before
  // the program starts, so that it touches nothing until it can be seen.
  void WaitForUsableSize() { WaitWhileTooSmall(); }
  // display::DisplayHost.
  // No VGA BIOS: the terminal has no character generator.
  void FitMachine(pc::MachineConfig& config) const override;
  void Start() override { WaitForUsableSize(); }
  // Shows the displayed page if anything changed since the last time.
  void Present(pc::Machine& machine) override;
  // The end of the run: shows the last screen, restores the terminal and
  // prints the screen's rows down to the cursor on the normal screen.
  void Finish(pc::Machine& machine) override;
  // Restores the terminal without showing anything more.
  void Close() override { CloseScreen(); }
  [[noreturn]] void EndBy(int signal) override;
  int PendingStop() const override;

 protected:
  void BeforeWait(pc::Machine&) override { WaitWhileTooSmall(); }
  bool InputPending() override;
  // A bell that waits for its turn cuts an idle wait short.
  pc::Clock::duration IdleWait(std::chrono::microseconds max_wait) override;
  bool WaitForInput(pc::Clock::duration timeout) override;
  bool ReadArrived() override;
  bool ReportsMouse() const override { return mouse_; }
  // The terminal's row shows the screen's row below it where the top row is
  // left out.
  pc::ScreenPixel MousePixel(const pc::Machine& machine, int column, int row) const override;

 private:
  bool BellDue();
  void OpenScreen(const std::string& requested);
  void CloseFiles();
  void SetUpMouse(const std::string& name);
  // The bytes that put the terminal back as the shell had it.
  std::string RestoreBytes() const;
  // Ctrl-Z stops the program, as the shell's stop character.
  void EnableSuspendKey();
  // Acts on the job-control and termination signals that came: a stop puts
  // the terminal back first and sets it up again after the continue; a
  // termination throws pc::HostStop.
  void TakeSignals();
  void Suspend();
  // Sets the terminal up again after a continue; terminal_left: the
  // terminal was put back before the stop.
  void Resume(bool terminal_left);
  // The key ends the run from the size notice.
  bool EndsFromNotice(const TerminalInput& input);
  std::optional<int> ReadByteOrKey(int timeout_ms);
  // What the terminal shows is unknown: the next frame and notice are drawn whole.
  void ForgetScreen();
  bool TooSmall() const;
  // The terminal's size as it is now, ahead of the resize that ncurses reads.
  bool LargeEnoughNow() const;
  void WaitWhileTooSmall();
  std::optional<TerminalInput> ReadOne(int timeout_ms);
  void TakeMouseReport();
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
  termios program_modes_{};
  bool have_program_modes_ = false;
  bool job_control_ = false;
  std::string fallback_note_;
  bool meta_modes_ = false;  // xterm's Esc-prefixed Meta asked for, the old modes saved
  bool mouse_ = false;
  bool any_motion_ = false;           // xterm mouse tracking on, its reports read by the host
  std::string mouse_on_, mouse_off_;  // the tracking's modes, as this terminal takes them
  std::string paste_on_, paste_off_;  // bracketed paste, empty where the terminal has none
  bool alternate_screen_ = false;
  std::string clear_screen_;
  std::string bell_;  // the bell as the terminal rings it
  bool signal_restore_ = false;
  bool closed_ = false;
  bool stopped_ = false;  // a termination signal ended the program's wait

  std::optional<ScreenPresenter> presenter_;
  KeyDecoder decoder_;
  std::deque<TerminalInput> pending_;  // decoded, not yet handed on
  std::deque<TerminalInput> kept_;     // typed at the notice once the terminal had grown
  bool bell_pending_ = false;
  std::optional<pc::Clock::time_point> last_bell_;
  pc::FrameWatch shown_;
  int notice_lines_ = -1, notice_columns_ = -1;
};

}  // namespace terminal
