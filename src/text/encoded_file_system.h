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
  using FormIndex = std::pmr::unordered_map<std::string_view, const Given*, NameHash, NameEqual>;
  void ShowFound(pc::FindData& out, const std::array<uint8_t, 21>& state);
  // The name's characters in the display page, before any alias.
  std::string PlainForm(std::string_view disk) const;
  // The first alias of plain (from the nth) that no name shows as yet.
  std::string FreeAlias(std::string_view plain, int n) const;
  const std::string& Give(std::string_view disk, std::string form);
  // Shown's form, where it stays.
  const std::string& Form(std::string_view disk);
  // Every form given, without case: made when a name is first mapped after
  // the directory at start (most runs map none).
  const FormIndex& Taken() const;

  pc::FileSystem& files_;
  const pc::TextEncoding& encoding_;
  DirectoryNames* names_;
  // What the names take, given back only with this object: a name mapped
  // stays for the run.
  mutable std::pmr::monotonic_buffer_resource pool_;
  std::pmr::deque<Given> given_{&pool_};  // every name mapped, where it stays
  std::pmr::unordered_map<std::string_view, const Given*> by_disk_{&pool_};
  std::pmr::unordered_map<std::string_view, const Given*> renamed_{&pool_};  // of them, those shown otherwise, by form
  mutable std::optional<FormIndex> taken_;
  std::vector<const Given*> ascii_aliased_;  // of them, the ASCII names that show otherwise
  // The entry a search found last and its form.
  std::array<uint8_t, 21> found_state_{};
  std::string found_form_;
  uint64_t found_size_ = 0;
  size_t ascii_forms_otherwise_ = 0;         // of them, the ASCII forms of other names
};

}  // namespace posix
