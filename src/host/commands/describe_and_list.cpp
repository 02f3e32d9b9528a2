// quill describe and quill list.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>

#include "host/commands/command_support.h"
#include "host/commands/directory_session.h"
#include "main/text_join.h"
#include "text/cp437.h"

namespace commands {

namespace {

// Text to standard output byte for byte: a description may hold NULs,
// which printf's %s would end it at.
void PrintBytes(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The characters of UTF-8 text (an invalid byte counts as one).
size_t Characters(std::string_view text) {
  // Counts by turning the loop once per decoded character, so "é", two bytes in UTF-8, adds one.
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    char32_t c;
    const size_t length = pc::DecodeUtf8(text, at, c);
    // A length of 0 would leave the loop where it stands for good; the rest of the text then
    // counts as a single character.
    at += length ? length : text.size() - at;
  }
  return count;
}

// The longest description a command writes: the setting, else the most
// any of descript.ion's programs keeps.
constexpr int kLongestDescription = 511;

// Passes on what a successful Save had to remark. The command's exit code stays as it is.
void Say(const std::vector<std::string>& notes, const std::string& directory) {
  for (const std::string& note : notes) Complain(cli::Cat(JoinPath(directory, "descript.ion"), ": ", note));
}

}  // namespace

// One operand prints the description, two replace it. Each failure before Save returns with
// descript.ion not yet written.
int RunDescribe(const Invocation& call) {
  const cli::Subcommand& command = *call.command;
  if (call.operands.empty() || call.operands.size() > 2) {
    return UsageError(command, call.operands.empty() ? "a NAME is needed" : "too many operands");
  }
  const PathParts path = SplitPath(call.operands[0]);
  // A description hangs on an entry's name in its directory's list, so a path must end in such a
  // name.
  if (path.name.empty() || path.name == "." || path.name == "..") {
    return UsageError(command, cli::Cat("'", call.operands[0], "' names no file of a directory"));
  }
  if (call.operands.size() == 1) {
    DirectorySession session(path.directory, call.config);
    if (!session.ok()) {
      Complain(cli::Cat(path.directory, ": ", session.why()));
      return cli::kCommandFailed;
    }
    if (!session.Lists(path.name)) {
      Complain(cli::Cat(call.operands[0], ": not listed (no such file, or a hidden or system one)"));
      return cli::kCommandFailed;
    }
    // Take moves the text out of the session instead of copying it. That suits this branch, which
    // asks once and never saves.
    const Described described = session.Take(path.name);
    // An entry without a description prints nothing, not even an empty line, and still counts as
    // success.
    if (!described.description.empty()) PrintBytes(cli::Cat(described.description, "\n"));
    return cli::kCommandOk;
  }

  std::string text = call.operands[1];
  // Standard input is read to its end. The result isn't compared with "-" again, so a description
  // that is just a dash can be piped in.
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  // Lines end in LF or CR LF; the line ends after the last line are none
  // of the description.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  while (text.ends_with("\n")) text.pop_back();
  // A setting of 0 stands for no setting and gives way to the constant.
  const int longest = call.config.description_max ? call.config.description_max : kLongestDescription;
  // The limit is in characters, not bytes, and each line break left in the text counts as one.
  // Checked before the session opens, so a text that is too long costs no reading of the
  // directory.
  if (Characters(text) > static_cast<size_t>(longest)) {
    Complain(cli::Cat(call.operands[0], ": the description is longer than ", std::to_string(longest), " characters"));
    return cli::kCommandFailed;
  }
  // The session gets the new text as well, because it takes part in choosing the encoding; Set
  // later refuses a text which that encoding cannot write.
  DirectorySession session(path.directory, call.config, text);
  std::string reason;
  std::vector<std::string> notes;
  if (!session.ok()) {
    Complain(cli::Cat(path.directory, ": ", session.why()));
    return cli::kCommandFailed;
  }
  // Set changes only the session's tables in memory; the file changes with Save below.
  if (!session.Set(path.name, text, reason)) {
    Complain(cli::Cat(call.operands[0], ": ", reason));
    return cli::kCommandFailed;
  }
  if (!session.Save(reason, notes)) {
    Complain(cli::Cat(JoinPath(path.directory, "descript.ion"), ": not saved: ", reason));
    return cli::kCommandFailed;
  }
  Say(notes, path.directory);
  return cli::kCommandOk;
}

namespace {

enum class Format { kText, kJson, kCsv };

// What RowOf gathers about one entry and Printer writes out. When the entry's status can't be
// read, size stays 0, modified stays empty and the type shows as a file.
struct Row {
  std::string path, name;
  bool directory = false;
  uint64_t size = 0;
  std::string modified;  // local time, YYYY-MM-DD HH:MM:SS
  // The text format leaves the tail out, so an entry that has only a tail shows there as a path
  // and an empty description.
  std::string description, tail;
};

// JSON's string: UTF-8 kept, an invalid byte as U+FFFD, control
// characters escaped.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ++at;
      if (byte == '"' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
      } else if (byte == '\n') {
        out += "\\n";  // a line break of a description
      } else if (byte < 0x20 || byte == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out += escape;
      } else {
        out += static_cast<char>(byte);
      }
      continue;
    }
    char32_t c;
    size_t length = pc::DecodeUtf8(text, at, c);
    if (length == 0) length = text.size() - at, c = 0xFFFD;
    // A genuine U+FFFD in the text comes this way too and is written as the same three bytes.
    if (c == 0xFFFD) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

// RFC 4180: quoted where it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote within a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Frames the rows: the constructor writes what comes before them, the destructor what closes them.
// JSON output is therefore complete only once the Printer is gone.
class Printer {
 public:
  explicit Printer(Format format) : format_(format) {
    if (format_ == Format::kCsv) std::fputs("path,name,type,size,modified,description,tail\r\n", stdout);
    if (format_ == Format::kJson) std::fputs("[", stdout);
  }
  ~Printer() {
    // Without rows the array closes on its opening line, as [].
    if (format_ == Format::kJson) std::fputs(rows_ ? "\n]\n" : "]\n", stdout);
  }
  void Print(const Row& row) {
    const std::string size = row.directory ? "" : std::to_string(row.size);
    switch (format_) {
      case Format::kText: {
        // A description of more than one line: each further line on its
        // own, after a tab (an empty path).
        std::string description = row.description;
        // The step of 2 passes the break and the tab just put in, so an empty line within the
        // description gets its tab too.
        for (size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 2)
          description.insert(at + 1, "\t");
        PrintBytes(cli::Cat(row.path, "\t", description, "\n"));
        break;
      }
      case Format::kCsv:
        PrintBytes(cli::Cat(CsvField(row.path), ",", CsvField(row.name), ",", row.directory ? "directory" : "file", ",",
                            size, ",", row.modified, ",", CsvField(row.description), ",", CsvField(row.tail), "\r\n"));
        break;
      case Format::kJson:
        std::printf(
            "%s\n  {\"path\": %s, \"name\": %s, \"type\": \"%s\", \"size\": %s, \"modified\": %s, "
            "\"description\": %s, \"tail\": %s}",
            rows_ ? "," : "", JsonString(row.path).c_str(), JsonString(row.name).c_str(),
            row.directory ? "directory" : "file", row.directory ? "null" : size.c_str(),
            JsonString(row.modified).c_str(), JsonString(row.description).c_str(), JsonString(row.tail).c_str());
        break;
    }
    ++rows_;
  }

