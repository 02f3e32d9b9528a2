// What every host that shows the machine on a display shares: the pump that
// the program's waits run through (show the frame, take in what input has
// arrived, sleep until input or the time comes), the keys read ahead of the
// BIOS buffer and the pointer's reports. A host only waits for input, reads
// it and shows a frame.
#pragma once
#include <chrono>
#include <stdexcept>

#include "host/display/mouse_input.h"
#include "pc/host_port.h"
#include "pc/machine.h"
#include "pc/mouse_position.h"
#include "pc/type_ahead.h"
#include "text/text_encoding.h"

namespace display {

// The display cannot show the screen (a terminal type that cannot place the
// cursor, say): what() says why, for standard error, and the run ends with
// exit code 2 before anything started.
class DisplayUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DisplayHost : public pc::HostPort {
 public:
  // pc::HostPort.
  void Idle(pc::Machine& machine, std::chrono::microseconds max_wait) final;
  pc::Clock::time_point Now() override { return pc::Clock::now(); }
  void SleepUntil(pc::Machine& machine, pc::Clock::time_point when) final;

  // What the machine is fitted with on this display.
  virtual void FitMachine(pc::MachineConfig& config) const = 0;
  // The run's text, before Start: the display code page that the screen
  // shows, and what typed characters become (code page 437 until then).
  virtual void UseEncoding(const pc::TextEncoding&) {}
  // Before the program starts; may throw pc::HostStop or pc::HostQuit.
  virtual void Start() {}
  // The machine is switched on: what the display's adapter holds from the
  // start (a ROM font) goes in before the program runs.
  virtual void PowerOn(pc::Machine&) {}
  // Shows the frame if anything changed since the last one shown.
  virtual void Present(pc::Machine& machine) = 0;
  // The end of the run: the last frame shown, the display given back.
  virtual void Finish(pc::Machine& machine) = 0;
  // Gives the display back without showing anything more.
  virtual void Close() = 0;
  // Ends the process as the signal that stopped the program would.
  [[noreturn]] virtual void EndBy(int signal) = 0;
  // A termination signal that came while nothing waited (during a save), or
  // 0: the run ends by it once the program is done.
  virtual int PendingStop() const { return 0; }

 protected:
  // Before any wait (the terminal waits here while it is too small).
  virtual void BeforeWait(pc::Machine&) {}
  // Input may wait that the descriptor does not show.
  virtual bool InputPending() { return false; }
  // How long an idle wait of max_wait may last.
  virtual pc::Clock::duration IdleWait(std::chrono::microseconds max_wait) { return max_wait; }
  // Waits at most timeout; true when input arrived.
  virtual bool WaitForInput(pc::Clock::duration timeout) = 0;
  // Reads what has arrived, without waiting, into type_ahead() and
  // mouse_input(); true when anything did.
  virtual bool ReadArrived() = 0;
  // The keyboard's state after a read (the shift flags where the display
  // knows them).
  virtual void UpdateKeyboard(pc::Machine&) {}
  // Whether the display reports the pointer at all.
  virtual bool ReportsMouse() const = 0;
  // A mouse report's position as the driver's screen pixel.
  virtual pc::ScreenPixel MousePixel(const pc::Machine& machine, int column, int row) const = 0;

  // Reads input and hands it to the machine; true when anything arrived.
  bool TakeInput(pc::Machine& machine);
  // True when the mouse had news for the driver.
  bool ApplyMouse(pc::Machine& machine);
  void FeedTypeAhead(pc::Machine& machine) {
    type_ahead_.Feed(machine, [this] { Tone(pc::kRefusedToneHertz, pc::kRefusedToneSeconds); });
  }

  pc::TypeAhead& type_ahead() { return type_ahead_; }
  MouseInput& mouse_input() { return mouse_input_; }

 private:
  pc::TypeAhead type_ahead_;
  MouseInput mouse_input_;
};

}  // namespace display
