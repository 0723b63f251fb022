/*
 * Pins down what the option parser accepts, its exact refusal messages and its printouts, mostly
 * on the small parser that SampleParser builds. A parse gives either values or a printout with a
 * text, a stream and an exit status; the tests of refusals, help, man page and completion read the
 * latter through PrintoutOf. The last test covers ProgramFileName, which cuts a path down to its
 * last part.
 */
#include "cli/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

using Arguments = std::vector<std::string>;

// A parser with one switch and two text options, one with an empty default.
OptionParser SampleParser() {
  OptionParser parser("tool");
  // The order of these calls shows in the expected texts: usage and completion list verbose, name
  // and dir in this order, after help. The empty default is printed as a pair of quotes, and -h is
  // known only through helpShort.
  parser.addSwitch("verbose", "Talk more").addText("name", "Who", "anon").addText("dir", "Where", "").helpShort('h');
  return parser;
}

// A parse that gave values comes back with the text <values> and status -1. No expected text
// equals that, so a case that should have been refused fails in the comparison instead of
// throwing.
Printout PrintoutOf(const ParseResult& result) {
  const auto* printout = std::get_if<Printout>(&result);
  return printout ? *printout : Printout{"<values>", Stream::kStandardOutput, -1};
}

struct ValuesCase {
  Arguments arguments;
  bool verbose;
  std::string name;
  std::string dir;
};

TEST(OptionParserTest, ReadsSwitchesAndTextValues) {
  // After an equals sign the value is all that follows the first one, even if it is empty, holds
  // another one (--name=a=b gives a=b) or looks like an option. A value in an argument of its own
  // may be empty, a lone dash or have blanks around it. A closing -- with nothing after it is
  // accepted.
  const ValuesCase cases[] = {
      {{}, false, "anon", ""},
      {{"--verbose"}, true, "anon", ""},
      {{"--no-verbose"}, false, "anon", ""},
      {{"--name=bob"}, false, "bob", ""},
      {{"--name", "bob"}, false, "bob", ""},
      {{"--name="}, false, "", ""},
      {{"--name", ""}, false, "", ""},
      {{"--name=a=b"}, false, "a=b", ""},
      {{"--name=--verbose"}, false, "--verbose", ""},
      {{"--name", "-"}, false, "-", ""},
      {{"--name", " C:\\x y\\ "}, false, " C:\\x y\\ ", ""},
      {{"--dir", "/srv", "--verbose", "--name", "x"}, true, "x", "/srv"},
      {{"--verbose", "--"}, true, "anon", ""},
  };
  // One const parser serves all the cases, so a parse must leave nothing behind: name is anon
  // again in the last case, although the case before it set x.
  const OptionParser parser = SampleParser();
  for (const ValuesCase& c : cases) {
    const std::string label = ::testing::PrintToString(c.arguments);
    const ParseResult result = parser.parse(c.arguments);
    const auto* values = std::get_if<Values>(&result);
    // ASSERT, not EXPECT, because values is dereferenced below; a failure here ends the test and
    // skips the remaining cases.
    ASSERT_NE(values, nullptr) << label << " gave " << PrintoutOf(result).text;
    EXPECT_EQ(values->isOn("verbose"), c.verbose) << label;
    EXPECT_EQ(values->text("name"), c.name) << label;
    EXPECT_EQ(values->text("dir"), c.dir) << label;
  }
}

struct RefusalCase {
  Arguments arguments;
  // The part that differs between cases; the test puts the program name in front and the hint at
  // --help behind it.
  std::string message;
};

TEST(OptionParserTest, RefusesWithExactMessages) {
  // A text option has no --no- form, and neither has help. A switch takes no value, so in
  // --verbose=true the rest, true, is refused as a stray argument. Turning a switch off counts as
  // giving it, so --verbose with --no-verbose is a repeat, and a repeat is reported before a
  // missing value. A short flag is named by its whole UTF-8 character, here the two bytes C3 A9,
  // while a lone C3 is printed as it is.
  const RefusalCase cases[] = {
      {{"--bogus"}, "unknown long flag '--bogus'"},
      {{"--bogus=1"}, "unknown long flag '--bogus'"},
      {{"--Verbose"}, "unknown long flag '--Verbose'"},
      {{"--no-name"}, "unknown long flag '--no-name'"},
      {{"--no-help"}, "unknown long flag '--no-help'"},
      {{"---verbose"}, "unknown long flag '---verbose'"},
      {{"-x"}, "unknown short flag '-x'"},
      {{"-xh"}, "unknown short flag '-x'"},
      {{"-\xC3\xA9"}, "unknown short flag '-\xC3\xA9'"},
      {{"-\xC3"}, "unknown short flag '-\xC3'"},
      {{"--name"}, "expected argument for flag '--name'"},
      {{"--name", "--verbose"}, "expected argument for flag '--name'"},
      {{"--name", "-h"}, "expected argument for flag '--name'"},
      {{"--name=a", "--name", "b"}, "flag 'name' cannot be repeated"},
      {{"--name=a", "--name"}, "flag 'name' cannot be repeated"},
      {{"--verbose", "--verbose"}, "flag 'verbose' cannot be repeated"},
      {{"--verbose", "--no-verbose"}, "flag 'verbose' cannot be repeated"},
      {{"--no-verbose", "--verbose"}, "flag 'verbose' cannot be repeated"},
      {{"extra"}, "unexpected extra"},
      {{"-"}, "unexpected -"},
      {{""}, "unexpected "},
      {{"--", "--verbose"}, "unexpected --verbose"},
      {{"--", "--"}, "unexpected --"},
      {{"--verbose=true"}, "unexpected true"},
      {{"--name", "a", "b"}, "unexpected b"},
      // The first argument that is refused decides.
      {{"extra", "--bogus"}, "unexpected extra"},
      {{"--bogus", "--help"}, "unknown long flag '--bogus'"},
  };
  const OptionParser parser = SampleParser();
  for (const RefusalCase& c : cases) {
    const Printout printout = PrintoutOf(parser.parse(c.arguments));
    EXPECT_EQ(printout.text, "tool: error: " + c.message + ", try --help\n") << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(printout.stream, Stream::kStandardError);
    EXPECT_EQ(printout.exitStatus, 1);
  }
}

