// A whole description file of arbitrary bytes, read into a small table and
// saved, plainly or keeping the layout: what the save writes, read again and
// saved again, gives the same bytes, and every description and tail of a
// listed entry is in it; each line written names a line read, or none, and
// no line read stands behind two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/description_file.h"

namespace {

const std::vector<std::string> kNames = {"README.TXT",
                                         "readme.txt",
                                         "my file.txt",
                                         "a,b",
                                         "ctl\x04"
                                         "d",
                                         "x"};
const std::set<std::string> kUnlisted = {".HIDDEN", "BEYOND.DAT"};  // there, not listed

struct Saved {
  std::string bytes;
  app::EntryTable entries;
};

// Reads the bytes as the host splits them and saves what the reader made.
bool ReadAndSave(std::string_view bytes, bool keep_layout, Saved& saved) {
  app::EntryTable& entries = saved.entries;
  entries.Allocate(static_cast<int>(kNames.size()));
  for (size_t i = 0; i < kNames.size(); ++i) entries.Name[i] = kNames[i];
  app::DescriptionStore store;
  store.Clear(static_cast<int>(kNames.size()));
  app::DescriptionReader reader(
      entries, static_cast<int>(kNames.size()), store,
      [](std::string_view key) { return kUnlisted.count(std::string(key)) != 0; }, false);
  const size_t mark = bytes.find('\x1A');
  const std::string_view text = bytes.substr(0, mark);
  size_t pos = 0;
  // Numbered as the text files number them, from a number of their own.
  constexpr pc::LineNumber kFirst = 1000;
  pc::LineNumber number = kFirst;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line_end;
    if (end < text.size())
      line_end = text.substr(end, text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    if (!reader.AddLine(text.substr(pos, end - pos), line_end, number++, nullptr)) return false;
    pos = end + line_end.size();
  }
  if (mark != std::string_view::npos) store.end_mark_and_after = std::string(bytes.substr(mark));
  int left_out = 0;
  saved.bytes.clear();
  std::set<pc::LineNumber> origins;
  auto take_origin = [&](pc::LineNumber origin) {
    if (origin != pc::kNewLine && (origin < kFirst || origin >= number || !origins.insert(origin).second)) std::abort();
  };
  // Kept lines into a small room, so that runs break at its end; a run
  // whose line holds a CR or LF of its own is refused whole.
  struct Kept final : app::KeptLinesOut {
    std::function<void(pc::LineNumber)> take_origin;
    std::string& bytes;
    char room[64];
    pc::LineNumber first = pc::kNewLine;
    Kept(std::function<void(pc::LineNumber)> take, std::string& out) : take_origin(std::move(take)), bytes(out) {}
    std::span<char> Room(pc::LineNumber from, size_t) override {
      first = from;
      return room;
    }
    bool Take(size_t size, size_t lines) override {
      const std::string_view taken(room, size);
      size_t ends = 0;
      for (size_t at = 0; at < size; ++at) {
        if (taken[at] == '\r' || taken[at] == '\n') ++ends;
      }
      if (ends != 2 * lines || !taken.ends_with("\r\n")) return false;
      for (size_t i = 0; i < lines; ++i) take_origin(first + i);
      bytes.append(taken);
      return true;
    }
    bool Line(std::string_view text, pc::LineNumber number) override {
      take_origin(number);
      bytes.append(text).append("\r\n");
      return true;
    }
  } kept(take_origin, saved.bytes);
  app::ComposeDescriptionFile(
      entries, static_cast<int>(kNames.size()) - 1, store, keep_layout,
      [&](const app::ComposedLine& line, std::string_view end) {
        take_origin(line.origin);
        saved.bytes.append(line.Whole());
        saved.bytes.append(line.raw_tail);
        saved.bytes.append(end);
        return true;
      },
      kept, left_out);
  if (!saved.bytes.empty()) saved.bytes += store.end_mark_and_after;
  return true;
}

// The description as a save keeps it: each of its lines without trailing
// blanks.
std::string Trimmed(std::string_view description) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t next = description.find(app::kLineBreak, at);
    out += app::TrimTrailingBlanks(description.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out += app::kLineBreak;
    at = next + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool keep_layout = data[0] & 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Saved first, second;
  if (!ReadAndSave(input, keep_layout, first)) return 0;
  if (!ReadAndSave(first.bytes, keep_layout, second)) std::abort();
  if (second.bytes != first.bytes) std::abort();
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (Trimmed(second.entries.Description[i]) != Trimmed(first.entries.Description[i]) ||
        second.entries.PeerTail[i] != first.entries.PeerTail[i]) {
      std::abort();
    }
  }
  return 0;
}
