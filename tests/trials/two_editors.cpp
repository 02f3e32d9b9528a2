// Two Quills of one directory press Esc at the same moment, each with an
// edit of its own on another row: the saves take turns, so the second finds
// the first one's work and merges onto it, and the file ends with both
// edits. Prints the figures; exits 1 when any round lost an edit.
//
//   two_editors [rounds]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/editor_screen.h"
#include "e2e/support/pty_terminal.h"
#include "e2e/support/quill_screen.h"
#include "e2e/support/temp_directory.h"

namespace {

using e2e::Millis;
using e2e::PtyTerminal;

constexpr Millis kRun(10000);
// A big file, as in the kill trials, so that each save's check and rename
// take long enough for the two to meet: 600 files, 5000 bytes each.
constexpr int kFiles = 600;
constexpr size_t kLongDescription = 5000;
constexpr const char* kDown = "\x1b[B";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  int lost = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    e2e::TempDirectory dir;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04d.txt", i);
      dir.AddFile(name, "x");
    }
    const std::vector<std::string> order = e2e::SearchOrder(dir);
    std::string rest;
    for (size_t i = 2; i < order.size(); ++i) rest += order[i] + " " + std::string(kLongDescription, 'r') + "\r\n";
    dir.AddDescriptions(order[0] + " old\r\n" + order[1] + " old\r\n" + rest);
    // Editor i types its letter on row 5 + i.
    std::vector<std::unique_ptr<PtyTerminal>> editors;
    bool ready = true;
    for (int i = 0; i < 2 && ready; ++i) {
      editors.push_back(std::make_unique<PtyTerminal>(e2e::QuillIn(dir)));
      PtyTerminal& term = *editors.back();
      ready = e2e::WaitForField(term, 5, kRun);
      if (ready && i == 1) {
        term.Raw(kDown);
        ready = e2e::WaitForField(term, 6, kRun);
      }
      const std::string mark(1, static_cast<char>('A' + i));
      if (ready) {
        term.Type(mark);
        ready = term.WaitUntil([&] { return e2e::FieldText(term, 5 + i) == e2e::FieldCells(mark + "old"); }, kRun);
      }
    }
    if (!ready) {
      std::fprintf(stderr, "round %d: an editor did not come up:\n%s\n", round, editors.back()->Dump().c_str());
      return 1;
    }
    // One Esc to each, back to back.
    for (auto& term : editors) term->Raw("\x1b");
    for (auto& term : editors) {
      const auto status = term->WaitExit(kRun);
      if (!status || !status->exited || status->code != 0) {
        ++failed;
        std::fprintf(stderr, "round %d: an editor did not end with 0:\n%s\n", round, term->Dump().c_str());
      }
    }
    const std::string expected = order[0] + " Aold\r\n" + order[1] + " Bold\r\n" + rest;
    const std::optional<std::string> after = dir.ReadFile("descript.ion");
    if (after != expected) {
      ++lost;
      std::fprintf(stderr, "round %d: descript.ion begins\n%s\n", round,
                   after.value_or("(missing)").substr(0, 60).c_str());
    }
  }
  std::printf("Two Quills of one directory, Esc to both at once: %d rounds\n", rounds);
  std::printf("  an edit lost          %d\n", lost);
  std::printf("  an editor failed      %d\n", failed);
  const bool sound = lost == 0 && failed == 0;
  std::printf("%s\n", sound ? "every rule held" : "RULES BROKEN");
  return sound ? 0 : 1;
}
