// The temporary names a save makes beside the file it replaces:
// ".<base>.quill-XXXXXX", six letters or digits at random.
#pragma once
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace posix {

inline constexpr size_t kTemporaryRandom = 6;  // mkstemp's XXXXXX

// The name before the random part; directory ends in its separator, or is
// empty for the current one.
std::string TemporaryStemFor(std::string_view directory, std::string_view base);
// The random part.
std::string RandomTemporaryTail(std::minstd_rand& random);
// A temporary name of a save of base.
bool IsTemporaryNameFor(std::string_view name, std::string_view base);

}  // namespace posix
