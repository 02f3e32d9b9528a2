// DOS's own numbers that the program and the hosts share: error codes,
// file attribute bits and the layout of the find record.
#pragma once
#include <cstddef>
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

// The find record that INT 21h functions 4Eh and 4Fh fill at the disk
// transfer address: 43 bytes, words and the size little-endian.
namespace find_record {
inline constexpr size_t kState = 0;  // 21 bytes the search keeps for itself
inline constexpr size_t kStateSize = 21;
inline constexpr size_t kAttributes = 21;  // byte
inline constexpr size_t kTime = 22;        // word: hours << 11 | minutes << 5 | seconds / 2
inline constexpr size_t kDate = 24;        // word: (year - 1980) << 9 | month << 5 | day
inline constexpr size_t kSize = 26;        // double word
inline constexpr size_t kName = 30;        // the 8.3 name up to a NUL
inline constexpr size_t kNameSize = 13;
inline constexpr size_t kLength = 43;
}  // namespace find_record

}  // namespace pc
