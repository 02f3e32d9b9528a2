// The wait for a window's input. On X11 all of it comes over the display's
// connection, so the wait is one poll of its descriptor (after a look at
// what the client library has already queued); SDL's own event wait,
// which other video drivers need, reads and pumps several times for each
// wake-up.
#pragma once
#include <SDL.h>

namespace vga {

class EventWait {
 public:
  // The window's video driver decides how the wait is done.
  explicit EventWait(SDL_Window* window);

  // Waits at most milliseconds; true when input may have arrived (it is
  // read with SDL_PollEvent).
  bool Wait(int milliseconds);
  // Whether the wait polls the X connection.
  bool on_connection() const { return fd_ >= 0; }

 private:
  void* display_ = nullptr;  // the X11 Display
  int fd_ = -1;
};

}  // namespace vga
