#include "host/windows/console_host.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "host/windows/console_keys.h"
#include "host/windows/wide_text.h"
#include "pc/bios_keys.h"
#include "pc/type_ahead.h"

namespace windows {

namespace {

constexpr SHORT kColumns = 80, kRows = 25;
constexpr DWORD kStatusControlCExit = 0xC000013A;  // as Windows ends a program by Ctrl-C

// What the console's control handler, on a thread of its own, tells the
// program's thread: a stop that came, and an event that wakes its wait.
volatile LONG g_stop = 0;
HANDLE g_stop_event = nullptr;

// What puts the console back, for the ways out that skip destructors.
HANDLE g_input = INVALID_HANDLE_VALUE, g_user_screen = INVALID_HANDLE_VALUE;
DWORD g_input_mode = 0, g_output_mode = 0;
volatile LONG g_changed = 0;

void RestoreConsole() {
  if (InterlockedExchange(&g_changed, 0) == 0) return;
  SetConsoleActiveScreenBuffer(g_user_screen);
  SetConsoleMode(g_user_screen, g_output_mode);
  SetConsoleMode(g_input, g_input_mode);
  FlushConsoleInputBuffer(g_input);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      // Ctrl-C is a key while the program runs; this comes only before.
      return TRUE;
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&g_stop, SIGINT);
      SetEvent(g_stop_event);
      return TRUE;
    default:
      // The console closes, or the session ends: the program's thread
      // puts the console back and ends; Windows ends the process anyway
      // when this returns.
      InterlockedExchange(&g_stop, SIGTERM);
      SetEvent(g_stop_event);
      Sleep(4000);
      return TRUE;
  }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RestoreConsole();
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnTerminate() {
  RestoreConsole();
  std::abort();
}

WORD CellAttribute(uint8_t attribute) {
  // The console's 16 colours are the PC's, bit for bit: blue, green, red,
  // intensity, then the same for the background; bit 7 is the bright
  // background that a VGA shows with blinking off.
  return attribute;
}

}  // namespace

ConsoleHost::ConsoleHost() {
  input_ = GetStdHandle(STD_INPUT_HANDLE);
  user_screen_ = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(input_, &input_mode_) || !GetConsoleMode(user_screen_, &output_mode_)) {
    throw display::DisplayUnusable("standard input and output must be a console");
  }
  for (int code = 0; code < 256; ++code) glyphs_[code] = static_cast<wchar_t>(code < 128 ? code : '?');
}

ConsoleHost::~ConsoleHost() { Restore(); }

void ConsoleHost::UseEncoding(const pc::TextEncoding& encoding) {
  encoding_ = &encoding;
  for (int code = 0; code < 256; ++code) {
    const std::wstring glyph = Wide(encoding.display().GlyphUtf8(static_cast<uint8_t>(code)));
    glyphs_[code] = glyph.size() == 1 ? glyph[0] : L'?';
  }
}

void ConsoleHost::FitMachine(pc::MachineConfig& config) const {
  config.vga_bios = false;
  config.mouse_driver = true;
}

void ConsoleHost::Start() {
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_ == INVALID_HANDLE_VALUE) throw display::DisplayUnusable("the console cannot make a screen buffer");
  g_input = input_;
  g_user_screen = user_screen_;
  g_input_mode = input_mode_;
  g_output_mode = output_mode_;
  InterlockedExchange(&g_changed, 1);
  started_ = true;
  SetConsoleCtrlHandler(OnControl, TRUE);
  SetUnhandledExceptionFilter(OnCrash);
  std::set_terminate(OnTerminate);
  // Keys as keys (Ctrl-C among them), the mouse to the program rather than
  // to the console's selection, and word of every resize.
  SetConsoleMode(input_, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS);
  SetConsoleMode(screen_, 0);
  SetConsoleActiveScreenBuffer(screen_);
  FitBuffer();
}

void ConsoleHost::FitBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  // The window shows the buffer from its top: no scrolling in a screen of
  // 25 rows, and nothing below them but blank cells.
  SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  SetConsoleWindowInfo(screen_, TRUE, &window);
  const COORD size{std::max(kColumns, width), std::max(kRows, height)};
  if (info.dwSize.X != size.X || info.dwSize.Y != size.Y) SetConsoleScreenBufferSize(screen_, size);
  SetConsoleWindowInfo(screen_, TRUE, &window);
  shown_.Invalidate();
}

void ConsoleHost::Present(pc::Machine& machine) {
  if (!started_ || screen_ == INVALID_HANDLE_VALUE) return;
  if (bell_pending_) {
    bell_pending_ = false;
    MessageBeep(0xFFFFFFFF);
  }
  const pc::Frame frame = pc::Frame::Of(machine);
  const unsigned changes = shown_.Changes(frame);
  if (changes & pc::kFrameCells) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(kColumns) * kRows);
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i].Char.UnicodeChar = glyphs_[frame.cells[2 * i]];
      cells[i].Attributes = CellAttribute(frame.cells[2 * i + 1]);
    }
    SMALL_RECT area{0, 0, kColumns - 1, kRows - 1};
    WriteConsoleOutputW(screen_, cells.data(), COORD{kColumns, kRows}, COORD{0, 0}, &area);
  }
  if (changes & pc::kFrameCursor) {
    const pc::Machine::Cursor& cursor = frame.cursor;
    const int height = std::max<int>(machine.config().char_height, 1);
    const int lines = cursor.last_line >= cursor.first_line ? cursor.last_line - cursor.first_line + 1 : 0;
    CONSOLE_CURSOR_INFO shape;
    shape.bVisible = cursor.visible && lines > 0;
    shape.dwSize = static_cast<DWORD>(std::clamp(lines * 100 / height, 1, 100));
    SetConsoleCursorInfo(screen_, &shape);
    if (cursor.row >= 0 && cursor.row < kRows && cursor.column >= 0 && cursor.column < kColumns) {
      SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(cursor.column), static_cast<SHORT>(cursor.row)});
    }
  }
  shown_.Shown(frame);
}

