/*
 * Splits the setting at its first dot and checks both parts as plain digits before converting them
 * to a version.
 */
#include "host/posix/four_dos_setting.h"

#include <cstdlib>
#include <string_view>

namespace posix {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<pc::FourDosVersion> FourDosVersionFromSetting(const char* value) {
  if (value == nullptr) return pc::FourDosVersion{8, 0};
  std::string_view text = value;
  std::string_view major_text = text.substr(0, text.find('.'));
  std::string_view minor_text;
  if (major_text.size() < text.size()) {
    minor_text = text.substr(major_text.size() + 1);
    // A dot needs digits after it: "5." leaves an empty minor and "5.1.2" leaves "1.2", and both
    // are refused.
    if (!AllDigits(minor_text) || minor_text.size() > 2) return std::nullopt;
  }
  // Three digits at most keep atoi well inside int; 256 to 999 fall to the range check below.
  if (!AllDigits(major_text) || major_text.size() > 3) return std::nullopt;
  int major = std::atoi(std::string(major_text).c_str());
  if (major < 1 || major > 255) return std::nullopt;
  int minor = minor_text.empty() ? 0 : std::atoi(std::string(minor_text).c_str());
  if (minor_text.size() == 1) minor *= 10;  // decimal places: 5.5 is 5.50
  return pc::FourDosVersion{static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
}

std::optional<pc::FourDosVersion> FourDosVersionFromEnvironment() {
  return FourDosVersionFromSetting(std::getenv("QUILL_4DOS_VERSION"));
}

}  // namespace posix
