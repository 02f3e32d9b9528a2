#include "host/vga/psf_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace vga {

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Has512 = 0x01;

uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

FontLoad Fail(std::string_view name, const std::string& why) { return {std::nullopt, std::string(name) + ": " + why}; }

FontLoad Glyphs(std::string_view bytes, size_t offset, uint64_t count, uint32_t width, uint32_t height,
                uint64_t bytes_per_glyph, std::string_view name) {
  if (width != 8 || height != kGlyphLines)
    return Fail(name, "glyphs of " + std::to_string(width) + "x" + std::to_string(height) + " dots, 8x16 needed");
  if (count < kGlyphCount) return Fail(name, std::to_string(count) + " glyphs, 256 needed");
  if (bytes_per_glyph != kGlyphLines) return Fail(name, "a glyph size that does not fit 8x16 dots");
  const uint64_t need = static_cast<uint64_t>(kGlyphCount) * kGlyphLines;
  if (offset > bytes.size() || bytes.size() - offset < need)
    return Fail(name, "cut short: " + std::to_string(bytes.size() > offset ? bytes.size() - offset : 0) +
                          " bytes of glyphs, " + std::to_string(need) + " needed");
  Font font;
  font.glyphs.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + need));
  return {std::move(font), {}};
}

}  // namespace

FontLoad ParsePsf(std::string_view bytes, std::string_view name) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf1Magic, 2) == 0) {
    uint8_t mode = static_cast<uint8_t>(bytes[2]);
    uint8_t height = static_cast<uint8_t>(bytes[3]);
    return Glyphs(bytes, 4, (mode & kPsf1Has512) ? 512 : 256, 8, height, height, name);
  }
  if (bytes.size() >= 32 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
    uint32_t header_size = Le32(bytes, 8);
    uint32_t count = Le32(bytes, 16), glyph_bytes = Le32(bytes, 20);
    uint32_t height = Le32(bytes, 24), width = Le32(bytes, 28);
    return Glyphs(bytes, header_size, count, width, height, glyph_bytes, name);
  }
  return Fail(name, "not a PSF font");
}

FontLoad LoadPsfFile(const std::string& path) {
  // gzread passes an uncompressed file through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return Fail(path, std::string("cannot be opened: ") + std::strerror(errno ? errno : ENOMEM));
  std::string bytes;
  char buffer[16384];
  // A font is a few KiB; anything far larger is not one.
  constexpr size_t kLimit = 1 << 20;
  for (;;) {
    int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      std::string why = gzerror(file, &code);
      gzclose(file);
      return Fail(path, "cannot be read: " + (code == Z_ERRNO ? std::string(std::strerror(errno)) : why));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > kLimit) {
      gzclose(file);
      return Fail(path, "not a PSF font (larger than 1 MiB)");
    }
  }
  gzclose(file);
  return ParsePsf(bytes, path);
}

std::vector<uint8_t> FontBlock(const Font& font) {
  std::vector<uint8_t> block(kGlyphCount * 32, 0);
  for (int c = 0; c < kGlyphCount; ++c) {
    for (int line = 0; line < kGlyphLines; ++line) block[c * 32 + line] = font.glyphs[c * kGlyphLines + line];
  }
  return block;
}

std::string CodePageFontPath(int code_page) {
  switch (code_page) {
    case 437: return kDefaultFontPath;
    case 850: return "/usr/share/consolefonts/cp850-8x16.psf.gz";
    case 866: return "/usr/share/consolefonts/cp866-8x16.psf.gz";
    default: return {};
  }
}

}  // namespace vga