void ConsoleHost::Finish(pc::Machine& machine) {
  if (g_stop != 0) {
    // Ended from outside, in the middle of its work: nothing of it stays.
    Restore();
    return;
  }
  Present(machine);
  Restore();
  // The last screen's rows down to the cursor stay in the user's buffer,
  // as DOS leaves them: the program's last words (a save that failed says
  // why) are not lost with its screen buffer.
  const pc::Machine::Cursor cursor = machine.DisplayedCursor();
  const uint8_t* cells = machine.DisplayedCells();
  std::wstring text;
  for (int row = 0; row <= std::min<int>(cursor.row, kRows - 1); ++row) {
    std::wstring line;
    for (int column = 0; column < kColumns; ++column) line += glyphs_[cells[2 * (row * kColumns + column)]];
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line;
    if (row < cursor.row) text += L"\r\n";
  }
  if (!text.empty()) text += L"\r\n";
  DWORD written = 0;
  WriteConsoleW(user_screen_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ConsoleHost::Restore() {
  if (!started_) return;
  started_ = false;
  RestoreConsole();
  SetConsoleCtrlHandler(OnControl, FALSE);
  if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  screen_ = INVALID_HANDLE_VALUE;
}

void ConsoleHost::EndBy(int) {
  Restore();
  ExitProcess(kStatusControlCExit);
}

int ConsoleHost::PendingStop() const { return static_cast<int>(g_stop); }

void ConsoleHost::TakeStop() {
  if (const int stop = static_cast<int>(g_stop)) throw pc::HostStop{stop};
}

void ConsoleHost::Tone(int, double) { bell_pending_ = true; }

bool ConsoleHost::WaitForInput(pc::Clock::duration timeout) {
  TakeStop();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  const HANDLE waits[] = {input_, g_stop_event};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(std::clamp<long long>(ms, 0, 60000)));
  TakeStop();
  return woke == WAIT_OBJECT_0;
}

bool ConsoleHost::ReadArrived() {
  TakeStop();
  bool arrived = false;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, 64, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      switch (record.EventType) {
        case KEY_EVENT:
          TakeKey(record.Event.KeyEvent);
          arrived = true;
          break;
        case MOUSE_EVENT:
          TakeMouse(record.Event.MouseEvent);
          arrived = true;
          break;
        case WINDOW_BUFFER_SIZE_EVENT:
          FitBuffer();
          arrived = true;
          break;
        default: break;  // focus and menu events
      }
    }
  }
  return arrived;
}

void ConsoleHost::TakeKey(const KEY_EVENT_RECORD& key) {
  control_state_ = key.dwControlKeyState;
  const char16_t unit = static_cast<char16_t>(key.uChar.UnicodeChar);
  if (!key.bKeyDown) {
    // A character typed as Alt and its number on the keypad comes with
    // Alt's release.
    if (key.wVirtualKeyCode == VK_MENU && unit != 0) TakeCharacter(unit);
    return;
  }
  for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
    if (const uint16_t code = KeyFromConsole(key.wVirtualKeyCode, key.dwControlKeyState)) {
      type_ahead().Add(code);
    } else if (unit >= 0xD800 && unit < 0xDC00) {
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      if (high_surrogate_ != 0) TakeCharacter(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      high_surrogate_ = 0;
    } else if (unit != 0) {
      TakeCharacter(unit);
    }
  }
}

void ConsoleHost::TakeCharacter(char32_t c) {
  if (c < 0x20) {
    // Ctrl with \ ] ^ _ and the other control characters.
    if (const uint16_t code = pc::ControlKey(static_cast<int>(c))) type_ahead().Add(code);
    return;
  }
  if (const uint16_t code = pc::TypedKey(encoding_, c)) type_ahead().Add(code);
}

void ConsoleHost::TakeMouse(const MOUSE_EVENT_RECORD& mouse) {
  if (mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
  const DWORD now = mouse.dwButtonState & (FROM_LEFT_1ST_BUTTON_PRESSED | RIGHTMOST_BUTTON_PRESSED);
  // Bit 0 left, bit 1 right, as the console has them and the driver too.
  display::MouseReport report;
  report.column = mouse.dwMousePosition.X;
  report.row = mouse.dwMousePosition.Y;
  report.pressed = static_cast<uint16_t>(now & ~buttons_);
  report.released = static_cast<uint16_t>(buttons_ & ~now);
  report.held = static_cast<int>(now);
  buttons_ = now;
  mouse_input().Report(report);
}

void ConsoleHost::UpdateKeyboard(pc::Machine& machine) {
  // Bit 7, the Insert toggle, is the keyboard's own.
  machine.SetShiftFlags(static_cast<uint8_t>((machine.ShiftFlags() & 0x80) | ShiftFlagsFromConsole(control_state_)));
}

}  // namespace windows
