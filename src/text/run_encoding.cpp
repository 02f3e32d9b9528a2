#include "text/run_encoding.h"

#include <algorithm>
#include <array>

#include "host/posix/directory_names.h"
#include "text/encoded_text_files.h"
#include "text/utf16_text.h"

namespace posix {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<int> CodePageNumber(std::string_view text) {
  std::string value = Lower(text);
  if (value == "utf-8" || value == "utf8") return kUtf8CodePage;
  if (value.starts_with("cp")) value.erase(0, 2);
  if (value.empty() || value.size() > 4 || !std::all_of(value.begin(), value.end(), ::isdigit)) return std::nullopt;
  const int number = std::stoi(value);
  if (!pc::CodePage::Standard(number)) return std::nullopt;
  return number;
}

std::optional<pc::TextCoding> CodingOf(int codepage) {
  if (codepage == 0) return std::nullopt;
  if (codepage == kUtf8CodePage) return pc::TextCoding{};
  const pc::CodePage* page = pc::CodePage::Standard(codepage);
  if (!page) return std::nullopt;
  return pc::TextCoding{page};
}

RunEncoding ChooseRunEncoding(std::optional<pc::TextCoding> setting, pc::TextFiles& files, const std::string& directory,
                              pc::CodeRange kept_free, std::string_view text, int default_codepage) {
  DirectoryNames names(directory);
  return ChooseRunEncoding(setting, files, names, kept_free, text, default_codepage);
}

RunEncoding ChooseRunEncoding(std::optional<pc::TextCoding> setting, pc::TextFiles& files, DirectoryNames& names,
                              pc::CodeRange kept_free, std::string_view text, int default_codepage) {
  RunEncoding run;
  run.listed = names.Last();
  if (!run.listed) run.listed = std::make_shared<const NameList>();
  const std::vector<std::string>& listed = run.listed->names();
  const std::string& directory = names.path();
  // The description file's spelling on disk, from the same names, as the
  // program's open finds it: the exact name, else the same one of its case
  // forms whatever the directory's order.
  size_t spelled = run.listed->Find("descript.ion");
  if (spelled == NameList::kNone) spelled = run.listed->FindWithoutCase("descript.ion");
  const std::string description_file = spelled == NameList::kNone ? std::string() : listed[spelled];
  bool names_need_utf8 = !pc::IsAscii(text);
  for (const std::string& name : listed) names_need_utf8 = names_need_utf8 || !pc::IsAscii(name);
  const pc::CodePage* system_page = pc::CodePage::Standard(default_codepage);
  run.chosen = setting.value_or(pc::TextCoding{system_page ? system_page : pc::CodePage::Standard(437)});
  run.plain = setting ? *setting : names_need_utf8 ? pc::TextCoding{} : run.chosen;

  // A file too large to judge whole is judged when the program reads it;
  // the display page then goes by the names.
  constexpr uint64_t kLargestJudged = 64u << 20;
  // Its size is looked at before it is opened: a file opened and left
  // unread is still read to its end for the change check of a save.
  const std::string prefix = directory == "." ? std::string() : directory + "/";
  const std::optional<uint64_t> size = description_file.empty() ? std::nullopt : FileSize(prefix + description_file);
  // The file is opened as the program names it, and its reading is left
  // open, its bytes kept, for the program's reading to go on with: the
  // file is opened and read once. Only the text of its lines above ASCII
  // is held beside it, for the characters a UTF-8 file needs.
  const std::string name = prefix + "descript.ion";
  if (size && *size <= kLargestJudged) {
    if (pc::IoStatus opened = files.OpenRead(name); !opened) {
      // Not to be read: the program's reading says so without a second try.
      run.judged.unopened = true;
      run.judged.failure = opened.reason();
      run.judged.name = name;
    } else if (files.Length() <= kLargestJudged) {
      files.KeepReading(true);
      run.judged = JudgeLines(files, true);
      run.judged.name = name;
    } else {
      (void)files.CloseAll();
    }
  }
  const pc::TextCoding coding = run.judged.Coding(run.chosen, run.plain);
  const std::string& high_text = run.judged.high_text;

  // The characters above ASCII of the text and the names: a UTF-8 file's
  // decide the display page; a code page file's (each byte once, read by
  // its page) matter only to the codes kept free.
  std::vector<char32_t> characters;
  if (coding.utf8()) {
    pc::CollectNonAscii(high_text, characters);
  } else if (!kept_free.empty()) {
    std::array<bool, 256> seen{};
    for (char byte : high_text) seen[static_cast<unsigned char>(byte)] = true;
    for (int code = 0x80; code < 0x100; ++code)
      if (seen[code]) characters.push_back(coding.page->Character(static_cast<uint8_t>(code)));
  }
  if (coding.utf8() || !kept_free.empty()) {
    for (const std::string& name : listed) pc::CollectNonAscii(name, characters);
    pc::CollectNonAscii(text, characters);
  }
  std::shared_ptr<const pc::CodePage> display = pc::DisplayPageFor(coding, characters);
  if (!kept_free.empty()) display = pc::KeepCodesFree(std::move(display), characters, kept_free);
  run.encoding = std::make_unique<pc::TextEncoding>(std::move(display), coding);
  std::string().swap(run.judged.high_text);
  return run;
}

}  // namespace posix
