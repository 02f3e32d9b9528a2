// Peak memory of one long descript.ion line, beside one read() of the same
// file in the same run: the program on the stack the binary runs on (the
// run's encoding, the encoded text files over the POSIX ones), reading the
// file and saving it. Peak memory is what a child process adds to its
// resident set at the most while it does the work once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/description_file.h"
#include "host/posix/posix_text_files.h"
#include "support/peak_memory.h"
#include "support/program_fixture.h"
#include "support/test_host.h"
#include "text/encoded_text_files.h"
#include "text/run_encoding.h"

namespace {

constexpr size_t kLength = 100u << 20;

enum Shape { kListed, kKeptForHidden };

// A directory with a.txt and .hidden, and one line of 100 MB: a.txt's
// description, or a line kept for the hidden file.
struct LongLineDirectory {
  explicit LongLineDirectory(Shape shape) {
    f.WriteFile("a.txt", "");
    f.WriteFile(".hidden", "");
    const std::string file = (shape == kListed ? "a.txt " : ".hidden ") + std::string(kLength, 'x') + "\r\n";
    bytes = file.size();
    f.WriteFile("descript.ion", file);
  }
  std::string path() const { return f.directory() + "/descript.ion"; }
  quill_test::ProgramFixture f;
  size_t bytes = 0;
};

// The program as the binary runs it, on the directory.
struct AsTheBinary {
  explicit AsTheBinary(LongLineDirectory& d)
      : run(posix::ChooseRunEncoding(std::nullopt, judge, d.f.directory())),
        text_files(disk, *run.encoding, run.chosen, run.plain),
        test(quill_test::DefaultTestConfig(), &d.f.files, &text_files, d.f.services.get()),
        program(test.machine()) {
    app::ProgramState& s = program.state();
    s.MaxSlot = 600;
    s.Entries.Allocate(s.MaxSlot + 1);
    program.ScanDirectory();
    s.LastEntry = s.EntryCount - 1;
  }
  posix::PosixTextFiles judge;
  posix::RunEncoding run;
  posix::PosixTextFiles disk;
  posix::EncodedTextFiles text_files;
  quill_test::TestMachine test;
  app::Program program;
};

void Report(benchmark::State& state, double peak, size_t bytes, bool ok) {
  if (peak < 0 || !ok) state.SkipWithError("not measured, or not done as it should be");
  state.counters["peak_per_file_byte"] = peak / static_cast<double>(bytes);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_LongLineReadWithOneReadCall(benchmark::State& state) {
  LongLineDirectory d(static_cast<Shape>(state.range(0)));
  size_t got = 0;
  auto read_once = [&] {
    const int fd = open(d.path().c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<char[]> data(new char[d.bytes]);
    got = static_cast<size_t>(read(fd, data.get(), d.bytes));
    benchmark::DoNotOptimize(data.get()[got / 2]);
    close(fd);
  };
  const double peak = quill_test::PeakBytesAdded(read_once);
  for (auto _ : state) read_once();
  Report(state, peak, d.bytes, got == d.bytes);
}
BENCHMARK(BM_LongLineReadWithOneReadCall)->Arg(kListed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongLineAttach(benchmark::State& state) {
  LongLineDirectory d(static_cast<Shape>(state.range(0)));
  AsTheBinary binary(d);
  const double peak = quill_test::PeakBytesAdded([&] { binary.program.AttachDescriptions(); });
  for (auto _ : state) binary.program.AttachDescriptions();
  const app::ProgramState& s = binary.program.state();
  const bool ok =
      !s.DescriptionFile.unreadable && (state.range(0) == kKeptForHidden || s.Entries.Description[0].size() == kLength);
  Report(state, peak, d.bytes, ok);
}
BENCHMARK(BM_LongLineAttach)->Arg(kListed)->Arg(kKeptForHidden)->Unit(benchmark::kMillisecond)->Iterations(1);

// The file read, then saved without an edit (Esc): the peak of the save
// alone, above what the reading left.
void BM_LongLineSave(benchmark::State& state) {
  LongLineDirectory d(static_cast<Shape>(state.range(0)));
  const std::string before = d.f.ReadFile("descript.ion");
  AsTheBinary binary(d);
  binary.program.AttachDescriptions();
  bool saved = false;
  const double peak = quill_test::PeakBytesAdded([&] {
    if (!binary.program.SaveDescriptions(nullptr)) _exit(1);
  });
  for (auto _ : state) saved = binary.program.SaveDescriptions(nullptr);
  Report(state, peak, d.bytes, saved && d.f.ReadFile("descript.ion") == before);
}
BENCHMARK(BM_LongLineSave)->Arg(kListed)->Arg(kKeptForHidden)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
