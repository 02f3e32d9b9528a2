// The manual page quill(1) and the bash completion, written from the options
// table; quill_docs runs these at build time.
#pragma once
#include <string>
#include <string_view>

namespace cli {

// The page template with its placeholder lines (@OPTIONS@, @ENVIRONMENT@,
// @KEYS@, @MOUSE@, @MEM@) replaced by roff from the tables and @VERSION@ by
// the version. Throws std::invalid_argument for a placeholder it does not know.
std::string ManualPage(std::string_view page_template);

// Text set for roff: backslashes, a dash that starts a word, and a leading
// period or apostrophe escaped.
std::string RoffText(std::string_view text);

// A bash completion script for quill and quill-vga, which take the same
// options: the options, directories after -C/--directory, and MEM.
std::string BashCompletion();

}  // namespace cli
