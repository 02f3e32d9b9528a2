/*
 * Turns a PSF file into a Font of 8x16 glyphs with a map from characters to glyph numbers.
 * LoadPsfFile decompresses the file into memory, and ParsePsf tells the version by its magic bytes
 * and reads the header. Glyphs then checks the dimensions and copies the dots, and reports where
 * the Unicode table starts. The reader for that version splits the table into marks and characters
 * and feeds them to a TableReader, which fills the map. Errors in header or glyph data come back
 * as a message with no font, whereas a damaged table only leaves fewer characters named.
 */
#include "host/vga/psf_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "text/cp437.h"

namespace vga {

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Has512 = 0x01;

uint32_t Le32(std::string_view bytes, size_t at) {
  // Each char goes through uint8_t first: where char is signed, B5h would otherwise widen with all
  // upper bits set and spoil the bytes above it. The caller makes sure that at + 3 is inside
  // bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

FontLoad Fail(std::string_view name, const std::string& why) { return {std::nullopt, std::string(name) + ": " + why}; }

constexpr uint8_t kPsf1HasTable = 0x02;
constexpr uint8_t kPsf1HasSequences = 0x04;
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2StartSequence = 0xFE;

FontLoad Glyphs(std::string_view bytes, size_t offset, uint64_t count, uint32_t width, uint32_t height,
                uint64_t bytes_per_glyph, std::string_view name, size_t& table_at) {
  if (width != 8 || height != kGlyphLines)
    return Fail(name, "glyphs of " + std::to_string(width) + "x" + std::to_string(height) + " dots, 8x16 needed");
  if (count < kGlyphCount) return Fail(name, std::to_string(count) + " glyphs, 256 needed");
  if (bytes_per_glyph != kGlyphLines) return Fail(name, "a glyph size that does not fit 8x16 dots");
  // count is 64 bits wide, so even the largest 32-bit count from a header cannot overflow here.
  // 256 glyphs need 4096 bytes.
  const uint64_t need = count * kGlyphLines;
  // The offset is compared first because the subtraction would wrap around for an offset past the
  // end.
  if (offset > bytes.size() || bytes.size() - offset < need)
    return Fail(name, "cut short: " + std::to_string(bytes.size() > offset ? bytes.size() - offset : 0) +
                          " bytes of glyphs, " + std::to_string(need) + " needed");
  Font font;
  font.glyphs.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + need));
  // Set only on success, so callers look at load.font before they use it.
  table_at = offset + need;
  return {std::move(font), {}};
}

// A table names, glyph by glyph, the characters a glyph shows alone, then
// after each start mark a sequence (a sequence of one character names that
// character too); a separator ends the glyph's entry. A table cut short or
// with a stray byte names what it can: the glyphs stay usable by their
// codes.
class TableReader {
 public:
  explicit TableReader(Font& font) : font_(font) {}
  // Stops the readers after the last glyph's entry, so no character is ever mapped to a glyph the
  // font does not have.
  bool done() const { return glyph_ >= font_.glyph_count(); }
  void Separator() {
    // Comes before the step to the next glyph: a one-character sequence still open belongs to the
    // current one.
    EndSequence();
    in_sequence_ = false;
    ++glyph_;
  }
  void StartSequence() {
    EndSequence();
    in_sequence_ = true;
  }
  void Character(char32_t c) {
    if (in_sequence_) {
      sequence_.push_back(c);
    } else {
      // emplace leaves an existing entry alone, so the first glyph that names a character keeps
      // it.
      font_.unicode.emplace(c, glyph_);
    }
  }

 private:
  void EndSequence() {
    if (in_sequence_ && sequence_.size() == 1) font_.unicode.emplace(sequence_[0], glyph_);
    sequence_.clear();
  }
  Font& font_;
  int glyph_ = 0;
  bool in_sequence_ = false;
  std::vector<char32_t> sequence_;
};

