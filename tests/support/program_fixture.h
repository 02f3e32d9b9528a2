// The whole program on a real temporary directory: the POSIX file system and
// text files on it, a test machine, and an app::Program. The process works
// in the directory while the fixture lives.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "host/posix/posix_file_system.h"
#include "host/posix/posix_services.h"
#include "host/posix/posix_text_files.h"
#include "support/temp_directory.h"
#include "support/test_host.h"

namespace quill_test {

// The POSIX services with the free memory fixed by the test.
class FixedMemoryServices : public posix::PosixServices {
 public:
  FixedMemoryServices(std::vector<std::string> arguments, uint32_t free_memory)
      : posix::PosixServices(std::move(arguments)), free_memory_(free_memory) {}
  uint32_t FreeMemory() override { return free_memory_; }
  uint64_t AvailableMemory() override {
    return available_memory ? *available_memory : PosixServices::AvailableMemory();
  }

  // Set: the memory the program is told it can take for its files.
  std::optional<uint64_t> available_memory;

 private:
  uint32_t free_memory_;
};

struct ProgramOptions {
  std::vector<std::string> arguments;
  uint32_t free_memory = 640 * 1024;
  std::optional<pc::FourDosVersion> four_dos = pc::FourDosVersion{8, 0};
  bool reads_hidden_files = false;
};

// The CR LF lines of a file's bytes, in any order.
std::multiset<std::string> LinesOf(const std::string& bytes);

class ProgramFixture {
 public:
  explicit ProgramFixture(ProgramOptions options = {});
  ~ProgramFixture();
  ProgramFixture(const ProgramFixture&) = delete;
  ProgramFixture& operator=(const ProgramFixture&) = delete;

  const std::string& directory() const { return directory_; }

  // Files of the directory, by name relative to it.
  void WriteFile(const std::string& name, std::string_view contents);
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeDirectory(const std::string& name);
  void SetTime(const std::string& name, int year, int month, int day, int hour, int minute);
  // The Samba DOS attributes stored for a name, 0 when none.
  uint16_t DosAttributes(const std::string& name) const;
  // Every name of the directory and the bytes of every regular file in it.
  std::vector<std::pair<std::string, std::string>> Contents() const;

  // The phases of a run up to the browse loop, without the loop itself.
  void ScanWithMaxSlot(int max_slot);

  posix::PosixFileSystem files;
  posix::PosixTextFiles text_files;
  std::unique_ptr<FixedMemoryServices> services;
  std::unique_ptr<TestMachine> test;
  std::unique_ptr<app::Program> program;

 private:
  TempDirectory working_directory_;  // the current directory while the fixture lives
  std::string directory_;
};

}  // namespace quill_test
