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
  const FormIndex& taken = Taken();
  std::string form = AliasOf(plain, n);
  while (taken.count(form)) form = AliasOf(plain, ++n);
  return form;
}

const EncodedFileSystem::FormIndex& EncodedFileSystem::Taken() const {
  if (!taken_) {
    taken_.emplace(&pool_);
    taken_->reserve(given_.size() + (start_ ? start_->names().size() : 0));
    if (start_)
      for (size_t i = 0; i < start_->names().size(); ++i) taken_->emplace(StartForm(i), start_->names()[i]);
    for (const Given& given : given_) taken_->emplace(given.form, given.disk);
  }
  return *taken_;
}

std::string_view EncodedFileSystem::StartForm(size_t i) const {
  return start_forms_.empty() || start_forms_[i].empty() ? std::string_view(start_->names()[i])
                                                         : std::string_view(start_forms_[i]);
}

void EncodedFileSystem::Keep(std::string_view disk, std::string_view form) {
  const bool ascii = pc::IsAscii(disk);
  if (!ascii || form != disk) renamed_.emplace(form, disk);
  if (ascii && form != disk) ascii_aliased_.push_back(disk);
  if (taken_) taken_->emplace(form, disk);
  if (form != disk && pc::IsAscii(form)) ++ascii_forms_otherwise_;
}

std::string_view EncodedFileSystem::Give(std::string_view disk, std::string form) {
  const Given& given = given_.emplace_back(Given{std::string(disk), std::move(form)});
  by_disk_.emplace(given.disk, given.form);
  Keep(given.disk, given.form);
  return given.form;
}

bool EncodedFileSystem::StartPlace(std::string_view disk) {
  // A search passes over the names it does not take (hidden ones, say).
  constexpr size_t kPassedOver = 16;
  if (!start_) return false;
  const std::vector<std::string>& names = start_->names();
  for (size_t at = start_next_; at < names.size() && at < start_next_ + kPassedOver; ++at) {
    if (names[at] == disk) {
      start_next_ = at;
      return true;
    }
  }
  return false;
}

void EncodedFileSystem::IndexStart() {
  if (!start_ || start_indexed_) return;
  start_indexed_ = true;
  by_disk_.reserve(by_disk_.size() + start_->names().size());
  for (size_t i = 0; i < start_->names().size(); ++i) by_disk_.emplace(start_->names()[i], StartForm(i));
}

std::string EncodedFileSystem::Shown(std::string_view disk) { return std::string(Form(disk)); }

std::string_view EncodedFileSystem::Form(std::string_view disk) {
  if (auto it = by_disk_.find(disk); it != by_disk_.end()) return it->second;
  // The directory and its parent show as themselves: no other name shows so.
  if (disk == "." || disk == "..") return Give(disk, std::string(disk));
  if (start_ && !start_indexed_) {
    IndexStart();
    if (auto it = by_disk_.find(disk); it != by_disk_.end()) return it->second;
  }
  std::string plain = PlainForm(disk);
  if (!Taken().count(plain)) return Give(disk, std::move(plain));
  return Give(disk, FreeAlias(plain, 1));
}

void EncodedFileSystem::ShowAll(const std::vector<std::string>& names) {
  // A list as a directory gives it: each name once.
  std::vector<std::string> once;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names)
    if (seen.insert(name).second) once.push_back(name);
  ShowAll(std::make_shared<const NameList>(std::move(once)));
}

