#include "e2e/support/started_editor.h"

#include "e2e/support/editor_screen.h"
#include "e2e/support/quill_screen.h"

namespace e2e {

::testing::AssertionResult CameUp(PtyTerminal& term, Millis timeout) {
  if (WaitForField(term, kFirstListRow, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the field did not open on row " << kFirstListRow << " within "
                                       << timeout.count() << " ms" << (term.Running() ? "" : "; the program has ended")
                                       << "\n"
                                       << term.Dump();
}

StartedEditor::StartedEditor(const PtyOptions& options, StartWait wait, std::source_location where)
    : PtyTerminal(options) {
  ::testing::AssertionResult up = CameUp(*this, wait.timeout);
  if (up && wait.settled && !WaitSettled()) {
    up = ::testing::AssertionFailure() << "the field opened, but the output did not stop\n" << Dump();
  }
  if (up) return;
  // Recorded here, while the test's scoped traces still stand; the exception
  // then ends the test as a fatal assertion ends it, and Google Test takes
  // this exception type for a failure already reported.
  GTEST_FAIL_AT(where.file_name(), static_cast<int>(where.line())) << up.message();
  throw ::testing::AssertionException(::testing::TestPartResult(
      ::testing::TestPartResult::kFatalFailure, where.file_name(), static_cast<int>(where.line()), up.message()));
}

StartedEditor::StartedEditor(const TempDirectory& dir, StartWait wait, std::source_location where)
    : StartedEditor(QuillIn(dir), wait, where) {}

}  // namespace e2e
