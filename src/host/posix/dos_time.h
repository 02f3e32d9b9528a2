// DOS date and time words of a file's modification time.
#pragma once
#include <cstdint>
#include <ctime>

namespace posix {

struct DosTimestamp {
  uint16_t date = 0;  // year-1980 in bits 15..9, month 8..5, day 4..0
  uint16_t time = 0;  // hours 15..11, minutes 10..5, seconds/2 4..0
};

// In local time, seconds rounded down to even, years clamped to 1980..2107.
DosTimestamp DosTimestampOf(std::time_t when);

}  // namespace posix
