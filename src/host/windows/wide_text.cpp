/*
 * Converts text between UTF-8 and UTF-16 and puts Windows errors into words. Both conversions call
 * the system twice, first for the length and then to fill a string of just that size. Problem
 * builds on ErrorWords, which has fixed phrases for some file errors and asks Windows for the
 * rest.
 */
#include "host/windows/wide_text.h"

#include <cwctype>

#include "pc/host_call.h"

namespace windows {

std::wstring Wide(std::string_view utf8) {
  // MultiByteToWideChar takes a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string ErrorWords(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "in use by another program";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such directory";
    default: break;
  }
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER Windows allocates the text and stores its address in the pointer, hence
  // the cast; LocalFree must release it. IGNORE_INSERTS leaves marks like %1 alone, as no
  // arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length != 0 && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  while (!words.empty() && (std::iswspace(words.back()) || words.back() == L'.')) words.pop_back();
  if (!words.empty()) words[0] = static_cast<wchar_t>(std::towlower(words[0]));
  return Utf8(words);
}

std::string Problem(const std::string& what, DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "the disk is full";
  std::string text = what + ": " + ErrorWords(error);
  // If the whole is too long, the error's words are dropped and only what remains.
  return text.size() <= pc::kLongestReason ? text : what.substr(0, pc::kLongestReason);
}

}  // namespace windows
