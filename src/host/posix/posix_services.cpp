/*
 * Tells the program its command tail and how much memory is free. The memory comes from the
 * kernel's meminfo text, or from sysconf where that gives no figure, and FreeMemory caps the same
 * number at 32 bits.
 */
#include "host/posix/posix_services.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "host/posix/command_tail.h"

namespace posix {

PosixServices::PosixServices(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

std::string PosixServices::CommandTail() { return CommandTailOf(arguments_); }

std::optional<uint64_t> MemAvailableFromMeminfo(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  // The key counts only at the start of a line; a match inside one is passed over.
  size_t at = meminfo.find(kKey);
  while (at != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n') at = meminfo.find(kKey, at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = meminfo.substr(at + kKey.size());
  // With nothing but blanks left the search gives npos, which min turns into the whole length; the
  // parse below then fails.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  uint64_t kilobytes = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  // Saturates rather than wrapping in the multiplication.
  if (kilobytes > UINT64_MAX / 1024) return UINT64_MAX;
  return kilobytes * 1024;
}

uint32_t PosixServices::FreeMemory() {
  return static_cast<uint32_t>(std::min<uint64_t>(AvailableMemory(), 0xFFFFFFFFu));
}

uint64_t PosixServices::AvailableMemory() {
  std::optional<uint64_t> bytes;
  std::ifstream file("/proc/meminfo");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    bytes = MemAvailableFromMeminfo(text.str());
  }
  if (!bytes) {
    long pages = sysconf(_SC_AVPHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, so both must be positive; otherwise the answer
    // is 0.
    bytes = pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
  }
  return *bytes;
}

}  // namespace posix
