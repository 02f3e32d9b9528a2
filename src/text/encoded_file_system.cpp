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
  const Given& given = given_.emplace_back(Given{std::string(disk), std::move(form)});
  by_disk_.emplace(given.disk, &given);
  by_form_.emplace(given.form, &given);
  if (given.form != given.disk && pc::IsAscii(given.disk)) ascii_aliased_.push_back(&given);
  if (given.form != given.disk && pc::IsAscii(given.form)) ++ascii_forms_otherwise_;
  return given.form;
}

std::string EncodedFileSystem::Shown(std::string_view disk) {
  if (auto it = by_disk_.find(disk); it != by_disk_.end()) return it->second->form;
  std::string plain = PlainForm(disk);
  if (!by_form_.count(plain)) return Give(disk, std::move(plain));
  return Give(disk, FreeAlias(plain, 1));
}

void EncodedFileSystem::ShowAll(const std::vector<std::string>& names) {
  // Each name's plain form (an ASCII name's is the name itself), and which
  // of the names not yet shown share it.
  constexpr size_t kShown = static_cast<size_t>(-1);
  std::vector<std::string> decoded;
  decoded.reserve(names.size());  // where the forms of names above ASCII stay
  std::vector<std::string_view> plain(names.size());
  std::vector<size_t> group(names.size(), kShown);  // the first name of its form
  std::vector<uint32_t> sharing(names.size(), 0);   // by a form's first name
  std::unordered_map<std::string_view, size_t, NameHash, NameEqual> first;
  std::unordered_set<std::string_view> grouped;  // the names of forms that several share
  first.reserve(names.size());
  by_disk_.reserve(by_disk_.size() + names.size());
  by_form_.reserve(by_form_.size() + names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (by_disk_.count(names[i])) continue;
    plain[i] = pc::IsAscii(names[i]) ? std::string_view(names[i])
                                     : std::string_view(decoded.emplace_back(PlainForm(names[i])));
    const auto [at, added] = first.try_emplace(plain[i], i);
    if (!added) {
      grouped.insert(names[at->second]);
      if (!grouped.insert(names[i]).second) continue;  // the same name again
    }
    group[i] = at->second;
    ++sharing[at->second];
  }
  // The forms that one name has to itself first, so that no alias takes them.
  std::vector<size_t> aliased;
  for (size_t i = 0; i < names.size(); ++i) {
    if (group[i] == kShown) continue;
    if (sharing[group[i]] == 1 && !by_form_.count(plain[i])) {
      Give(names[i], std::string(plain[i]));
    } else {
      aliased.push_back(i);
    }
  }
  // Then the aliases, in the order of the names' bytes.
  std::sort(aliased.begin(), aliased.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  for (size_t i : aliased) Give(names[i], FreeAlias(plain[i], 1));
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
