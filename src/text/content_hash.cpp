/*
 * Hashes a stream in eight-byte words, carrying an unfinished word from one Add to the next.
 */
#include "text/content_hash.h"

#include <bit>
#include <cstring>

namespace posix {

void ContentHash::Mix(uint64_t word) {
  hash_ ^= word * 0xC2B2AE3D27D4EB4Full;
  hash_ = ((hash_ << 31) | (hash_ >> 33)) * 0x9E3779B185EBCA87ull;
}

void ContentHash::Add(std::string_view bytes) {
  length_ += bytes.size();
  size_t at = 0;
  // Completes the word the last Add left open, so piece boundaries don't matter: after 3 bytes, a
  // piece of 7 gives 5 here and leaves 2 for the tail.
  while (in_word_ != 0 && at < bytes.size()) {
    word_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at++])) << (8 * in_word_);
    if (++in_word_ == 8) {
      Mix(word_);
      word_ = 0;
      in_word_ = 0;
    }
  }
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // as bytes in order
    Mix(word);
  }
  for (; at < bytes.size(); ++at) {
    word_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at])) << (8 * in_word_++);
  }
}

// Changes no state, so adding may go on afterwards. The length tells apart streams differing only
// in trailing zero bytes.
uint64_t ContentHash::Value() const {
  // The bytes of an unfinished word and the length, then an avalanche.
  uint64_t h = hash_ ^ (word_ * 0x165667B19E3779F9ull) ^ length_;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

}  // namespace posix