// 16-bit units.
void ReadPsf1Table(std::string_view table, Font& font) {
  TableReader reader(font);
  // The test on at + 1 leaves out an odd last byte, which is no whole unit.
  for (size_t at = 0; at + 1 < table.size() && !reader.done(); at += 2) {
    // Low byte first: the bytes 41h 00h give U+0041.
    uint16_t unit = static_cast<uint16_t>(static_cast<uint8_t>(table[at]) | static_cast<uint8_t>(table[at + 1]) << 8);
    if (unit == kPsf1Separator) {
      reader.Separator();
    } else if (unit == kPsf1StartSequence) {
      reader.StartSequence();
    } else if (unit < 0xD800 || unit >= 0xE000) {  // a surrogate is no character in a 16-bit table
      reader.Character(unit);
    }
  }
}

// UTF-8, the marks being bytes that UTF-8 never holds.
void ReadPsf2Table(std::string_view table, Font& font) {
  TableReader reader(font);
  for (size_t at = 0; at < table.size() && !reader.done();) {
    uint8_t byte = static_cast<uint8_t>(table[at]);
    // The marks are tested before decoding, since the decoder would take them for invalid bytes.
    if (byte == kPsf2Separator || byte == kPsf2StartSequence) {
      ++at;
      byte == kPsf2Separator ? reader.Separator() : reader.StartSequence();
      continue;
    }
    char32_t c;
    size_t length = pc::DecodeUtf8(table, at, c);
    // A length of 0 would not move at forward, so going on would loop forever.
    if (length == 0) break;  // cut short inside a character
    at += length;
    // An invalid byte decodes as U+FFFD of one byte; the font's own U+FFFD
    // takes three.
    if (c != 0xFFFD || length == 3) reader.Character(c);
  }
}

}  // namespace

FontLoad ParsePsf(std::string_view bytes, std::string_view name) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf1Magic, 2) == 0) {
    uint8_t mode = static_cast<uint8_t>(bytes[2]);
    uint8_t height = static_cast<uint8_t>(bytes[3]);
    size_t table_at = 0;
    // The header is 4 bytes, so the glyphs start at offset 4. Version 1 stores no width: a line is
    // one byte, which makes the height also the glyph's size in bytes.
    FontLoad load = Glyphs(bytes, 4, (mode & kPsf1Has512) ? 512 : 256, 8, height, height, name, table_at);
    // Either flag means that a table follows the glyphs.
    if (load.font && (mode & (kPsf1HasTable | kPsf1HasSequences))) ReadPsf1Table(bytes.substr(table_at), *load.font);
    return load;
  }
  if (bytes.size() >= 32 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
    uint32_t header_size = Le32(bytes, 8);
    uint32_t count = Le32(bytes, 16), glyph_bytes = Le32(bytes, 20);
    uint32_t flags = Le32(bytes, 12), height = Le32(bytes, 24), width = Le32(bytes, 28);
    size_t table_at = 0;
    // The glyphs start where the header says it ends, not at a fixed 32, so a longer header is
    // skipped correctly.
    FontLoad load = Glyphs(bytes, header_size, count, width, height, glyph_bytes, name, table_at);
    if (load.font && (flags & kPsf2HasTable)) ReadPsf2Table(bytes.substr(table_at), *load.font);
    return load;
  }
  return Fail(name, "not a PSF font");
}

FontLoad LoadPsfFile(const std::string& path) {
  // gzread passes an uncompressed file through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  // zlib can fail to open for want of memory and leave errno at 0, hence the substitute.
  if (!file) return Fail(path, std::string("cannot be opened: ") + std::strerror(errno ? errno : ENOMEM));
  std::string bytes;
  char buffer[16384];
  // A font is a few KiB; anything far larger is not one.
  constexpr size_t kLimit = 1 << 20;
  for (;;) {
    int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      // The text is copied because zlib owns it and gzclose releases it.
      std::string why = gzerror(file, &code);
      gzclose(file);
      return Fail(path, "cannot be read: " + (code == Z_ERRNO ? std::string(std::strerror(errno)) : why));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // Counts decompressed bytes, so a small file that expands enormously is stopped too, at most
    // one buffer past the limit.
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
