// DOS's own numbers that the program and the hosts share: error codes and
// file attribute bits.
#pragma once
#include <cstdint>

namespace pc {

// DOS error codes.
namespace dos_error {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInsufficientMemory = 8;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteProtect = 19;
inline constexpr uint16_t kDiskFull = 39;
inline constexpr uint16_t kFailOnInt24 = 83;
}  // namespace dos_error

namespace dos_attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace dos_attr

}  // namespace pc
