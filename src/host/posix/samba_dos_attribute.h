// The DOS attribute byte as Samba keeps it in the user.DOSATTRIB extended
// attribute.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace posix {

// The attributes from a user.DOSATTRIB value: Samba writes the hex text
// ("0x22") first, before any binary part. nullopt when it holds none.
std::optional<uint16_t> ParseDosAttribute(std::string_view value);

// The attributes stored for a file (symbolic links followed); nullopt when
// it has none or the file system keeps no extended attributes.
std::optional<uint16_t> ReadDosAttribute(const std::string& path);

// Stores the attributes; 0 removes the attribute. Gives 0 or an errno;
// a file system without extended attributes counts as success.
int WriteDosAttribute(const std::string& path, uint16_t attributes);

// The same on an open file.
std::optional<uint16_t> ReadDosAttributeOf(int fd);
int WriteDosAttributeTo(int fd, uint16_t attributes);

}  // namespace posix