 private:
  Format format_;
  size_t rows_ = 0;
};

// Gives no row for an entry with neither description nor tail. It empties the session's copy
// through Take, so ask for each name once per session.
std::optional<Row> RowOf(DirectorySession& session, const std::string& shown_directory, const std::string& name) {
  Described described = session.Take(name);
  if (described.description.empty() && described.tail.empty()) return std::nullopt;
  Row row;
  row.path = JoinPath(shown_directory, name);
  row.name = name;
  struct stat st;
  const std::string on_disk = JoinPath(session.directory(), name);
  // stat follows a symbolic link to its target; where the target is missing, lstat describes the
  // link itself.
  if (stat(on_disk.c_str(), &st) == 0 || lstat(on_disk.c_str(), &st) == 0) {
    row.directory = S_ISDIR(st.st_mode);
    row.size = static_cast<uint64_t>(st.st_size);
    struct tm local;
    char text[32];
    if (localtime_r(&st.st_mtime, &local) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local)) {
      row.modified = text;
    }
  }
  row.description = std::move(described.description);
  row.tail = std::move(described.tail);
  return row;
}

// With follow false a symbolic link to a directory is none, which keeps the recursive listing from
// running in circles through links.
bool IsDirectory(const std::string& path, bool follow) {
  struct stat st;
  return (follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
}

// One directory's rows, then (recursive) each listed directory's below it.
bool ListDirectory(const std::string& directory, bool recursive, const pc::MachineConfig& config, Printer& out) {
  std::vector<std::string> below;
  bool ok = true;
  {
    // The block ends the session before the recursion starts, so its tables and open descriptors
    // don't pile up with the depth.
    DirectorySession session(directory, config);
    if (!session.ok()) {
      Complain(cli::Cat(directory, ": ", session.why()));
      ok = false;
    }
    // In the order of their bytes, the same on every run.
    std::vector<std::string> names = session.Names();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // A directory whose description file can't be read still has names: its rows are skipped,
      // but the directories below it are visited.
      if (session.ok()) {
        if (std::optional<Row> row = RowOf(session, directory, name)) out.Print(*row);
      }
      if (recursive && IsDirectory(JoinPath(directory, name), false)) below.push_back(JoinPath(directory, name));
    }
  }
  // The call stands before && ok so that a failure in one directory doesn't keep the next from
  // being listed.
  for (const std::string& sub : below) ok = ListDirectory(sub, recursive, config, out) && ok;
  return ok;
}

}  // namespace

