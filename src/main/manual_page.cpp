/*
 * Writes the manual page and the bash completion script from the tables of options and
 * subcommands, so both follow a change to a table. ManualPage copies a roff template and lets
 * Section replace the placeholder lines; table text goes through RoffText on its way into the
 * page. BashCompletion is independent of that: it first collects shell fragments from the tables,
 * then joins them in the order in which the script must test them.
 */
#include "main/manual_page.h"

#include <cctype>
#include <stdexcept>

#include "main/command_line.h"
#include "main/options.h"
#include "main/subcommands.h"
#include "main/text_join.h"

namespace cli {

namespace {

// \fR returns to roman, not to the font before, so these do not nest. The result is finished roff:
// passing it through RoffText or RoffLines would print the font codes as text.
std::string Bold(std::string_view text) { return Cat("\\fB", RoffText(text), "\\fR"); }
std::string Italic(std::string_view text) { return Cat("\\fI", RoffText(text), "\\fR"); }

// Roff text in input lines of at most 78 bytes, broken at blanks (roff joins
// them again); the end of the last line included.
std::string RoffLines(std::string_view text) {
  constexpr size_t kLine = 78;
  // Escaping comes before cutting, so that the added characters count towards the line length.
  std::string roff = RoffText(text), out;
  size_t start = 0;
  while (roff.size() - start > kLine) {
    // A blank at start + 78 is still allowed, as the line before it is then exactly 78 bytes.
    size_t cut = roff.rfind(' ', start + kLine);
    // No blank within reach, or only one from an earlier line: the long word stays whole and the
    // line is cut at the next blank after it. With none left, the rest goes out as one line.
    if (cut == std::string::npos || cut <= start) cut = roff.find(' ', start + kLine);
    if (cut == std::string::npos) break;
    out.append(roff, start, cut - start).append("\n");
    start = cut + 1;
  }
  return out.append(roff, start).append("\n");
}

// An option -C, --directory with argument DIR gives \fB\-C\fR, \fB\-\-directory\fR=\fIDIR\fR.
std::string OptionHeading(const Option& option) {
  std::string heading;
  if (option.short_name != 0) heading += Cat(Bold(Cat("-", std::string(1, option.short_name))), ", ");
  heading += Bold(Cat("--", option.long_name));
  if (!option.argument.empty()) heading += Cat("=", Italic(option.argument));
  return heading;
}

std::string Section(std::string_view name) {
  std::string out;
  if (name == "OPTIONS") {
    for (const Option& option : Options()) {
      // .TP makes the next input line the tag and the lines after it the indented body, so a
      // heading must stay on one line.
      out += Cat(".TP\n", OptionHeading(option), "\n", RoffLines(HelpWithDefault(option)));
    }
  } else if (name == "ENVIRONMENT") {
    for (const Option& option : Options()) {
      if (option.variable.empty()) continue;
      out += Cat(".TP\n", Bold(option.variable), "\nas ", Bold(Cat("--", option.long_name)), ":\n",
                 RoffLines(HelpWithDefault(option)));
    }
  } else if (name == "KEYS") {
    for (const KeyHelp& key : Keys()) out += Cat(".TP\n", Bold(key.keys), "\n", RoffLines(key.does));
  } else if (name == "MOUSE") {
    bool first = true;
    for (std::string_view sentence : MouseHelp()) {
      if (!first) out += ".PP\n";
      std::string text(sentence);
      // The manual adds the capital and the full stop that the table's sentences do without.
      // toupper is undefined for negative values, hence the cast to unsigned char.
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      out += RoffLines(text.append("."));
      first = false;
    }
  } else if (name == "SUBCOMMANDS") {
    for (const Subcommand& command : Subcommands()) {
      std::string summary(command.summary);
      summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
      out += Cat(".TP\n", Bold(Cat("quill ", command.name)), " [", Italic("OPTION"), "]... ",
                 RoffText(command.operands), "\n", RoffLines(Cat(summary, ".")));
      // .IP starts a further paragraph at the same indent, still under the command's tag.
      if (!command.details.empty()) out += Cat(".IP\n", RoffLines(command.details));
      // .RS moves the options' own tags inside the command's entry; it is paired with the .RE
      // below, which tests the same condition.
      if (!command.options.empty()) out += ".RS\n";
      for (const CommandOption& option : command.options) {
        std::string heading = option.short_name ? Bold(Cat("-", std::string(1, option.short_name))) : "";
        if (!option.long_name.empty()) {
          heading += Cat(heading.empty() ? "" : ", ", Bold(Cat("--", option.long_name)));
        }
        if (!option.argument.empty()) heading += Cat("=", Italic(option.argument));
        out += Cat(".TP\n", heading, "\n", RoffLines(option.help));
      }
      if (!command.options.empty()) out += ".RE\n";
    }
  } else if (name == "MEM") {
    out = RoffLines(Cat(kMemHelp, "."));
  } else {
    // A misspelt placeholder stops the build of the page instead of leaving a gap in it.
    throw std::invalid_argument(Cat("unknown placeholder @", name, "@"));
  }
  return out;
}

std::string Version() {
  std::string version = VersionText();  // "quill 1.0.0\n"
  // In "quill 1.0.0\n" the blank is at 5 and the line end at 11: 5 characters from 6 give "1.0.0".
  return version.substr(version.find(' ') + 1, version.find('\n') - version.find(' ') - 1);
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  // \& prints nothing, but keeps roff from reading a leading dot or quote as a request.
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out = "\\&";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // \e prints a backslash. Working from the original text, character by character, keeps the
      // added backslashes from being escaped again.
      out += "\\e";
    } else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' || text[i - 1] == '(')) {
      // A hyphen that begins a word becomes a real minus sign, both of them in "--help"; the one
      // inside "read-only" stays a hyphen.
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ManualPage(std::string_view page_template) {
  std::string out;
  while (!page_template.empty()) {
    size_t end = page_template.find('\n');
    std::string_view line = page_template.substr(0, end);
    page_template = end == std::string_view::npos ? std::string_view() : page_template.substr(end + 1);
    // Any line that starts and ends with '@' is a placeholder, so @VERSION@ has to share its line
    // with other text: alone it would reach Section and throw. "@@" is too short and is copied.
    if (line.size() > 2 && line.front() == '@' && line.back() == '@') {
      out += Section(line.substr(1, line.size() - 2));
      continue;
    }
    std::string text(line);
    // 9 is the length of "@VERSION@".
    for (size_t at; (at = text.find("@VERSION@")) != std::string::npos;) text.replace(at, 9, Version());
    out += text + "\n";
  }
  return out;
}

std::string BashCompletion() {
  // Options are sorted by how their value is completed: as a directory, from a fixed list, or not
  // at all. Their forms are joined as a shell pattern, like -C|--directory; `words` lists every
  // option for completing the names themselves.
  std::string words, directory_options, choice_arms, value_options;
  for (const Option& option : Options()) {
    std::string long_form = Cat("--", option.long_name);
    std::string short_form = option.short_name != 0 ? Cat("-", std::string(1, option.short_name)) : "";
    std::string forms = short_form.empty() ? long_form : Cat(short_form, "|", long_form);
    words += Cat(words.empty() ? "" : " ", long_form, short_form.empty() ? "" : " ", short_form);
    if (option.action == Action::kDirectory) {
      directory_options += Cat(directory_options.empty() ? "" : "|", forms);
    } else if (!option.choices.empty()) {
      choice_arms += Cat("        ", forms, ")\n            mapfile -t COMPREPLY < <(compgen -W '", option.choices,
                         "' -- \"$cur\")\n            return ;;\n");
    } else if (!option.argument.empty()) {
      value_options += Cat(value_options.empty() ? "" : "|", forms);
    }
  }
  // For "--name=va" bash passes the words "--name", "=" and "va": $prev is "=", so the option is
  // found two words back. With the cursor right after the '=', $prev is the option already and
  // only $cur has to be emptied.
  std::string script =
      "# bash completion for quill and quill-vga, written from their options table.\n"
      "_quill()\n"
      "{\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "    # bash splits --option=value at the '='.\n"
      "    if [[ $cur == = ]]; then\n"
      "        cur=\n"
      "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
      "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
      "    fi\n"
      "    COMPREPLY=()\n"
      "    case $prev in\n";
  // An arm without a pattern would be a syntax error in the script.
  if (!directory_options.empty()) {
    script += Cat("        ", directory_options) +
              ")\n"
              "            compopt -o filenames 2>/dev/null\n"
              "            mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
              "            return ;;\n";
  }
  script += choice_arms;
  // Returning with COMPREPLY empty offers nothing where a free value is expected, rather than
  // falling through to the names.
  if (!value_options.empty()) script += Cat("        ", value_options, ")\n            return ;;\n");
  // A subcommand's name among the words before: its options, its values
  // and files; else the screen's options, MEM and the names.
  std::string names, command_arms;
  for (const Subcommand& command : Subcommands()) {
    // Each name brings its own leading blank, so the list can follow kMemWord directly.
    names += Cat(" ", command.name);
    std::string command_words = "--help", value_arms;
    for (const CommandOption& option : command.options) {
      if (option.short_name) command_words += Cat(" -", std::string(1, option.short_name));
      if (!option.long_name.empty()) command_words += Cat(" --", option.long_name);
      if (!option.choices.empty()) {
        value_arms +=
            Cat("                --", option.long_name, ")\n                    mapfile -t COMPREPLY < <(compgen -W '",
                option.choices, "' -- \"$cur\")\n                    return ;;\n");
      }
    }
    command_arms += Cat("        ", command.name, ")\n");
    if (!value_arms.empty()) command_arms += Cat("            case $prev in\n", value_arms, "            esac\n");
    // After a subcommand, a word starting with '-' is completed from its own options and the
    // general ones, any other word as a file name.
    command_arms += Cat("            if [[ $cur == -* ]]; then\n                mapfile -t COMPREPLY < <(compgen -W '",
                        command_words, " ", words, "' -- \"$cur\")\n            else\n",
                        "                compopt -o filenames 2>/dev/null\n",
                        "                mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n            fi\n",
                        "            return ;;\n");
  }
  // The loop visits the words between the command and the cursor: with the cursor on word 3, words
  // 1 and 2. The test before && guards the whole loop, so quill-vga completes no subcommands. The
  // general options' arms come earlier and have already returned if $prev was one of them.
  script += Cat("    esac\n", "    local word\n", "    [[ ${COMP_WORDS[0]##*/} == quill ]] &&\n",
                "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n", "        case $word in\n", command_arms,
                "        esac\n", "    done\n");
  // Reached when no subcommand was found: a '-' brings the general options, anything else
  // kMemWord, with the subcommands' names added for quill alone.
  script +=
      "    if [[ $cur == -* ]]; then\n"
      "        mapfile -t COMPREPLY < <(compgen -W '" +
      Cat(words, "' -- \"$cur\")\n", "    elif [[ ${COMP_WORDS[0]##*/} == quill ]]; then\n",
          "        mapfile -t COMPREPLY < <(compgen -W '", kMemWord, names, "' -- \"$cur\")\n", "    else\n",
          "        mapfile -t COMPREPLY < <(compgen -W '", kMemWord, "' -- \"$cur\")\n", "    fi\n", "}\n",
          "complete -F _quill quill quill-vga\n");
  return script;
}

}  // namespace cli
