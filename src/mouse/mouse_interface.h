// The mouse interface (MOUSE0), the mouse as the rest of the program sees it:
// initialisation with the choice of pointer mode, show and hide, buttons and
// position in text cells. It builds the graphic pointer and the driver
// access that the pointer goes through, so the three are wired in one place.
#pragma once
#include <array>
#include <cstdint>

#include "dos/runtime_services.h"
#include "mouse/graphic_pointer.h"
#include "mouse/mouse_driver_access.h"
#include "pc/machine.h"
#include "screen/text_screen.h"

namespace mouse {

struct MouseInterfaceState {
  int16_t MouseActive = 0;
  int16_t PointerVisible = 0;
  int16_t GraphicPointer = 0;
};

class MouseInterface {
 public:
  MouseInterface(pc::Machine& machine, screen::TextScreen& screen, dos::RuntimeServices& runtime)
      : machine_(machine), screen_(screen), runtime_(runtime), driver_(machine), pointer_(machine, driver_, runtime) {}
  // The pointer holds on to the driver access beside it.
  MouseInterface(const MouseInterface&) = delete;
  MouseInterface& operator=(const MouseInterface&) = delete;

  int16_t MouseInit(int16_t& mode);
  void MouseHide();
  void MouseShow();
  void MouseButtons(int16_t& left, int16_t& right);
  void MousePosition(int16_t& row, int16_t& column);
  void MouseSetShape(const std::array<uint32_t, 16>& or_masks, const std::array<uint32_t, 16>& and_masks);

  // Direct driver calls and environment queries.
  int DirectReset();
  void DirectShow();
  void DirectHide();
  void DirectCellPosition(int16_t& row, int16_t& column);
  void DirectButtons(int16_t& left, int16_t& right);
  void TopViewPresent(int16_t& flag);
  void WindowsEnhancedVersion(int16_t& major, int16_t& minor);
  void DesqviewVersion(int16_t& major, int16_t& minor);

  // A driver answered the last MouseInit.
  bool present() const { return state_.MouseActive != 0; }
  const MouseInterfaceState& state() const { return state_; }
  GraphicPointer& pointer() { return pointer_; }
  const GraphicPointer& pointer() const { return pointer_; }

 private:
  pc::Machine& machine_;
  screen::TextScreen& screen_;
  dos::RuntimeServices& runtime_;
  DriverAccess driver_;
  GraphicPointer pointer_;
  MouseInterfaceState state_;
};

}  // namespace mouse
