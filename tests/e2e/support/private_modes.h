// The DEC private modes (xterm's ?1036, ?1039, ...) as a terminal that keeps
// them would hold them after a program's output: set and reset (DECSET,
// DECRST), saved and restored (XTSAVE, XTRESTORE). libvterm ignores the
// modes it does not implement, so the tests follow them here.
#pragma once
#include <map>
#include <string_view>

namespace e2e {

using PrivateModes = std::map<int, bool>;  // mode -> set

// The modes after `output`, starting from `before`; a mode never named
// keeps its value, a restore with nothing saved changes nothing.
PrivateModes PrivateModesAfter(std::string_view output, PrivateModes before);

}  // namespace e2e
