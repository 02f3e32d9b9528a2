// The display hosts' main on POSIX: the program on the POSIX file system,
// text files and services.
#include <cstdlib>
#include <new>

#include "host/posix/great_room.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "main/display_main.h"

// The display hosts' allocations: a great one (the description store's
// room for a whole file) mapped on its own, whose pages go back on several
// threads at once when it is freed (at the end, after a save); the rest as
// the C library gives them. A sanitizer's build keeps its own, which watch
// every allocation.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
  if (size >= posix::kGreatRoomFrom) {
    if (void* room = posix::AllocateGreatRoom(size)) return room;
  }
  for (;;) {
    if (void* bytes = std::malloc(size == 0 ? 1 : size)) return bytes;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* bytes) noexcept {
  if (!posix::FreeGreatRoom(bytes)) std::free(bytes);
}

void operator delete(void* bytes, std::size_t) noexcept { operator delete(bytes); }
#endif

namespace cli {

namespace {

int RunOnPosix(const display::HostFactory& open_host, const std::vector<std::string>& words,
               const pc::MachineConfig& settings, const char* program_name, pc::CodeRange kept_free) {
  posix::PosixFileSystem files;
  // One reading of the directory for them all: the files find a name in
  // it without case.
  posix::PosixTextFiles text_files(&files.names());
  posix::PosixServices services(words);
  const display::System system{.files = files, .text_files = text_files, .services = services, .names = files.names()};
  return display::RunProgram(open_host, system, settings, program_name, kept_free);
}

}  // namespace

int RunDisplayMain(int argc, char** argv, const DisplayMain& main) {
  return RunDisplayMain({argv + 1, argv + argc}, main, RunOnPosix);
}

}  // namespace cli
