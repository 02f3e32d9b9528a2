#include "host/vga/vga_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "host/vga/sdl_keys.h"
#include "host/vga/square_wave.h"
#include "pc/machine_config.h"
#include "text/cp437.h"

namespace vga {

namespace {

// The VGA's blink counters run on its 70 Hz frames: the cursor changes every
// 8 frames, blinking characters every 16.
constexpr auto kCursorPhase = std::chrono::microseconds(1000000 * 8 / 70);
constexpr auto kBlinkPhase = std::chrono::microseconds(1000000 * 16 / 70);
// An idle audio device keeps a thread busy: it is closed once the last tone
// has been quiet this long.
constexpr auto kAudioLinger = std::chrono::seconds(1);
constexpr int kMaxScale = 8;
constexpr int16_t kToneAmplitude = 6000;
// The BIOS's beep for character 7.
constexpr int kBellHertz = 896;
constexpr double kBellSeconds = 0.25;

bool PhaseOn(pc::Clock::duration since, pc::Clock::duration phase) { return (since / phase) % 2 == 0; }

int FittingScale(int requested) {
  if (requested > 0) return std::min(requested, kMaxScale);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  int scale = 1;
  while (scale < kMaxScale && kWidth * (scale + 1) <= usable.w * 9 / 10 && kHeight * (scale + 1) <= usable.h * 9 / 10)
    ++scale;
  return scale;
}

uint16_t SdlButton(uint8_t button) {
  if (button == SDL_BUTTON_LEFT) return 1;
  if (button == SDL_BUTTON_RIGHT) return 2;
  return 0;
}

int HeldButtons(uint32_t state) { return ((state & SDL_BUTTON_LMASK) ? 1 : 0) | ((state & SDL_BUTTON_RMASK) ? 2 : 0); }

// A video driver that shows nothing, taken by SDL on its own only when no
// display answers.
constexpr int kDisplayAttempts = 40;
constexpr auto kDisplayRetryWait = std::chrono::milliseconds(50);

bool ShowsNothing(const char* driver) {
  if (driver == nullptr) return true;
  const std::string_view name = driver;
  if (name != "offscreen" && name != "dummy" && name != "evdev") return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked == nullptr || std::string_view(asked).find(name) == std::string_view::npos;
}

// SDL's video on a display that shows the window. SDL falls back on a
// driver that draws into memory when no display answers: a window there is
// never seen and its keys never come, so such a driver is taken only where
// the environment names it (the tests do). A display named but slow to
// answer (a loaded server) is asked again for a while before giving up.
void OpenVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw display::DisplayUnusable(std::string("no window can be opened: ") + SDL_GetError());
  if (!ShowsNothing(SDL_GetCurrentVideoDriver())) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  const char* named = std::getenv("DISPLAY");
  if (named == nullptr || *named == '\0') throw display::DisplayUnusable("no window can be opened: DISPLAY names no display");
  std::string why = SDL_GetError();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  for (int attempt = 0; attempt < kDisplayAttempts; ++attempt) {
    std::this_thread::sleep_for(kDisplayRetryWait);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    why = SDL_GetError();
  }
  throw display::DisplayUnusable(std::string("no window can be opened: the display ") + named + " does not answer (" +
                                 why + ")");
}

}  // namespace

pc::CodeRange BorrowedCodes(const pc::MachineConfig& settings) {
  if (settings.driver_pointer) return {};
  return {pc::kArrowFirstCode, pc::kArrowFirstCode + pc::kArrowCodes - 1};
}

VgaHost::VgaHost(const VgaOptions& options) : options_(options), start_(pc::Clock::now()) {
  FontLoad load = LoadPsfFile(options.font_path);
  if (!load.font) throw display::DisplayUnusable("the ROM font cannot be loaded: " + load.error);
  font_ = *load.font;
  if (options.font_path == kDefaultFontPath) fonts_.Put(options.font_path, std::move(*load.font));

  // An editor left alone lets the screen saver start, as a terminal does.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  OpenVideo();
  // The window's surface through the display's own shared memory, not
  // through OpenGL, which costs a renderer's threads and a whole frame for
  // every change.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  scale_ = FittingScale(options.scale);
  // The picture goes to the window's own surface, so that a change sends
  // only its cells to the display: a blinking cursor costs one cell a phase.
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale_,
                             kHeight * scale_, SDL_WINDOW_RESIZABLE);
  source_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(text_.pixels()), kWidth, kHeight, 32, kWidth * 4,
                                               SDL_PIXELFORMAT_ARGB8888);
  if (source_) SDL_SetSurfaceBlendMode(source_, SDL_BLENDMODE_NONE);
  if (!window_ || !source_ || !SDL_GetWindowSurface(window_)) {
    std::string why = SDL_GetError();
    Close();
    throw display::DisplayUnusable("no window can be opened: " + why);
  }
  SDL_SetWindowMinimumSize(window_, kWidth, kHeight);
  SDL_StartTextInput();
  event_wait_.emplace(window_);
}

