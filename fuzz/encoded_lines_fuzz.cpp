// A description file of arbitrary bytes through the encoding layer, in
// every display page and chosen page: each line written back as it was read,
// on the line it names, comes back as its bytes; with one line given a word
// at its end, the lines written are the lines read with that line's bytes
// and the word; with it edited on both sides, it keeps the bytes between;
// and a line written by a number of an older reading takes no bytes of this
// one's lines.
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
  pc::LineNumber NextLineNumber() override { return next; }
  std::string EndMarkAndAfter() override { return {}; }
  pc::IoStatus ReadStatus() override { return {}; }
  pc::IoStatus WriteBytes(std::string_view) override { return {}; }
  bool ChangedSinceRead() const override { return false; }
  pc::IoStatus OpenWrite(std::string_view) override {
    written.clear();
    return {};
  }
  pc::IoStatus WriteLine(std::string_view text, std::string_view, pc::LineNumber) override {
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

struct Read {
  std::vector<std::string> lines;
  std::vector<pc::LineNumber> numbers;
};

Read ReadAll(posix::EncodedTextFiles& files) {
  Read read;
  (void)files.OpenRead("descript.ion");
  while (!files.AtEnd()) {
    read.numbers.push_back(files.NextLineNumber());
    read.lines.push_back(files.ReadLine());
  }
  return read;
}

// Writes each line on the line read at its place, with numbers given.
const std::vector<std::string>& WriteAll(posix::EncodedTextFiles& files, MemoryLines& memory,
                                         const std::vector<std::string>& lines,
                                         const std::vector<pc::LineNumber>& numbers) {
  (void)files.OpenWrite("descript.ion");
  for (size_t i = 0; i < lines.size(); ++i) (void)files.WriteLine(lines[i], "\n", numbers[i]);
  return memory.written;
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
  const Read read = ReadAll(files);
  const std::vector<std::string>& lines = read.lines;
  if (lines.size() != memory.read.size()) std::abort();

  if (WriteAll(files, memory, lines, read.numbers) != memory.read) std::abort();

  const size_t edited = edited_seed % lines.size();
  std::vector<std::string> changed = lines;
  changed[edited] += " x";
  std::vector<std::string> expected = memory.read;
  expected[edited] += " x";
  if (WriteAll(files, memory, changed, read.numbers) != expected) std::abort();

  // Edited on both sides of what it holds (a letter after the blank that
  // ends its name, another at its end), the line keeps the bytes between,
  // characters the display page cannot show included.
  const std::string& shown = lines[edited];
  const std::string& bytes = memory.read[edited];
  const size_t shown_end = NameEnd(shown);
  const size_t bytes_end = NameEnd(bytes);
  if (shown_end < shown.size() && shown[shown_end] == ' ' && bytes_end < bytes.size() && bytes[bytes_end] == ' ') {
    changed = lines;
    changed[edited] = shown.substr(0, shown_end + 1) + "x" + shown.substr(shown_end + 1) + "y";
    expected = memory.read;
    expected[edited] = bytes.substr(0, bytes_end + 1) + "x" + bytes.substr(bytes_end + 1) + "y";
    if (WriteAll(files, memory, changed, read.numbers) != expected) std::abort();
  }

  // Read again: the old numbers name none of the new reading's lines, so
  // each line is written as its text encodes, as a new one is.
  const Read again = ReadAll(files);
  std::vector<std::string> as_new;
  for (const std::string& line : again.lines) as_new.push_back(files.BytesOf(line, pc::kNewLine));
  if (WriteAll(files, memory, again.lines, read.numbers) != as_new) std::abort();
  return 0;
}
