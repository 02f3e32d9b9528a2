// A description file of arbitrary bytes through the encoding layer, in
// every display page and chosen page: each line written back as it was read
// comes back as its bytes, and with one line given a word at its end, the
// lines written are the lines read with that line's bytes and the word (a
// line edited into the text of another may take that one's bytes, and the
// other its own: the file holds the same lines); with it edited on both
// sides, it keeps the bytes between.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoded_text_files.h"

namespace {

// Lines in memory: what is read is given, what is written is kept.
class MemoryLines : public pc::TextFiles {
 public:
  std::vector<std::string> read, written;
  size_t next = 0;
  pc::IoStatus OpenRead(std::string_view) override {
    next = 0;
    return {};
  }
  uint64_t Length() override { return read.size(); }
  std::string ReadLine() override { return next < read.size() ? read[next++] : std::string(); }
  bool AtEnd() override { return next >= read.size(); }
  std::string_view LastLineEnd() override { return "\n"; }
  std::string EndMarkAndAfter() override { return {}; }
  pc::IoStatus ReadStatus() override { return {}; }
  void SetLineEnd(std::string_view) override {}
  pc::IoStatus WriteBytes(std::string_view) override { return {}; }
  bool ChangedSinceRead() const override { return false; }
  pc::IoStatus OpenWrite(std::string_view) override {
    written.clear();
    return {};
  }
  pc::IoStatus WriteLine(std::string_view text) override {
    written.emplace_back(text);
    return {};
  }
  pc::IoStatus CloseAll() override { return {}; }
};

constexpr int kPages[] = {437, 850, 852, 866, 1250, 1251, 1252};

// Where the name a line begins with ends: at the first blank after it, or
// after its closing quote.
size_t NameEnd(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return line.size();
  size_t end;
  if (line[first] == '"' && (end = line.find('"', first + 1)) != std::string_view::npos) return end + 1;
  end = line.find_first_of(" \t", first);
  return end == std::string_view::npos ? line.size() : end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int display = kPages[data[0] % 4];
  const int chosen = kPages[(data[0] >> 2) % 7];
  MemoryLines memory;
  const size_t edited_seed = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  // A UTF-16 file is put together again from the lines below and split in
  // its own: its lines are not these.
  if (rest.starts_with("\xFF\xFE") || rest.starts_with("\xFE\xFF")) return 0;
  for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
    memory.read.emplace_back(rest.substr(0, end));
  memory.read.emplace_back(rest);

  auto page = std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(display));
  const pc::TextCoding chosen_coding{pc::CodePage::Standard(chosen)};
  pc::TextEncoding encoding(page, chosen_coding);
  posix::EncodedTextFiles files(memory, encoding, chosen_coding, chosen_coding);
  (void)files.OpenRead("descript.ion");
  std::vector<std::string> lines;
  while (!files.AtEnd()) lines.push_back(files.ReadLine());
  if (lines.size() != memory.read.size()) std::abort();

  (void)files.OpenWrite("descript.ion");
  for (const std::string& line : lines) (void)files.WriteLine(line);
  if (memory.written != memory.read) std::abort();

  const size_t edited = edited_seed % lines.size();
  (void)files.OpenWrite("descript.ion");
  for (size_t i = 0; i < lines.size(); ++i) (void)files.WriteLine(i == edited ? lines[i] + " x" : lines[i]);
  std::vector<std::string> expected = memory.read;
  expected[edited] += " x";
  std::sort(expected.begin(), expected.end());
  std::sort(memory.written.begin(), memory.written.end());
  if (memory.written != expected) std::abort();

  // Edited on both sides of what it holds (a letter after the blank that
  // ends its name, another at its end), the line keeps the bytes between,
  // characters the display page cannot show included.
  const std::string& shown = lines[edited];
  const std::string& bytes = memory.read[edited];
  // A UTF-8 file's mark is no part of its first line's name.
  const size_t mark = edited == 0 && bytes.starts_with(posix::kBom) && shown.starts_with(posix::kBom) ? 3 : 0;
  const size_t shown_end = mark + NameEnd(std::string_view(shown).substr(mark));
  const size_t bytes_end = mark + NameEnd(std::string_view(bytes).substr(mark));
  if (shown_end < shown.size() && shown[shown_end] == ' ' && bytes_end < bytes.size() && bytes[bytes_end] == ' ') {
    (void)files.OpenWrite("descript.ion");
    for (size_t i = 0; i < lines.size(); ++i)
      (void)files.WriteLine(i == edited ? shown.substr(0, shown_end + 1) + "x" + shown.substr(shown_end + 1) + "y"
                                        : lines[i]);
    expected = memory.read;
    expected[edited] = bytes.substr(0, bytes_end + 1) + "x" + bytes.substr(bytes_end + 1) + "y";
    std::sort(expected.begin(), expected.end());
    std::sort(memory.written.begin(), memory.written.end());
    if (memory.written != expected) std::abort();
  }
  return 0;
}
