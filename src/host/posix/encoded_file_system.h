// The DOS file services with names in the run's display code page: names
// on disk are UTF-8. A name handed to the program is remembered, so that it
// finds its way back to the entry even where the display page could not
// show all of it.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "pc/file_system.h"
#include "pc/text_encoding.h"

namespace posix {

class EncodedFileSystem : public pc::FileSystem {
 public:
  EncodedFileSystem(pc::FileSystem& files, const pc::TextEncoding& encoding) : files_(files), encoding_(encoding) {}

  // The display form of a name on disk; the first name of a display form
  // is the one that form stands for.
  std::string Shown(std::string_view utf8);
  // The name on disk that a display name stands for.
  std::string OnDisk(std::string_view shown) const;

  pc::DosResult FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) override;
  pc::DosResult FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) override;
  bool FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) override;

  pc::DosResult Open(std::string_view name, uint8_t access, uint16_t& handle) override {
    return files_.Open(OnDisk(name), access, handle);
  }
  pc::DosResult Close(uint16_t handle) override { return files_.Close(handle); }
  pc::DosResult Delete(std::string_view name) override { return files_.Delete(OnDisk(name)); }
  pc::DosResult GetAttributes(std::string_view name, uint16_t& attributes) override {
    return files_.GetAttributes(OnDisk(name), attributes);
  }
  pc::DosResult SetAttributes(std::string_view name, uint16_t attributes) override {
    return files_.SetAttributes(OnDisk(name), attributes);
  }

  uint8_t CurrentDrive() override { return files_.CurrentDrive(); }
  pc::DosResult CurrentDirectory(uint8_t drive, std::string& path) override;

 private:
  void ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state);

  pc::FileSystem& files_;
  const pc::TextEncoding& encoding_;
  std::unordered_map<std::string, std::string> on_disk_;  // display form -> name on disk
};

}  // namespace posix
