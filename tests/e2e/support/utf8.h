// UTF-8 to and from code points, for keys typed and glyphs read back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

void AppendUtf8(std::string& out, uint32_t codepoint);
// A malformed byte decodes as U+FFFD, so that no input is silently lost.
std::vector<uint32_t> DecodeUtf8(std::string_view text);

}  // namespace e2e
