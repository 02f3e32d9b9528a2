// The whole quill binary on a pseudo-terminal against the floors it is
// measured by, each beside its floor in the same run:
//   - the first list of 32 767 files with a 32 767-line descript.ion (MEM),
//     against readdir + lstat + lgetxattr per entry in C (scan_floor);
//   - the first list with a 103 MB descript.ion of 1.66 million lines,
//     against `wc -l` of the file, and the binary's peak resident memory
//     against the file's size;
//   - the save of that file after one edit, from Esc and from F2, against
//     `dd conv=fsync` of the file it wrote;
//   - Esc to the end of the save in a small directory, against F2 (the same
//     save from a key that waits for nothing) and Alt-X (the same end
//     without a save).
// Every figure is a process's wall time, its start (fork and exec) included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/temp_directory.h"

extern char** environ;

namespace {

using Seconds = std::chrono::duration<double>;
using e2e::Millis;

constexpr int kTableEntries = 32767;
constexpr int kBigFiles = 2000;
constexpr size_t kBigLines = 1660000;
constexpr int kBigLineBytes = 62;  // with CR LF: 1.66 million lines make 103 MB
// What the message row says as the big directory's list first shows.
const char* const kBigListed = "601 of 2000 entries listed";

std::string Numbered(const char* format, size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

void Touch(const e2e::TempDirectory& dir, const std::string& name) {
  const int fd = open((dir.str() + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd >= 0) close(fd);
}

// A program run to its end with its output thrown away; the wall time, or
// nullopt when it failed.
std::optional<double> TimeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// The peak resident set of a running process (VmHWM), in bytes.
double PeakResident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  }
  return -1;
}

// The binary started in dir with args until the field opens on row 5: the
// time it took (nullopt when it did not open), the editor still running.
struct FirstList {
  std::unique_ptr<e2e::PtyTerminal> term;
  std::optional<double> seconds;
  double cpu_seconds = 0;  // the binary's, up to the list
};

// shown: the text that tells the list is there; empty: the open field
// (a directory with more entries than the table shows the count first and
// waits for a key before the field opens).
FirstList StartToList(const e2e::TempDirectory& dir, std::vector<std::string> args = {},
                      const std::string& shown = {}) {
  e2e::PtyOptions options = e2e::QuillIn(dir);
  // GOALS_QUILL: another build of the binary, to measure it against this one.
  if (const char* other = std::getenv("GOALS_QUILL")) options.program = other;
  options.args = std::move(args);
  FirstList run;
  const auto start = std::chrono::steady_clock::now();
  run.term = std::make_unique<e2e::PtyTerminal>(options);
  if (shown.empty() ? e2e::WaitForField(*run.term, 5, Millis(60000)) : run.term->WaitForText(shown, Millis(60000))) {
    run.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = run.term->CpuSeconds().value_or(0);
  }
  return run;
}

// notes: messages on the screen that wait for a key first (the count of
// entries a full table leaves out).
void Leave(e2e::PtyTerminal& term, int notes = 0) {
  for (int i = 0; i < notes; ++i) term.Alt('x');
  term.Alt('x');
  term.WaitExit(Millis(60000));
}

// 32 767 files and a descript.ion with one line for each, in shuffled order.
const e2e::TempDirectory& TableDirectory() {
  static e2e::TempDirectory dir;
  static const bool ready = [] {
    std::string file;
    for (int i = 0; i < kTableEntries; ++i) Touch(dir, Numbered("img_%05zu.jpg", static_cast<size_t>(i)));
    for (int k = 0; k < kTableEntries; ++k) {
      const size_t i = static_cast<size_t>(k) * 7919 % kTableEntries;
      file += Numbered("img_%05zu.jpg", i) + " Holiday photo number " + std::to_string(i) + ", beach\r\n";
    }
    dir.AddDescriptions(file);
    return true;
  }();
  (void)ready;
  return dir;
}

// 2000 files (600 listed) and a descript.ion of 1.66 million lines that
// name them over and over.
struct BigDirectory {
  e2e::TempDirectory dir;
  size_t bytes = 0;
  std::string path() const { return dir.str() + "/descript.ion"; }
};

BigDirectory& Big() {
  static BigDirectory big;
  static const bool ready = [] {
    for (int i = 0; i < kBigFiles; ++i) Touch(big.dir, Numbered("file_%05zu.dat", static_cast<size_t>(i)));
    std::string file;
    file.reserve(kBigLines * kBigLineBytes);
    for (size_t i = 0; i < kBigLines; ++i) {
      std::string line =
          Numbered("file_%05zu.dat", i % kBigFiles) + " Description number " + std::to_string(i) + " of the collection";
      line.resize(kBigLineBytes - 2, '.');
      file += line;
      file += "\r\n";
    }
    big.bytes = file.size();
    big.dir.AddDescriptions(file);
    return true;
  }();
  (void)ready;
  return big;
}

void BM_FirstListOfTheFullTable(benchmark::State& state) {
  const e2e::TempDirectory& dir = TableDirectory();
  double cpu = 0;
  for (auto _ : state) {
    FirstList run = StartToList(dir, {"MEM"});
    if (!run.seconds) {
      state.SkipWithError("the list did not show");
      return;
    }
    state.SetIterationTime(*run.seconds);
    cpu += run.cpu_seconds;
    Leave(*run.term);
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kTableEntries);
}
BENCHMARK(BM_FirstListOfTheFullTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanFloorInC(benchmark::State& state) {
  const e2e::TempDirectory& dir = TableDirectory();
  for (auto _ : state) {
    const std::optional<double> seconds = TimeProcess({SCAN_FLOOR, dir.str()});
    if (!seconds) {
      state.SkipWithError("scan_floor failed");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetItemsProcessed(state.iterations() * kTableEntries);
}
BENCHMARK(BM_ScanFloorInC)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstListWithABigFile(benchmark::State& state) {
  BigDirectory& big = Big();
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    FirstList run = StartToList(big.dir, {}, kBigListed);
    if (!run.seconds) {
      state.SkipWithError("the list did not show");
      return;
    }
    state.SetIterationTime(*run.seconds);
    cpu += run.cpu_seconds;
    peak = std::max(peak, PeakResident(run.term->pid()));
    Leave(*run.term, 1);
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["peak_per_file_byte"] = peak / static_cast<double>(big.bytes);
  state.counters["file_MB"] = static_cast<double>(big.bytes) / 1e6;
}
BENCHMARK(BM_FirstListWithABigFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WcLinesOfTheBigFile(benchmark::State& state) {
  BigDirectory& big = Big();
  for (auto _ : state) {
    const std::optional<double> seconds = TimeProcess({"wc", "-l", big.path()});
    if (!seconds) {
      state.SkipWithError("wc failed");
      return;
    }
    state.SetIterationTime(*seconds);
  }
}
BENCHMARK(BM_WcLinesOfTheBigFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One description edited (a character typed), then `keys`: from the keys to
// the binary's end, the save of the whole file (written, flushed, renamed)
// in it.
void SaveOfTheBigFile(benchmark::State& state, const std::string& keys) {
  BigDirectory& big = Big();
  for (auto _ : state) {
    FirstList run = StartToList(big.dir, {}, kBigListed);
    run.term->Raw(" ");  // past the count
    if (!run.seconds || !e2e::WaitForField(*run.term, 5, Millis(60000))) {
      state.SkipWithError("the list did not show");
      return;
    }
    run.term->Raw("x");
    run.term->WaitSettled(Millis(100), Millis(10000));
    const auto start = std::chrono::steady_clock::now();
    run.term->Raw(keys);
    const std::optional<e2e::ExitStatus> status = run.term->WaitExit(Millis(120000));
    if (!status || !status->exited || status->code != 0) {
      state.SkipWithError("the save did not end well");
      return;
    }
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  struct stat st {};
  stat(big.path().c_str(), &st);
  state.counters["saved_MB"] = static_cast<double>(st.st_size) / 1e6;
}
// Esc, whose wait for a byte after it (a key's sequence) comes first.
void BM_SaveOfTheBigFile(benchmark::State& state) { SaveOfTheBigFile(state, "\x1b"); }
BENCHMARK(BM_SaveOfTheBigFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// F2, a whole sequence: the save alone.
void BM_SaveOfTheBigFileFromF2(benchmark::State& state) { SaveOfTheBigFile(state, "\x1bOQ"); }
BENCHMARK(BM_SaveOfTheBigFileFromF2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// dd of the file the save wrote (its new size) into a new file beside it,
// flushed before dd ends.
void BM_DdFsyncOfTheSavedSize(benchmark::State& state) {
  BigDirectory& big = Big();
  const std::string copy = big.dir.str() + "/.dd-copy";
  for (auto _ : state) {
    const std::optional<double> seconds = TimeProcess({"dd", "if=" + big.path(), "of=" + copy, "bs=1M", "conv=fsync"});
    unlink(copy.c_str());
    if (!seconds) {
      state.SkipWithError("dd failed");
      return;
    }
    state.SetIterationTime(*seconds);
  }
}
BENCHMARK(BM_DdFsyncOfTheSavedSize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A small described directory; the field open, then `keys`: from the write
// to the binary's end.
void KeysToTheEnd(benchmark::State& state, const std::string& keys) {
  for (auto _ : state) {
    e2e::TempDirectory dir;
    e2e::AddSomeFiles(dir);
    FirstList run = StartToList(dir);
    if (!run.seconds || !run.term->WaitSettled()) {
      state.SkipWithError("the list did not show");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    run.term->Raw(keys);
    const std::optional<e2e::ExitStatus> status = run.term->WaitExit(Millis(10000));
    if (!status || !status->exited || status->code != 0) {
      state.SkipWithError("the editor did not end");
      return;
    }
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_EscToTheEndOfTheSave(benchmark::State& state) { KeysToTheEnd(state, "\x1b"); }
BENCHMARK(BM_EscToTheEndOfTheSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same save from F2, a whole sequence that waits for nothing: Esc's
// figure less this one is how long Esc waits before its save starts.
void BM_F2ToTheEndOfTheSave(benchmark::State& state) { KeysToTheEnd(state, "\x1bOQ"); }
BENCHMARK(BM_F2ToTheEndOfTheSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AltXToTheEnd(benchmark::State& state) { KeysToTheEnd(state, "\x1bx"); }
BENCHMARK(BM_AltXToTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
