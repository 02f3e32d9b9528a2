#include "screen/text_screen.h"

#include <algorithm>
#include <cmath>

#include "pc/bios_data.h"
#include "pc/interrupts.h"

namespace screen {

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr int kScreenCells = 25 * 80;
constexpr uint8_t kCursorHidden = 0x20;

uint16_t CrtPort(pc::Pc& m) { return m.PeekWord(pc::kBiosDataSegment, pc::bda::kCrtPort); }

bool Monochrome(pc::Pc& m) { return (CrtPort(m) & 0xFF) == 0xB4; }

uint16_t TextSegment(pc::Pc& m) { return Monochrome(m) ? pc::kMonoTextSegment : pc::kColorTextSegment; }

// Byte offset of the character of cell (row, column) of a page, as
// DirectWrite addresses it: columns and page size from the BIOS data area.
uint16_t DirectOffset(pc::Pc& m, int row, int column, int page) {
  int columns = m.Peek(pc::kBiosDataSegment, pc::bda::kColumns);
  int page_start = Monochrome(m) ? 0 : page * m.PeekWord(pc::kBiosDataSegment, pc::bda::kPageSize);
  return static_cast<uint16_t>(page_start + ((row - 1) * columns + (column - 1)) * 2);
}

struct BiosCursor {
  int row, column;      // 0-based
  uint8_t first, last;  // CH and CL of the shape, hidden bit included
};

BiosCursor ReadBiosCursor(pc::Pc& m, uint8_t page) {
  pc::Registers r;
  r.set_ah(0x03);
  r.set_bh(page);
  m.Interrupt(pc::kVideoBios, r);
  return {r.dh(), r.dl(), r.ch(), r.cl()};
}

void PlaceBiosCursor(pc::Pc& m, uint8_t page, int row, int column) {
  pc::Registers r;
  r.set_ah(0x02);
  r.set_bh(page);
  r.set_dh(static_cast<uint8_t>(row));
  r.set_dl(static_cast<uint8_t>(column));
  m.Interrupt(pc::kVideoBios, r);
}

uint8_t DisplayedPage(pc::Pc& m) {
  pc::Registers r;
  r.set_ah(0x0F);
  m.Interrupt(pc::kVideoBios, r);
  return r.bh();
}

// Fills the console's cells from a linear cell index of page 0; cells past
// the last row are dropped.
void StoreConsoleCells(pc::Pc& m, int first_cell, std::string_view text, uint8_t attribute) {
  int cell = first_cell;
  for (unsigned char c : text) {
    if (cell >= 0 && cell < kScreenCells)
      m.PokeWord(TextSegment(m), DirectOffset(m, cell / 80 + 1, cell % 80 + 1, 0),
                 static_cast<uint16_t>(attribute << 8 | c));
    ++cell;
  }
}

}  // namespace

// --- Console operations ------------------------------------------------------

void TextScreen::ClearScreen() {
  StoreConsoleCells(machine_, 0, std::string(kScreenCells, ' '),
                    static_cast<uint8_t>(MakeAttr(foreground_, background_)));
  PlaceBiosCursor(machine_, 0, 0, 0);
}

void TextScreen::SetColors(int foreground) { foreground_ = foreground; }

