#include "host/posix/encoded_file_system.h"

#include <algorithm>

namespace posix {

std::string EncodedFileSystem::Shown(std::string_view utf8) {
  // A name that is no UTF-8 came from a system of code pages, most likely
  // in the page of the directory's descript.ion (files copied from a DOS
  // disk): shown in that page it is whole, and its line there finds it.
  const pc::TextCoding file = encoding_.file();
  std::string shown = !file.utf8() && !pc::HighBytesAreUtf8(utf8) ? encoding_.Decode(utf8, file, false).text
                                                                   : encoding_.NameToDisplay(utf8);
  on_disk_.emplace(shown, std::string(utf8));
  return shown;
}

std::string EncodedFileSystem::OnDisk(std::string_view shown) const {
  auto it = on_disk_.find(std::string(shown));
  return it != on_disk_.end() ? it->second : encoding_.NameToUtf8(shown);
}

void EncodedFileSystem::ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state) {
  pc::FindDetails details;
  if (!files_.FindDetailsOf(state, details)) return;
  std::string shown = Shown(details.name);
  out.name.fill('\0');
  std::copy_n(shown.begin(), std::min(shown.size(), out.name.size() - 1), out.name.begin());
}

pc::DosResult EncodedFileSystem::FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) {
  pc::DosResult result = files_.FindFirst(OnDisk(pattern), attribute_mask, out);
  if (result.ok()) ShowFound(out, out.state);
  return result;
}

pc::DosResult EncodedFileSystem::FindNext(const std::array<uint8_t, 21>& state, pc::FindData& out) {
  pc::DosResult result = files_.FindNext(state, out);
  if (result.ok()) ShowFound(out, out.state);
  return result;
}

bool EncodedFileSystem::FindDetailsOf(const std::array<uint8_t, 21>& state, pc::FindDetails& out) {
  if (!files_.FindDetailsOf(state, out)) return false;
  out.name = Shown(out.name);
  return true;
}

pc::DosResult EncodedFileSystem::CurrentDirectory(uint8_t drive, std::string& path) {
  pc::DosResult result = files_.CurrentDirectory(drive, path);
  if (result.ok()) path = encoding_.NameToDisplay(path);
  return result;
}

}  // namespace posix
