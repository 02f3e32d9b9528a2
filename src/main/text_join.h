// Joining texts by appending. GCC 12's release build warns (-Wrestrict) about
// "literal" + std::string(...), so the text modules build strings this way.
#pragma once
#include <string>
#include <string_view>

namespace cli {

template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace cli
