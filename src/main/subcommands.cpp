/*
 * Describes the subcommands in constant tables, writes the help text of each, and finds out
 * whether a command line names one. SubcommandIndex works on the raw arguments, before the
 * settings are applied, so it uses the Options() table itself to tell an option's value from a
 * word. SubcommandHelp joins a subcommand's own options with the settings from that same table, so
 * a new setting appears in the help of each subcommand unless it is skipped there by name. No
 * function here keeps state between calls.
 */
#include "main/subcommands.h"

#include "main/command_line.h"
#include "main/options.h"
#include "main/text_join.h"

namespace cli {

namespace {

constexpr CommandOption kListOptions[] = {
    {"recursive", 'r', "", "also list the directories below, all the way down (not through symbolic links)"},
    {"format", 0, "FORMAT",
     "text (the default: the path, a tab and the description, one line each), json (an array of objects "
     "with path, name, type, size, modified, description and tail) or csv (the same columns under a header)",
     "text json csv"},
};
constexpr CommandOption kCheckOptions[] = {
    {"recursive", 'r', "", "also check the directories below, all the way down (not through symbolic links)"},
};
constexpr CommandOption kMoveOptions[] = {
    {"interactive", 'i', "", "ask before overwriting an existing target"},
    {"force", 'f', "", "never ask before overwriting"},
    {"no-clobber", 'n', "", "never overwrite an existing target"},
    {"verbose", 'v', "", "say what is done"},
};
// A row with an empty long name has a short form alone; the help then shows just "-R".
constexpr CommandOption kCopyOptions[] = {
    {"recursive", 'r', "", "copy directories and everything in them (-R is the same)"},
    {"", 'R', "", "as -r"},
    {"interactive", 'i', "", "ask before overwriting an existing target"},
    {"force", 'f', "", "remove a target that cannot be opened and try again; never ask"},
    {"no-clobber", 'n', "", "never overwrite an existing target"},
    {"verbose", 'v', "", "say what is done"},
};
constexpr CommandOption kRemoveOptions[] = {
    {"recursive", 'r', "", "remove directories and everything in them (-R is the same)"},
    {"", 'R', "", "as -r"},
    {"interactive", 'i', "", "ask before each removal"},
    {"force", 'f', "", "ignore names that do not exist; never ask"},
    {"verbose", 'v', "", "say what is done"},
};

// SubcommandHelp relies on the form of these texts: a summary starts with a lower-case ASCII
// letter and has no final stop, since both the capital and the stop are added there. The details
// are printed as they stand and need their own. Empty options leave only -h, --help in the list.
constexpr Subcommand kSubcommands[] = {
    {"describe",
     "NAME [TEXT | -]",
     "print NAME's description, or set it to TEXT (- reads it from standard input; an empty TEXT removes it)",
     {},
     "NAME may have a directory in front; the description is written to that directory's descript.ion as "
     "the screen's save writes it. What other programs keep after a ^D stays. A TEXT of more than one line "
     "(LF or CR LF between lines) sets a description of more than one line, in the form of the file (far2l's "
     "further lines, Total Commander's \\n, Double Commander's no-break spaces), else Total Commander's; one "
     "is printed on its lines. A NAME without a description prints nothing."},
    {"list", "[PATH]...", "print the descriptions of each directory PATH (or of a file PATH; default .)", kListOptions,
     "A description of more than one line: in text, each further line on a line of its own after a tab (an "
     "empty path); in JSON, \\n in the string; in CSV, quoted with its line breaks (LF) inside."},
    {"check", "[PATH]...",
     "report what there is to fix in each directory's descript.ion, one line each: lines of names that do not "
     "exist, a name described twice, lines that cannot be read in the file's encoding, a descript.ion that "
     "is not hidden or cannot be read, a further line (starting with a blank) that no description above "
     "takes; exit code 1 when there is any",
     kCheckOptions},
    {"mv", "SOURCE... DEST",
     "move or rename files with mv, their descriptions with them: renamed in place, or taken to the target "
     "directory's descript.ion",
     kMoveOptions,
     "A directory takes its own descript.ion along; a description of more than one line takes the target "
     "file's form. A new target's line is written before the file moves, the source's line goes after "
     "(--keep-missing or not): a move stopped between them leaves only a line of a name not there, which "
     "the next save drops. Where a description cannot be written the move is undone and said."},
    {"cp", "SOURCE... DEST", "copy files with cp (their attributes kept), and describe each copy as its source",
     kCopyOptions},
    {"rm", "PATH...", "remove files with rm, and their descriptions", kRemoveOptions},
};

// Puts the first line's indent in front itself; the entry lambda below counts on exactly that many
// blanks being there to cut off.
std::string Wrapped(std::string_view text, size_t indent) {
  return std::string(indent, ' ') + Wrap(text, indent, indent);
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

// Letter case counts, unlike for the word MEM. The pointer leads into the constant table, so the
// caller does not own it; nullptr means no such subcommand.
const Subcommand* FindSubcommand(std::string_view name) {
  for (const Subcommand& command : kSubcommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string SubcommandHelp(const Subcommand& command) {
  constexpr size_t kColumn = 26;
  std::string text = Cat("Usage: quill [SETTING]... ", command.name, " [OPTION]... ", command.operands, "\n");
  std::string summary(command.summary);
  // Plain ASCII arithmetic, 'p' to 'P'; an empty summary or one starting with anything but a to z
  // would break it.
  summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  text += Wrapped(Cat(summary, "."), 0);
  if (!command.details.empty()) text += Wrapped(command.details, 0);
  text += "\nOptions:\n";
  auto entry = [&](std::string left, std::string_view help) {
    left = "  " + left;
    // With its two leading blanks, a left side of up to 24 characters shares a line with its help,
    // which keeps at least two blanks between them. A longer one gets a line of its own, and the
    // cleared left side is then padded to 26 blanks so the help still starts in its column.
    if (left.size() + 2 > kColumn) {
      text += left + "\n";
      left.clear();
    }
    left.resize(kColumn, ' ');
    std::string wrapped = Wrapped(help, kColumn);
    // Drops the indent of the first help line, whose place the padded left side takes.
    text += left + wrapped.substr(kColumn);
  };
  for (const CommandOption& option : command.options) {
    // Two blanks here and two before the dashes take the room of "-r, ", so the long names line up
    // whether or not there is a short one.
    std::string left = option.short_name ? Cat("-", std::string(1, option.short_name)) : "  ";
    if (!option.long_name.empty()) left += Cat(option.short_name ? ", --" : "  --", option.long_name);
    if (!option.argument.empty()) left += Cat("=", option.argument);
    entry(left, option.help);
  }
  entry("-h, --help", "print this help and exit");
  text += "\nSettings (before or after the subcommand's name; also their QUILL_* variables):\n";
  for (const Option& option : Options()) {
    // Leaves out --help, already entered by hand above, and --version.
    if (option.action != Action::kSetting && option.action != Action::kDirectory) continue;
    // Matched by name: a new setting that only concerns the screen has to be added here, or each
    // subcommand's help will list it.
    if (option.long_name == "4dos-version" || option.long_name == "driver-pointer" || option.long_name == "scale") {
      continue;  // the screen's alone
    }
    std::string left = option.short_name ? Cat("-", std::string(1, option.short_name), ", ") : "    ";
    entry(left + LongForm(option), option.help);
  }
  text += "\n";
  text += Wrapped(
      "Exit status: 0 when everything was done, 1 when something could not be (said on standard "
      "error) or check found something to fix, 2 for a command line that cannot be followed.",
      0);
  return text + "See quill(1) for more.\n";
}

// The first word decides: its position when it names a subcommand, else -1, even if a subcommand's
// name follows later. In "--codepage 850 list" the 850 is skipped as a value and the result is 2.
int SubcommandIndex(const std::vector<std::string>& arguments) {
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") return -1;
    // An empty argument and a lone "-" count as words here, not as options.
    if (argument.size() < 2 || argument[0] != '-') return FindSubcommand(argument) ? static_cast<int>(at) : -1;
    // An option's value in the next argument is no word.
    const Option* option = nullptr;
    if (argument[1] == '-') {
      // The value is in the same argument, as in --codepage=850, so the next one is looked at as
      // usual.
      if (argument.find('=') != std::string::npos) continue;
      for (const Option& candidate : Options()) {
        // Only the full name matches; after any other long option the next argument is taken for a
        // word or an option, not for a value.
        if (Cat("--", candidate.long_name) == argument) option = &candidate;
      }
    } else {
      // Reads a cluster letter by letter up to the first option that takes a value. In "-hC" the C
      // is last, so its value is the next argument; in "-Cdir" the rest is the value and nothing
      // is skipped.
      for (size_t letter = 1; letter < argument.size() && !option; ++letter) {
        for (const Option& candidate : Options()) {
          if (candidate.short_name != 0 && candidate.short_name == argument[letter]) {
            // A value in the rest of the cluster, or in the next argument.
            if (!candidate.argument.empty() && letter + 1 == argument.size()) option = &candidate;
            // Ends the walk, so letters of a value are not read as options. The remaining
            // candidates then compare with argument[size()], which is a NUL; the test for a
            // short_name of 0 keeps them from matching it.
            if (!candidate.argument.empty()) letter = argument.size();
          }
        }
      }
    }
    // Steps over the value. When it is missing, at passes the end and the loop finishes with -1.
    if (option && !option->argument.empty()) ++at;
  }
  return -1;
}

}  // namespace cli
