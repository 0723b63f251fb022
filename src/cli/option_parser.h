#pragma once
// A small declarative command-line parser: long options in declared order,
// switches with a negated "--no-" form, text options with defaults, a
// built-in help option, and generated usage, man page and shell completion.
//
// We write this by hand because the exporter's command line must behave and
// word its messages exactly as documented, which no packaged parser does.
//
// Parsing never prints and never ends the process: it returns either the
// values of all options, or the text to print and the exit status to end
// with. Any argument vector yields one of the two.
//
// Rules:
//   --name=value, --name value   a text option; the following argument is
//                                its value unless it begins with "-" and is
//                                longer than "-" (use "=" for such values)
//   --name, --no-name            a switch on, or explicitly off
//   -h                           the help option's short form, when set; in a
//                                group such as "-hx" the first letter decides
//   --                           every later argument is positional
//   -                            a positional argument
// No positional arguments are declared, so the first one is refused.
// Every option may be given once: a second --name, also as --no-name, is
// refused. Arguments are read from left to right, and the first that asks
// for help or is refused decides the result.
//
// Refusals are printed to standard error as
//   "<program>: error: <message>, try --help"
// with exit status 1, and <message> one of
//   "unknown long flag '--x'"   (the option as written, without "=value")
//   "unknown short flag '-x'"
//   "expected argument for flag '--x'"
//   "flag 'x' cannot be repeated"
//   "unexpected x"              (a positional argument, or the value given
//                                to a switch as --name=value)
//
// Built-in options: --help (usage on standard error, status 0) and, hidden
// from the usage, --help-long (the same usage), --help-man (a man page on
// standard output), --completion-bash (the candidates for the next word,
// given the words typed so far as the arguments after it, on standard
// output), --completion-script-bash and --completion-script-zsh (scripts
// to source into those shells, on standard output).

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

enum class OptionKind {
  kSwitch,
  kText,
  // Built-in options, which end the parse with text to print.
  kHelp,
  kHelpLong,
  kHelpMan,
  kCompletionBash,
  kCompletionScriptBash,
  kCompletionScriptZsh,
};

struct Option {
  std::string name;  // without the leading dashes, e.g. "telemetry.addr"
  OptionKind kind = OptionKind::kSwitch;
  std::string help;
  std::string defaultValue;  // text options only
  char shortName = 0;        // 0 when there is no short form
  bool hidden = false;       // left out of usage, man page and completion
};

// The value of every declared option after a successful parse.
class Values {
 public:
  // Returns true iff the switch `name` was given in its positive form.
  bool isOn(std::string_view name) const;
  // The value of the text option `name`: as given, or its default.
  const std::string& text(std::string_view name) const;

 private:
  friend class OptionParser;
  std::set<std::string, std::less<>> on_;
  std::map<std::string, std::string, std::less<>> texts_;
};

enum class Stream { kStandardOutput, kStandardError };

// What to print instead of running, and the exit status to end with.
struct Printout {
  std::string text;
  Stream stream = Stream::kStandardError;
  int exitStatus = 0;
};

using ParseResult = std::variant<Values, Printout>;

class OptionParser {
 public:
  // `program` is the name shown in usage and error lines.
  explicit OptionParser(std::string program);

  // Declares options; the usage lists them in this order after --help.
  OptionParser& addSwitch(std::string name, std::string help);
  OptionParser& addText(std::string name, std::string help, std::string defaultValue);
  // Gives the help option a short form, e.g. 'h' for "-h".
  OptionParser& helpShort(char letter);

  // Parses the arguments that follow the program path.
  ParseResult parse(const std::vector<std::string>& arguments) const;

  const std::string& program() const { return program_; }
  // Built-in options first, then the declared ones in order.
  const std::vector<Option>& options() const { return options_; }

 private:
  const Option* findLong(std::string_view name) const;
  const Option* findShort(char letter) const;
  Printout builtinOutput(const Option& option, const std::vector<std::string>& rest) const;
  Printout refuse(const std::string& message) const;

  std::string program_;
  std::vector<Option> options_;
};

// The file name of a program path: its last element after "/" or "\".
std::string ProgramFileName(std::string_view path);

}  // namespace cli
