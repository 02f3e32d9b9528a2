// The 4DOS shell that the host reports, from QUILL_4DOS_VERSION.
#pragma once
#include <optional>

#include "pc/machine.h"

namespace posix {

// nullptr (the variable is unset) gives 8.00. "major.minor" with major 1..255
// and a minor of one or two decimal places ("5.5" is 5.50, "5.51", "6" is
// 6.00) gives that version; "0", an empty value and anything else gives no
// 4DOS.
std::optional<pc::FourDosVersion> FourDosVersionFromSetting(const char* value);

std::optional<pc::FourDosVersion> FourDosVersionFromEnvironment();

}  // namespace posix
