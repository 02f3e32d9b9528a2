// quill-vga in a real window on a virtual X server: the server, the
// program's window found through xdotool, the mouse moved, and the window's
// picture read back with xwd and turned into cells through the ROM font.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/child_process.h"

namespace e2e {

bool Installed(const char* program);

// A virtual X server on a display number it picks itself; empty display()
// when it did not start.
class VirtualScreen {
 public:
  VirtualScreen();
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// What one cell of the picture shows: the glyph that matches, and colours.
struct WindowCell {
  int character = -1;  // -1: no glyph of the font (the arrow's borrowed codes)
  int foreground = -1, background = -1;
};

// One run of quill-vga at scale 1 in dir.
class WindowSession {
 public:
  WindowSession(const VirtualScreen& screen, const std::string& dir, const std::vector<std::string>& options = {});
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  pid_t pid() const { return pid_; }
  // An X tool's standard output, run on the session's display.
  std::string X(const std::vector<std::string>& argv);
  // Waits for the 720x400 window; false when none came.
  bool FindWindow();
  // The mouse at a dot of the window.
  void MoveTo(int x, int y);
  // 25x80 cells, empty when the picture could not be had.
  std::vector<WindowCell> Cells();
  // Cells told apart by these 256 glyphs (16 bytes each, code order)
  // instead of the ROM font's.
  void ReadThrough(std::vector<uint8_t> glyphs) { font_ = std::move(glyphs); }
  // Row (1-based) columns first..last as text; blank codes as blanks, codes
  // that are no ASCII as '?'.
  static std::string Text(const std::vector<WindowCell>& cells, int row, int first, int last);
  // Waits until the picture satisfies done; the last cells seen.
  std::vector<WindowCell> WaitFor(const std::function<bool(const std::vector<WindowCell>&)>& done);
  std::optional<ExitStatus> WaitForExit();

 private:
  std::string display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0;
  std::vector<uint8_t> font_;
};

}  // namespace e2e
