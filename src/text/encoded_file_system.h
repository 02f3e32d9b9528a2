// The DOS file services with names in the run's display code page: names
// on disk are UTF-8. A name handed to the program is remembered, so that it
// finds its way back to the entry even where the display page could not
// show all of it, and names that would show alike get forms of their own.
#pragma once
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/posix/directory_names.h"
#include "pc/file_system.h"
#include "text/text_encoding.h"

namespace posix {

// The nth alias of a display form, as DOS makes short names of long ones:
// ~n before the extension, the form cut so that the alias takes at most
// 12 columns (the extension cut to three characters where it must).
std::string AliasOf(std::string_view form, int n);

// A display form as names compare: a..z upper-cased.
std::string FoldedForm(std::string_view form);

class EncodedFileSystem : public pc::FileSystem {
 public:
  // names: the directory's names as the file system below reads them, which
  // the encoded text files match a file's lines to.
  EncodedFileSystem(pc::FileSystem& files, const pc::TextEncoding& encoding, DirectoryNames* names = nullptr)
      : files_(files), encoding_(encoding), names_(names) {}

  // The display form of a name on disk, the same for the whole run: its
  // characters in the display page, or, where another name on disk already
  // shows so (but for the case of a..z), an alias of its own. An entry's
  // identity is its name on disk, never how it shows. Each name is mapped
  // once; after that its form is looked up.
  std::string Shown(std::string_view disk);
  // The names seen at once (the directory at start): every name of a form
  // that several of them share takes an alias, in the order of their bytes.
  // The first list given is kept: its names are looked up by their place as
  // a search lists them, and in a table only once a name is asked for out
  // of that order.
  void ShowAll(const std::shared_ptr<const NameList>& list);
  void ShowAll(const std::vector<std::string>& names);
  // The name on disk that a display name stands for.
  std::string OnDisk(std::string_view shown) const;
  // The directory's names as last read; null without them.
  std::shared_ptr<const NameList> Listed() const { return names_ ? names_->Last() : nullptr; }
  // True when a name of the list that is all ASCII shows as another form
  // (an alias): its lines then need their names matched.
  bool ShowsAsciiOtherwise(const NameList& list) const;
  // True while no ASCII display form stands for another name on disk (an
  // alias, or a name no page shows all of): OnDisk then gives every ASCII
  // name back as it is.
  bool AsciiFormsAreTheirNames() const { return ascii_forms_otherwise_ == 0; }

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
  struct Given {
    std::string disk, form;
  };
  // Forms by name on disk, and names on disk by form, without case.
  using FormIndex = std::pmr::unordered_map<std::string_view, std::string_view, NameHash, NameEqual>;
  void ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state);
  // The name's characters in the display page, before any alias.
  std::string PlainForm(std::string_view disk) const;
  // The first alias of plain (from the nth) that no name shows as yet.
  std::string FreeAlias(std::string_view plain, int n) const;
  std::string_view Give(std::string_view disk, std::string form);
  // The form of a name on disk, given and kept; disk stays as long as the
  // form.
  void Keep(std::string_view disk, std::string_view form);
  // Shown's form, where it stays.
  std::string_view Form(std::string_view disk);
  // The form of the ith name of the list at start.
  std::string_view StartForm(size_t i) const;
  // The names of the list at start into by_disk_.
  void IndexStart();
  // True when disk is the name of the list at start that a search gives
  // next (a few passed over), start_next_ then its place.
  bool StartPlace(std::string_view disk);
  // Every form given, without case: made when a name is first mapped after
  // the directory at start (most runs map none).
  const FormIndex& Taken() const;

  pc::FileSystem& files_;
  const pc::TextEncoding& encoding_;
  DirectoryNames* names_;
  // What the names take, given back only with this object: a name mapped
  // stays for the run.
  mutable std::pmr::monotonic_buffer_resource pool_;
  std::pmr::deque<Given> given_{&pool_};  // every name mapped after the list at start
  // The list at start, each name's form where it is not the name itself,
  // and the place of the name a search is likely to give next.
  std::shared_ptr<const NameList> start_;
  std::vector<std::string> start_forms_;  // none while every name shows as itself
  size_t start_next_ = 0;
  bool start_indexed_ = false;
  std::pmr::unordered_map<std::string_view, std::string_view> by_disk_{&pool_};
  // The names on disk by form, of every name but an ASCII one shown as
  // itself (whose form is its name on disk).
  std::pmr::unordered_map<std::string_view, std::string_view> renamed_{&pool_};
  mutable std::optional<FormIndex> taken_;
  std::vector<std::string_view> ascii_aliased_;  // the ASCII names that show otherwise
  // The entry a search found last and its form.
  std::array<uint8_t, 21> found_state_{};
  std::string found_form_;
  uint64_t found_size_ = 0;
  size_t ascii_forms_otherwise_ = 0;  // the ASCII forms that stand for other names
};

}  // namespace posix
