/*
 * Converts between code points and UTF-8; decoding does not fail on malformed bytes but puts
 * U+FFFD in their place.
 */
#include "e2e/support/utf8.h"

namespace e2e {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<uint32_t> result;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the number of continuation bytes; 4 marks a byte that cannot
    // start a character.
    std::size_t extra = byte < 0x80 ? 0 : (byte >> 5) == 6 ? 1 : (byte >> 4) == 14 ? 2 : (byte >> 3) == 30 ? 3 : 4;
    // Keeps the lead byte's payload: E2 95 94 starts with 2, becomes 0x95, then 0x2554.
    uint32_t c = extra == 0 ? byte : byte & (0x3Fu >> extra);
    bool ok = extra < 4 && i + extra < text.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Only one byte is skipped, so decoding resumes at the next: a cut-off E2 95 gives two U+FFFD.
    if (!ok) {
      result.push_back(0xFFFD);
      ++i;
      continue;
    }
    result.push_back(c);
    i += extra + 1;
  }
  return result;
}

}  // namespace e2e
