// The mouse interface (MOUSE0), the mouse as the rest of the program sees it:
// initialisation with the choice of pointer mode, show and hide, buttons and
// position in text cells.
#pragma once
#include <array>
#include <cstdint>

#include "dos/runtime_services.h"
#include "mouse/graphic_pointer.h"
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
  MouseInterface(pc::Machine& machine, screen::TextScreen& screen, dos::RuntimeServices& host,
                 GraphicPointer& pointer, GraphicPointerState& pointer_state, MouseInterfaceState& state)
      : machine_(machine), screen_(screen), host_(host), pointer_(pointer), pointer_state_(pointer_state),
        state_(state) {}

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

 private:
  pc::Machine& machine_;
  screen::TextScreen& screen_;
  dos::RuntimeServices& host_;
  GraphicPointer& pointer_;
  GraphicPointerState& pointer_state_;
  MouseInterfaceState& state_;
};

}  // namespace mouse