void TextScreen::SetColors(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void TextScreen::SetCursor(const CursorSettings& settings) {
  BiosCursor cursor = ReadBiosCursor(machine_, 0);
  if (settings.row || settings.column) {
    int row = settings.row ? *settings.row - 1 : cursor.row;
    int column = settings.column ? *settings.column - 1 : cursor.column;
    PlaceBiosCursor(machine_, 0, row, column);
  }
  if (settings.visible || settings.first_line || settings.last_line) {
    uint8_t first = cursor.first, last = cursor.last;
    if (settings.first_line) first = static_cast<uint8_t>((first & kCursorHidden) | (*settings.first_line & 0x1F));
    if (settings.last_line) last = static_cast<uint8_t>(*settings.last_line & 0x1F);
    // Hiding keeps the shape's lines, so showing again restores the shape.
    if (settings.visible) first = *settings.visible ? first & ~kCursorHidden : first | kCursorHidden;
    pc::Registers r;
    r.set_ah(0x01);
    r.set_ch(first);
    r.set_cl(last);
    machine_.Interrupt(pc::kVideoBios, r);
  }
}

void TextScreen::PrintText(std::string_view text, bool line_end) {
  BiosCursor cursor = ReadBiosCursor(machine_, 0);
  int cell = cursor.row * 80 + cursor.column;
  StoreConsoleCells(machine_, cell, text, static_cast<uint8_t>(MakeAttr(foreground_, background_)));
  cell += static_cast<int>(text.size());
  int row = cell / 80, column = cell % 80;
  if (line_end) {
    ++row;
    column = 0;
  }
  if (row > 24) row = 24;
  PlaceBiosCursor(machine_, 0, row, column);
}

int TextScreen::CursorRow() const { return ReadBiosCursor(machine_, 0).row + 1; }

int TextScreen::CursorColumn() const { return ReadBiosCursor(machine_, 0).column + 1; }

uint8_t TextScreen::ReadScreenChar(int row, int column) {
  uint8_t page = DisplayedPage(machine_);
  BiosCursor saved = ReadBiosCursor(machine_, page);
  PlaceBiosCursor(machine_, page, row - 1, column - 1);
  pc::Registers r;
  r.set_ah(0x08);
  r.set_bh(page);
  machine_.Interrupt(pc::kVideoBios, r);
  // Reading a cell is no console output: the cursor stays where it was.
  PlaceBiosCursor(machine_, page, saved.row, saved.column);
  return r.al();
}

Key TextScreen::PollKey() {
  pc::Registers r;
  r.set_ah(0x01);
  machine_.Interrupt(pc::kKeyboardBios, r);
  if (r.zero) return {};
  r = {};
  r.set_ah(0x00);
  machine_.Interrupt(pc::kKeyboardBios, r);
  // E0h is the enhanced keyboard's mark of a grey key only with a scan code;
  // without one it is the character 224 entered as a code.
  bool extended = r.al() == 0 || (r.al() == 0xE0 && r.ah() != 0);
  if (extended) return Key::Extended(r.ah());
  return Key::Character(r.al());
}

// The speaker as a PC program drives it: timer channel 2 set to the tone's
// rate, the speaker's gate and data bits on for the tone's length (waited
// through the BIOS, so the call returns when the tone has ended), then off.
// The tone ends early once a key is waiting: keys that come faster than
// it sounds (a paste into a full field) would otherwise be held up by its
// length each. The wait goes in slices so that keys typed meanwhile come in.
void TextScreen::PlayTone(int hertz, double ticks) {
  constexpr uint16_t kTimerControl = 0x43, kTimerChannel2 = 0x42, kSpeakerPort = 0x61;
  constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
  constexpr uint8_t kSpeakerOn = 0x03;           // gate and data
  constexpr double kTimerHertz = 1193182.0;
  double microseconds = std::max(0.0, ticks / kTicksPerSecond * 1e6);
  auto length = static_cast<uint32_t>(std::min(std::llround(microseconds), 0xFFFFFFFFLL));
  uint8_t speaker = machine_.In(kSpeakerPort);
  if (hertz > 0) {
    // The count is 16 bits, 0 standing for 65536: rates below 19 Hz sound
    // as the lowest the channel makes.
    long divisor = std::clamp(std::lround(kTimerHertz / hertz), 1L, 0x10000L);
    machine_.Out(kTimerControl, kChannel2SquareWave);
    machine_.Out(kTimerChannel2, static_cast<uint8_t>(divisor & 0xFF));
    machine_.Out(kTimerChannel2, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    machine_.Out(kSpeakerPort, speaker | kSpeakerOn);
  }
  constexpr uint32_t kSliceMicroseconds = 1000;
  auto key_waiting = [this] {
    return machine_.PeekWord(pc::kBiosDataSegment, pc::bda::kKeyboardHead) !=
           machine_.PeekWord(pc::kBiosDataSegment, pc::bda::kKeyboardTail);
  };
  // The first slice takes no time: keys already typed come in at once.
  for (uint32_t left = length, slice = 0; left > 0 && !key_waiting(); slice = kSliceMicroseconds) {
    slice = std::min(left, slice);
    pc::Registers r;
    r.set_ah(0x86);
    r.cx = static_cast<uint16_t>(slice >> 16);
    r.dx = static_cast<uint16_t>(slice & 0xFFFF);
    machine_.Interrupt(pc::kSystemServices, r);
    left -= slice;
  }
  machine_.Out(kSpeakerPort, speaker & ~kSpeakerOn);
}

// --- Direct operations -------------------------------------------------------

int TextScreen::MakeAttr(int foreground, int background) {
  return ((foreground & 16) * 8) | ((background & 15) * 16) | (foreground & 15);
}

void TextScreen::WaitRetraceStart() {
  uint16_t status = static_cast<uint16_t>(CrtPort(machine_) + 6);
  while (machine_.In(status) & 1) {
  }
  while (!(machine_.In(status) & 1)) {
  }
}

void TextScreen::DirectWrite(std::string_view text, int row, int column, int attribute, int page, bool fast) {
  if (text.empty()) return;
  uint16_t segment = TextSegment(machine_);
  uint16_t offset = DirectOffset(machine_, row, column, page);
  for (unsigned char c : text) {
    if (!fast) WaitRetraceStart();
    machine_.PokeWord(segment, offset, static_cast<uint16_t>((attribute & 0xFF) << 8 | c));
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void TextScreen::PaintRow(int row, int first_column, int last_column, int attribute) {
  bool mono = Monochrome(machine_);
  uint16_t segment = TextSegment(machine_);
  uint16_t page_start = machine_.PeekWord(pc::kBiosDataSegment, pc::bda::kPageStart);
  uint16_t offset = static_cast<uint16_t>(page_start + (row - 1) * 160 + (first_column - 1) * 2 + 1);
  for (int column = first_column; column <= last_column; ++column) {
    if (!mono) WaitRetraceStart();
    machine_.Poke(segment, offset, static_cast<uint8_t>(attribute));
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void TextScreen::PaintBox(int top, int left, int bottom, int right, int attribute, int page, bool fast) {
  bool mono = Monochrome(machine_);
  uint16_t segment = TextSegment(machine_);
  int page_start = mono ? 0 : page * 0x1000;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      if (!mono && !fast) WaitRetraceStart();
      machine_.Poke(segment, static_cast<uint16_t>(page_start + (row - 1) * 160 + (column - 1) * 2 + 1),
                    static_cast<uint8_t>(attribute));
    }
  }
}

void TextScreen::Scroll(int function, int top, int left, int bottom, int right, int lines) {
  uint8_t page = DisplayedPage(machine_);
  // The fill attribute is the one of the region's top-left cell; the BIOS
  // cursor is left there.
  PlaceBiosCursor(machine_, page, top - 1, left - 1);
  pc::Registers r;
  r.set_ah(0x08);
  r.set_bh(page);
  machine_.Interrupt(pc::kVideoBios, r);
  uint8_t fill = r.ah();
  uint8_t height = static_cast<uint8_t>(bottom - top + 1);
  uint8_t count = static_cast<uint8_t>(lines);
  if (count >= height) count = 0;
  r = {};
  r.set_ah(static_cast<uint8_t>(function));
  r.set_al(count);
  r.set_bh(fill);
  r.set_ch(static_cast<uint8_t>(top - 1));
  r.set_cl(static_cast<uint8_t>(left - 1));
  r.set_dh(static_cast<uint8_t>(bottom - 1));
  r.set_dl(static_cast<uint8_t>(right - 1));
  machine_.Interrupt(pc::kVideoBios, r);
}

void TextScreen::ScrollUp(int top, int left, int bottom, int right, int lines) {
  Scroll(0x06, top, left, bottom, right, lines);
}

void TextScreen::ScrollDown(int top, int left, int bottom, int right, int lines) {
  Scroll(0x07, top, left, bottom, right, lines);
}

void TextScreen::RetraceDelay(int count) {
  if (count == 0) return;
  for (int pass = 0; pass <= count; ++pass)
    for (int wait = 0; wait < 25; ++wait) WaitRetraceStart();
}

bool TextScreen::VgaBiosPresent() {
  pc::Registers r;
  r.ax = 0x1A00;
  machine_.Interrupt(pc::kVideoBios, r);
  return r.al() == 0x1A;
}

}  // namespace screen
