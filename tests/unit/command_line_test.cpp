// The command line: options anywhere among the words, their values and
// errors, an option winning over its variable, the help text drawn from the
// options table, and entering the -C directories.
#include "main/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "main/options.h"
#include "support/temp_directory.h"

namespace cli {
namespace {

using Outcome = CommandLine::Outcome;
using Words = std::vector<std::string>;

// Builds a getenv of the test's own. A missing name gives null and an empty value gives "", which
// the settings tell apart. The function owns the map, so the returned pointers last as long as the
// function does and the map is unchanged.
Environment Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

// One command line and what parsing should make of it. Words and directories are compared just for
// kRun, so the help, version and error rows leave them empty.
struct ParseCase {
  std::string name;
  Words arguments;
  Outcome outcome;
  Words words;
  Words directories;
  std::string error;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, OutcomeWordsDirectoriesAndError) {
  const ParseCase& c = GetParam();
  // No variables are set, so an outcome or error here comes from the arguments alone.
  CommandLine line = ParseCommandLine(c.arguments, Env({}));
  EXPECT_EQ(line.outcome, c.outcome);
  EXPECT_EQ(line.error, c.error);
  if (c.outcome == Outcome::kRun) {
    EXPECT_EQ(line.words, c.words);
    EXPECT_EQ(line.directories, c.directories);
  }
}

// Arguments are read from left to right, and the first help, version or error decides. That is why
// "-hx" gives help but "-xh" an error. A single dash starts a cluster of short options, so "-mem"
// fails at "-m". "-C" takes the next word whatever it looks like, and a long option's value begins
// after the first equals sign, so "--directory=x=y" means "x=y". The function at the end names the
// tests, so the names must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, Outcome::kRun, {}, {}, ""},
        ParseCase{"MemWordStaysInTheTail", {"mem"}, Outcome::kRun, {"mem"}, {}, ""},
        ParseCase{"SlashWordIsAWord", {"/memory", "x"}, Outcome::kRun, {"/memory", "x"}, {}, ""},
        ParseCase{"LoneDashIsAWord", {"-"}, Outcome::kRun, {"-"}, {}, ""},
        ParseCase{"ShortDirectory", {"-C", "/tmp", "MEM"}, Outcome::kRun, {"MEM"}, {"/tmp"}, ""},
        ParseCase{"ShortDirectoryJoined", {"-C/tmp"}, Outcome::kRun, {}, {"/tmp"}, ""},
        ParseCase{"LongDirectory", {"--directory", "a b"}, Outcome::kRun, {}, {"a b"}, ""},
        ParseCase{"LongDirectoryWithEquals", {"--directory=x=y"}, Outcome::kRun, {}, {"x=y"}, ""},
        ParseCase{"OptionsAfterWordsAndRepeated",
                  {"MEM", "-C", "a", "more", "--directory=b"},
                  Outcome::kRun,
                  {"MEM", "more"},
                  {"a", "b"},
                  ""},
        ParseCase{"DoubleDashEndsOptions", {"--", "-C", "--help"}, Outcome::kRun, {"-C", "--help"}, {}, ""},
        ParseCase{"DirectoryValueMayStartWithDash", {"-C", "-x"}, Outcome::kRun, {}, {"-x"}, ""},
        ParseCase{"Help", {"--help"}, Outcome::kHelp, {}, {}, ""},
        ParseCase{"ShortHelp", {"MEM", "-h"}, Outcome::kHelp, {}, {}, ""},
        ParseCase{"Version", {"--version"}, Outcome::kVersion, {}, {}, ""},
        ParseCase{"ShortVersionInACluster", {"-Vh"}, Outcome::kVersion, {}, {}, ""},
        ParseCase{"FirstOfHelpAndVersionWins", {"--help", "--version"}, Outcome::kHelp, {}, {}, ""},
        ParseCase{"HelpBeforeAnUnknownOption", {"--help", "--bogus"}, Outcome::kHelp, {}, {}, ""},
        ParseCase{"UnknownLong", {"--bogus"}, Outcome::kError, {}, {}, "unknown option '--bogus'"},
        ParseCase{"UnknownLongWithValue", {"--bogus=1"}, Outcome::kError, {}, {}, "unknown option '--bogus'"},
        ParseCase{"UnknownShort", {"-x"}, Outcome::kError, {}, {}, "unknown option '-x'"},
        ParseCase{"UnknownShortInACluster", {"-hx"}, Outcome::kHelp, {}, {}, ""},
        ParseCase{"UnknownBeforeHelp", {"-xh"}, Outcome::kError, {}, {}, "unknown option '-x'"},
        ParseCase{"DashedMemIsAnOption", {"-mem"}, Outcome::kError, {}, {}, "unknown option '-m'"},
        ParseCase{"AbbreviationIsUnknown", {"--dir", "x"}, Outcome::kError, {}, {}, "unknown option '--dir'"},
        ParseCase{"MissingDirectory", {"MEM", "-C"}, Outcome::kError, {}, {}, "option '-C' needs a value (DIR)"},
        ParseCase{"MissingLongDirectory",
                  {"--directory"},
                  Outcome::kError,
                  {},
                  {},
                  "option '--directory' needs a value (DIR)"},
        ParseCase{"SwitchWithValue", {"--help=yes"}, Outcome::kError, {}, {}, "option '--help' takes no value"}),
    [](const auto& info) { return info.param.name; });

