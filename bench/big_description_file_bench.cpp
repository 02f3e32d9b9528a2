// Opening a 100 MB descript.ion of 1.66 million lines: the attach beside
// reading the same file with one read() call, in time and in peak memory.
// Peak memory is what a child process that does the work once adds to its
// resident set at the most (VmHWM, reset at the start, less VmRSS then).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/description_file.h"
#include "host/posix/posix_text_files.h"
#include "host/posix/samba_dos_attribute.h"
#include "support/peak_memory.h"
#include "support/program_fixture.h"
#include "support/test_host.h"
#include "text/encoded_text_files.h"
#include "text/run_encoding.h"

namespace {

constexpr int kFiles = 2000;
constexpr size_t kLines = 1660000;
constexpr int kLineBytes = 62;  // with CR LF: 1.66 million lines make 103 MB

std::string FileName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "file_%05zu.dat", i);
  return name;
}

// A directory of 2000 files (600 of them listed) and a descript.ion whose
// lines name them over and over, or, for a share of the lines, names that
// are not there.
struct BigDirectory {
  explicit BigDirectory(int percent_existing) {
    for (int i = 0; i < kFiles; ++i) {
      int fd = open((f.directory() + "/" + FileName(static_cast<size_t>(i))).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
    }
    std::string file;
    file.reserve(kLines * kLineBytes);
    for (size_t i = 0; i < kLines; ++i) {
      // Of every 100 lines, percent_existing name a file that is there.
      const size_t name = (i % 100) < static_cast<size_t>(percent_existing) ? i % kFiles : kFiles + i % kFiles;
      std::string line = FileName(name) + " Description number " + std::to_string(i) + " of the collection";
      line.resize(kLineBytes - 2, '.');
      file += line;
      file += "\r\n";
    }
    bytes = file.size();
    f.WriteFile("descript.ion", file);
    posix::WriteDosAttribute(f.directory() + "/descript.ion", 2);
    f.ScanWithMaxSlot(600);
  }
  quill_test::ProgramFixture f;
  size_t bytes = 0;
};

BigDirectory& Directory(int percent_existing) {
  static std::unique_ptr<BigDirectory> directory;
  static int made_for = -1;
  if (made_for != percent_existing) {
    directory.reset();
    directory = std::make_unique<BigDirectory>(percent_existing);
    made_for = percent_existing;
  }
  return *directory;
}

void ReadWithOneCall(const std::string& path, size_t& got) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  fstat(fd, &st);
  std::unique_ptr<char[]> data(new char[static_cast<size_t>(st.st_size)]);
  got = static_cast<size_t>(read(fd, data.get(), static_cast<size_t>(st.st_size)));
  benchmark::DoNotOptimize(data.get()[got / 2]);
  close(fd);
}

void BM_ReadWithOneReadCall(benchmark::State& state) {
  BigDirectory& d = Directory(static_cast<int>(state.range(0)));
  const std::string path = d.f.directory() + "/descript.ion";
  size_t got = 0;
  const double peak = quill_test::PeakBytesAdded([&] { ReadWithOneCall(path, got); });
  for (auto _ : state) ReadWithOneCall(path, got);
  if (got != d.bytes) state.SkipWithError("one read() did not give the whole file");
  state.counters["peak_per_file_byte"] = peak / d.bytes;
  state.counters["MB"] = static_cast<double>(d.bytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}
BENCHMARK(BM_ReadWithOneReadCall)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AttachBigFile(benchmark::State& state) {
  BigDirectory& d = Directory(static_cast<int>(state.range(0)));
  app::Program& program = *d.f.program;
  // Measured first, while the program holds nothing of the file yet.
  const double peak = quill_test::PeakBytesAdded([&] { program.AttachDescriptions(); });
  for (auto _ : state) {
    program.AttachDescriptions();
    benchmark::ClobberMemory();
  }
  const app::ProgramState& s = program.state();
  if (s.DescriptionFile.unreadable) state.SkipWithError(s.DescriptionFile.unreadable_reason.c_str());
  int attached = 0;
  for (int i = 0; i < s.EntryCount; ++i) attached += s.Entries.Description[i].empty() ? 0 : 1;
  if (attached == 0) state.SkipWithError("nothing attached");
  state.counters["attached"] = attached;
  state.counters["peak_per_file_byte"] = peak / d.bytes;
  state.counters["kept_lines"] = static_cast<double>(s.DescriptionFile.store.KeptLines().size());
  state.counters["MB"] = static_cast<double>(d.bytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}
BENCHMARK(BM_AttachBigFile)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the binary does from its start to the list: the run's encoding
// chosen from the directory (its names and descript.ion), then the attach
// through the encoded text files that judge the file and read its lines.
void OpenAsTheBinaryDoes(BigDirectory& d, int& attached) {
  posix::PosixTextFiles reader;
  posix::RunEncoding run = posix::ChooseRunEncoding(std::nullopt, reader, d.f.directory());
  posix::PosixTextFiles disk_text_files;
  posix::EncodedTextFiles text_files(disk_text_files, *run.encoding, run.chosen, run.plain);
  quill_test::TestMachine test(quill_test::DefaultTestConfig(), &d.f.files, &text_files, d.f.services.get());
  app::Program program(test.machine());
  app::ProgramState& s = program.state();
  s.MaxSlot = 600;
  s.Entries.Allocate(s.MaxSlot + 1);
  program.ScanDirectory();
  s.LastEntry = s.EntryCount - 1;
  program.AttachDescriptions();
  attached = 0;
  if (s.DescriptionFile.unreadable) return;
  for (int i = 0; i < s.EntryCount; ++i) attached += s.Entries.Description[i].empty() ? 0 : 1;
}

void BM_OpenBigFileAsTheBinary(benchmark::State& state) {
  BigDirectory& d = Directory(static_cast<int>(state.range(0)));
  int attached = 0;
  const double peak = quill_test::PeakBytesAdded([&] { OpenAsTheBinaryDoes(d, attached); });
  for (auto _ : state) {
    OpenAsTheBinaryDoes(d, attached);
    benchmark::ClobberMemory();
  }
  if (attached == 0) state.SkipWithError("nothing attached");
  state.counters["attached"] = attached;
  state.counters["peak_per_file_byte"] = peak / d.bytes;
  state.counters["MB"] = static_cast<double>(d.bytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes));
}
BENCHMARK(BM_OpenBigFileAsTheBinary)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
