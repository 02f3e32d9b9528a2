/*
 * Keeps a file's DOS attribute bits as hexadecimal text in an extended attribute, reached by path
 * or by open descriptor. Each public read or write wraps its system calls in lambdas and hands
 * them to one shared template, so both routes follow the same rules. A read gives no value when
 * the call fails or the text does not parse; a write gives 0 or an errno, and counts a file system
 * without such attributes as success.
 */
#include "host/posix/samba_dos_attribute.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

namespace posix {

namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";

bool Unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint16_t> ParseDosAttribute(std::string_view value) {
  // The shortest value taken is the prefix and one digit, such as "0x0".
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  uint32_t attributes = 0;
  size_t i = 2;
  // Stops after eight digits, so the 32-bit sum cannot overflow, or at the first other character:
  // "0x21" followed by a NUL gives 2 * 16 + 1 = 33.
  for (; i < value.size() && i < 10 && HexDigit(value[i]) >= 0; ++i) {
    attributes = attributes * 16 + static_cast<uint32_t>(HexDigit(value[i]));
  }
  if (i == 2) return std::nullopt;
  return static_cast<uint16_t>(attributes & 0xFFFF);
}

namespace {

// get(buffer, size) as getxattr or fgetxattr give it.
template <typename Get>
std::optional<uint16_t> ReadWith(Get get) {
  // Samba's binary part follows the text; a value longer than the buffer is
  // read whole.
  char buffer[64];
  ssize_t length = get(buffer, sizeof buffer);
  if (length >= 0) return ParseDosAttribute(std::string_view(buffer, static_cast<size_t>(length)));
  std::string value;
  // The value may grow between asking its size and reading it, which gives ERANGE again; four
  // tries bound the loop.
  for (int tries = 0; length < 0 && errno == ERANGE && tries < 4; ++tries) {
    ssize_t needed = get(nullptr, 0);
    if (needed <= 0) return std::nullopt;
    value.assign(static_cast<size_t>(needed), '\0');
    length = get(value.data(), value.size());
  }
  if (length < 0) return std::nullopt;
  value.resize(static_cast<size_t>(length));
  return ParseDosAttribute(value);
}

template <typename Set, typename Remove>
int WriteWith(uint16_t attributes, Set set, Remove remove) {
  if (attributes == 0) {
    // Without the attribute Samba derives the attributes from the file's mode,
    // as for a file no DOS client ever touched; a stored 0x0 would pin them.
    if (remove() == 0 || errno == ENODATA || Unsupported(errno)) return 0;
    return errno;
  }
  char value[16];
  int length = std::snprintf(value, sizeof value, "0x%x", attributes);
  // The terminating NUL is stored too; the longest text, "0xffff", takes 7 bytes with it.
  if (set(value, static_cast<size_t>(length) + 1) == 0) return 0;
  return Unsupported(errno) ? 0 : errno;
}

}  // namespace

std::optional<uint16_t> ReadDosAttribute(const std::string& path) {
  return ReadWith([&](char* buffer, size_t size) { return getxattr(path.c_str(), kAttributeName, buffer, size); });
}

std::optional<uint16_t> ReadDosAttributeOf(int fd) {
  return ReadWith([&](char* buffer, size_t size) { return fgetxattr(fd, kAttributeName, buffer, size); });
}

int WriteDosAttribute(const std::string& path, uint16_t attributes) {
  return WriteWith(
      attributes,
      [&](const char* value, size_t size) { return setxattr(path.c_str(), kAttributeName, value, size, 0); },
      [&] { return removexattr(path.c_str(), kAttributeName); });
}

int WriteDosAttributeTo(int fd, uint16_t attributes) {
  return WriteWith(
      attributes, [&](const char* value, size_t size) { return fsetxattr(fd, kAttributeName, value, size, 0); },
      [&] { return fremovexattr(fd, kAttributeName); });
}

}  // namespace posix