VgaHost::~VgaHost() { Close(); }

void VgaHost::FitMachine(pc::MachineConfig& config) const {
  // A display BIOS that does not answer the VGA query makes the program
  // take the driver's pointer.
  config.vga_bios = !options_.driver_pointer;
  config.monochrome = false;
  config.mouse_driver = true;
  config.char_height = kCellLines;
}

void VgaHost::UseEncoding(const pc::TextEncoding& encoding) {
  encoding_ = &encoding;
  // A font the user chose stays as it is.
  if (options_.font_path != kDefaultFontPath) return;
  font_ = DisplayFont(encoding.display(), fonts_);
}

void VgaHost::PowerOn(pc::Machine& machine) { machine.LoadFont(FontBlock(font_)); }

void VgaHost::Present(pc::Machine& machine) {
  if (closed_) return;
  pc::Clock::time_point now = Now();
  CloseAudioWhenDone(now);
  const pc::MouseDriver& mouse = machine.mouse();
  std::optional<TextPointer> pointer;
  if (mouse.pointer_shown() && !mouse.pixel_mode())
    pointer = TextPointer{mouse.x() / 8, mouse.y() / 8, mouse.screen_mask(), mouse.cursor_mask()};
  // Over the window the program's own pointer stands for the system's.
  bool hide = mouse.pixel_mode() || mouse.pointer_shown();
  if (hide != system_cursor_hidden_) {
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    system_cursor_hidden_ = hide;
  }
  pc::Clock::duration since = now - start_;
  Phases phases{PhaseOn(since, kBlinkPhase), PhaseOn(since, kCursorPhase)};
  pc::Frame frame = pc::Frame::Of(machine);
  // Nothing the picture depends on changed: not a cell, the cursor, the
  // font, the phases where anything blinks, nor the driver's pointer.
  bool same =
      shown_.Changes(frame) == pc::kFrameSame && pointer == shown_pointer_ &&
      (!text_.blinking() || (phases.blink_on == shown_phases_.blink_on && phases.cursor_on == shown_phases_.cursor_on));
  DrawnArea area;
  if (!same) {
    area = text_.Draw(frame, phases, pointer);
    shown_.Shown(frame);
    shown_pointer_ = pointer;
    shown_phases_ = phases;
  }
  Show(area);
  // The next change of a phase wakes the wait, where anything blinks.
  if (text_.blinking()) {
    next_phase_ = start_ + (since / kCursorPhase + 1) * kCursorPhase;
  } else {
    next_phase_.reset();
  }
}

void VgaHost::Show(const DrawnArea& area) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  // The largest whole multiple of the picture that fits, centred.
  int scale = std::max(1, std::min(surface->w / kWidth, surface->h / kHeight));
  SDL_Rect view{(surface->w - kWidth * scale) / 2, (surface->h - kHeight * scale) / 2, kWidth * scale, kHeight * scale};
  if (surface != shown_surface_ || surface->w != surface_w_ || surface->h != surface_h_ || view.w != view_.w) {
    shown_surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    view_ = view;
    repaint_ = true;
  }
  if (repaint_) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect to = view_;
    SDL_BlitScaled(source_, nullptr, surface, &to);
    SDL_UpdateWindowSurface(window_);
  } else if (!area.empty()) {
    SDL_Rect from{area.first_column * kDotsPerCell, area.first_row * kCellLines,
                  (area.last_column - area.first_column + 1) * kDotsPerCell,
                  (area.last_row - area.first_row + 1) * kCellLines};
    int view_scale = view_.w / kWidth;
    SDL_Rect to{view_.x + from.x * view_scale, view_.y + from.y * view_scale, from.w * view_scale, from.h * view_scale};
    SDL_Rect update = to;
    SDL_BlitScaled(source_, &from, surface, &to);
    SDL_UpdateWindowSurfaceRects(window_, &update, 1);
  } else {
    return;
  }
  repaint_ = false;
  ++frames_presented_;
}

pc::Clock::duration VgaHost::IdleWait(std::chrono::microseconds max_wait) {
  if (max_wait < pc::kStillIdleWait || !next_phase_) return max_wait;
  return std::max<pc::Clock::duration>(max_wait, *next_phase_ - Now());
}

bool VgaHost::WaitForInput(pc::Clock::duration timeout) {
  if (quit_) throw pc::HostStop{SIGHUP};
  pc::Clock::time_point until = Now() + timeout;
  if (next_phase_ && *next_phase_ < until) until = *next_phase_;
  // A wait that ends a little early (SDL counts whole milliseconds) goes on:
  // a wake-up before the phase changes would find nothing to show.
  for (;;) {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Now()).count();
    if (wait <= 0) return false;
    int milliseconds = static_cast<int>(std::min<int64_t>(wait, 1000000));
    if (!event_wait_) {
      // The window is gone: only the time passes.
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else if (event_wait_->Wait(milliseconds)) {
      return true;
    }
  }
}

