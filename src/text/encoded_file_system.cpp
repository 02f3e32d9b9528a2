#include "text/encoded_file_system.h"

#include <algorithm>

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
  const auto& taken = Taken();
  std::string form = AliasOf(plain, n);
  while (taken.count(form)) form = AliasOf(plain, ++n);
  return form;
}

const EncodedFileSystem::FormIndex& EncodedFileSystem::Taken() const {
  if (!taken_) {
    taken_.emplace(&pool_);
    taken_->reserve(given_.size());
    for (const Given& given : given_) taken_->emplace(given.form, &given);
  }
  return *taken_;
}

const std::string& EncodedFileSystem::Give(std::string_view disk, std::string form) {
  Given& given = given_.emplace_back(Given{std::string(disk), std::move(form)});
  by_disk_.emplace(given.disk, &given);
  if (given.form != given.disk) {
    renamed_.emplace(given.form, &given);
    if (pc::IsAscii(given.disk)) ascii_aliased_.push_back(&given);
  }
  if (taken_) taken_->emplace(given.form, &given);
  if (given.form != given.disk && pc::IsAscii(given.form)) ++ascii_forms_otherwise_;
  return given.form;
}

std::string EncodedFileSystem::Shown(std::string_view disk) { return Form(disk); }

const std::string& EncodedFileSystem::Form(std::string_view disk) {
  if (auto it = by_disk_.find(disk); it != by_disk_.end()) return it->second->form;
  // The directory and its parent show as themselves: no other name shows so.
  if (disk == "." || disk == "..") return Give(disk, std::string(disk));
  std::string plain = PlainForm(disk);
  if (!Taken().count(plain)) return Give(disk, std::move(plain));
  return Give(disk, FreeAlias(plain, 1));
}

void EncodedFileSystem::ShowAll(const std::vector<std::string>& names) {
  // Each name not shown yet with its plain form (an ASCII name's is the
  // name itself) and that form's hash without case.
  struct Name {
    size_t hash;
    const std::string* disk;
    std::string_view plain;
  };
  std::vector<std::string> decoded;
  decoded.reserve(names.size());  // where the forms of names above ASCII stay
  std::vector<Name> fresh;
  fresh.reserve(names.size());
  const NameHash hash;
  for (const std::string& name : names) {
    if (!by_disk_.empty() && by_disk_.count(name)) continue;
    const std::string_view plain = pc::IsAscii(name) ? std::string_view(name) : decoded.emplace_back(PlainForm(name));
    fresh.push_back({hash(plain), &name, plain});
  }
  // The names of a form that several of them share, or that a name shown
  // before has, take aliases; every other name its plain form. Only the
  // names whose hash another name has too are compared: the forms of one
  // hash, each group of one form sorted by the names' bytes, the same name
  // twice counted once.
  std::vector<size_t> repeated(fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i) repeated[i] = fresh[i].hash;
  std::sort(repeated.begin(), repeated.end());
  size_t kept = 0;
  for (size_t i = 1; i < repeated.size(); ++i)
    if (repeated[i] == repeated[i - 1] && (kept == 0 || repeated[kept - 1] != repeated[i])) repeated[kept++] = repeated[i];
  repeated.resize(kept);
  const bool shown_before = !given_.empty();
  auto by_bytes = [](const Name* a, const Name* b) { return *a->disk < *b->disk; };
  auto same_name = [](const Name* a, const Name* b) { return *a->disk == *b->disk; };
  std::vector<const Name*> aliased, rest, group;  // rest: the names of a repeated hash
  by_disk_.reserve(by_disk_.size() + fresh.size());
  for (const Name& name : fresh) {
    if (!repeated.empty() && std::binary_search(repeated.begin(), repeated.end(), name.hash)) {
      rest.push_back(&name);
    } else if (shown_before && Taken().count(name.plain)) {
      aliased.push_back(&name);
    } else {
      Give(*name.disk, std::string(name.plain));
    }
  }
  std::sort(rest.begin(), rest.end(), [](const Name* a, const Name* b) { return a->hash < b->hash; });
  std::vector<const Name*> run;
  for (size_t first = 0; first < rest.size();) {
    size_t end = first + 1;
    while (end < rest.size() && rest[end]->hash == rest[first]->hash) ++end;
    run.assign(rest.begin() + static_cast<std::ptrdiff_t>(first), rest.begin() + static_cast<std::ptrdiff_t>(end));
    first = end;
    while (!run.empty()) {
      const std::string_view plain = run.front()->plain;
      group.clear();
      std::erase_if(run, [&](const Name* name) {
        if (!SameDosName(name->plain, plain)) return false;
        group.push_back(name);
        return true;
      });
      std::sort(group.begin(), group.end(), by_bytes);
      group.erase(std::unique(group.begin(), group.end(), same_name), group.end());
      if (group.size() == 1 && !(shown_before && Taken().count(plain))) {
        Give(*group.front()->disk, std::string(plain));
      } else {
        aliased.insert(aliased.end(), group.begin(), group.end());
      }
    }
  }
  // The aliases in the order of the names' bytes, after the forms that one
  // name has to itself, so that no alias takes them.
  std::sort(aliased.begin(), aliased.end(), by_bytes);
  for (const Name* name : aliased) Give(*name->disk, FreeAlias(name->plain, 1));
}

std::string EncodedFileSystem::OnDisk(std::string_view shown) const {
  // A name shown as itself, else one shown as another form.
  if (auto it = by_disk_.find(shown); it != by_disk_.end() && it->second->form == shown) return it->second->disk;
  if (auto it = renamed_.find(shown); it != renamed_.end()) return it->second->disk;
  return encoding_.NameToUtf8(shown);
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
  found_form_ = Form(details.name);
  found_size_ = details.size;
  out.name.fill('\0');
  std::copy_n(found_form_.begin(), std::min(found_form_.size(), out.name.size() - 1), out.name.begin());
}

pc::DosResult EncodedFileSystem::FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) {
  found_state_ = {};  // a new search may end the one of the entry found last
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
  if (state == found_state_) {
    out.name = found_form_;
    out.size = found_size_;
    return true;
  }
  if (!files_.FindDetailsOf(state, out)) return false;
  out.name = Form(out.name);
  return true;
}

pc::DosResult EncodedFileSystem::CurrentDirectory(uint8_t drive, std::string& path) {
  pc::DosResult result = files_.CurrentDirectory(drive, path);
  if (result.ok()) path = encoding_.NameToDisplay(path);
  return result;
}

}  // namespace posix