TEST(OptionParserTest, HelpPrintsUsageOnStandardError) {
  const OptionParser parser = SampleParser();
  // The widest entry sets the help column: an indent of 6 and 13 characters for name with its
  // default make 19, and the gap of two gives 21.
  const std::string usage =
      "usage: tool [<flags>]\n"
      "\n"
      "Flags:\n"
      "  -h, --help         Show context-sensitive help (also try --help-long and --help-man).\n"
      "      --verbose      Talk more\n"
      "      --name=\"anon\"  Who\n"
      "      --dir=\"\"       Where\n";
  // Help takes effect as soon as it is reached, so what follows is not refused: the x in -hx,
  // --bogus or extra. In the other order, --bogus before --help, the refusal wins. The status is 0
  // although the text goes to standard error.
  for (const Arguments& arguments : {Arguments{"--help"}, Arguments{"-h"}, Arguments{"-hx"}, Arguments{"--help-long"},
                                     Arguments{"--help", "--bogus"}, Arguments{"--verbose", "-h", "extra"}}) {
    const Printout printout = PrintoutOf(parser.parse(arguments));
    EXPECT_EQ(printout.text, usage) << ::testing::PrintToString(arguments);
    EXPECT_EQ(printout.stream, Stream::kStandardError);
    EXPECT_EQ(printout.exitStatus, 0);
  }
}

// Without helpShort, -h is refused like any other unknown letter, while --help still works and is
// listed without a short form.
TEST(OptionParserTest, HelpHasNoShortFormUnlessGivenOne) {
  OptionParser parser("tool");
  parser.addSwitch("verbose", "Talk more");
  EXPECT_EQ(PrintoutOf(parser.parse({"-h"})).text, "tool: error: unknown short flag '-h', try --help\n");
  EXPECT_EQ(PrintoutOf(parser.parse({"--help"})).text,
            "usage: tool [<flags>]\n\nFlags:\n"
            "      --help     Show context-sensitive help (also try --help-long and --help-man).\n"
            "      --verbose  Talk more\n");
}

TEST(OptionParserTest, ManPageListsVisibleOptionsEscaped) {
  const Printout printout = PrintoutOf(SampleParser().parse({"--help-man"}));
  EXPECT_EQ(printout.stream, Stream::kStandardOutput);
  EXPECT_EQ(printout.exitStatus, 0);
  // A find from the back that starts at position 0 can match only there, so this checks how the
  // page begins. In roff, \& prints nothing but keeps a leading dot or quote from being read as a
  // request, and \- is a literal minus sign.
  EXPECT_EQ(printout.text.rfind(".TH \\&tool 1\n", 0), 0u) << printout.text;
  EXPECT_NE(printout.text.find(".B \\&\\-h, \\-\\-help\n"), std::string::npos) << printout.text;
  EXPECT_NE(printout.text.find(".B \\&\\-\\-name=\"anon\"\n\\&Who\n"), std::string::npos) << printout.text;
  // The completion options can be parsed, as the next test shows, but stay out of the man page.
  EXPECT_EQ(printout.text.find("completion"), std::string::npos) << printout.text;
}

TEST(OptionParserTest, CompletionOffersLongOptionsExceptForAValue) {
  const OptionParser parser = SampleParser();
  const std::string all = "--help\n--verbose\n--name\n--dir\n";
  // With nothing typed yet, or after an option that is complete, all visible long options are
  // offered. In --name=x the value is already there; after a bare --name the next word is its
  // value, so nothing is offered.
  EXPECT_EQ(PrintoutOf(parser.parse({"--completion-bash"})).text, all);
  EXPECT_EQ(PrintoutOf(parser.parse({"--completion-bash", "--verbose"})).text, all);
  EXPECT_EQ(PrintoutOf(parser.parse({"--completion-bash", "--name=x"})).text, all);
  EXPECT_EQ(PrintoutOf(parser.parse({"--completion-bash", "--name"})).text, "");

  for (const char* script : {"--completion-script-bash", "--completion-script-zsh"}) {
    const Printout printout = PrintoutOf(parser.parse({script}));
    EXPECT_EQ(printout.stream, Stream::kStandardOutput);
    // Both scripts mention --completion-bash, the option that prints the candidates, and build
    // their function name from the program name, here tool.
    EXPECT_NE(printout.text.find("--completion-bash"), std::string::npos) << printout.text;
    EXPECT_NE(printout.text.find("_tool_completion 'tool'\n"), std::string::npos) << printout.text;
  }
}

TEST(ProgramFileNameTest, DropsDirectoriesOfEitherSeparator) {
  // Both separators count on every system, also mixed in one path: C:\tools/bin\x.exe is cut after
  // its last backslash. A path that ends in a separator leaves an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"sentrova_exporter", "sentrova_exporter"},
      {"./build/sentrova_exporter", "sentrova_exporter"},
      {"C:\\Program Files\\sentrova_exporter.exe", "sentrova_exporter.exe"},
      {"C:\\tools/bin\\x.exe", "x.exe"},
      {"/usr/bin/", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ProgramFileName(path), name) << path;
}

}  // namespace
}  // namespace cli
