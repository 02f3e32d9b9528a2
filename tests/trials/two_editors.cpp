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
constexpr const char* kDown = "\x1b[B";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  int lost = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    e2e::TempDirectory dir;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) dir.AddFile(name, "x");
    const std::vector<std::string> order = e2e::SearchOrder(dir);
    std::string bytes;
    for (const std::string& name : order) bytes += name + " old\r\n";
    dir.AddDescriptions(bytes);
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
    const std::string expected = order[0] + " Aold\r\n" + order[1] + " Bold\r\n" + order[2] + " old\r\n";
    const std::optional<std::string> after = dir.ReadFile("descript.ion");
    if (after != expected) {
      ++lost;
      std::fprintf(stderr, "round %d: descript.ion is\n%s\n", round, after.value_or("(missing)").c_str());
    }
  }
  std::printf("Two Quills of one directory, Esc to both at once: %d rounds\n", rounds);
  std::printf("  an edit lost          %d\n", lost);
  std::printf("  an editor failed      %d\n", failed);
  const bool sound = lost == 0 && failed == 0;
  std::printf("%s\n", sound ? "every rule held" : "RULES BROKEN");
  return sound ? 0 : 1;
}
