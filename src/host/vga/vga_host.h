// The machine in an SDL2 window, fitted as a PC with a VGA adapter and a
// mouse driver: the text screen drawn from the font in plane 2 at 720x400,
// scaled by whole numbers, full screen on Alt-Enter; keys, text input and
// the mouse in window pixels; the speaker as a square wave.
#pragma once
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "host/display/display_host.h"
#include "host/vga/display_font.h"
#include "host/vga/event_wait.h"
#include "host/vga/psf_font.h"
#include "host/vga/text_renderer.h"
#include "pc/frame.h"

namespace vga {

struct VgaOptions {
  std::string font_path = kDefaultFontPath;
  int scale = 0;                // pixels per dot; 0: the largest that fits the screen
  bool driver_pointer = false;  // the driver's text pointer instead of the arrow
  std::string title = "Quill";
};

// The codes whose glyphs the program's arrow pointer redefines (CFh-D4h)
// while it is set up, with the arrow on; none with the driver's pointer.
pc::CodeRange BorrowedCodes(const pc::MachineConfig& settings);

class VgaHost : public display::DisplayHost {
 public:
  // Throws display::DisplayUnusable when the font or the window cannot be
  // had: the run ends with exit code 2 before anything started.
  explicit VgaHost(const VgaOptions& options);
  ~VgaHost() override;
  VgaHost(const VgaHost&) = delete;
  VgaHost& operator=(const VgaHost&) = delete;

  // pc::HostPort.
  void Tone(int hertz, double seconds) override;
  void ConsoleBell() override;

  // display::DisplayHost.
  void FitMachine(pc::MachineConfig& config) const override;
  // The display code page's glyphs, built from the console fonts (unless
  // the user chose a font); typed text in that page.
  void UseEncoding(const pc::TextEncoding& encoding) override;
  void PowerOn(pc::Machine& machine) override;
  void Present(pc::Machine& machine) override;
  void Finish(pc::Machine& machine) override;
  void Close() override;
  [[noreturn]] void EndBy(int signal) override;

  // The window's picture as 0xRRGGBB, window pixels, row by row.
  std::vector<uint32_t> ReadPixels(int& width, int& height);
  int frames_presented() const { return frames_presented_; }
  int scale() const { return scale_; }
  bool system_cursor_hidden() const { return system_cursor_hidden_; }
  bool audio_open() const { return audio_ != 0; }
  bool waits_on_connection() const { return event_wait_ && event_wait_->on_connection(); }
  SDL_Window* window() const { return window_; }

 protected:
  // A still screen's wait runs on to the next phase where anything
  // blinks, so that an idle window wakes once a phase.
  pc::Clock::duration IdleWait(std::chrono::microseconds max_wait) override;
  bool WaitForInput(pc::Clock::duration timeout) override;
  bool ReadArrived() override;
  void UpdateKeyboard(pc::Machine& machine) override;
  bool ReportsMouse() const override { return true; }
  pc::ScreenPixel MousePixel(const pc::Machine&, int x, int y) const override {
    return pc::DotPixel(x, y, kDotsPerCell);
  }

 private:
  void Handle(const SDL_Event& event);
  void ReportMouse(int x, int y, uint16_t pressed, uint16_t released, int held);
  void ToggleFullScreen();
  // Sends the drawn area, or the whole picture after a change of the
  // window, to the window's surface.
  void Show(const DrawnArea& area);
  void OpenAudio();
  void CloseAudioWhenDone(pc::Clock::time_point now);

  VgaOptions options_;
  Font font_;
  FontShelf fonts_;
  const pc::TextEncoding* encoding_ = nullptr;  // none: code page 437
  SDL_Window* window_ = nullptr;
  SDL_Surface* source_ = nullptr;         // the renderer's pixels
  SDL_Surface* shown_surface_ = nullptr;  // the window's surface as last laid out
  int surface_w_ = 0, surface_h_ = 0;
  SDL_Rect view_{0, 0, kWidth, kHeight};  // where the picture stands in it
  SDL_AudioDeviceID audio_ = 0;
  int audio_rate_ = 0;
  bool audio_failed_ = false;
  pc::Clock::time_point last_tone_end_{};
  int scale_ = 1;
  bool closed_ = false;
  bool quit_ = false;
  bool repaint_ = true;
  bool suppress_text_ = false;
  bool system_cursor_hidden_ = false;
  int frames_presented_ = 0;
  TextRenderer text_;
  pc::FrameWatch shown_;
  std::optional<TextPointer> shown_pointer_;
  Phases shown_phases_;
  pc::Clock::time_point start_;
  std::optional<pc::Clock::time_point> next_phase_;
  std::optional<EventWait> event_wait_;
};

}  // namespace vga
