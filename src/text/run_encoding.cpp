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
  RunEncoding run;
  std::string description_file;
  run.names = DirectoryNames(directory);
  for (const std::string& name : run.names) {
    // The exact name wins over one that differs in case.
    if (Lower(name) == "descript.ion" && (description_file.empty() || name == "descript.ion")) description_file = name;
  }
  const bool names_need_utf8 =
      !pc::IsAscii(text) ||
      !std::all_of(run.names.begin(), run.names.end(), [](const std::string& name) { return pc::IsAscii(name); });
  const pc::CodePage* system_page = pc::CodePage::Standard(default_codepage);
  run.chosen = setting.value_or(pc::TextCoding{system_page ? system_page : pc::CodePage::Standard(437)});
  run.plain = setting ? *setting : names_need_utf8 ? pc::TextCoding{} : run.chosen;

  // The file is judged line by line; only the text of its lines above
  // ASCII is held, one after another, for the characters a UTF-8 file
  // needs: a line a string of its own would cost twice the file.
  CodingDetector detector;
  std::string high_text;
  bool bom = false;
  const std::string prefix = directory == "." ? std::string() : directory + "/";
  // A file too large to judge whole is judged when the program reads it;
  // the display page then goes by the names.
  constexpr uint64_t kLargestJudged = 64u << 20;
  // Its size is looked at before it is opened: a file opened and closed
  // unread is still read to its end for the change check of a save.
  const std::optional<uint64_t> size = description_file.empty() ? std::nullopt : FileSize(prefix + description_file);
  const bool judged = size && *size <= kLargestJudged;
  if (judged && files.OpenRead(prefix + description_file) && files.Length() <= kLargestJudged) {
    high_text.reserve(static_cast<size_t>(files.Length()));  // only what is written takes memory
    std::string line;
    auto add = [&](std::string_view text) {
      detector.Add(text);
      if (!pc::IsAscii(text)) {
        high_text += text;
        high_text += '\n';
      }
    };
    for (bool first = true; !files.AtEnd(); first = false) {
      files.ReadLineInto(line);
      if (const Utf16Order order = first ? Utf16OrderOf(line) : Utf16Order::kNone; order != Utf16Order::kNone) {
        // UTF-16: its characters, as those of a UTF-8 file.
        bom = true;
        const std::string bytes = RestOfFile(files, std::move(line));
        for (const Utf16Line& wide : SplitUtf16(std::string_view(bytes).substr(kUtf16MarkSize), order).lines)
          add(wide.text);
        break;
      }
      if (first) bom = files.HasByteOrderMark();
      add(line);
    }
  }
  (void)files.CloseAll();
  const pc::TextCoding coding = detector.Result(bom, run.chosen, run.plain);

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
    for (const std::string& name : run.names) pc::CollectNonAscii(name, characters);
    pc::CollectNonAscii(text, characters);
  }
  std::shared_ptr<const pc::CodePage> display = pc::DisplayPageFor(coding, characters);
  if (!kept_free.empty()) display = pc::KeepCodesFree(std::move(display), characters, kept_free);
  run.encoding = std::make_unique<pc::TextEncoding>(std::move(display), coding);
  return run;
}

}  // namespace posix
