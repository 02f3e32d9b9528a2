// Names from the file system on arbitrary bytes: the code page 437 form has
// at most one byte per input byte, and each byte shows a visible glyph (the
// control range holds glyphs such as the pilcrow, which names may use).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string shown = pc::Utf8ToCp437(input);
  if (shown.size() > input.size()) std::abort();
  for (unsigned char c : shown) {
    if (c == 0 || pc::kCp437ToUnicode[c] < 32) std::abort();
  }
  size_t pos = 0;
  while (pos < input.size()) {
    char32_t c;
    size_t length = pc::DecodeUtf8(input, pos, c);
    if (length == 0) break;
    if (length > 4 || pos + length > input.size()) std::abort();
    pos += length;
  }
  return 0;
}
