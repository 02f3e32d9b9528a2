#include "text/encoded_file_system.h"

#include <algorithm>

#include "host/posix/dos_name_lookup.h"

namespace posix {

namespace {
constexpr size_t kAliasColumns = 12;
constexpr size_t kLongestExtension = 4;  // the dot and three characters
}  // namespace

std::string FoldedForm(std::string_view form) { return UpperAscii(form); }

std::string AliasOf(std::string_view form, int n) {
  std::string mark(1, '~');
  mark += std::to_string(n);  // not "~" + ...: GCC 12 warns falsely (-Wrestrict)
  const size_t dot = form.rfind('.');
  std::string_view stem = form, extension;
  if (dot != std::string_view::npos && dot > 0) {
    stem = form.substr(0, dot);
    extension = form.substr(dot);
  }
  if (stem.size() + mark.size() + extension.size() > kAliasColumns) {
    extension = extension.substr(0, kLongestExtension);
    const size_t room = kAliasColumns - mark.size() - extension.size();
    stem = stem.substr(0, std::max<size_t>(room, 1));
  }
  return std::string(stem) + mark + std::string(extension);
}

std::string EncodedFileSystem::PlainForm(std::string_view disk) const {
  // A name that is no UTF-8 came from a system of code pages, most likely
  // in the page of the directory's descript.ion (files copied from a DOS
  // disk): shown in that page it is whole, and its line there finds it.
  const pc::TextCoding file = encoding_.file();
  return !file.utf8() && !pc::HighBytesAreUtf8(disk) ? encoding_.Decode(disk, file, false).text
                                                     : encoding_.NameToDisplay(disk);
}

std::string EncodedFileSystem::FreeAlias(const std::string& plain, int n) const {
  std::string form = AliasOf(plain, n);
  while (taken_.count(FoldedForm(form))) form = AliasOf(plain, ++n);
  return form;
}

const std::string& EncodedFileSystem::Give(std::string disk, std::string form) {
  taken_.insert(FoldedForm(form));
  on_disk_.emplace(form, disk);
  return shown_.emplace(std::move(disk), std::move(form)).first->second;
}

std::string EncodedFileSystem::Shown(std::string_view disk) {
  if (auto it = shown_.find(std::string(disk)); it != shown_.end()) return it->second;
  std::string plain = PlainForm(disk);
  if (!taken_.count(FoldedForm(plain))) return Give(std::string(disk), std::move(plain));
  return Give(std::string(disk), FreeAlias(plain, 1));
}

void EncodedFileSystem::ShowAll(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::erase_if(names, [&](const std::string& name) { return shown_.count(name) > 0; });
  std::vector<std::string> plain(names.size()), folded(names.size());
  std::unordered_map<std::string, int> sharing;
  for (size_t i = 0; i < names.size(); ++i) {
    plain[i] = PlainForm(names[i]);
    folded[i] = FoldedForm(plain[i]);
    ++sharing[folded[i]];
  }
  // The forms that one name has to itself first, so that no alias takes them.
  for (size_t i = 0; i < names.size(); ++i)
    if (sharing[folded[i]] == 1 && !taken_.count(folded[i])) Give(names[i], plain[i]);
  for (size_t i = 0; i < names.size(); ++i)
    if (!shown_.count(names[i])) Give(names[i], FreeAlias(plain[i], 1));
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
