#include "text/encoded_file_system.h"

#include <algorithm>
#include <unordered_set>

#include "host/posix/dos_name_lookup.h"
#include "text/text_encoding.h"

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
  // ASCII shows as itself in every page.
  if (pc::IsAscii(disk)) return std::string(disk);
  // A name that is no UTF-8 came from a system of code pages, most likely
  // in the page of the directory's descript.ion (files copied from a DOS
  // disk): shown in that page it is whole, and its line there finds it.
  const pc::TextCoding file = encoding_.file();
  return !file.utf8() && !pc::HighBytesAreUtf8(disk) ? encoding_.Decode(disk, file, false).text
                                                     : encoding_.NameToDisplay(disk);
}

std::string EncodedFileSystem::FreeAlias(std::string_view plain, int n) const {
  std::string form = AliasOf(plain, n);
  while (by_form_.count(form)) form = AliasOf(plain, ++n);
  return form;
}

const std::string& EncodedFileSystem::Give(std::string_view disk, std::string form) {
  Given& given = given_.emplace_back(Given{std::string(disk), std::move(form)});
  by_disk_.emplace(given.disk, &given);
  Taken(given);
  return given.form;
}

void EncodedFileSystem::Taken(Given& given) {
  by_form_.emplace(given.form, &given);
  if (given.form != given.disk && pc::IsAscii(given.disk)) ascii_aliased_.push_back(&given);
}

std::string EncodedFileSystem::Shown(std::string_view disk) {
  if (auto it = by_disk_.find(disk); it != by_disk_.end()) return it->second->form;
  std::string plain = PlainForm(disk);
  if (!by_form_.count(plain)) return Give(disk, std::move(plain));
  return Give(disk, FreeAlias(plain, 1));
}

void EncodedFileSystem::ShowAll(const std::vector<std::string>& names) {
  // Each name not shown yet takes its plain form (an ASCII name's is the
  // name itself) where no other name shows so; where one does, it takes an
  // alias, and so does the other where it is one of these names.
  const size_t batch = given_.size();
  std::vector<Given*> aliased, sharing;
  by_disk_.reserve(by_disk_.size() + names.size());
  by_form_.reserve(by_form_.size() + names.size());
  for (const std::string& name : names) {
    Given& given = given_.emplace_back(Given{name, {}, given_.size()});
    if (!by_disk_.try_emplace(given.disk, &given).second) {
      given_.pop_back();  // shown already, or the same name again
      continue;
    }
    given.form = pc::IsAscii(given.disk) ? given.disk : PlainForm(given.disk);
    const auto [at, added] = by_form_.try_emplace(given.form, &given);
    if (added) continue;
    Given& other = *at->second;
    if (other.order >= batch && !other.sharing) {
      other.sharing = true;
      sharing.push_back(&other);
    }
    aliased.push_back(&given);
  }
  for (Given* given : sharing) {
    by_form_.erase(given->form);
    aliased.push_back(given);
  }
  // The aliases in the order of the names' bytes, after the forms that one
  // name has to itself, so that no alias takes them.
  std::sort(aliased.begin(), aliased.end(), [](const Given* a, const Given* b) { return a->disk < b->disk; });
  for (Given* given : aliased) {
    given->form = FreeAlias(given->form, 1);
    Taken(*given);
  }
}

std::string EncodedFileSystem::OnDisk(std::string_view shown) const {
  auto it = by_form_.find(shown);
  return it != by_form_.end() && it->second->form == shown ? it->second->disk : encoding_.NameToUtf8(shown);
}

bool EncodedFileSystem::ShowsAsciiOtherwise(const NameList& list) const {
  for (const Given* given : ascii_aliased_)
    if (list.Find(given->disk) != NameList::kNone) return true;
  return false;
}

void EncodedFileSystem::ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state) {
  pc::FindDetails details;
  if (!files_.FindDetailsOf(state, details)) return;
  // Kept for the program's question for the whole name that follows.
  found_state_ = state;
  found_form_ = Shown(details.name);
  out.name.fill('\0');
  std::copy_n(found_form_.begin(), std::min(found_form_.size(), out.name.size() - 1), out.name.begin());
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
  out.name = state == found_state_ ? found_form_ : Shown(out.name);
  return true;
}

pc::DosResult EncodedFileSystem::CurrentDirectory(uint8_t drive, std::string& path) {
  pc::DosResult result = files_.CurrentDirectory(drive, path);
  if (result.ok()) path = encoding_.NameToDisplay(path);
  return result;
}

}  // namespace posix
