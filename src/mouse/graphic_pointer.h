// The graphic pointer (MOUSE2): an arrow that moves pixel by pixel over the text screen of a VGA:
// six borrowed character codes whose glyphs are composed from the characters
// under the pointer and the arrow's masks.
#pragma once
#include <array>
#include <cstdint>

#include "dos/runtime_services.h"
#include "mouse/mouse_driver_access.h"
#include "pc/pc.h"

namespace mouse {

struct ShapeLine {
  uint32_t or_mask, and_mask;
};
extern const std::array<ShapeLine, 16> ShapeTable;

struct PointerGeometry {
  int PageOffset = 0, CellHeight = 16, LastColumn = 79, LastRow = 24;
  int RowBytes = 160, PixelWidth = 640, PixelHeight = 400, ExtraRows = 1, LastScanLine = 31;
};

struct GraphicPointerState {
  int PointerBaseCode = 0;  // 0: default, replaced by pc::kArrowFirstCode at MouseInit
  std::array<uint32_t, 16> OrMasks{}, AndMasks{};
  PointerGeometry geometry;
  bool PointerDrawn = false;
  int LastX = 0, LastY = 0, CellColumn = 0, CellRow = 0, CellAddress = 0;
  std::array<uint16_t, 6> SavedCodes{};
  std::array<uint8_t, 192> FontBackup{};
  bool FontSaved = false;
};

// The cell under the arrow's tip (1-based) and the buttons.
struct PointerReading {
  int column = 0, row = 0;
  bool left = false, right = false;
};

class GraphicPointer {
 public:
  GraphicPointer(pc::Pc& machine, DriverAccess& driver, dos::RuntimeServices& runtime)
      : machine_(machine), driver_(driver), runtime_(runtime) {}

  // A base code left at 0 becomes the default one.
  void SettleBaseCode();
  // True when a driver answered the reset.
  bool PointerInit();
  // Reads the driver; with draw, the arrow moves there (a position outside
  // the range the driver was given ends the program).
  PointerReading PointerUpdate(bool draw);
  void PointerRestore();
  void PointerShutdown();
  void PointerSetShape(const std::array<uint32_t, 16>& or_masks, const std::array<uint32_t, 16>& and_masks);
  void PointerDefaultShape();
  void PointerHideInRect(int left, int top, int right, int bottom);

  static void ShiftMaskBytes(uint16_t high, uint16_t low, int shift, uint8_t& bits0, uint8_t& bits8, uint8_t& bits16);
  void FontPlaneOpen();
  void FontPlaneClose();

  // Open to a preset PointerBaseCode, as the program's start-up may give one.
  GraphicPointerState& state() { return state_; }
  const GraphicPointerState& state() const { return state_; }

 private:
  // The masks of the arrow in ShapeTable.
  void LoadArrowMasks();
  // Box cell (r, k): whether it lies on the screen, and its offset in the text buffer.
  bool BoxCellOnScreen(int r, int k) const;
  uint16_t BoxCellOffset(int r, int k) const;

  pc::Pc& machine_;
  DriverAccess& driver_;
  dos::RuntimeServices& runtime_;
  GraphicPointerState state_;
};

}  // namespace mouse