bool VgaHost::ReadArrived() {
  bool arrived = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    arrived = true;
    Handle(event);
  }
  if (quit_) throw pc::HostStop{SIGHUP};
  return arrived;
}

void VgaHost::UpdateKeyboard(pc::Machine& machine) {
  // Bit 7, the Insert toggle, is the keyboard's own.
  machine.SetShiftFlags(static_cast<uint8_t>((machine.ShiftFlags() & 0x80) | ShiftFlagsFromSdl(SDL_GetModState())));
}

void VgaHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      if (IsFullScreenToggle(key.sym, key.mod)) {
        if (!event.key.repeat) ToggleFullScreen();
        suppress_text_ = true;
        break;
      }
      uint16_t code = KeyFromSdl(key.sym, key.mod);
      if (code) type_ahead().Add(code);
      // Ctrl or Alt with a key types nothing, whatever text the system
      // makes of it.
      suppress_text_ = (key.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
      break;
    }
    case SDL_TEXTINPUT: {
      if (suppress_text_) {
        suppress_text_ = false;
        break;
      }
      std::string_view text(event.text.text);
      for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        size_t length = pc::DecodeUtf8(text, at, c);
        if (length == 0) break;
        at += length;
        if (uint16_t key = pc::TypedKey(encoding_, c)) type_ahead().Add(key);
      }
      break;
    }
    case SDL_MOUSEMOTION: ReportMouse(event.motion.x, event.motion.y, 0, 0, HeldButtons(event.motion.state)); break;
    case SDL_MOUSEBUTTONDOWN: ReportMouse(event.button.x, event.button.y, SdlButton(event.button.button), 0, -1); break;
    case SDL_MOUSEBUTTONUP: ReportMouse(event.button.x, event.button.y, 0, SdlButton(event.button.button), -1); break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED)
        repaint_ = true;
      break;
    default: break;
  }
}

void VgaHost::ReportMouse(int x, int y, uint16_t pressed, uint16_t released, int held) {
  display::MouseReport report;
  int view_scale = std::max(1, view_.w / kWidth);
  // The border around the picture counts as its nearest edge.
  report.column = std::clamp((x - view_.x) / view_scale, 0, kWidth - 1);
  report.row = std::clamp((y - view_.y) / view_scale, 0, kHeight - 1);
  report.pressed = pressed;
  report.released = released;
  report.held = held;
  mouse_input().Report(report);
}

void VgaHost::ToggleFullScreen() {
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaint_ = true;
}

void VgaHost::OpenAudio() {
  if (audio_ || audio_failed_) return;
  // No audio device is silence, never an error.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    audio_failed_ = true;
    return;
  }
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!audio_) {
    audio_failed_ = true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  audio_rate_ = have.freq;
  SDL_PauseAudioDevice(audio_, 0);
}

void VgaHost::CloseAudioWhenDone(pc::Clock::time_point now) {
  if (!audio_ || SDL_GetQueuedAudioSize(audio_) > 0 || now < last_tone_end_ + kAudioLinger) return;
  SDL_CloseAudioDevice(audio_);
  audio_ = 0;
}

void VgaHost::Tone(int hertz, double seconds) {
  if (closed_ || !(seconds > 0)) return;
  OpenAudio();
  if (!audio_) return;
  std::vector<int16_t> samples = SquareWave(hertz, seconds, audio_rate_, kToneAmplitude);
  SDL_QueueAudio(audio_, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(int16_t)));
  pc::Clock::time_point now = Now();
  auto length = std::chrono::duration_cast<pc::Clock::duration>(std::chrono::duration<double>(seconds));
  last_tone_end_ = std::max(last_tone_end_, now) + length;
}

void VgaHost::ConsoleBell() { Tone(kBellHertz, kBellSeconds); }

void VgaHost::Finish(pc::Machine& machine) {
  Present(machine);
  Close();
}

void VgaHost::Close() {
  if (closed_) return;
  closed_ = true;
  if (audio_) {
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
  if (source_) SDL_FreeSurface(source_);
  if (window_) SDL_DestroyWindow(window_);
  source_ = nullptr;
  window_ = nullptr;
  shown_surface_ = nullptr;
  event_wait_.reset();
  SDL_Quit();
}

void VgaHost::EndBy(int signal) {
  Close();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  _exit(128 + signal);
}

std::vector<uint32_t> VgaHost::ReadPixels(int& width, int& height) {
  width = height = 0;
  SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
  if (!surface) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(surface->w) * surface->h);
  if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                        SDL_PIXELFORMAT_ARGB8888, pixels.data(), surface->w * 4) != 0)
    return {};
  width = surface->w;
  height = surface->h;
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

}  // namespace vga
