// Real description files of public repositories (tests/fixtures/real), each
// in a directory that holds every entry it names: what one save writes, a
// second reading and save writes again byte for byte; every description and
// tail of an entry is in it; a save that keeps the layout writes the file
// back as it was, and changes one line for a one-character edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/description_file.h"
#include "host/posix/dos_name_lookup.h"
#include "support/program_fixture.h"
#include "text/text_file_lines.h"

namespace {

namespace fs = std::filesystem;
using quill_test::ProgramFixture;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of the text before any ^Z, the byte-order mark taken off.
std::vector<std::string> TextLines(std::string_view bytes) {
  std::string_view text = posix::TextBeforeEndMark(bytes);
  if (text.starts_with(app::kUtf8Bom)) text.remove_prefix(app::kUtf8Bom.size());
  std::vector<std::string> lines;
  size_t pos = 0;
  std::string_view line;
  while (posix::NextTextLine(text, pos, line)) lines.emplace_back(line);
  return lines;
}

// name key -> every description-and-tail its lines give, as a save writes them.
std::multiset<std::pair<std::string, std::string>> Described(const std::vector<std::string>& lines) {
  std::multiset<std::pair<std::string, std::string>> described;
  for (const std::string& line : lines) {
    const app::DescriptionLine split = app::SplitDescriptionLine(line);
    if (!split.name.empty() && split.Attaches()) {
      described.emplace(split.key, app::TrimTrailingBlanks(split.description) + std::string(split.peer_tail));
    }
  }
  return described;
}

struct Fixture {
  fs::path path;
  std::string bytes;
};

std::vector<Fixture> RealFiles() {
  std::vector<Fixture> files;
  for (const auto& entry : fs::recursive_directory_iterator(QUILL_FIXTURES "/real")) {
    if (entry.is_regular_file() && posix::SameDosName(entry.path().filename().string(), "descript.ion")) {
      files.push_back({entry.path(), Slurp(entry.path())});
    }
  }
  std::sort(files.begin(), files.end(), [](const Fixture& a, const Fixture& b) { return a.path < b.path; });
  return files;
}

// A directory with the file under its own name and an entry for every name
// it gives, scanned and attached.
class Copy {
 public:
  Copy(const Fixture& fixture, bool keep_layout) : name_(fixture.path.filename().string()) {
    f_.test->machine().config().keep_layout = keep_layout;
    for (const std::string& line : TextLines(fixture.bytes)) {
      const std::string name(app::SplitDescriptionLine(line).name);
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
      if (!f_.Exists(name) && !posix::SameDosName(name, "descript.ion")) f_.WriteFile(name, "x");
    }
    f_.WriteFile(name_, fixture.bytes);
    f_.ScanWithMaxSlot(600);
    f_.program->AttachDescriptions();
  }
  std::string Save() {
    std::string reason;
    EXPECT_TRUE(f_.program->SaveDescriptions(&reason)) << reason;
    return f_.ReadFile(name_);
  }
  std::string SaveAgain() {
    f_.program->AttachDescriptions();
    return Save();
  }
  // The description files of the directory, by name.
  std::vector<std::string> DescriptionFiles() const {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : f_.Contents()) {
      if (posix::SameDosName(name, "descript.ion")) found.push_back(name);
    }
    return found;
  }
  app::ProgramState& state() { return f_.program->state(); }

 private:
  ProgramFixture f_;
  std::string name_;
};

TEST(RealFiles, TheCorpusIsThere) {
  const std::vector<Fixture> files = RealFiles();
  EXPECT_GE(files.size(), 20u);
  std::set<std::string> case_forms;
  for (const Fixture& file : files) case_forms.insert(file.path.filename().string());
  EXPECT_EQ(case_forms, (std::set<std::string>{"DESCRIPT.ION", "Descript.ion", "descript.ion"}));
}

TEST(RealFiles, OneSaveIsWhatTheNextWritesAgainWithEveryDescription) {
  for (const Fixture& fixture : RealFiles()) {
    SCOPED_TRACE(fixture.path.string());
    Copy copy(fixture, false);
    ASSERT_FALSE(copy.state().DescriptionFile.unreadable) << copy.state().DescriptionFile.unreadable_reason;
    const std::string first = copy.Save();
    const auto before = Described(TextLines(fixture.bytes));
    // Deleted only where no line held a description for an entry.
    EXPECT_EQ(copy.DescriptionFiles(),
              before.empty() ? std::vector<std::string>{} : std::vector<std::string>{fixture.path.filename().string()});
    EXPECT_EQ(copy.SaveAgain(), first);
    // Every description and tail the file gave is in what the save wrote.
    const auto after = Described(TextLines(first));
    for (const auto& line : before) EXPECT_EQ(after.count(line), before.count(line)) << line.first;
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(first.starts_with(app::kUtf8Bom), fixture.bytes.starts_with(app::kUtf8Bom));
  }
}

TEST(RealFiles, KeepingTheLayoutWritesTheSameBytesAndChangesOneLinePerEdit) {
  for (const Fixture& fixture : RealFiles()) {
    SCOPED_TRACE(fixture.path.string());
    Copy copy(fixture, true);
    EXPECT_EQ(copy.Save(), fixture.bytes);
    EXPECT_EQ(copy.SaveAgain(), fixture.bytes);

    app::ProgramState& s = copy.state();
    int edited = -1;
    for (int i = 0; i <= s.LastEntry && edited < 0; ++i) {
      if (!s.Entries.Description[i].empty()) edited = i;
    }
    if (edited < 0) continue;  // nothing to edit
    s.Entries.Description[edited] += "!";
    const std::vector<std::string> before = TextLines(fixture.bytes);
    const std::vector<std::string> after = TextLines(copy.Save());
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) {
        ++changed;
        EXPECT_EQ(app::SplitDescriptionLine(after[i]).description,
                  std::string(app::SplitDescriptionLine(before[i]).description) + "!");
      }
    }
    EXPECT_EQ(changed, 1);
  }
}

}  // namespace
