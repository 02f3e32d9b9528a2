#include "mouse/mouse_interface.h"

namespace mouse {

namespace {

constexpr uint8_t kMouseVector = 0x33;
constexpr uint8_t kTopViewVector = 0x15;
constexpr uint8_t kMultiplexVector = 0x2F;
constexpr uint8_t kDosVector = 0x21;

int16_t Flag(bool value) { return value ? -1 : 0; }

}  // namespace

int16_t MouseInterface::MouseInit(int16_t& mode) {
  pointer_.SettleBaseCode();

  if (state_.MouseActive) {
    MouseHide();
    if (state_.GraphicPointer) pointer_.PointerShutdown();
    state_.MouseActive = 0;
    return 0;
  }

  int16_t result = Flag(DirectReset() != 0);
  state_.MouseActive = result;
  const int vga = screen_.VgaBiosPresent();
  if (mode == 1 || vga == 0) {
    state_.GraphicPointer = 0;
    MouseShow();
    return result;
  }

  int16_t top_view = 0, windows_major = 0, windows_minor = 0, desqview_major = 0, desqview_minor = 0;
  TopViewPresent(top_view);
  WindowsEnhancedVersion(windows_major, windows_minor);
  DesqviewVersion(desqview_major, desqview_minor);
  state_.GraphicPointer =
      Flag(top_view == 0 && windows_major == 0 && windows_minor == 0 && desqview_major == 0 && desqview_minor == 0);
  if (!state_.GraphicPointer) return result;

  // The guarded driver access decides presence in this mode.
  result = Flag(pointer_.PointerInit() == -1);
  state_.MouseActive = result;
  return result;
}

void MouseInterface::MouseHide() {
  if (!state_.PointerVisible || !state_.MouseActive) return;
  if (state_.GraphicPointer) {
    pointer_.PointerRestore();
  } else {
    DirectHide();
  }
  state_.PointerVisible = 0;
}

void MouseInterface::MouseShow() {
  if (state_.PointerVisible || !state_.MouseActive) return;
  if (state_.GraphicPointer) {
    int16_t column = 0, row = 0, left = 0, right = 0;
    pointer_.PointerUpdate(column, row, left, right, 1);
  } else {
    DirectShow();
  }
  state_.PointerVisible = -1;
}

void MouseInterface::MouseButtons(int16_t& left, int16_t& right) {
  if (!state_.MouseActive) return;
  if (state_.GraphicPointer) {
    int16_t column = 0, row = 0;
    pointer_.PointerUpdate(column, row, left, right, 1);
  } else {
    DirectButtons(left, right);
  }
}

void MouseInterface::MousePosition(int16_t& row, int16_t& column) {
  if (!state_.MouseActive) return;
  if (state_.GraphicPointer) {
    int16_t left = 0, right = 0;
    pointer_.PointerUpdate(column, row, left, right, 1);
  } else {
    DirectCellPosition(row, column);
  }
}

void MouseInterface::MouseSetShape(const std::array<uint32_t, 16>& or_masks,
                                   const std::array<uint32_t, 16>& and_masks) {
  if (state_.MouseActive && state_.GraphicPointer) pointer_.PointerSetShape(or_masks, and_masks);
}

int MouseInterface::DirectReset() {
  if (runtime_.InterruptVector(kMouseVector).first == 0) return 0;
  pc::Registers r;
  r.ax = 0;
  machine_.Interrupt(kMouseVector, r);
  if (r.ax == 0) return 0;
  return r.bx;
}

void MouseInterface::DirectShow() {
  pc::Registers r;
  r.ax = 1;
  machine_.Interrupt(kMouseVector, r);
}

void MouseInterface::DirectHide() {
  pc::Registers r;
  r.ax = 2;
  machine_.Interrupt(kMouseVector, r);
}

void MouseInterface::DirectCellPosition(int16_t& row, int16_t& column) {
  pc::Registers r;
  r.ax = 3;
  machine_.Interrupt(kMouseVector, r);
  // Text-mode coordinates: 8 units a cell both ways.
  row = static_cast<int16_t>((r.dx >> 3) + 1);
  column = static_cast<int16_t>((r.cx >> 3) + 1);
}

void MouseInterface::DirectButtons(int16_t& left, int16_t& right) {
  pc::Registers r;
  r.ax = 3;
  machine_.Interrupt(kMouseVector, r);
  left = Flag(r.bx & 1);
  right = Flag(r.bx & 2);
}

void MouseInterface::TopViewPresent(int16_t& flag) {
  pc::Registers r;
  r.ax = 0x1022;
  r.bx = 0;
  machine_.Interrupt(kTopViewVector, r);
  flag = Flag(r.bx != 0);
}

void MouseInterface::WindowsEnhancedVersion(int16_t& major, int16_t& minor) {
  major = 0;
  minor = 0;
  auto [segment, offset] = runtime_.InterruptVector(kMultiplexVector);
  if (segment == 0 && offset == 0) return;
  pc::Registers r;
  r.ax = 0x1600;
  machine_.Interrupt(kMultiplexVector, r);
  switch (r.al()) {
    case 0x00:
    case 0x80:
      break;
    case 0x01:
    case 0xFF:
      major = 2;  // Windows/386 2.x answers without a version
      break;
    default:
      major = r.al();
      minor = r.ah();
      break;
  }
}

void MouseInterface::DesqviewVersion(int16_t& major, int16_t& minor) {
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DESQ"
  r.dx = 0x5351;
  machine_.Interrupt(kDosVector, r);
  major = 0;
  minor = 0;
  if (r.al() == 0xFF) return;
  // DESQview 2.00 gives its version with the bytes the other way round.
  const uint16_t version = r.bx == 0x0002 ? 0x0200 : r.bx;
  major = static_cast<int16_t>(version >> 8);
  minor = static_cast<int16_t>(version & 0xFF);
}

}  // namespace mouse
