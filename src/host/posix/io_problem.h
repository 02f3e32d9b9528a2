// A failed operation in words for the user: short enough for the message
// row with its lead-in (pc::kLongestReason).
#pragma once
#include <string>

namespace posix {

// An errno in a few lower-case words.
std::string ErrorWords(int error);

// "what: the error's words", cut to fit; a full disk says so plainly.
std::string Problem(const std::string& what, int error);

}  // namespace posix
