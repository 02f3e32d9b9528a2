// quill check: what a user would want to fix in descript.ion, one line
// each, as PATH:LINE: what.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/description_file.h"
#include "host/commands/command_support.h"
#include "host/commands/directory_session.h"
#include "host/posix/posix_text_files.h"
#include "host/posix/samba_dos_attribute.h"
#include "main/text_join.h"
#include "text/code_page.h"
#include "text/utf16_text.h"

namespace commands {

namespace {

constexpr uint16_t kHidden = 0x02;

struct Directory {
  std::string description_file;     // as named on disk, "" for none
  std::map<std::string, int> keys;  // every entry's match key -> how many entries have it
};

// Counts the names under each match key, so that CheckDirectory can allow as many spellings as
// there are files. A directory that cannot be opened gives an empty result.
Directory Read(const std::string& directory) {
  Directory found;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string key = app::MatchKey(name);
      ++found.keys[key];
      // The first file that matches stands, but one spelled exactly "descript.ion" replaces it: if
      // DESCRIPT.ION exists too, the lower-case one is taken whatever order readdir gives.
      if (key == "DESCRIPT.ION" && (found.description_file.empty() || name == "descript.ion")) {
        found.description_file = name;
      }
    }
    closedir(dir);
  }
  return found;
}

class Findings {
 public:
  void Add(const std::string& where, const std::string& what) {
    std::printf("%s: %s\n", where.c_str(), what.c_str());
    ++count_;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// A line's bytes that its encoding cannot read.
bool Unreadable(std::string_view line, pc::TextCoding coding) {
  if (coding.utf8()) return !pc::HighBytesAreUtf8(line);
  // Bytes below 0x80 are never reported; from there up a code page can have gaps.
  return std::any_of(line.begin(), line.end(), [&](char byte) {
    const uint8_t code = static_cast<uint8_t>(byte);
    return code >= 0x80 && coding.page->Character(code) == pc::kNoCharacter;
  });
}

// Checks one directory, then its subdirectories. Read gives the names on disk and the session the
// program's own reading; the file is read once more here so that findings carry line numbers and
// are judged on its own bytes.
void CheckDirectory(const std::string& directory, bool recursive, const pc::MachineConfig& config, Findings& out) {
  const Directory found = Read(directory);
  std::vector<std::string> below;
  {
    // Declared before the session, which is handed its address, so that it outlives the session.
    std::vector<app::LineRole> roles;  // what the reading made of each line
    DirectorySession session(directory, config, {}, {}, &roles);
    if (recursive) {
      std::vector<std::string> names = session.Names();
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        struct stat st;
        const std::string path = JoinPath(directory, name);
        // lstat does not follow links, so a link to a directory is not entered and cannot lead the
        // recursion round in a circle.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) below.push_back(path);
      }
    }
    if (!found.description_file.empty()) {
      const std::string file = JoinPath(directory, found.description_file);
      if (!session.ok()) {
        out.Add(file, session.why());
      } else {
        const std::optional<uint16_t> attributes = posix::ReadDosAttribute(file);
        // A file with no stored attribute is reported like one whose hidden bit is clear.
        if (!attributes || (*attributes & kHidden) == 0) out.Add(file, "not hidden");
        // The lines as the program reads them, in the file's own bytes.
        posix::PosixTextFiles lines;
        if (const pc::IoStatus opened = lines.OpenRead(file); !opened) {
          out.Add(file, opened.reason());
        } else {
          pc::TextCoding coding = session.Coding();
          std::map<std::string, int> first_line;    // name -> its first line
          std::map<std::string, int> lines_of_key;  // key -> lines so far
          std::string line;
          // A UTF-16 file's lines in UTF-8, as the reading gives them.
          std::vector<posix::Utf16Line> wide;
          size_t next_wide = 0;
          posix::Utf16Order order = posix::Utf16Order::kNone;
          // Captures by reference, so the loop turns from the file to the split lines as soon as
          // order is set.
          auto at_end = [&] { return order == posix::Utf16Order::kNone ? lines.AtEnd() : next_wide == wide.size(); };
          for (int number = 1; !at_end(); ++number) {
            if (order == posix::Utf16Order::kNone) {
              lines.ReadLineInto(line);
            } else {
              line = wide[next_wide++].text;
            }
            // The mark is looked for on the first line alone. What was read as that line is raw
            // UTF-16, so the text after the mark is split anew and its first line takes the place
            // of number 1. Nothing after the mark ends the loop.
            if (number == 1 && (order = posix::Utf16OrderOf(line)) != posix::Utf16Order::kNone) {
              const std::string bytes = posix::RestOfFile(lines, line);
              wide = posix::SplitUtf16(std::string_view(bytes).substr(posix::kUtf16MarkSize), order).lines;
              coding = pc::TextCoding{};  // its lines come in UTF-8
              if (wide.empty()) break;
              line = wide[next_wide++].text;
            }
            const std::string where = cli::Cat(file, ":", std::to_string(number));
            const app::DescriptionLine split = app::SplitDescriptionLine(line);
            // roles counts from 0 and number from 1; a line past the end of roles is taken as
            // kOwn.
            const app::LineRole role = static_cast<size_t>(number) <= roles.size()
                                           ? roles[static_cast<size_t>(number - 1)]
                                           : app::LineRole::kOwn;
            // Total Commander's mark of a description of more than one line
            // is a byte of its own, in any encoding.
            const bool marked = app::IsEscapedTail(split.peer_tail) &&
                                split.description.find(app::kEscapedBreak) != std::string_view::npos;
            // The mark is the last byte, left out here because alone it could make a valid UTF-8
            // line look broken. A line reported here still goes through the checks below.
            if (Unreadable(marked ? line.substr(0, line.size() - 1) : line, coding)) {
              out.Add(where, coding.utf8() ? "not valid UTF-8"
                                           : cli::Cat("bytes that code page ", std::to_string(coding.page->number()),
                                                      " leaves undefined"));
            }
            // A further line of the description above: its entry's.
            if (role == app::LineRole::kFurther) continue;
            // One with nothing above to take it goes at the next save, as
            // the line of a name that is not there.
            if (role == app::LineRole::kStray) {
              out.Add(where, cli::Cat("a further line (it starts with a blank) with no description above it: read as "
                                      "the line of '",
                                      coding.utf8() ? std::string(split.name) : session.ToUtf8(split.name),
                                      "', which does not exist"));
              continue;
            }
            // Read leaves out "." and "..", so without this test they would be reported as
            // missing.
            if (split.name.empty() || !split.Attaches() || split.name == "." || split.name == "..") continue;
            const std::string name = coding.utf8() ? std::string(split.name) : session.ToUtf8(split.name);
            const std::string key = app::MatchKey(name);
            auto entries = found.keys.find(key);
            if (entries == found.keys.end()) {
              out.Add(where, cli::Cat("'", name, "' does not exist"));
              continue;
            }
            // emplace keeps the first line of a spelling, and lines_of_key rises for new spellings
            // alone. Say a.txt and A.TXT share a key: with both on disk, a line for each counts 1,
            // then 2, and gives no finding. With one on disk, the second line's 2 exceeds 1 and is
            // reported.
            auto [first, added] = first_line.emplace(name, number);
            const int count = added ? ++lines_of_key[key] : 0;
            if (!added) {
              out.Add(where,
                      cli::Cat("'", name, "' is described again (first on line ", std::to_string(first->second), ")"));
            } else if (count > entries->second) {
              out.Add(where, cli::Cat("'", name, "' is described again, in another letter case"));
            }
          }
          // Asked after the loop, so findings from lines read before a failure are still printed.
          if (const pc::IoStatus read = lines.ReadStatus(); !read) out.Add(file, read.reason());
        }
      }
    } else if (!session.ok()) {
      out.Add(directory, session.why());
    }
  }
  // Runs after the block above has closed, so this directory's session is gone before the next one
  // opens.
  for (const std::string& sub : below) CheckDirectory(sub, recursive, config, out);
}

}  // namespace

int RunCheck(const Invocation& call) {
  std::vector<std::string> paths = call.operands;
  if (paths.empty()) paths.push_back(".");
  Findings out;
  bool ok = true;
  for (const std::string& path : paths) {
    struct stat st;
    // stat follows links, so a link to a directory works as an operand, although the recursion
    // passes links by. A bad path does not stop the others.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Complain(cli::Cat(path, ": not a directory"));
      ok = false;
      continue;
    }
    CheckDirectory(path, call.Has('r'), call.config, out);
  }
  std::fflush(stdout);
  // Findings fail the command just as a bad path does.
  return ok && out.count() == 0 ? cli::kCommandOk : cli::kCommandFailed;
}

}  // namespace commands
