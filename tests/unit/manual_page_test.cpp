// The manual page and the bash completion written from the options table:
// roff escaping, the placeholders filled in, every option and variable in its
// section, and input lines short enough for the linters.
#include "main/manual_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

#include "main/command_line.h"
#include "main/options.h"

namespace cli {
namespace {

TEST(ManualPage, RoffTextEscapes) {
  struct Case {
    std::string_view text, roff;
  };
  for (const Case& c :
       {Case{"plain text", "plain text"}, Case{"-C DIR", "\\-C DIR"}, Case{"as --help says", "as \\-\\-help says"},
        Case{"Ctrl-End", "Ctrl-End"}, Case{"(-x)", "(\\-x)"}, Case{"Z:\\home", "Z:\\ehome"},
        Case{".hidden", "\\&.hidden"}, Case{"'quoted'", "\\&'quoted'"}, Case{"a.b 'c'", "a.b 'c'"}, Case{"", ""}}) {
    EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
  }
}

// The text of one section: from its .SH line to the next.
std::string SectionOf(const std::string& page, const std::string& name) {
  size_t start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return "";
  size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPage, PlaceholdersFilledFromTheTables) {
  const std::string page = ManualPage(
      ".TH QUILL 1 2026-01-01 \"quill @VERSION@\"\n.SH KEYS\n@KEYS@\n.SH MOUSE\n@MOUSE@\n"
      ".SH OPTIONS\n@OPTIONS@\n.SH ENVIRONMENT\n@ENVIRONMENT@\n.SH FILES\nword @MEM@ stays\n@MEM@\n");
  std::string version = VersionText();
  EXPECT_EQ(page.substr(0, page.find('\n')),
            ".TH QUILL 1 2026-01-01 \"quill " + version.substr(6, version.size() - 7) + "\"");
  EXPECT_EQ(page.find('@', page.find("word @MEM@ stays") + 16), std::string::npos) << page;

  const std::string options = SectionOf(page, "OPTIONS"), environment = SectionOf(page, "ENVIRONMENT");
  for (const Option& option : Options()) {
    std::string heading = "\\fB\\-\\-" + std::string(option.long_name) + "\\fR";
    if (!option.argument.empty()) heading += "=\\fI" + std::string(option.argument) + "\\fR";
    if (option.short_name != 0) heading = "\\fB\\-" + std::string(1, option.short_name) + "\\fR, " + heading;
    EXPECT_NE(options.find(".TP\n" + heading + "\n"), std::string::npos) << heading << "\n" << options;
    if (!option.variable.empty()) {
      EXPECT_NE(environment.find(".TP\n\\fB" + std::string(option.variable) + "\\fR\n"), std::string::npos)
          << option.variable;
    }
    // The help text whole, its default included, across the page's input lines.
    std::string flat = options;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find(RoffText(HelpWithDefault(option))), std::string::npos) << HelpWithDefault(option);
  }
  const std::string keys = SectionOf(page, "KEYS");
  for (const KeyHelp& key : Keys()) {
    EXPECT_NE(keys.find(".TP\n\\fB" + RoffText(key.keys) + "\\fR\n"), std::string::npos) << key.keys;
  }
  EXPECT_NE(SectionOf(page, "MOUSE").find("A click"), std::string::npos) << "sentences start in capitals";

  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(ManualPage, UnknownPlaceholderIsAnError) {
  EXPECT_THROW(ManualPage(".SH X\n@OPTION@\n"), std::invalid_argument);
  // Only whole lines are placeholders.
  EXPECT_EQ(ManualPage("mail @home@ here\n"), "mail @home@ here\n");
}

TEST(BashCompletion, NamesEveryOptionAndCompletesDirectoriesAfterTheDirectoryOption) {
  const std::string script = BashCompletion();
  const std::string list_start = "compgen -W '";
  // The option words are offered for a word that starts with a dash.
  size_t start = script.find(list_start, script.find("if [[ $cur == -* ]]")) + list_start.size();
  std::istringstream list(script.substr(start, script.find('\'', start) - start));
  std::set<std::string> words;
  for (std::string word; list >> word;) words.insert(word);
  std::set<std::string> expected;
  for (const Option& option : Options()) {
    expected.insert("--" + std::string(option.long_name));
    if (option.short_name != 0) expected.insert(std::string{'-', option.short_name});
  }
  EXPECT_EQ(words, expected);
  size_t directories = script.find("-C|--directory)\n");
  ASSERT_NE(directories, std::string::npos) << script;
  EXPECT_LT(directories, script.find("compgen -d"));
  // Options with a fixed set of values complete those; the others with a
  // value other than a directory complete nothing.
  std::string valued;
  for (const Option& option : Options()) {
    if (option.argument.empty() || option.action == Action::kDirectory) continue;
    if (!option.choices.empty()) {
      EXPECT_NE(
          script.find("--" + std::string(option.long_name) + ")\n            mapfile -t COMPREPLY < <(compgen -W '" +
                      std::string(option.choices) + "' -- \"$cur\")\n            return ;;"),
          std::string::npos)
          << script;
      continue;
    }
    valued += (valued.empty() ? "--" : "|--") + std::string(option.long_name);
  }
  EXPECT_NE(script.find(valued + ")\n            return ;;"), std::string::npos) << script;
  EXPECT_EQ(script.substr(script.rfind('\n', script.size() - 2) + 1), "complete -F _quill quill quill-vga\n");
}

}  // namespace
}  // namespace cli
