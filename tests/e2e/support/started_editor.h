// The editor started on a terminal and come up: the list drawn with the
// field open on its first row, where every editing scenario begins.
//
//   StartedEditor term(QuillIn(dir));
//
// A start that does not get there within the timeout fails the test at the
// line that asked for it, with the screen as it stood, and ends the test
// there: nothing after it runs against an editor that is not there.
#pragma once
#include <gtest/gtest.h>

#include <source_location>

#include "e2e/support/pty_terminal.h"
#include "e2e/support/temp_directory.h"

namespace e2e {

// Generous: the sanitizer build under a parallel run starts slowly.
inline constexpr Millis kStartTimeout(10000);

// The field open on the first list row within `timeout`; a failure names
// the row, says whether the program has ended, and carries the screen. For
// starts that come by a way of their own (typed at a shell's prompt).
::testing::AssertionResult CameUp(PtyTerminal& term, Millis timeout = kStartTimeout);

struct StartWait {
  bool settled = false;  // then also no output for 150 ms: the screen complete
  Millis timeout = kStartTimeout;
};

class StartedEditor : public PtyTerminal {
 public:
  explicit StartedEditor(const PtyOptions& options, StartWait wait = {},
                         std::source_location where = std::source_location::current());
  // The program in `dir`, 4DOS unset.
  explicit StartedEditor(const TempDirectory& dir, StartWait wait = {},
                         std::source_location where = std::source_location::current());
};

}  // namespace e2e
