// A fresh directory under TMPDIR that a test works in: the process's current
// directory while the object lives, removed with everything in it afterwards.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "support/scratch_directory.h"

namespace quill_test {

class TempDirectory {
 public:
  TempDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(scratch_.path()); }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

  const std::filesystem::path& path() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_;  // removed after the current directory is back
  std::filesystem::path previous_;
};

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quill_test