void EncodedFileSystem::ShowAll(const std::shared_ptr<const NameList>& list) {
  // The first list is kept, each name's form beside it; names seen before
  // take none here.
  const bool first = !start_ && given_.empty();
  if (!first) IndexStart();
  const std::vector<std::string>& names = list->names();
  // Each name not shown yet with its plain form (an ASCII name's is the
  // name itself) and that form's hash without case.
  struct Name {
    size_t hash;
    size_t place;
    std::string_view plain;
  };
  std::vector<std::string> decoded;
  decoded.reserve(names.size());  // where the forms of names above ASCII stay
  std::vector<Name> fresh;
  fresh.reserve(names.size());
  const NameHash hash;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!first && by_disk_.count(names[i])) continue;
    const std::string_view plain =
        pc::IsAscii(names[i]) ? std::string_view(names[i]) : decoded.emplace_back(PlainForm(names[i]));
    fresh.push_back({hash(plain), i, plain});
  }
  if (first) {
    start_ = list;
    start_forms_.clear();  // made at the first name that shows otherwise
  }
  // The form given: beside the list at start, else in a table.
  auto give = [&](const Name& name, std::string form) {
    const std::string& disk = names[name.place];
    if (!first) return static_cast<void>(Give(disk, std::move(form)));
    if (form != disk || !pc::IsAscii(disk)) {
      if (start_forms_.empty()) start_forms_.resize(names.size());
      start_forms_[name.place] = std::move(form);
    }
    Keep(disk, StartForm(name.place));
  };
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
  const bool shown_before = !first && (!given_.empty() || start_);
  auto by_bytes = [&](const Name* a, const Name* b) { return names[a->place] < names[b->place]; };
  auto same_name = [&](const Name* a, const Name* b) { return names[a->place] == names[b->place]; };
  std::vector<const Name*> aliased, rest, group;  // rest: the names of a repeated hash
  for (const Name& name : fresh) {
    if (!repeated.empty() && std::binary_search(repeated.begin(), repeated.end(), name.hash)) {
      rest.push_back(&name);
    } else if (shown_before && Taken().count(name.plain)) {
      aliased.push_back(&name);
    } else {
      give(name, std::string(name.plain));
    }
  }
  std::sort(rest.begin(), rest.end(), [](const Name* a, const Name* b) { return a->hash < b->hash; });
  std::vector<const Name*> run;
  for (size_t first_of_hash = 0; first_of_hash < rest.size();) {
    size_t end = first_of_hash + 1;
    while (end < rest.size() && rest[end]->hash == rest[first_of_hash]->hash) ++end;
    run.assign(rest.begin() + static_cast<std::ptrdiff_t>(first_of_hash),
               rest.begin() + static_cast<std::ptrdiff_t>(end));
    first_of_hash = end;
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
        give(*group.front(), std::string(plain));
      } else {
        aliased.insert(aliased.end(), group.begin(), group.end());
      }
    }
  }
  // The aliases in the order of the names' bytes, after the forms that one
  // name has to itself, so that no alias takes them.
  std::sort(aliased.begin(), aliased.end(), by_bytes);
  if (first && !aliased.empty() && !taken_) {
    // The forms taken so far: a name waiting for its alias has none yet.
    std::vector<bool> waiting(names.size());
    for (const Name* name : aliased) waiting[name->place] = true;
    taken_.emplace(&pool_);
    taken_->reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
      if (!waiting[i]) taken_->emplace(StartForm(i), names[i]);
  }
  for (const Name* name : aliased) give(*name, FreeAlias(name->plain, 1));
}

std::string EncodedFileSystem::OnDisk(std::string_view shown) const {
  // An ASCII name shown as itself is its own name on disk.
  if (auto it = renamed_.find(shown); it != renamed_.end()) return std::string(it->second);
  return encoding_.NameToUtf8(shown);
}

bool EncodedFileSystem::ShowsAsciiOtherwise(const NameList& list) const {
  for (const std::string_view disk : ascii_aliased_)
    if (list.Find(disk) != NameList::kNone) return true;
  return false;
}

void EncodedFileSystem::ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state) {
  pc::FindDetails details;
  if (!files_.FindDetailsOf(state, details)) return;
  // Kept for the program's question for the whole name that follows. A
  // search of the directory at start gives its names in their order.
  found_state_ = state;
  found_form_ = StartPlace(details.name) ? StartForm(start_next_++) : Form(details.name);
  found_size_ = details.size;
  out.name.fill('\0');
  std::copy_n(found_form_.begin(), std::min(found_form_.size(), out.name.size() - 1), out.name.begin());
}

pc::DosResult EncodedFileSystem::FindFirst(std::string_view pattern, uint8_t attribute_mask, pc::FindData& out) {
  found_state_ = {};  // a new search may end the one of the entry found last
  start_next_ = 0;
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
