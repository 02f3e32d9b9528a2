/*
 * Switches the mouse on and off and routes each request either to the graphic arrow or straight to
 * INT 33h. MouseInit makes that choice and records it in GraphicPointer; MouseActive and
 * PointerVisible then decide whether a request has any effect. The Direct methods issue their
 * interrupts without looking at these flags, so the checks belong to the public methods that call
 * them.
 */
#include "mouse/mouse_interface.h"

#include "pc/interrupts.h"

namespace mouse {

bool MouseInterface::MouseInit(PointerChoice choice) {
  pointer_.SettleBaseCode();

  // The pointer is hidden while MouseActive is still true, as MouseHide ignores an inactive mouse.
  // Only after that does the shutdown give back the font.
  if (state_.MouseActive) {
    MouseHide();
    if (state_.GraphicPointer) pointer_.PointerShutdown();
    state_.MouseActive = false;
    return false;
  }

  bool present = DirectReset() != 0;
  // Set before MouseShow, which would otherwise do nothing.
  state_.MouseActive = present;
  const bool vga = screen_.VgaBiosPresent();
  if (choice == PointerChoice::kDriverPointer || !vga) {
    state_.GraphicPointer = false;
    MouseShow();
    return present;
  }

  const bool top_view = TopViewPresent();
  const Version windows = WindowsEnhancedVersion();
  const Version desqview = DesqviewVersion();
  // The arrow rewrites font memory and BIOS data directly, so any answer from one of the three
  // environments rules it out.
  state_.GraphicPointer =
      !top_view && windows.major == 0 && windows.minor == 0 && desqview.major == 0 && desqview.minor == 0;
  if (!state_.GraphicPointer) return present;

  // The guarded driver access decides presence in this mode.
  present = pointer_.PointerInit();
  state_.MouseActive = present;
  return present;
}

// INT 33h counts its hide calls, and two of them need two shows. PointerVisible keeps the calls
// paired however often this is called.
void MouseInterface::MouseHide() {
  if (!state_.PointerVisible || !state_.MouseActive) return;
  if (state_.GraphicPointer) {
    pointer_.PointerRestore();
  } else {
    DirectHide();
  }
  state_.PointerVisible = false;
}

void MouseInterface::MouseShow() {
  if (state_.PointerVisible || !state_.MouseActive) return;
  if (state_.GraphicPointer) {
    pointer_.PointerUpdate(true);
  } else {
    DirectShow();
  }
  state_.PointerVisible = true;
}

ButtonState MouseInterface::MouseButtons() {
  if (!state_.MouseActive) return {};
  if (!state_.GraphicPointer) return DirectButtons();
  // Polling also moves the arrow: each reading draws it at the mouse's current position.
  const PointerReading reading = pointer_.PointerUpdate(true);
  return {reading.left, reading.right};
}

std::optional<CellPosition> MouseInterface::MousePosition() {
  if (!state_.MouseActive) return std::nullopt;
  if (!state_.GraphicPointer) return DirectCellPosition();
  const PointerReading reading = pointer_.PointerUpdate(true);
  return CellPosition{reading.row, reading.column};
}

MouseReading MouseInterface::MouseRead() {
  if (!state_.MouseActive) return {};
  if (!state_.GraphicPointer) return DirectRead();
  const PointerReading reading = pointer_.PointerUpdate(true);
  return {CellPosition{reading.row, reading.column}, {reading.left, reading.right}};
}

void MouseInterface::MouseSetShape(const std::array<uint32_t, 16>& or_masks,
                                   const std::array<uint32_t, 16>& and_masks) {
  // Custom masks apply to the arrow alone; in the driver's mode the request is dropped.
  if (state_.MouseActive && state_.GraphicPointer) pointer_.PointerSetShape(or_masks, and_masks);
}

// Returns the driver's BX, its button count, or 0 without a driver. The vector is tested first
// because an interrupt through an empty one would run whatever lies at address 0.
int MouseInterface::DirectReset() {
  if (runtime_.InterruptVector(pc::kMouse).first == 0) return 0;
  pc::Registers r;
  r.ax = 0;
  machine_.Interrupt(pc::kMouse, r);
  if (r.ax == 0) return 0;
  return r.bx;
}

void MouseInterface::DirectShow() {
  pc::Registers r;
  r.ax = 1;
  machine_.Interrupt(pc::kMouse, r);
}

void MouseInterface::DirectHide() {
  pc::Registers r;
  r.ax = 2;
  machine_.Interrupt(pc::kMouse, r);
}

// DirectRead fills in the position on every call, so the dereference always has a value.
CellPosition MouseInterface::DirectCellPosition() { return *DirectRead().position; }

ButtonState MouseInterface::DirectButtons() { return DirectRead().buttons; }

MouseReading MouseInterface::DirectRead() {
  pc::Registers r;
  r.ax = 3;
  machine_.Interrupt(pc::kMouse, r);
  // Text-mode coordinates: 8 units a cell both ways.
  return {CellPosition{(r.dx >> 3) + 1, (r.cx >> 3) + 1}, {(r.bx & 1) != 0, (r.bx & 2) != 0}};
}

// BX goes in as 0 and stays 0 when nothing answers the call.
bool MouseInterface::TopViewPresent() {
  pc::Registers r;
  r.ax = 0x1022;
  r.bx = 0;
  machine_.Interrupt(pc::kSystemServices, r);
  return r.bx != 0;
}

Version MouseInterface::WindowsEnhancedVersion() {
  // The multiplex vector can be empty on early DOS versions, and then there is nothing to call.
  auto [segment, offset] = runtime_.InterruptVector(pc::kMultiplex);
  if (segment == 0 && offset == 0) return {};
  pc::Registers r;
  r.ax = 0x1600;
  machine_.Interrupt(pc::kMultiplex, r);
  switch (r.al()) {
    case 0x00:
    case 0x80: return {};
    case 0x01:
    case 0xFF: return {2, 0};  // Windows/386 2.x answers without a version
    // AL holds the major and AH the minor number: AX = 0A03h is 3.10.
    default: return {r.al(), r.ah()};
  }
}

// This is DOS's set-date call with an impossible date. Plain DOS rejects it with AL = FFh, while
// DESQview recognises the letters and returns its version in BX.
Version MouseInterface::DesqviewVersion() {
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DESQ"
  r.dx = 0x5351;
  machine_.Interrupt(pc::kDos, r);
  if (r.al() == 0xFF) return {};
  // DESQview 2.00 gives its version with the bytes the other way round.
  const uint16_t version = r.bx == 0x0002 ? 0x0200 : r.bx;
  return {version >> 8, version & 0xFF};
}

}  // namespace mouse