// Turns the version into a pair of plain numbers that can be compared and printed; no value means
// that 4DOS is not reported.
std::optional<std::pair<int, int>> FourDos(const CommandLine& line) {
  if (!line.config.four_dos) return std::nullopt;
  return std::make_pair(int{line.config.four_dos->major}, int{line.config.four_dos->minor});
}

TEST(CommandLineSettings, OptionWinsOverVariableWhichWinsOverDefault) {
  struct Case {
    std::string name;
    Words arguments;
    std::map<std::string, std::string> env;
    std::optional<std::pair<int, int>> four_dos;
  };
  // The part after the point is read as hundredths: "5.5" is 5.50, "7.01" is 7.01 and "6" is 6.00.
  // Both "0" and an empty variable mean none, while a variable that is not set leaves the default
  // of 8.00.
  for (const Case& c : {
           Case{"default", {}, {}, std::make_pair(8, 0)},
           Case{"variable", {}, {{"QUILL_4DOS_VERSION", "5.51"}}, std::make_pair(5, 51)},
           Case{"empty variable means none", {}, {{"QUILL_4DOS_VERSION", ""}}, std::nullopt},
           Case{"option", {"--4dos-version=6"}, {}, std::make_pair(6, 0)},
           Case{
               "option over variable", {"--4dos-version", "5.5"}, {{"QUILL_4DOS_VERSION", "0"}}, std::make_pair(5, 50)},
           Case{
               "option saying none over variable", {"--4dos-version=0"}, {{"QUILL_4DOS_VERSION", "7.1"}}, std::nullopt},
           Case{"last option wins", {"--4dos-version=4", "--4dos-version=7.01"}, {}, std::make_pair(7, 1)},
       }) {
    SCOPED_TRACE(c.name);
    CommandLine line = ParseCommandLine(c.arguments, Env(c.env));
    // The settings are worth comparing only after a successful parse; the message shows why it
    // failed.
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.error;
    EXPECT_EQ(FourDos(line), c.four_dos);
  }
}

// A table with a number and a switch, as later settings add them: values
// from options and variables, their errors naming where the value came from.
constexpr Option kSettingsTable[] = {
    {"height", 0, "QUILL_HEIGHT", "N", "14", "the height", SetNumber<&pc::MachineConfig::char_height, 8, 16>},
    {"mono", 'm', "QUILL_MONO", "", "", "monochrome", SetSwitch<&pc::MachineConfig::monochrome>},
};

