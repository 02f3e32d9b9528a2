// The mouse interface (MOUSE0), the mouse as the rest of the program sees it:
// initialisation with the choice of pointer mode, show and hide, buttons and
// position in text cells. It builds the graphic pointer and the driver
// access that the pointer goes through, so the three are wired in one place.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "dos/runtime_services.h"
#include "mouse/graphic_pointer.h"
#include "mouse/mouse_driver_access.h"
#include "pc/pc.h"
#include "screen/text_screen.h"

namespace mouse {

struct MouseInterfaceState {
  bool MouseActive = false;
  bool PointerVisible = false;
  bool GraphicPointer = false;
};

// Which pointer MouseInit may choose.
enum class PointerChoice {
  kGraphicWherePossible,  // the arrow on a VGA without a multitasker, else the driver's
  kDriverPointer,
};

struct ButtonState {
  bool left = false, right = false;
};

// A text cell, 1-based.
struct CellPosition {
  int row = 0, column = 0;
};

// What one reading of the driver gives: the pointer's cell and the buttons.
struct MouseReading {
  std::optional<CellPosition> position;
  ButtonState buttons;
};

struct Version {
  int major = 0, minor = 0;
};

class MouseInterface {
 public:
  MouseInterface(pc::Pc& machine, screen::TextScreen& screen, dos::RuntimeServices& runtime)
      : machine_(machine), screen_(screen), runtime_(runtime), driver_(machine), pointer_(machine, driver_, runtime) {}
  // The pointer holds on to the driver access beside it.
  MouseInterface(const MouseInterface&) = delete;
  MouseInterface& operator=(const MouseInterface&) = delete;

  // Switches the mouse on, or off when it is on; true when a driver
  // answered (and so the mouse is now on).
  bool MouseInit(PointerChoice choice);
  void MouseHide();
  void MouseShow();
  // No button and no position while the mouse is off.
  ButtonState MouseButtons();
  std::optional<CellPosition> MousePosition();
  // Both from one reading of the driver (one INT 33h call, or one move of
  // the arrow), as a loop that wants both reads them.
  MouseReading MouseRead();
  void MouseSetShape(const std::array<uint32_t, 16>& or_masks, const std::array<uint32_t, 16>& and_masks);

  // Direct driver calls and environment queries.
  int DirectReset();
  void DirectShow();
  void DirectHide();
  CellPosition DirectCellPosition();
  ButtonState DirectButtons();
  // INT 33h function 03h: the cell and the buttons.
  MouseReading DirectRead();
  bool TopViewPresent();
  // 0.0 when there is none.
  Version WindowsEnhancedVersion();
  Version DesqviewVersion();

  // A driver answered the last MouseInit.
  bool present() const { return state_.MouseActive; }
  const MouseInterfaceState& state() const { return state_; }
  GraphicPointer& pointer() { return pointer_; }
  const GraphicPointer& pointer() const { return pointer_; }

 private:
  pc::Pc& machine_;
  screen::TextScreen& screen_;
  dos::RuntimeServices& runtime_;
  DriverAccess driver_;
  GraphicPointer pointer_;
  MouseInterfaceState state_;
};

}  // namespace mouse
