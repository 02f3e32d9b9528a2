#include "app/program.h"

namespace app {

Program::Program(pc::Machine& machine)
    : machine_(machine),
      screen_(machine),
      dos_(machine),
      host_(machine),
      driver_(machine, driver_state_),
      pointer_(machine, driver_, host_, pointer_state_),
      mouse_(machine, screen_, host_, pointer_, pointer_state_, mouse_state_),
      field_(screen_, mouse_, field_state_, state_.MousePresent, state_.MouseClickRow) {}

}  // namespace app