TEST(CommandLineSettings, NumbersAndSwitchesFromOptionsVariablesAndDefaults) {
  struct Case {
    std::string name;
    Words arguments;
    std::map<std::string, std::string> env;
    std::string error;  // empty: parsed
    int height;
    bool mono;
  };
  // An option hides its variable completely: with "--height=10" the bad value "tall" in
  // QUILL_HEIGHT is not reported. When a bad value is used, the message names its source,
  // QUILL_HEIGHT or --height. The height and switch given in the error rows are not compared.
  for (const Case& c : {
           Case{"defaults", {}, {}, "", 14, false},
           Case{"variables", {}, {{"QUILL_HEIGHT", "8"}, {"QUILL_MONO", "yes"}}, "", 8, true},
           Case{"switch variable off", {}, {{"QUILL_MONO", "0"}}, "", 14, false},
           Case{"options", {"--height=16", "-m"}, {}, "", 16, true},
           Case{"options over variables",
                {"--height", "9", "--mono"},
                {{"QUILL_HEIGHT", "12"}, {"QUILL_MONO", "off"}},
                "",
                9,
                true},
           Case{"an option over a bad variable", {"--height=10"}, {{"QUILL_HEIGHT", "tall"}}, "", 10, false},
           Case{"bad variable",
                {},
                {{"QUILL_HEIGHT", "tall"}},
                "invalid value 'tall' for QUILL_HEIGHT: expected a number from 8 to 16",
                0,
                false},
           Case{"bad option",
                {"--height=17"},
                {},
                "invalid value '17' for --height: expected a number from 8 to 16",
                0,
                false},
           Case{"bad switch variable",
                {},
                {{"QUILL_MONO", "maybe"}},
                "invalid value 'maybe' for QUILL_MONO: expected 1 or 0 (yes or no, on or off)",
                0,
                false},
           Case{"a switch takes no value", {"--mono=0"}, {}, "option '--mono' takes no value", 0, false},
       }) {
    SCOPED_TRACE(c.name);
    // Passes the table above in place of the program's own, so these cases do not depend on which
    // settings the program offers.
    CommandLine line = ParseCommandLine(c.arguments, Env(c.env), kSettingsTable);
    EXPECT_EQ(line.error, c.error);
    if (c.error.empty()) {
      ASSERT_EQ(line.outcome, Outcome::kRun);
      EXPECT_EQ(line.config.char_height, c.height);
      EXPECT_EQ(line.config.monochrome, c.mono);
    } else {
      EXPECT_EQ(line.outcome, Outcome::kError);
    }
  }
}

TEST(CommandLineSettings, HelpNamesTheDefaultOfValuesAndSwitches) {
  const Option number = kSettingsTable[0], flag = kSettingsTable[1];
  // The default is appended to the row's help text. A row with an empty default, like the switch
  // below, gets nothing added.
  EXPECT_EQ(HelpWithDefault(number), "the height (default 14)");
  EXPECT_EQ(HelpWithDefault(flag), "monochrome");
  // Copies, since the table itself is constant. The default of a switch is shown by its meaning,
  // so "0" reads as off and "yes" as on.
  Option off = flag, on = flag;
  off.default_text = "0";
  on.default_text = "yes";
  EXPECT_EQ(HelpWithDefault(off), "monochrome (default off)");
  EXPECT_EQ(HelpWithDefault(on), "monochrome (default on)");
}

TEST(CommandLineSettings, SwitchTexts) {
  // Capitals do not matter, but the whole text has to match.
  for (std::string_view on : {"1", "yes", "On", "TRUE"}) EXPECT_EQ(SwitchValue(on), true) << on;
  // An empty text counts as off. The comparison is with an optional, so a refused text, which has
  // no value, would fail here and not pass for false.
  for (std::string_view off : {"", "0", "no", "OFF", "false"}) EXPECT_EQ(SwitchValue(off), false) << off;
  // Abbreviations, other numbers and a leading blank are refused, not taken as on.
  for (std::string_view bad : {"2", "y", "enable", " 1"}) EXPECT_EQ(SwitchValue(bad), std::nullopt) << bad;

  pc::MachineConfig config;
  // The setters return no value on success and the reason on failure, which the parser puts after
  // the name of the option or variable.
  EXPECT_EQ(SetSwitch<&pc::MachineConfig::monochrome>("yes", config), std::nullopt);
  EXPECT_TRUE(config.monochrome);
  EXPECT_EQ(SetSwitch<&pc::MachineConfig::monochrome>("0", config), std::nullopt);
  EXPECT_FALSE(config.monochrome);
  EXPECT_EQ(SetSwitch<&pc::MachineConfig::monochrome>("maybe", config), "expected 1 or 0 (yes or no, on or off)");
}

