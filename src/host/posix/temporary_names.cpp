/*
 * Builds the names of a save's temporary files and recognises them again. The maker and the check
 * cut the base to the same length and share the mark and the tail length, so a change to one must
 * reach the other.
 */
#include "host/posix/temporary_names.h"

#include <algorithm>
#include <cctype>

namespace posix {

namespace {
// Keeps the whole name to 1 + 200 + 7 + 6 = 214 bytes, under the usual limit of 255.
constexpr size_t kMaxBaseInTemporaryName = 200;
constexpr std::string_view kTemporaryMark = ".quill-";
constexpr std::string_view kRandomCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

std::string TemporaryStemFor(std::string_view directory, std::string_view base) {
  // A dot-name, so that a file left by a crash stays out of the listing.
  return std::string(directory) + "." + std::string(base.substr(0, kMaxBaseInTemporaryName)) +
         std::string(kTemporaryMark);
}

std::string RandomTemporaryTail(std::minstd_rand& random) {
  std::string tail;
  for (size_t i = 0; i < kTemporaryRandom; ++i) tail += kRandomCharacters[random() % kRandomCharacters.size()];
  return tail;
}

bool IsTemporaryNameFor(std::string_view name, std::string_view base) {
  base = base.substr(0, kMaxBaseInTemporaryName);
  const size_t stem = 1 + base.size() + kTemporaryMark.size();
  // The length is compared first, which keeps name[0] and the substr calls in range: for base
  // "a.txt" the stem is 13 and the name must have 19 characters.
  if (name.size() != stem + kTemporaryRandom || name[0] != '.' || name.substr(1, base.size()) != base ||
      name.substr(1 + base.size(), kTemporaryMark.size()) != kTemporaryMark) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<ptrdiff_t>(stem), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace posix
