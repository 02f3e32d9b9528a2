// SIGKILL at random moments of a save, on a real directory through a real
// terminal: after every kill descript.ion must be whole (the old bytes or
// the new ones), or a journal beside it must hold the old bytes for the next
// start to put back; a file with the new bytes must be hidden (every other
// trial starts from a file that is not); and after the next start and save
// the file must be whole, with no temporary file or journal left. Prints the
// figures; exits 1 when any trial broke a rule.
//
//   kill_during_save [trials] [seed] [linked] [late]
//
// With "linked" the file (3 MB) has a second hard link, so every save writes
// it in place. With "late" the kills fall into the last fifth of a save and a
// little past it, where an in-place save overwrites the file.
#include <signal.h>
#include <sys/xattr.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/temp_directory.h"

namespace {

using e2e::Millis;
using e2e::PtyTerminal;
using e2e::TempDirectory;

constexpr int kFiles = 600;                // the default table
constexpr size_t kLongDescription = 5000;  // 3 MB in all
const std::string kHidden("0x2", 4);
constexpr Millis kRun(10000);
// A lone Esc is told apart after 25 ms; nothing is written before.
constexpr std::chrono::nanoseconds kEscWait = std::chrono::milliseconds(20);

struct Figures {
  int trials = 0;
  int killed = 0;                // the kill found the process running
  int old_bytes = 0;             // the file was the old one after the kill
  int new_bytes = 0;             // ... the new one
  int partial = 0;               // neither, and no journal to put the old bytes back: a broken save
  int journal_kept = 0;          // neither, with the old bytes whole in the journal
  int not_whole_after_next = 0;  // the next start and save left neither the old bytes nor the new
  int unhidden = 0;              // not hidden after the kill
  int missing = 0;               // no descript.ion at all
  int left_by_kill = 0;          // trials whose kill left a temporary file
  int left_after_next = 0;       // temporary files the next save did not remove
  int next_save_failed = 0;
};

constexpr const char* kJournal = ".descript.ion.quill-old";

size_t Leftovers(const TempDirectory& dir) {
  size_t count = 0;
  for (const auto& [name, state] : dir.Snapshot()) {
    if (name.starts_with(".descript.ion.quill-")) ++count;
  }
  return count;
}

// The journal of an in-place save holds the old bytes whole after its header.
bool JournalHolds(const TempDirectory& dir, const std::string& old_bytes) {
  const std::optional<std::string> journal = dir.ReadFile(kJournal);
  return journal && journal->size() >= old_bytes.size() &&
         journal->compare(journal->size() - old_bytes.size(), old_bytes.size(), old_bytes) == 0;
}

bool Hidden(const TempDirectory& dir) {
  std::optional<std::string> attribute = dir.DosAttribute("descript.ion");
  return attribute && (std::strtoul(attribute->c_str(), nullptr, 16) & 0x2) != 0;
}

void SleepPrecisely(std::chrono::nanoseconds delay) {
  timespec ts{static_cast<time_t>(delay.count() / 1000000000), static_cast<long>(delay.count() % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

// Starts the editor, types an X into the first description and presses Esc.
std::optional<std::chrono::steady_clock::time_point> EditAndSave(PtyTerminal& term, const std::string& first) {
  if (!e2e::WaitForField(term, 5, kRun)) return std::nullopt;
  term.Type("X");
  if (!term.WaitUntil([&] { return e2e::FieldText(term, 5) == e2e::FieldCells("X" + first); }, kRun)) {
    return std::nullopt;
  }
  term.Raw("\x1b");
  return std::chrono::steady_clock::now();
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 300;
  unsigned seed = std::random_device{}();
  bool linked = false;
  bool late = false;
  int numbers = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "linked") {
      linked = true;
    } else if (arg == "late") {
      late = true;
    } else if (!arg.empty() && numbers++ == 0) {
      trials = std::atoi(arg.c_str());
    } else if (!arg.empty()) {
      seed = static_cast<unsigned>(std::atoi(arg.c_str()));
    }
  }
  std::mt19937 random(seed);

  TempDirectory dir;
  TempDirectory elsewhere;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    dir.AddFile(name, "x");
  }
  const std::vector<std::string> order = e2e::SearchOrder(dir);
  const std::string first = "short";
  std::string old_bytes = order[0] + " " + first + "\r\n";
  for (size_t i = 1; i < order.size(); ++i) {
    old_bytes += order[i] + " " + std::string(kLongDescription, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  auto restore = [&](bool hidden) {
    dir.AddDescriptions(old_bytes, hidden ? std::optional<std::string>(kHidden) : std::nullopt);
    if (!hidden) removexattr((dir.path() / "descript.ion").c_str(), "user.DOSATTRIB");
    if (linked && !std::filesystem::exists(elsewhere.path() / "linked.ion")) {
      std::filesystem::create_hard_link(dir.path() / "descript.ion", elsewhere.path() / "linked.ion");
    }
  };

  // One save to its end: what it writes and how long it takes from Esc.
  restore(true);
  std::string new_bytes;
  std::chrono::nanoseconds save_time{};
  {
    PtyTerminal term(e2e::QuillIn(dir));
    auto esc = EditAndSave(term, first);
    auto status = term.WaitExit(kRun);
    if (!esc || !status || !status->exited || status->code != 0) {
      std::fprintf(stderr, "the calibration save did not complete:\n%s\n", term.Dump().c_str());
      return 1;
    }
    save_time = std::chrono::steady_clock::now() - *esc;
    new_bytes = dir.ReadFile("descript.ion").value_or("");
  }
  if (new_bytes == old_bytes || new_bytes.empty()) {
    std::fprintf(stderr, "the calibration save wrote nothing new\n");
    return 1;
  }

  Figures f;
  // From near the end of the lone-Esc wait to a little past the end of a
  // whole save: the writing, the check, the rename, hiding and the farewell.
  const long long earliest =
      late ? save_time.count() * 4 / 5 : std::min<long long>(kEscWait.count(), save_time.count() / 2);
  std::uniform_int_distribution<long long> delay_ns(earliest, save_time.count() * 11 / 10);
  for (int trial = 0; trial < trials; ++trial) {
    const bool was_hidden = trial % 2 == 0;
    restore(was_hidden);
    ++f.trials;
    {
      PtyTerminal term(e2e::QuillIn(dir));
      auto esc = EditAndSave(term, first);
      if (!esc) {
        std::fprintf(stderr, "trial %d: the editor did not come up:\n%s\n", trial, term.Dump().c_str());
        return 1;
      }
      SleepPrecisely(std::chrono::nanoseconds(delay_ns(random)) - (std::chrono::steady_clock::now() - *esc));
      if (term.Running()) {
        kill(term.pid(), SIGKILL);
        ++f.killed;
      }
      term.WaitExit(kRun);
    }
    const std::optional<std::string> bytes = dir.ReadFile("descript.ion");
    if (!bytes) {
      ++f.missing;
    } else if (*bytes == old_bytes) {
      ++f.old_bytes;
    } else if (*bytes == new_bytes) {
      ++f.new_bytes;
    } else if (JournalHolds(dir, old_bytes)) {
      ++f.journal_kept;
    } else {
      ++f.partial;
      std::fprintf(stderr, "trial %d: a partial file of %zu bytes\n", trial, bytes->size());
    }
    if (bytes && (*bytes != old_bytes || was_hidden) && !Hidden(dir)) {
      ++f.unhidden;
      std::fprintf(stderr, "trial %d: descript.ion is not hidden\n", trial);
    }
    if (Leftovers(dir) > 0) ++f.left_by_kill;

    // The next save, without edits, removes what the killed one left.
    PtyTerminal next(e2e::QuillIn(dir));
    if (!e2e::WaitForField(next, 5, kRun)) {
      ++f.next_save_failed;
      continue;
    }
    next.Raw("\x1b");
    auto status = next.WaitExit(kRun);
    if (!status || !status->exited || status->code != 0) ++f.next_save_failed;
    f.left_after_next += static_cast<int>(Leftovers(dir));
    const std::optional<std::string> after = dir.ReadFile("descript.ion");
    if (!after || (*after != old_bytes && *after != new_bytes)) {
      ++f.not_whole_after_next;
      std::fprintf(stderr, "trial %d: not whole after the next start\n", trial);
    }
  }

  std::printf(
      "SIGKILL during a save%s: %d trials (seed %u, %zu bytes), kills %.1f to %.1f ms after Esc (a whole save: %.1f "
      "ms)\n",
      linked ? " of a hard-linked file (written in place)" : " (by rename)", f.trials, seed, old_bytes.size(),
      earliest / 1e6, save_time.count() * 1.1 / 1e6, save_time.count() / 1e6);
  std::printf("  killed while running      %d\n", f.killed);
  std::printf("  old file whole afterwards %d\n", f.old_bytes);
  std::printf("  new file whole afterwards %d\n", f.new_bytes);
  std::printf("  kill left a temporary     %d\n", f.left_by_kill);
  std::printf("  partial, old in journal   %d\n", f.journal_kept);
  std::printf("  partial files             %d\n", f.partial);
  std::printf("  not whole after next      %d\n", f.not_whole_after_next);
  std::printf("  missing files             %d\n", f.missing);
  std::printf("  unhidden files            %d\n", f.unhidden);
  std::printf("  left after the next save  %d\n", f.left_after_next);
  std::printf("  next save failed          %d\n", f.next_save_failed);
  const bool sound = f.partial == 0 && f.not_whole_after_next == 0 && f.missing == 0 && f.unhidden == 0 &&
                     f.left_after_next == 0 && f.next_save_failed == 0;
  std::printf("%s\n", sound ? "every rule held" : "RULES BROKEN");
  return sound ? 0 : 1;
}