TEST(CommandLineSettings, NumberTextsWithinTheirBounds) {
  struct Case {
    std::string_view text;
    std::optional<int> taken;
  };
  // Both bounds belong to the range, so 8 and 16 are taken while 7 and 17 are not. The whole text
  // must be a number, which rules out "12x", and one too long for an int is refused instead of
  // wrapping round.
  for (const Case& c : {Case{"8", 8}, Case{"14", 14}, Case{"16", 16}, Case{"7", std::nullopt}, Case{"17", std::nullopt},
                        Case{"", std::nullopt}, Case{"12x", std::nullopt}, Case{"-9", std::nullopt},
                        Case{"99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.text));
    pc::MachineConfig config;
    // A value outside 8 to 16 that no accepted text can produce, so a refused text that still
    // changed the setting would be noticed.
    config.char_height = 3;
    std::optional<std::string> why = SetNumber<&pc::MachineConfig::char_height, 8, 16>(c.text, config);
    if (c.taken) {
      EXPECT_EQ(why, std::nullopt);
      EXPECT_EQ(config.char_height, *c.taken);
    } else {
      EXPECT_EQ(why, "expected a number from 8 to 16");
      EXPECT_EQ(config.char_height, 3);
    }
  }
}

// Rows added later must still make a table the parser can use.
TEST(OptionsTable, NamesAreUniqueAndEveryRowIsComplete) {
  // The names met so far. Inserting into a set reports false for a name already there, which is
  // how the checks below find duplicates.
  std::set<std::string_view> long_names, variables;
  std::set<char> short_names;
  for (const Option& option : Options()) {
    SCOPED_TRACE(std::string(option.long_name));
    EXPECT_TRUE(long_names.insert(option.long_name).second);
    EXPECT_GE(option.long_name.size(), 2u);
    // An equals sign in a name could not be told from the one that starts a value.
    EXPECT_EQ(option.long_name.find_first_of("= "), std::string_view::npos);
    // Zero means that the option has no short form, so several rows may have it.
    if (option.short_name != 0) {
      EXPECT_TRUE(short_names.insert(option.short_name).second);
    }
    if (!option.variable.empty()) {
      EXPECT_TRUE(variables.insert(option.variable).second);
      EXPECT_EQ(option.variable.substr(0, 6), "QUILL_");
    }
    // Rows with a setting need a function to apply it, and the other rows must not have one.
    EXPECT_EQ(option.action == Action::kSetting, option.apply != nullptr);
    EXPECT_FALSE(option.help.empty());
    // No full stop, because the default may be added in brackets after the text.
    EXPECT_NE(option.help.back(), '.');
    // Help, version and directory options can be given on the command line only.
    if (option.action != Action::kSetting) {
      EXPECT_TRUE(option.variable.empty());
    }
    if (option.action == Action::kDirectory) {
      // The argument's name appears in the message for a missing value, as DIR does for "-C".
      EXPECT_FALSE(option.argument.empty());
    }
    if (!option.default_text.empty()) {
      pc::MachineConfig config;
      // The default goes through the same function as a user's value, so a default outside the
      // setting's own range shows up here.
      EXPECT_EQ(option.apply(option.default_text, config), std::nullopt) << "the default must be valid";
    }
  }
}

// The help text is compared with the tables it is built from, so a row added to either table is
// covered without a change here.
TEST(CommandLineHelp, ListsEveryOptionVariableAndKeyWithinEightyColumns) {
  std::string help = HelpText();
  EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: quill [OPTION]... [MEM]");
  for (const Option& option : Options()) {
    EXPECT_NE(help.find(LongForm(option)), std::string::npos) << LongForm(option);
    if (option.short_name != 0) {
      // The short form must stand directly before a long one, as in "-C, --directory".
      EXPECT_NE(help.find(std::string("-") + option.short_name + ", --"), std::string::npos);
    }
    if (!option.variable.empty()) {
      // The line break and two blanks tie the match to the start of a row, so a variable merely
      // mentioned in another row's text does not count.
      EXPECT_NE(help.find("\n  " + std::string(option.variable) + " "), std::string::npos) << option.variable;
    }
  }
  for (const KeyHelp& key : Keys()) EXPECT_NE(help.find("\n  " + std::string(key.keys)), std::string::npos);
  std::istringstream lines(help);
  for (std::string row; std::getline(lines, row);) {
    // 79 characters leave the last of the 80 columns free.
    EXPECT_LE(row.size(), 79u) << row;
    EXPECT_TRUE(row.empty() || row.back() != ' ') << "trailing blank: " << row;
  }
  EXPECT_EQ(UsageHint(), "Usage: quill [OPTION]... [MEM]\nTry 'quill --help' for more information.\n");
  std::string version = VersionText();
  EXPECT_EQ(version.substr(0, 6), "quill ");
  // The first line break is also the last character, so the version is exactly one line.
  EXPECT_EQ(version.find('\n'), version.size() - 1);
  // The window's binary names itself, not the terminal's.
  EXPECT_EQ(UsageHint("quill-vga"),
            "Usage: quill-vga [OPTION]... [MEM]\nTry 'quill-vga --help' for more information.\n");
  EXPECT_EQ(HelpText("quill-vga").rfind("Usage: quill-vga [OPTION]", 0), 0u);
  // Dropping the five letters of "quill" leaves the blank, the version and the line break, which
  // must be the same for both programs.
  EXPECT_EQ(VersionText("quill-vga"), "quill-vga" + version.substr(5));
}

TEST(CommandLineDirectories, EnteredInTurnTheFirstFailureNamed) {
  quill_test::TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "a" / "b");
  // The current directory is reported with symbolic links resolved, so the expected path has to be
  // resolved too in case the temporary directory is reached through one.
  const auto a = std::filesystem::canonical(dir.path() / "a");

  // Each name is taken from the directory entered before it: into a, on to a/b, and ".." back to
  // a.
  EXPECT_EQ(EnterDirectories({(dir.path() / "a").string(), "b", ".."}), std::nullopt);
  EXPECT_EQ(std::filesystem::current_path(), a);

  // Entering directories changes the whole test process, so each group of checks first goes back
  // to a known place.
  std::filesystem::current_path(dir.path());
  // The directory b does exist inside a. Ending in a and not in a/b therefore shows that nothing
  // after the failure was entered.
  EXPECT_EQ(EnterDirectories({"a", "missing", "b"}), "cannot enter directory 'missing': No such file or directory");
  EXPECT_EQ(std::filesystem::current_path(), a) << "stops at the first failure";

  std::filesystem::current_path(dir.path());
  // The unnamed stream is closed at the end of this statement, so the file is there for the next
  // check.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_EQ(EnterDirectories({"file"}), "cannot enter directory 'file': Not a directory");
  EXPECT_EQ(EnterDirectories({""}), "cannot enter directory '': No such file or directory");
  // Root may enter a directory whatever its mode, so the refusal can be tested for other users
  // only.
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir.path() / "closed");
    chmod((dir.path() / "closed").c_str(), 0);
    EXPECT_EQ(EnterDirectories({"closed"}), "cannot enter directory 'closed': Permission denied");
  }
  // None of the failed attempts may have moved the process.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
}

}  // namespace
}  // namespace cli
