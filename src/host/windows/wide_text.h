// Windows speaks UTF-16; the program's host side speaks UTF-8.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace windows {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar makes it.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A Windows error in a few lower-case words, without the final stop.
std::string ErrorWords(DWORD error);

// What went wrong, in words for the user's message row: "what: words",
// cut to fit; a full disk says so plainly.
std::string Problem(const std::string& what, DWORD error);

}  // namespace windows
