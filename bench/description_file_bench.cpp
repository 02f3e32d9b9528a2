// The directory scan, attaching and saving descript.ion with a full table of
// 32 767 entries; the linear attach of the plain algorithm as the baseline,
// and `ls -f -l` on the same directory as the yardstick of the scan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/description_file.h"
#include "host/posix/samba_dos_attribute.h"
#include "support/program_fixture.h"

namespace {

constexpr int kEntries = 32767;
constexpr int kMaxSlot = 32767;

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "img_%05d.jpg", i);
  return name;
}

// One directory for the whole run: the files, and a descript.ion with one
// line per file in shuffled order.
quill_test::ProgramFixture& Directory() {
  // Destroyed at exit, which removes the directory.
  static quill_test::ProgramFixture fixture;
  static const bool ready = [] {
    std::vector<int> order;
    for (int i = 0; i < kEntries; ++i) {
      int fd = open((fixture.directory() + "/" + FileName(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
      order.push_back(i);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(1994));
    std::string file;
    for (int i : order) file += FileName(i) + " Holiday photo number " + std::to_string(i) + ", beach\r\n";
    fixture.WriteFile("descript.ion", file);
    posix::WriteDosAttribute(fixture.directory() + "/descript.ion", 2);
    fixture.ScanWithMaxSlot(kMaxSlot);
    return true;
  }();
  (void)ready;
  return fixture;
}

void BM_ScanDirectory(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  for (auto _ : state) {
    f.ScanWithMaxSlot(kMaxSlot);
    benchmark::DoNotOptimize(f.program->state().EntryCount);
  }
  if (f.program->state().EntryCount != kEntries) state.SkipWithError("not every file was listed");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond);

void BM_LsFL(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  const std::string command = "ls -f -l '" + f.directory() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LsFL)->Unit(benchmark::kMillisecond);

// A directory of 100 000 files: the scan fills the largest table and goes
// on through the rest of the search to count what it leaves out.
void BM_ScanBeyondTheTable(benchmark::State& state) {
  constexpr int kFiles = 100000;
  static quill_test::ProgramFixture fixture;
  static const bool ready = [] {
    for (int i = 0; i < kFiles; ++i) {
      int fd = open((fixture.directory() + "/" + FileName(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
    }
    return true;
  }();
  (void)ready;
  for (auto _ : state) {
    fixture.ScanWithMaxSlot(kMaxSlot);
    benchmark::DoNotOptimize(fixture.program->state().EntriesFound);
  }
  const app::ProgramState& s = fixture.program->state();
  if (s.EntryCount != kMaxSlot + 1 || s.EntriesFound != kFiles) state.SkipWithError("not every file counted");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ScanBeyondTheTable)->Unit(benchmark::kMillisecond);

void CheckAttached(benchmark::State& state, const app::ProgramState& s) {
  for (int i = 0; i < s.EntryCount; ++i) {
    if (s.Entries.Description[i].empty()) {
      state.SkipWithError("a description was not attached");
      return;
    }
  }
}

void BM_AttachIndexed(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  for (auto _ : state) {
    f.program->AttachDescriptions();
    benchmark::ClobberMemory();
  }
  CheckAttached(state, f.program->state());
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AttachIndexed)->Unit(benchmark::kMillisecond);

// The host's share of the attach: reading the file and splitting its lines.
void BM_ReadLinesOnly(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  dos::RuntimeServices& host = f.program->host();
  for (auto _ : state) {
    host.TextFileOpen(app::kDescriptionFileName, dos::TextFileMode::kRead);
    size_t bytes = 0;
    while (!host.TextFileAtEnd()) bytes += host.TextFileReadLine().size();
    host.TextFileCloseAll();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMillisecond);

// The plain algorithm: for every line, the entries in table order until the
// first one without a description whose name is the key. The upper-cased
// names are worked out once, which only flatters it.
void NaiveAttach(app::Program& program, const std::vector<std::string>& keys) {
  app::ProgramState& s = program.state();
  for (auto& description : s.Entries.Description) description.clear();
  for (auto& tail : s.Entries.PeerTail) tail.clear();
  program.dos().FileSetAttributes(app::kDescriptionFileName, 0);
  if (!program.dos().FileExists(app::kDescriptionFileName)) return;
  dos::RuntimeServices& host = program.host();
  if (!host.TextFileOpen(app::kDescriptionFileName, dos::TextFileMode::kRead)) return;
  while (!host.TextFileAtEnd()) {
    const std::string line = host.TextFileReadLine();
    app::DescriptionLine split = app::SplitDescriptionLine(line);
    if (!split.described) continue;
    for (int entry = 0; entry <= s.LastEntry; ++entry) {
      if (!s.Entries.Description[entry].empty() || keys[entry] != split.key) continue;
      s.Entries.Description[entry].assign(split.description);
      s.Entries.PeerTail[entry].assign(split.peer_tail);
      break;
    }
  }
  host.TextFileCloseAll();
}

void BM_AttachNaive(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  const app::ProgramState& s = f.program->state();
  std::vector<std::string> keys;
  for (int i = 0; i < s.EntryCount; ++i) keys.push_back(app::MatchKey(s.Entries.Name[i]));
  for (auto _ : state) {
    NaiveAttach(*f.program, keys);
    benchmark::ClobberMemory();
  }
  CheckAttached(state, s);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AttachNaive)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each save follows its own reading of the file, as in a run: the save
// checks that the file is still the one read (its status and the hash of
// its bytes) before it puts the new one in place.
void BM_SaveDescriptions(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  const std::string original = f.ReadFile("descript.ion");
  std::string reason;
  for (auto _ : state) {
    state.PauseTiming();
    f.program->AttachDescriptions();
    state.ResumeTiming();
    if (!f.program->SaveDescriptions(&reason)) state.SkipWithError(reason.c_str());
  }
  if (f.ReadFile("descript.ion").size() != original.size()) state.SkipWithError("the file changed size");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SaveDescriptions)->Unit(benchmark::kMillisecond);

// The baseline: the same save with nothing to check against (the host's
// last reading was of another name).
void BM_SaveUnchecked(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  std::string reason;
  for (auto _ : state) {
    state.PauseTiming();
    f.program->AttachDescriptions();
    (void)f.text_files.OpenRead("no-such-file");
    state.ResumeTiming();
    if (!f.program->SaveDescriptions(&reason)) state.SkipWithError(reason.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SaveUnchecked)->Unit(benchmark::kMillisecond);

// Another program changed a line since the reading: the save reads the
// file again, lays the table's changes onto it and writes it.
void BM_SaveAfterAnotherProgramsChange(benchmark::State& state) {
  quill_test::ProgramFixture& f = Directory();
  const std::string original = f.ReadFile("descript.ion");
  std::string reason;
  for (auto _ : state) {
    state.PauseTiming();
    f.WriteFile("descript.ion", original);
    f.program->AttachDescriptions();
    std::string theirs = original;
    theirs.replace(theirs.find("beach"), 5, "BEACH");
    f.WriteFile("descript.ion", theirs);
    state.ResumeTiming();
    if (!f.program->SaveDescriptions(&reason)) state.SkipWithError(reason.c_str());
  }
  if (f.ReadFile("descript.ion").size() != original.size()) state.SkipWithError("the merge changed the file");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SaveAfterAnotherProgramsChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
