/*
 * Converts UTF-16 bytes to UTF-8 lines and back, one 16-bit unit at a time, in the byte order the
 * caller passes. Splitting joins surrogate pairs into one character and carries an unpaired
 * surrogate as three bytes; appending recognises those three bytes and writes the single unit
 * again. Neither direction handles the byte-order mark, which the caller strips before splitting
 * and writes itself.
 */
#include "text/utf16_text.h"

#include "text/code_page.h"
#include "text/cp437.h"

namespace posix {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads two bytes, so at + 1 must lie inside bytes.
char32_t UnitAt(std::string_view bytes, size_t at, Utf16Order order) {
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  return order == Utf16Order::kBig ? (byte(at) << 8) | byte(at + 1) : byte(at) | (byte(at + 1) << 8);
}

void AppendUnit(char32_t unit, Utf16Order order, std::string& out) {
  const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
  if (order == Utf16Order::kBig) {
    out += high;
    out += low;
  } else {
    out += low;
    out += high;
  }
}

// A surrogate on its own, in the three bytes UTF-8 would give it.
void AppendLoneSurrogate(char32_t unit, std::string& out) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

// The surrogate whose three-byte form starts at pos, or 0.
char32_t LoneSurrogateAt(std::string_view utf8, size_t pos) {
  if (pos + 3 > utf8.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[pos + i]); };
  if (byte(0) != 0xED || (byte(1) & 0xE0) != 0xA0 || (byte(2) & 0xC0) != 0x80) return 0;
  // The test above lets the second byte be A0h to BFh, so the result is always a surrogate: ED A0
  // 80 gives D000h | 800h = D800h.
  return 0xD000 | (static_cast<char32_t>(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

}  // namespace

Utf16Order Utf16OrderOf(std::string_view first_bytes) {
  if (first_bytes.starts_with("\xFF\xFE")) return Utf16Order::kLittle;
  if (first_bytes.starts_with("\xFE\xFF")) return Utf16Order::kBig;
  return Utf16Order::kNone;
}

std::string_view Utf16Mark(Utf16Order order) {
  switch (order) {
    case Utf16Order::kLittle: return "\xFF\xFE";
    case Utf16Order::kBig: return "\xFE\xFF";
    case Utf16Order::kNone: break;
  }
  return {};
}

Utf16Text SplitUtf16(std::string_view bytes, Utf16Order order) {
  Utf16Text out;
  const size_t units = bytes.size() / 2;
  if (bytes.size() % 2 != 0) out.odd_byte = std::string(bytes.substr(bytes.size() - 1));
  std::string text;
  bool open = false;  // a line has begun
  for (size_t i = 0; i < units; ++i) {
    const char32_t unit = UnitAt(bytes, 2 * i, order);
    if (unit == '\r' || unit == '\n') {
      // end views a string literal, so it stays valid in the returned lines.
      std::string_view end = unit == '\n' ? "\n" : "\r";
      if (unit == '\r' && i + 1 < units && UnitAt(bytes, 2 * (i + 1), order) == '\n') {
        end = "\r\n";
        ++i;
      }
      out.lines.push_back({std::move(text), end});
      text.clear();
      open = false;
      continue;
    }
    open = true;
    if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(UnitAt(bytes, 2 * (i + 1), order))) {
      const char32_t low = UnitAt(bytes, 2 * ++i, order);
      // D83Dh DE00h gives 10000h + F400h + 200h = 1F600h.
      pc::AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendLoneSurrogate(unit, text);
    } else {
      pc::AppendUtf8(text, unit);
    }
  }
  // Text that stops right after a line end gets no extra empty line.
  if (open) out.lines.push_back({std::move(text), ""});
  return out;
}

void AppendUtf16(std::string_view utf8, Utf16Order order, std::string& out) {
  // An upper bound: no UTF-8 byte yields more than one unit, and four bytes yield at most two.
  out.reserve(out.size() + 2 * utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    size_t length = pc::DecodeUtf8(utf8, pos, c);
    if (length == 0) {
      c = kReplacement;  // cut inside its last character
      // Stepping a single byte keeps the loop moving and gives each leftover byte its own U+FFFD.
      length = 1;
    } else if (c == kReplacement && length == 1) {
      // A genuine U+FFFD takes three bytes in UTF-8, so length 1 marks a byte that did not decode.
      // It may still begin a carried surrogate.
      if (const char32_t lone = LoneSurrogateAt(utf8, pos)) {
        c = lone;
        length = 3;
      }
    }
    pos += length;
    if (c >= 0x10000) {
      AppendUnit(0xD800 + ((c - 0x10000) >> 10), order, out);
      AppendUnit(0xDC00 + ((c - 0x10000) & 0x3FF), order, out);
    } else {
      AppendUnit(c, order, out);
    }
  }
}

void AppendWidened(std::string_view bytes, Utf16Order order, std::string& out) {
  // Without the unsigned cast a byte such as E9h could sign-extend and spoil the high half of the
  // unit.
  for (char byte : bytes) AppendUnit(static_cast<unsigned char>(byte), order, out);
}

std::string RestOfFile(pc::TextFiles& files, std::string first_line) {
  std::string all = std::move(first_line);
  // The end belongs to the line read last, so it is taken before the next read.
  all += files.LastLineEnd();
  std::string line;
  while (!files.AtEnd()) {
    files.ReadLineInto(line);
    all += line;
    all += files.LastLineEnd();
  }
  all += files.EndMarkAndAfter();
  return all;
}

}  // namespace posix
