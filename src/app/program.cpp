/*
 * Builds the program's parts in member order, since later ones are handed earlier ones.
 */
#include "app/program.h"

namespace app {

Program::Program(pc::Pc& machine)
    : machine_(machine),
      screen_(machine),
      dos_(machine),
      host_(machine),
      mouse_(machine, screen_, host_),
      field_(screen_, mouse_),
      list_(state_, screen_, mouse_) {}

}  // namespace app
