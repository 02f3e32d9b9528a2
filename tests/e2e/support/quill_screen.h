// What every scenario of the real program shares: how it is started in a
// directory, and the fixed parts of its screen (the title and status
// windows) checked cell by cell, glyphs and colours.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "e2e/support/pty_terminal.h"
#include "e2e/support/temp_directory.h"

namespace e2e {

// The program in `dir`; `four_dos` is QUILL_4DOS_VERSION (nullopt: unset).
PtyOptions QuillIn(const TempDirectory& dir, std::optional<std::string> four_dos = std::nullopt, int rows = 25,
                   int cols = 80);

// The same on a terminal of type `term`.
PtyOptions QuillWithTerm(const TempDirectory& dir, const std::string& term);

// A small described directory: the file letter.txt and the directory music.
void AddSomeFiles(TempDirectory& dir);

// "Z:\tmp\quill-e2e.abc123", as the status line names the directory: cut
// to 65 characters.
std::string DosDirectory(const std::filesystem::path& directory);
inline std::string DosDirectory(const TempDirectory& dir) { return DosDirectory(dir.path()); }

// The key line for a 4DOS version text ("5.51", "6").
std::string KeyLine(const std::string& version);

// Rows 1 to 4: the double frame in 11 on 1, "QUILL v1.00 " centred on row 2
// in 15 on 1, the interior on blue.
::testing::AssertionResult TitleWindowShown(const PtyTerminal& term);

// Rows 22 to 25: the frame, and rows 23 and 24 exactly: the directory line
// and the key line from column 3 in 15 on 1, blanks up to the frame.
::testing::AssertionResult StatusWindowShown(const PtyTerminal& term, const std::string& directory,
                                             const std::string& key_line);

// The modes a program must leave the terminal in when it ends: normal
// screen, cursor visible in the default (block) shape, no mouse reports,
// plain attributes.
::testing::AssertionResult TerminalRestored(const PtyTerminal& term);

}  // namespace e2e
