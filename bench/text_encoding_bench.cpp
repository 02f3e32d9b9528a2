// Reading and saving a descript.ion of 32 767 lines of UTF-8 through the
// encoding layer, against the plain text files underneath as the baseline:
// Cyrillic, which code page 866 shows whole, and Chinese, which no display
// page shows, so that each line is held and written back from its bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/posix/posix_text_files.h"
#include "support/temp_directory.h"
#include "text/encoded_text_files.h"

namespace {

constexpr int kLines = 32767;

// "Фото с дачи, лето": 2-byte characters, as far2l writes them.
constexpr const char* kCyrillic =
    "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xD1\x81 \xD0\xB4\xD0\xB0\xD1\x87\xD0\xB8, \xD0\xBB\xD0\xB5\xD1\x82\xD0\xBE ";
// "夏天的照片": 3-byte characters that show as placeholders.
constexpr const char* kChinese = "\xE5\xA4\x8F\xE5\xA4\xA9\xE7\x9A\x84\xE7\x85\xA7\xE7\x89\x87 ";

struct BigFile {
  quill_test::TempDirectory dir;
  explicit BigFile(const char* description) {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img_%05d.jpg", i);
      text += std::string(name) + " " + description + std::to_string(i) + "\r\n";
    }
    quill_test::WriteBytes("descript.ion", text);
  }
};

// One file at a time, in its own directory.
void Use(const char* description) {
  static std::unique_ptr<BigFile> file;
  static const char* current = nullptr;
  if (current == description) return;
  file.reset();
  file = std::make_unique<BigFile>(description);
  current = description;
}

std::shared_ptr<const pc::CodePage> Cp866() {
  return std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(866));
}

size_t ReadAll(pc::TextFiles& files, std::vector<std::string>* lines = nullptr) {
  size_t bytes = 0;
  (void)files.OpenRead("descript.ion");
  while (!files.AtEnd()) {
    std::string line = files.ReadLine();
    bytes += line.size();
    if (lines) lines->push_back(std::move(line));
  }
  (void)files.CloseAll();
  return bytes;
}

void BM_ReadPlain(benchmark::State& state) {
  Use(kCyrillic);
  posix::PosixTextFiles files;
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(files));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

// Read for display in code page 866, the file's own page `file_page`.
void ReadEncoded(benchmark::State& state, const char* description, int file_page) {
  Use(description);
  posix::PosixTextFiles disk;
  pc::TextEncoding encoding(Cp866(), pc::TextCoding{});
  posix::EncodedTextFiles files(disk, encoding, pc::TextCoding{pc::CodePage::Standard(file_page)}, pc::TextCoding{});
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(files));
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ReadEncoded(benchmark::State& state) { ReadEncoded(state, kCyrillic, 866); }
BENCHMARK(BM_ReadEncoded)->Unit(benchmark::kMillisecond);

void WriteAll(pc::TextFiles& files, const std::vector<std::string>& lines) {
  (void)files.OpenWrite("descript.ion");
  for (const std::string& line : lines) (void)files.WriteLine(line, "\r\n", pc::kNewLine);
  (void)files.CloseAll();
}

void BM_SavePlain(benchmark::State& state) {
  Use(kCyrillic);
  posix::PosixTextFiles files;
  std::vector<std::string> lines;
  ReadAll(files, &lines);
  for (auto _ : state) WriteAll(files, lines);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SavePlain)->Unit(benchmark::kMillisecond);

// Every line written as read, one in ten edited at its end.
void SaveEncoded(benchmark::State& state, const char* description, int display) {
  Use(description);
  posix::PosixTextFiles disk;
  auto page = std::shared_ptr<const pc::CodePage>(std::shared_ptr<void>(), pc::CodePage::Standard(display));
  pc::TextEncoding encoding(page, pc::TextCoding{});
  posix::EncodedTextFiles files(disk, encoding, pc::TextCoding{pc::CodePage::Standard(437)}, pc::TextCoding{});
  std::vector<std::string> lines;
  for (auto _ : state) {
    state.PauseTiming();
    lines.clear();
    ReadAll(files, &lines);
    for (size_t i = 0; i < lines.size(); i += 10) lines[i] += '!';
    state.ResumeTiming();
    WriteAll(files, lines);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_SaveEncoded(benchmark::State& state) { SaveEncoded(state, kCyrillic, 866); }
BENCHMARK(BM_SaveEncoded)->Unit(benchmark::kMillisecond);

void BM_ReadEncodedPlaceholders(benchmark::State& state) { ReadEncoded(state, kChinese, 437); }
BENCHMARK(BM_ReadEncodedPlaceholders)->Unit(benchmark::kMillisecond);

void BM_SaveEncodedPlaceholders(benchmark::State& state) { SaveEncoded(state, kChinese, 437); }
BENCHMARK(BM_SaveEncodedPlaceholders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
