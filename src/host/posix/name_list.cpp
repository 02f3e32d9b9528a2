// A directory's names as one reading found them, and the reading shared by
// a run: what of them is the same on every system.
#include "host/posix/directory_names.h"

namespace posix {

size_t NameList::Find(std::string_view name) const {
  if (!exact_) {
    exact_.emplace();
    exact_->reserve(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) exact_->emplace(names_[i], i);
  }
  const auto it = exact_->find(name);
  return it == exact_->end() ? kNone : it->second;
}

size_t NameList::FindWithoutCase(std::string_view name) const {
  if (!folded_) {
    folded_.emplace();
    folded_->reserve(names_.size());
    // Several case forms of one name: always the same one, whatever the
    // directory's order.
    for (size_t i = 0; i < names_.size(); ++i) {
      const auto [it, added] = folded_->try_emplace(names_[i], i);
      if (!added && names_[i] < names_[it->second]) it->second = i;
    }
  }
  const auto it = folded_->find(name);
  return it == folded_->end() ? kNone : it->second;
}

std::shared_ptr<const NameList> DirectoryNames::ForSearch() {
  if (!last_ || searched_) last_ = ReadNameList(path_);
  searched_ = true;
  return last_;
}

std::shared_ptr<const NameList> DirectoryNames::Last() {
  if (!last_) last_ = ReadNameList(path_);
  return last_;
}

void DirectoryNames::Searched(std::vector<std::string> names) {
  last_ = std::make_shared<const NameList>(std::move(names));
  searched_ = true;
}

bool DirectoryNames::LastIsCurrent() const {
  return last_ && last_->stamp().settled && StampHolds(path_, last_->stamp());
}

}  // namespace posix
