// What a user can set and press: the options with their QUILL_* variables,
// the keys and the mouse. --help, the manual page and the shell completion
// are all written from these tables, so they cannot disagree.
#pragma once
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace cli {

// Reads a setting's text into the machine's configuration; gives back why the
// text is not a valid value, or nothing when it was taken.
using ApplySetting = std::optional<std::string> (*)(std::string_view text, pc::MachineConfig& config);

// What an option does other than setting a value.
enum class Action { kSetting, kDirectory, kHelp, kVersion };

struct Option {
  std::string_view long_name;     // without the leading "--"
  char short_name;                // 0: none
  std::string_view variable;      // its QUILL_* environment variable; empty: none
  std::string_view argument;      // the name of its value ("DIR"); empty: a switch
  std::string_view default_text;  // the value when neither option nor variable is given
  std::string_view help;          // one sentence, starting in lower case, no final stop
  ApplySetting apply = nullptr;   // kSetting only
  Action action = Action::kSetting;
  std::string_view choices = {};  // the values completion offers, blank-separated; empty: none known
};

// In the order --help lists them.
std::span<const Option> Options();

// The option's help with its default: " (default 8.00)", for a switch
// " (default on)" or " (default off)"; nothing added when it has none.
std::string HelpWithDefault(const Option& option);

struct KeyHelp {
  std::string_view keys;
  std::string_view does;
};
std::span<const KeyHelp> Keys();
// What the mouse does, one sentence each.
std::span<const std::string_view> MouseHelp();

// The program's one command-line word.
inline constexpr std::string_view kMemWord = "MEM";
inline constexpr std::string_view kMemHelp =
    "the word MEM anywhere on the command line, in any letter case, sizes the entry table from the "
    "free memory (up to 32 768 entries) instead of 601 entries; where the directory holds more "
    "than the table, the list says so as it first shows";

// A switch's text: 1, yes, on, true or 0, no, off, false (any case), or empty
// for off. An option without a value gives "1".
std::optional<bool> SwitchValue(std::string_view text);

template <auto Field>
std::optional<std::string> SetSwitch(std::string_view text, pc::MachineConfig& config) {
  std::optional<bool> on = SwitchValue(text);
  if (!on) return std::string("expected 1 or 0 (yes or no, on or off)");
  config.*Field = *on;
  return std::nullopt;
}

template <auto Field, long long Min, long long Max>
std::optional<std::string> SetNumber(std::string_view text, pc::MachineConfig& config) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < Min || value > Max) {
    return "expected a number from " + std::to_string(Min) + " to " + std::to_string(Max);
  }
  config.*Field = static_cast<std::remove_reference_t<decltype(config.*Field)>>(value);
  return std::nullopt;
}

}  // namespace cli