int RunList(const Invocation& call) {
  Format format = Format::kText;
  if (auto it = call.values.find("format"); it != call.values.end()) {
    if (it->second == "json") {
      format = Format::kJson;
    } else if (it->second == "csv") {
      format = Format::kCsv;
    } else if (it->second != "text") {
      return UsageError(*call.command, cli::Cat("invalid format '", it->second, "': expected text, json or csv"));
    }
  }
  std::vector<std::string> paths = call.operands;
  if (paths.empty()) paths.push_back(".");
  bool ok = true;
  // Made only after the format is known to be valid, so a usage error leaves no header or bracket
  // on standard output.
  Printer out(format);
  for (const std::string& path : paths) {
    // A link named by the user is followed, unlike those met on the way down.
    if (IsDirectory(path, true)) {
      ok = ListDirectory(path, call.Has('r'), call.config, out) && ok;
      continue;
    }
    const PathParts parts = SplitPath(path);
    // Each path gets a session of its own, so naming a file twice prints it twice although RowOf
    // empties what it reads.
    DirectorySession session(parts.directory, call.config);
    if (!session.ok()) {
      Complain(cli::Cat(parts.directory, ": ", session.why()));
      ok = false;
    } else if (!session.Lists(parts.name)) {
      Complain(cli::Cat(path, ": not listed (no such file, or a hidden or system one)"));
      ok = false;
    } else if (std::optional<Row> row = RowOf(session, parts.directory, parts.name)) {
      // A listed file without a description prints nothing and is no failure.
      out.Print(*row);
    }
  }
  std::fflush(stdout);
  return ok ? cli::kCommandOk : cli::kCommandFailed;
}

}  // namespace commands
