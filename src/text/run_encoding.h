// The text encoding of a run, settled before the program starts: the
// descript.ion of the directory and the directory's names decide the
// display code page, which stays for the whole run.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix/directory_names.h"
#include "pc/file_system.h"
#include "text/encoded_text_files.h"
#include "text/text_encoding.h"

namespace posix {

// Windows' number for UTF-8, as a code page setting holds it.
inline constexpr int kUtf8CodePage = 65001;

// "437", "850", "852", "866", "1250", "1251", "1252" (a "cp" before the
// number is allowed) or "utf-8" ("utf8"), any case: its number; nothing
// when it is none.
std::optional<int> CodePageNumber(std::string_view text);
// A setting's number as an encoding; nothing for 0 (not set).
std::optional<pc::TextCoding> CodingOf(int codepage);

struct RunEncoding {
  pc::TextCoding chosen;  // a file that is not UTF-8 is in this page
  pc::TextCoding plain;   // a file with nothing above 127, or none yet
  std::unique_ptr<pc::TextEncoding> encoding;
  // The directory's names, as on disk: the reading its search lists next.
  std::shared_ptr<const NameList> listed;
  // The description file as judged, its reading left open in the text
  // files the run's encoding was chosen with (EncodedTextFiles::TakeJudged);
  // no name where none was judged.
  FileJudgment judged;
};

// setting: the code page the user chose, if any (default_codepage
// otherwise, the system's page: 437 on POSIX). A file with nothing above 127
// takes it; without one, UTF-8 where a name in the directory needs more than
// ASCII, else the default. kept_free: display codes the display takes for
// itself, which then hold no character of the text where the page has codes
// to spare. text: UTF-8 that the run is to write besides what the directory
// holds (a description a command sets), which counts as the names do.
// files: the program's own text files, which keep the description file's
// reading open for it. names: the directory's names, read here unless they already are.
RunEncoding ChooseRunEncoding(std::optional<pc::TextCoding> setting, pc::TextFiles& files, DirectoryNames& names,
                              pc::CodeRange kept_free = {}, std::string_view text = {}, int default_codepage = 437);
// The same for the directory at path, read for it.
RunEncoding ChooseRunEncoding(std::optional<pc::TextCoding> setting, pc::TextFiles& files,
                              const std::string& directory = ".", pc::CodeRange kept_free = {},
                              std::string_view text = {}, int default_codepage = 437);

}  // namespace posix
