#include "host/posix/dos_time.h"

namespace posix {

DosTimestamp DosTimestampOf(std::time_t when) {
  constexpr DosTimestamp kFirst{(0 << 9) | (1 << 5) | 1, 0};
  constexpr DosTimestamp kLast{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  std::tm local{};
  // Beyond what the C library converts lies beyond the DOS years as well.
  if (localtime_r(&when, &local) == nullptr) return when < 0 ? kFirst : kLast;
  const long long year = local.tm_year + 1900LL;
  if (year < 1980) return kFirst;
  if (year > 2107) return kLast;
  // A leap second (60) still fits the five bits as 30.
  DosTimestamp t;
  t.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  t.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return t;
}

}  // namespace posix
