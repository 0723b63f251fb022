#include "cli/help_text.h"

#include <algorithm>
#include <cctype>

namespace cli {
namespace {

// The forms of one option, e.g. "-h, --help" or "--telemetry.addr=\":2112\"".
std::string FlagForms(const Option& option) {
  std::string forms = option.shortName ? std::string("-") + option.shortName + ", " : "";
  forms += "--" + option.name;
  if (option.kind == OptionKind::kText) forms += "=\"" + option.defaultValue + "\"";
  return forms;
}

// The flag column of the usage, where long forms line up.
std::string FlagColumn(const Option& option) { return (option.shortName ? "" : "    ") + FlagForms(option); }

// Escapes text for roff: backslashes and hyphens, and a leading control
// character is neutralised by "\&".
std::string Roff(const std::string& text) {
  std::string out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A word quoted for the shell: single quotes, with any single quote inside
// written as '\''.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A shell function name made from the program name.
std::string FunctionName(const std::string& program) {
  std::string name = "_";
  for (unsigned char c : program) name += std::isalnum(c) ? static_cast<char>(c) : '_';
  return name + "_completion";
}

}  // namespace

std::string Usage(const std::string& program, const std::vector<Option>& options) {
  // Help texts line up in one column after the flags; a flag too wide for
  // it has its help text on the next line.
  constexpr size_t kWidestFlagColumn = 28;
  size_t width = 0;
  for (const Option& option : options) {
    const size_t size = FlagColumn(option).size();
    if (!option.hidden && size <= kWidestFlagColumn) width = std::max(width, size);
  }
  std::string text = "usage: " + program + " [<flags>]\n\nFlags:\n";
  for (const Option& option : options) {
    if (option.hidden) continue;
    const std::string column = FlagColumn(option);
    text += "  " + column;
    if (!option.help.empty()) {
      if (column.size() <= width) {
        text.append(width - column.size() + 2, ' ');
      } else {
        text.append("\n").append(width + 4, ' ');
      }
      text += option.help;
    }
    text += "\n";
  }
  return text;
}

std::string ManPage(const std::string& program, const std::vector<Option>& options) {
  std::string page = ".TH " + Roff(program) + " 1\n";
  page += ".SH NAME\n" + Roff(program) + "\n";
  page += ".SH SYNOPSIS\n.B " + Roff(program) + "\n[<flags>]\n";
  page += ".SH FLAGS\n";
  for (const Option& option : options) {
    if (option.hidden) continue;
    page += ".TP\n.B " + Roff(FlagForms(option)) + "\n";
    page += Roff(option.help) + "\n";
  }
  return page;
}

std::string CompletionCandidates(const std::vector<Option>& options, const std::vector<std::string>& typed) {
  if (!typed.empty()) {
    for (const Option& option : options) {
      if (option.kind == OptionKind::kText && typed.back() == "--" + option.name) return "";
    }
  }
  std::string candidates;
  for (const Option& option : options) {
    if (!option.hidden) candidates += "--" + option.name + "\n";
  }
  return candidates;
}

std::string BashCompletionScript(const std::string& program) {
  const std::string function = FunctionName(program);
  return function +
         "() {\n"
         "  local candidates\n"
         "  candidates=$(\"${COMP_WORDS[0]}\" --completion-bash \"${COMP_WORDS[@]:1:COMP_CWORD-1}\")\n"
         "  COMPREPLY=($(compgen -W \"${candidates}\" -- \"${COMP_WORDS[COMP_CWORD]}\"))\n"
         "}\n"
         "complete -o default -F " +
         function + " " + ShellQuote(program) + "\n";
}

std::string ZshCompletionScript(const std::string& program) {
  const std::string function = FunctionName(program);
  return function +
         "() {\n"
         "  local -a candidates\n"
         "  candidates=(${(f)\"$(\"${words[1]}\" --completion-bash \"${(@)words[2,CURRENT-1]}\")\"})\n"
         "  if (( ${#candidates} )); then\n"
         "    compadd -- \"${candidates[@]}\"\n"
         "  else\n"
         "    _files\n"
         "  fi\n"
         "}\n"
         "compdef " +
         function + " " + ShellQuote(program) + "\n";
}

}  // namespace cli
