// The one 25x80 text screen with the keyboard and the speaker: console
// operations at a text cursor in current colours, and direct operations that
// write cells of the text buffer without touching either.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace screen {

// Each part is optional; an omitted part stays as it was.
struct CursorSettings {
  std::optional<int> row, column;
  std::optional<bool> visible;
  std::optional<int> first_line, last_line;
};

// A key as the keyboard BIOS gives it: a character code, or the scan code
// of an extended key (one whose character code is NUL, or E0h with a scan
// code: an enhanced keyboard's grey keys).
struct Key {
  enum class Kind : uint8_t { kNone, kCharacter, kExtended };
  Kind kind = Kind::kNone;
  uint8_t code = 0;

  static Key Character(uint8_t character) { return {Kind::kCharacter, character}; }
  static Key Extended(uint8_t scan) { return {Kind::kExtended, scan}; }
  bool none() const { return kind == Kind::kNone; }
  bool extended() const { return kind == Kind::kExtended; }
  bool operator==(const Key&) const = default;
};

class TextScreen {
 public:
  explicit TextScreen(pc::Pc& machine) : machine_(machine) {}

  // Console operations.
  void ClearScreen();
  void SetColors(int foreground);
  void SetColors(int foreground, int background);
  void SetCursor(const CursorSettings& settings);
  void SetCursor(int row, int column) { SetCursor(CursorSettings{row, column, {}, {}, {}}); }
  void PrintText(std::string_view text, bool line_end);
  int CursorRow() const;
  int CursorColumn() const;
  uint8_t ReadScreenChar(int row, int column);
  // The key waiting, taken from the buffer; none when no key is waiting.
  Key PollKey();
  void PlayTone(int hertz, double ticks);
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Direct operations.
  static int MakeAttr(int foreground, int background);
  void DirectWrite(std::string_view text, int row, int column, int attribute, int page, bool fast);
  void PaintRow(int row, int first_column, int last_column, int attribute);
  void PaintBox(int top, int left, int bottom, int right, int attribute, int page, bool fast);
  void ScrollUp(int top, int left, int bottom, int right, int lines);
  void ScrollDown(int top, int left, int bottom, int right, int lines);
  void RetraceDelay(int count);
  // True when the video BIOS answers the display combination query.
  bool VgaBiosPresent();

  pc::Pc& machine() { return machine_; }

 private:
  void WaitRetraceStart();
  void Scroll(int function, int top, int left, int bottom, int right, int lines);

  pc::Pc& machine_;
  int foreground_ = 7;
  int background_ = 0;
};

// Prints text centred on a row in the current colours.
void PrintCentered(TextScreen& screen, int row, std::string_view text);

}  // namespace screen
