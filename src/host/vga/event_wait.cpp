#include "host/vga/event_wait.h"

#include <SDL_syswm.h>
#include <poll.h>

namespace vga {

EventWait::EventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    display_ = info.info.x11.display;
    fd_ = ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
}

bool EventWait::Wait(int milliseconds) {
  if (fd_ < 0) return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
  // Events queued already: by SDL (pushed, or left from a pump), or by Xlib
  // while it read a reply (a shown frame waits for one). Nothing waits to
  // be sent: SDL flushes or syncs after its requests, and its pump flushes.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (QLength(static_cast<Display*>(display_)) > 0) return true;
#endif
  pollfd connection{fd_, POLLIN, 0};
  // A signal ends the wait as input does: what it means is read next.
  return poll(&connection, 1, milliseconds) != 0;
}

}  // namespace vga
