/*
 * Turns an argument vector into either the values of the declared options or a single printout,
 * stopping at the first argument that settles the outcome. Declaration comes first: the
 * constructor enters the built-in options, and callers then append switches and text options to
 * the same list. Parsing only reads that list, looks each argument up in it and collects results
 * in a local object, so one parser can parse repeatedly. Help and completion texts are generated
 * from the same list.
 */
#include "cli/option_parser.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/help_text.h"

namespace cli {
namespace {

// The number of bytes of the UTF-8 character that begins at text[at], so
// that a message quotes a whole character; at least 1, never past the end.
size_t CharacterLength(std::string_view text, size_t at) {
  // A stray continuation byte (0x80 to 0xBF) falls through to length 1, and a sequence cut short
  // by the end of the text is clipped by the final min.
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return std::min(length, text.size() - at);
}

// Returns true iff `argument` reads as an option rather than as a value.
bool LooksLikeOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// A built-in option; those without help text are hidden.
Option Builtin(std::string name, OptionKind kind, std::string help = "") {
  Option option;
  option.name = std::move(name);
  option.kind = kind;
  // Must be read before the next statement moves `help` away.
  option.hidden = help.empty();
  option.help = std::move(help);
  return option;
}

}  // namespace

bool Values::isOn(std::string_view name) const { return on_.find(name) != on_.end(); }

const std::string& Values::text(std::string_view name) const {
  // Static, because the function returns a reference that has to outlive the call.
  static const std::string kUndeclared;
  const auto found = texts_.find(name);
  return found == texts_.end() ? kUndeclared : found->second;
}

OptionParser::OptionParser(std::string program) : program_(std::move(program)) {
  // "help" has to stay first, since helpShort gives its letter to the front element.
  options_ = {
      Builtin("help", OptionKind::kHelp, "Show context-sensitive help (also try --help-long and --help-man)."),
      Builtin("help-long", OptionKind::kHelpLong),
      Builtin("help-man", OptionKind::kHelpMan),
      Builtin("completion-bash", OptionKind::kCompletionBash),
      Builtin("completion-script-bash", OptionKind::kCompletionScriptBash),
      Builtin("completion-script-zsh", OptionKind::kCompletionScriptZsh),
  };
}

OptionParser& OptionParser::addSwitch(std::string name, std::string help) {
  Option& option = options_.emplace_back();
  option.name = std::move(name);
  option.kind = OptionKind::kSwitch;
  option.help = std::move(help);
  return *this;
}

OptionParser& OptionParser::addText(std::string name, std::string help, std::string defaultValue) {
  Option& option = options_.emplace_back();
  option.name = std::move(name);
  option.kind = OptionKind::kText;
  option.help = std::move(help);
  option.defaultValue = std::move(defaultValue);
  return *this;
}

OptionParser& OptionParser::helpShort(char letter) {
  options_.front().shortName = letter;
  return *this;
}

ParseResult OptionParser::parse(const std::vector<std::string>& arguments) const {
  Values values;
  for (const Option& option : options_) {
    // Seeding the defaults here means a text option that is not typed still has an entry.
    if (option.kind == OptionKind::kText) values.texts_[option.name] = option.defaultValue;
  }
  // The views point at names inside options_, which stays unchanged during the parse.
  std::set<std::string_view> given;
  bool onlyPositional = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto rest = [&] {
      return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
    };
    // A lone "-" or an empty argument is refused here too, as is anything that follows "--".
    if (onlyPositional || !LooksLikeOption(argument)) return refuse("unexpected " + argument);
    if (argument == "--") {
      onlyPositional = true;
      continue;
    }

    if (argument[1] != '-') {
      // A group of short options; only the help option has a short form,
      // and it ends the parse, so the first letter decides.
      const size_t length = CharacterLength(argument, 1);
      // Short names are single bytes, so a multi-byte character cannot match. With 'h' declared,
      // "-hx" gives help and the x is ignored.
      const Option* option = length == 1 ? findShort(argument[1]) : nullptr;
      if (option == nullptr) return refuse("unknown short flag '-" + argument.substr(1, length) + "'");
      return builtinOutput(*option, rest());
    }

    const std::string_view body = std::string_view(argument).substr(2);
    // Only the first '=' splits: "--logpath=a=b" gives the value "a=b", and "--logpath=" gives an
    // empty value, which still counts as attached.
    const size_t equals = body.find('=');
    const std::string_view written = body.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));

    const Option* option = findLong(written);
    bool negated = false;
    // The exact name was tried first, so an option whose own name starts with "no-" wins over a
    // negation. Only switches can be negated.
    if (option == nullptr && written.starts_with("no-")) {
      option = findLong(written.substr(3));
      negated = option != nullptr && option->kind == OptionKind::kSwitch;
      if (!negated) option = nullptr;
    }
    if (option == nullptr) return refuse("unknown long flag '--" + std::string(written) + "'");
    // Keyed on the declared name, so a switch followed by its "no-" form also counts as a repeat.
    if (!given.insert(option->name).second) return refuse("flag '" + option->name + "' cannot be repeated");

    if (option->kind == OptionKind::kText) {
      if (attached) {
        values.texts_[option->name] = std::move(*attached);
      } else if (i + 1 < arguments.size() && !LooksLikeOption(arguments[i + 1])) {
        // Advancing i consumes the value, which would otherwise be refused as unexpected on the
        // next turn. A value starting with '-' has to be attached with '=', except a lone "-".
        values.texts_[option->name] = arguments[++i];
      } else {
        return refuse("expected argument for flag '--" + std::string(written) + "'");
      }
      continue;
    }
    // Switches and the built-in options take no value.
    if (attached) return refuse("unexpected " + *attached);
    // Ends the parse: later arguments go unchecked, and for --completion-bash they are the words
    // typed so far.
    if (option->kind != OptionKind::kSwitch) return builtinOutput(*option, rest());
    // A negated switch stays off, as if absent, but is already recorded as given.
    if (!negated) values.on_.insert(option->name);
  }
  return values;
}

const Option* OptionParser::findLong(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const Option* OptionParser::findShort(char letter) const {
  for (const Option& option : options_) {
    // Zero means no short form; without that test a NUL letter would match the first option
    // lacking one.
    if (option.shortName != 0 && option.shortName == letter) return &option;
  }
  return nullptr;
}

Printout OptionParser::builtinOutput(const Option& option, const std::vector<std::string>& rest) const {
  switch (option.kind) {
    case OptionKind::kHelpMan: return {ManPage(program_, options_), Stream::kStandardOutput, 0};
    case OptionKind::kCompletionBash: return {CompletionCandidates(options_, rest), Stream::kStandardOutput, 0};
    case OptionKind::kCompletionScriptBash: return {BashCompletionScript(program_), Stream::kStandardOutput, 0};
    case OptionKind::kCompletionScriptZsh: return {ZshCompletionScript(program_), Stream::kStandardOutput, 0};
    default:  // --help and --help-long: there are no commands, so the two agree
      return {Usage(program_, options_), Stream::kStandardError, 0};
  }
}

Printout OptionParser::refuse(const std::string& message) const {
  return {program_ + ": error: " + message + ", try --help\n", Stream::kStandardError, 1};
}

std::string ProgramFileName(std::string_view path) {
  // Either separator counts, so "C:\bin/tool" gives "tool"; a path ending in a separator gives an
  // empty name.
  const size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace cli
