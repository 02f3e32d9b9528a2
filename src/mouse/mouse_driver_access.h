// The mouse driver access (MOUSE1), guarded, for the graphic pointer: the presence
// of a driver is settled once, at the first call, and every later call is
// skipped when there is none.
#pragma once
#include <cstdint>

#include "pc/pc.h"

namespace mouse {

struct DriverAccessState {
  bool DriverChecked = false;
  bool DriverPresent = false;
  uint32_t vector_segment = 0, vector_offset = 0;
  int16_t read_ax = 0, read_bx = 0;  // MouseReadPixels' register variables
};

class DriverAccess {
 public:
  explicit DriverAccess(pc::Pc& machine) : machine_(machine) {}

  void MouseInterrupt(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);
  void DriverCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);
  int MouseReset();  // -1 when a driver is present, else 0
  void MouseSetRange(int16_t top, int16_t left, int16_t bottom, int16_t right);
  void MouseReadPixels(int16_t& y, int16_t& x, int16_t& left, int16_t& right);
  void MouseSetPosition(int16_t x, int16_t y);
  void DriverPointerShow();
  void DriverPointerHide();

  const DriverAccessState& state() const { return state_; }

 private:
  pc::Pc& machine_;
  DriverAccessState state_;
};

}  // namespace mouse
