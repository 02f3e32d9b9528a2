/*
 * Holds the tables of settings, keys and mouse actions, and the readers that turn a setting's text
 * into a field of pc::MachineConfig. Each setting's row carries its reader as a function pointer,
 * so code that walks Options() can apply a setting without knowing which one it is. The rows for
 * the directory, help and version carry nullptr instead, so a caller must look at the action
 * before it calls apply. A reader that refuses a text gives back the reason and leaves the field
 * as it was. The spans handed out point into constant tables and stay valid for the whole run.
 */
#include "main/options.h"

#include <array>
#include <cctype>

#include "host/posix/four_dos_setting.h"
#include "text/run_encoding.h"

namespace cli {

namespace {

// Never gives back an error, unlike the other readers here. The copy into a std::string is needed
// because a string_view need not end in a NUL, which c_str() guarantees.
std::optional<std::string> SetFourDosVersion(std::string_view text, pc::MachineConfig& config) {
  // Anything that is not a version means no 4DOS: the program then refuses.
  config.four_dos = posix::FourDosVersionFromSetting(std::string(text).c_str());
  return std::nullopt;
}

std::optional<std::string> SetCodePage(std::string_view text, pc::MachineConfig& config) {
  std::optional<int> number = posix::CodePageNumber(text);
  // The same pages stand in the help and the choices of the codepage row below; keep all three in
  // step.
  if (!number) return std::string("expected 437, 850, 852, 866, 1250, 1251, 1252 or utf-8");
  config.codepage = *number;
  return std::nullopt;
}

// One row per option. A new setting is one more row: its field in
// pc::MachineConfig and SetSwitch / SetNumber or its own reader.
constexpr Option kOptions[] = {
    {"directory", 'C', "", "DIR", "",
     "change to DIR first and edit the descriptions there; a second -C DIR is taken relative to "
     "the first",
     nullptr, Action::kDirectory},
    {"4dos-version", 0, "QUILL_4DOS_VERSION", "VERSION", "8.00",
     "the 4DOS version Quill is told it runs under, as major.minor (5.51, 6); 0, an empty value or "
     "anything that is not a version means no 4DOS, and Quill refuses to run",
     SetFourDosVersion},
    {"codepage", 0, "QUILL_CODEPAGE", "PAGE", "",
     "the code page of a descript.ion that is not UTF-8: 437 (the default), 850, 852, 866, 1250, "
     "1251, 1252 or utf-8; a file with a UTF-8 byte-order mark, or whose bytes above 127 are all "
     "valid UTF-8, is UTF-8 whatever the setting, and one with a UTF-16 mark is UTF-16",
     SetCodePage, Action::kSetting, "437 850 852 866 1250 1251 1252 utf-8"},
    {"description-max", 0, "QUILL_DESCRIPTION_MAX", "N", "",
     "the longest description a user may type, 40 to 511; without the setting, 511 where "
     "descript.ion already holds a description longer than 40 characters, else 40",
     SetNumber<&pc::MachineConfig::description_max, 40, 511>},
    {"keep-layout", 0, "QUILL_KEEP_LAYOUT", "", "0",
     "a save keeps descript.ion's layout: its lines in their own order, each with its own line "
     "end, names quoted as they were; an edited line changes in place, new descriptions go at the "
     "end",
     SetSwitch<&pc::MachineConfig::keep_layout>},
    {"keep-missing", 0, "QUILL_KEEP_MISSING", "", "0",
     "a save keeps the lines of names the directory does not hold (files on removable media, or "
     "renamed by tools that do not carry descriptions) instead of dropping them as 4DOS does",
     SetSwitch<&pc::MachineConfig::keep_missing>},
    {"driver-pointer", 0, "QUILL_DRIVER_POINTER", "", "0",
     "quill-vga: show the mouse driver's own text pointer (a cell in other colours) instead of the "
     "arrow that moves pixel by pixel",
     SetSwitch<&pc::MachineConfig::driver_pointer>},
    {"scale", 0, "QUILL_SCALE", "N", "0",
     "quill-vga: open the window at N times 720x400 (1 to 8); 0 picks the largest that fits the "
     "screen",
     SetNumber<&pc::MachineConfig::window_scale, 0, 8>},
    {"help", 'h', "", "", "", "print this help and exit", nullptr, Action::kHelp},
    {"version", 'V', "", "", "", "print the program's name and version and exit", nullptr, Action::kVersion},
};

// Words for the reader alone: a row holds no key code, so changing one changes no binding.
constexpr KeyHelp kKeys[] = {
    {"Up, Down, Enter", "move the edit field up and down the list (the list scrolls at its edges)"},
    {"Left, Right, Home, End", "move in the description"},
    {"Backspace, Delete, Ctrl-End", "delete before the cursor, under it, or from it to the end"},
    {"Insert", "switch between inserting and overwriting (underline or block cursor)"},
    {"Ctrl-J",
     "type a line break into the description (shown as the PC's line-feed glyph, a circle in a "
     "box); it is saved in the form the file uses for descriptions of more than one line"},
    {"Ctrl-U", "undo the changes of the current line"},
    {"Alt-R, Ctrl-R", "throw away every edit and read descript.ion again"},
    {"F1, Ctrl-G", "show the help window"},
    {"Esc, F2", "save the descriptions and leave"},
    {"Alt-X, F10", "leave without saving"},
    {"Ctrl-Z", "in a terminal: stop Quill and give the shell its terminal; fg brings the screen back"},
};

constexpr std::string_view kMouse[] = {
    "a click with the left button on a row of the list moves the edit field there",
    "the pointer resting above or below the list scrolls it, faster the longer it rests",
};

}  // namespace

std::span<const Option> Options() { return kOptions; }
std::span<const KeyHelp> Keys() { return kKeys; }
std::span<const std::string_view> MouseHelp() { return kMouse; }

// An empty default_text adds nothing, so a row such as codepage has to name its default within its
// own help.
std::string HelpWithDefault(const Option& option) {
  std::string help(option.help);
  if (option.default_text.empty()) return help;
  std::string_view shown = option.default_text;
  // An empty argument marks a switch, whose 0 or 1 is shown as a word: keep-layout's "0" becomes
  // "(default off)". The scale row also has "0" but takes an N, so it stays "(default 0)".
  if (option.argument.empty()) shown = SwitchValue(shown).value_or(false) ? "on" : "off";
  return help.append(" (default ").append(shown).append(")");
}

// Compares the whole text after lowering it, without trimming: "Yes" gives true, while " 1" with
// its blank gives nothing.
std::optional<bool> SwitchValue(std::string_view text) {
  std::string lower;
  // The cast to unsigned char comes first because std::tolower is undefined for negative values,
  // which a plain char above 127 can be.
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view on : {"1", "yes", "on", "true"}) {
    if (lower == on) return true;
  }
  for (std::string_view off : {"", "0", "no", "off", "false"}) {
    if (lower == off) return false;
  }
  // Neither on nor off, as for "2". This must stay distinct from false, since SetSwitch turns it
  // into its error message.
  return std::nullopt;
}

}  // namespace cli
