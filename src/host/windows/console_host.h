// The machine in a Windows console (the classic console and Windows
// Terminal alike): the displayed text page drawn into a screen buffer of
// the program's own through WriteConsoleOutputW, the PC's 16 colours one to
// one to the console's, keys and the mouse read from the console's input
// records, Ctrl-Break and the console's closing as the terminal's signals.
// The user's screen buffer and both console modes are put back on every
// way out.
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>

#include "host/display/display_host.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace windows {

class ConsoleHost : public display::DisplayHost {
 public:
  // Throws display::DisplayUnusable when standard input and output are no
  // console.
  ConsoleHost();
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  void UseEncoding(const pc::TextEncoding& encoding) override;

  // pc::HostPort: the console has no speaker, only its bell.
  void Tone(int hertz, double seconds) override;
  void ConsoleBell() override { bell_pending_ = true; }

  // display::DisplayHost.
  void FitMachine(pc::MachineConfig& config) const override;
  void Start() override;
  void Present(pc::Machine& machine) override;
  void Finish(pc::Machine& machine) override;
  void Close() override { Restore(); }
  [[noreturn]] void EndBy(int signal) override;
  int PendingStop() const override;

 protected:
  bool WaitForInput(pc::Clock::duration timeout) override;
  bool ReadArrived() override;
  void UpdateKeyboard(pc::Machine& machine) override;
  bool ReportsMouse() const override { return true; }
  pc::ScreenPixel MousePixel(const pc::Machine& machine, int column, int row) const override {
    return pc::CellPixel(machine, column, row);
  }

 private:
  // A stop that came (Ctrl-Break, the console closed) ends the program's wait.
  void TakeStop();
  void TakeKey(const KEY_EVENT_RECORD& key);
  void TakeMouse(const MOUSE_EVENT_RECORD& mouse);
  void TakeCharacter(char32_t c);
  // The buffer at least 80x25 and its window at its top left corner.
  void FitBuffer();
  void Restore();

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE user_screen_ = INVALID_HANDLE_VALUE;  // the active buffer when the program started
  HANDLE screen_ = INVALID_HANDLE_VALUE;       // the program's own
  DWORD input_mode_ = 0, output_mode_ = 0;
  bool started_ = false;
  std::array<wchar_t, 256> glyphs_{};  // each display code's character
  const pc::TextEncoding* encoding_ = nullptr;
  char16_t high_surrogate_ = 0;
  DWORD buttons_ = 0;
  DWORD control_state_ = 0;
  bool bell_pending_ = false;
  pc::FrameWatch shown_;
};

}  // namespace windows
