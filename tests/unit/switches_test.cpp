/*
 * Pins down how a command line becomes RunSettings, and what is written and thrown when the parser
 * refuses an argument or ends early. Many tests hand an argument list to run, which puts the
 * program's path in front, captures both output streams in temporary files and folds settings,
 * text and exception into one Outcome; run_ok adds the demand that nothing was written or thrown.
 * Number reading, long option reading, the thread count and the usage text are also tested by
 * direct calls. Every parse starts from a new RunSettings, so no case depends on the one before
 * it. Expected messages are compared whole, so a change of wording must be made here too.
 */
#include "run/switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "pipeline/pipeline.h"
#include "run/long_options.h"

namespace zemo {
namespace {

// Serves both as the first element of argv and as the program name passed to the parser, so the
// usage and help texts are expected to contain exactly this word.
constexpr char kProgram[] = "zemo-validate";

// What one call of parse_switches left behind: the settings, the bytes written to out and err,
// and the internal error or exit code it threw, or whether it showed the help or version.
struct Outcome {
  RunSettings settings;
  std::string out;
  std::string err;
  // At most one of error, exit_code and shown is set by a run, because they are filled by
  // alternative handlers of one try block. All three stay unset when the parse returns normally.
  std::optional<InternalError> error;
  std::optional<int> exit_code;
  bool shown = false;
};

// Lets unique_ptr own a FILE, so a temporary file is closed, and with that deleted, on every way
// out of a test. unique_ptr does not call its deleter for a null pointer, so fclose never gets one
// from here.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Returns everything written to f so far. The rewind is needed because the writes left the
// position at the end, and because C requires a repositioning or flush between writing to a stream
// and reading from it.
std::string read_back(std::FILE* f) {
  std::rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value; held in a char, a byte 0xFF
  // could end the loop early.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  return text;
}

// Runs parse_switches on the program's path followed by args.
Outcome run(const std::vector<std::string>& args) {
  // The pointers refer to the strings inside args, so args must stay alive and unchanged until the
  // parse is over.
  std::vector<const char*> argv{kProgram};
  for (const auto& a : args) argv.push_back(a.c_str());
  const std::unique_ptr<std::FILE, FileCloser> out_file(std::tmpfile());
  const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
  EXPECT_NE(out_file, nullptr);
  EXPECT_NE(err, nullptr);
  Outcome out;
  // Settings are filled in place, so values read before a throw remain in the Outcome. An
  // exception of another type is not caught here and fails the test through the test framework.
  try {
    parse_switches(argv, out.settings, out_file.get(), err.get(), kProgram);
  } catch (const InternalErrorRaised& e) {
    out.error = e.code;
  } catch (const RunExit& e) {
    out.exit_code = e.exit_code;
  } catch (const InformationShown&) {
    out.shown = true;
  }
  // The files are read after the handlers, so a message written just before a throw is captured as
  // well.
  out.out = read_back(out_file.get());
  out.err = read_back(err.get());
  return out;
}

// For command lines that must be accepted silently. The checks are non-fatal, so the outcome is
// still returned and the caller's own checks run and report too.
Outcome run_ok(const std::vector<std::string>& args) {
  Outcome out = run(args);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_FALSE(out.exit_code.has_value());
  EXPECT_FALSE(out.shown);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "");
  return out;
}

// Builds the full expected usage text around the program name. Comparisons are exact, so the blank
// before the first line break and the tabs count. The list leaves out some switches that the
// parser takes, such as -a, -f and -o; the text of --help is the one that must list every letter.
std::string usage_text(const std::string& program) {
  return "ZEMO Record Validation Program. \n"
         "Validation Rules Version 1.1\n"
         "Date written: 2008-01-22 11:36:19\n"
         "Usage: " +
         program +
         " <filename> [switches]\n\n"
         "Switches are:\n"
         "\t-b\tWait for keypress before exiting\n"
         "\t-e<n>\tMaximum number of errors (Default 1000)\n"
         "\t-g<n>\tCountry of Institution : England(g1), Scotland(g2),\n"
         "\t\t Wales(g3), N.Ireland(g4)\n"
         "\t-i<nnn>\tDon't validate field <nnn>\n"
         "\t-j<nnn>\tIgnore rule <nnn>\n"
         "\t-n\tIgnore all fields EXCEPT those given by -i\n"
         "\t-p<dir>\tlook for vurncode,postcode in <dir>\n"
         "\t-q\tQuiet mode\n"
         "\t-h\tError report in database input format\n"
         "\t-r\tRaw Output\n"
         "\t-tc\tInput is comma separated\n"
         "\t-tf\tInput is fixed length\n"
         "\t-uc\tOutput in comma separated format, including full English text\n"
         "\t-uf\tOutput in fixed length format, including full English text\n"
         "\t-v\tVerbose Output\n"
         "\t-w<nn>\tSet warning level (-w0) to include warnings in error file\n"
         "\t-x\tExplain Errors (Wide Output)\n"
         "\t-y\tAllows Data Structure Errors in data\n";
}

// Leading white space is skipped, one sign may follow, and digits are read up to the first other
// character. So "+-3" gives 0, since no digit follows the first sign, and "0x10" gives 0, since
// reading stops at the x. Values beyond the range of int stop at INT_MAX or INT_MIN instead of
// wrapping.
TEST(ParseInt, ReadsLikeAtoiAndSaturates) {
  const struct {
    const char* text;
    int value;
  } kCases[] = {
      {"", 0},
      {"42", 42},
      {" \t\n\v\f\r42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"12abc", 12},
      {"12 3", 12},
      {"abc", 0},
      {"x12", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-3", 0},
      {"0x10", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999", INT_MIN},
  };
  // The quotes around the text make an empty or blank input visible in a failure report.
  for (const auto& c : kCases) EXPECT_EQ(parse_int(c.text), c.value) << '"' << c.text << '"';
}

// Fixes the value each setting has when no switch touches it. The tests further down rely on
// these, for instance when they expect kPlain output after a switch that only sets the input
// layout.
TEST(ParseSwitches, DefaultsWithOnlyADataFileName) {
  const RunSettings s = run_ok({"dir/sub/data.csv"}).settings;
  EXPECT_EQ(s.data_file_name, "dir/sub/data.csv");
  EXPECT_EQ(s.input_mode, InputMode::kComma);
  EXPECT_EQ(s.output_format, OutputFormat::kPlain);
  EXPECT_EQ(s.max_errors, 1000u);
  EXPECT_EQ(s.max_warnings, 1000u);
  EXPECT_EQ(s.warning_level, 10);
  EXPECT_EQ(s.reference_directory, "../");
  EXPECT_EQ(s.error_file_name, "57204.err");
  EXPECT_EQ(s.allocation_unit, 128);
  EXPECT_EQ(s.debug_level, 0);
  EXPECT_EQ(s.spare_number, 0);
  EXPECT_FALSE(s.database_mode);
  EXPECT_EQ(s.job_number, 0u);
  EXPECT_EQ(s.rows_file_name, "");
  EXPECT_EQ(s.ignored_rule_count, 0u);
  EXPECT_EQ(std::count(s.field_marks.begin(), s.field_marks.end(), true), 0);
  EXPECT_EQ(std::count(s.country.begin(), s.country.end(), true), 0);
  // Pointers to members let one loop check all these flags. A flag added to RunSettings is not
  // covered until it is listed here.
  for (bool RunSettings::*flag :
       {&RunSettings::hundred_columns, &RunSettings::raw_output, &RunSettings::verbose,
        &RunSettings::explain, &RunSettings::control_update, &RunSettings::wait_for_key,
        &RunSettings::quiet, &RunSettings::allow_structure_errors, &RunSettings::only_marked_fields,
        &RunSettings::no_validation}) {
    EXPECT_FALSE(s.*flag);
  }
}

// The second character alone picks the switch, in either case. What follows is ignored for these
// flags, so "-Quiet" is plain -q and "-H1" is plain -h.
TEST(ParseSwitches, FlagSwitchesInEitherCaseIgnoringTrailingCharacters) {
  const struct {
    const char* arg;
    bool RunSettings::*flag;
  } kCases[] = {
      {"-b", &RunSettings::wait_for_key},
      {"-Bxyz", &RunSettings::wait_for_key},
      {"-c", &RunSettings::control_update},
      {"-C", &RunSettings::control_update},
      {"-h", &RunSettings::hundred_columns},
      {"-H1", &RunSettings::hundred_columns},
      {"-n", &RunSettings::only_marked_fields},
      {"-N", &RunSettings::only_marked_fields},
      {"-q", &RunSettings::quiet},
      {"-Quiet", &RunSettings::quiet},
      {"-r", &RunSettings::raw_output},
      {"-R", &RunSettings::raw_output},
      {"-v", &RunSettings::verbose},
      {"-V", &RunSettings::verbose},
      {"-x", &RunSettings::explain},
      {"-X", &RunSettings::explain},
      {"-y", &RunSettings::allow_structure_errors},
      {"-Y", &RunSettings::allow_structure_errors},
      {"-z", &RunSettings::no_validation},
      {"-Z-", &RunSettings::no_validation},
  };
  for (const auto& c : kCases) {
    const RunSettings s = run_ok({"data.csv", c.arg}).settings;
    // The member access binds tighter than the pointer-to-member operator, so this reads the flag
    // of s that c.flag points to.
    EXPECT_TRUE(s.*c.flag) << c.arg;
  }
}

// The text after the letter follows the same rules as parse_int: "-D 1" skips the blank and gives
// 1, "-s-3" keeps its sign, and "-S12x" stops at the x and gives 12. 1073741823 is the largest
// allocation unit accepted.
TEST(ParseSwitches, NumberSwitchesReadFromTheThirdCharacter) {
  const struct {
    const char* arg;
    int RunSettings::*setting;
    int value;
  } kCases[] = {
      {"-a64", &RunSettings::allocation_unit, 64},
      {"-A7", &RunSettings::allocation_unit, 7},
      {"-a1073741823", &RunSettings::allocation_unit, 1073741823},
      {"-d9", &RunSettings::debug_level, 9},
      {"-D 1", &RunSettings::debug_level, 1},
      {"-s-3", &RunSettings::spare_number, -3},
      {"-S12x", &RunSettings::spare_number, 12},
      {"-w0", &RunSettings::warning_level, 0},
      {"-W+25", &RunSettings::warning_level, 25},
  };
  for (const auto& c : kCases) {
    const RunSettings s = run_ok({"data.csv", c.arg}).settings;
    EXPECT_EQ(s.*c.setting, c.value) << c.arg;
  }
}

// The value is read as a signed number and stored unsigned, so "-e-1" becomes 4294967295, in
// effect no limit. A bare "-e" has no digits and gives 0, not the default of 1000.
TEST(ParseSwitches, ErrorLimitSetsBothMaxima) {
  const struct {
    const char* arg;
    std::uint32_t value;
  } kCases[] = {{"-e0", 0}, {"-e", 0}, {"-E25", 25}, {"-e-1", 4294967295u}};
  for (const auto& c : kCases) {
    const RunSettings s = run_ok({"data.csv", c.arg}).settings;
    EXPECT_EQ(s.max_errors, c.value) << c.arg;
    EXPECT_EQ(s.max_warnings, c.value) << c.arg;
  }
}

// The switch turns database mode on even without a number, and the job number is then 0. 9999999
// is the largest value accepted.
TEST(ParseSwitches, DatabaseModeTakesTheJobNumber) {
  const struct {
    const char* arg;
    std::uint32_t job;
  } kCases[] = {{"-f", 0}, {"-f1234", 1234}, {"-F9999999", 9999999}};
  for (const auto& c : kCases) {
    const RunSettings s = run_ok({"data.csv", c.arg}).settings;
    EXPECT_TRUE(s.database_mode) << c.arg;
    EXPECT_EQ(s.job_number, c.job) << c.arg;
  }
}

// A database row holds the job number in seven digits: a larger one (or a negative one) is
// refused with a message, which database mode does not silence.
TEST(ParseSwitches, JobNumberMustFitItsSevenDigits) {
  // The last case does not fit an int either; it must be refused like the others, not wrapped into
  // a number that happens to be in range.
  for (const char* arg : {"-f10000000", "-F-2", "-f99999999999"}) {
    const Outcome out = run({"data.csv", arg});
    EXPECT_EQ(out.error, InternalError::kSwitch) << arg;
    // The message repeats the argument as it was typed, with its dash and the case of its letter.
    EXPECT_EQ(out.err, std::string("Job number must be from 0 to 9999999: ") + arg + "\n");
  }
}

TEST(ParseSwitches, LaterValueWins) {
  // The data file name may stand between switches. Here -w3 gives way to -w7, -tc to -tf and -e5
  // to -e9, while -a0, which would be refused by itself, is replaced by -a5 in time.
  const RunSettings s =
      run_ok({"-w3", "data.csv", "-tc", "-w7", "-tf", "-e5", "-e9", "-a0", "-a5"}).settings;
  EXPECT_EQ(s.warning_level, 7);
  EXPECT_EQ(s.allocation_unit, 5);  // the unit is checked after the last argument
  EXPECT_EQ(s.input_mode, InputMode::kFixed);
  EXPECT_EQ(s.max_errors, 9u);
}

// -t changes only the input layout and -u only the output layout, so each row also checks that the
// other one keeps its default. The layout letter may be in either case, and characters after it
// are ignored, as in "-uTx".
TEST(ParseSwitches, InputAndOutputLayouts) {
  const struct {
    const char* arg;
    InputMode input;
    OutputFormat output;
  } kCases[] = {
      {"-tc", InputMode::kComma, OutputFormat::kPlain},
      {"-TF", InputMode::kFixed, OutputFormat::kPlain},
      {"-tT", InputMode::kTab, OutputFormat::kPlain},
      {"-uc", InputMode::kComma, OutputFormat::kComma},
      {"-Uf", InputMode::kComma, OutputFormat::kFixed},
      {"-uTx", InputMode::kComma, OutputFormat::kTab},
  };
  for (const auto& c : kCases) {
    const RunSettings s = run_ok({"data.csv", c.arg}).settings;
    EXPECT_EQ(s.input_mode, c.input) << c.arg;
    EXPECT_EQ(s.output_format, c.output) << c.arg;
  }
}

// -g and -l are two names for the same setting, numbered from 1 to 6 while the flags count from 0:
// "-l3" sets flag 2 and leaves the other five off.
TEST(ParseSwitches, CountrySwitchesWithGOrL) {
  for (int n = 1; n <= 6; ++n) {
    for (const char* letter : {"-g", "-l", "-G", "-L"}) {
      const std::string arg = letter + std::to_string(n);
      const RunSettings s = run_ok({"data.csv", arg}).settings;
      for (int i = 0; i < 6; ++i) EXPECT_EQ(s.country[i], i == n - 1) << arg << " flag " << i;
      // Number 6 also changes the name of the error file; the other five keep the default name.
      EXPECT_EQ(s.error_file_name, n == 6 ? "57104.err" : "57204.err") << arg;
    }
  }
}

// Field numbers count from 1 and marks from 0, so -I12 sets mark 11 and -i56 sets mark 55. Several
// -i switches add up instead of replacing one another.
TEST(ParseSwitches, FieldMarksInEitherCase) {
  const RunSettings s = run_ok({"-I12", "data.csv", "-i1", "-i56"}).settings;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    EXPECT_EQ(s.field_marks[i], i == 11 || i == 0 || i == 55) << "field " << i + 1;
  }
}

TEST(ParseSwitches, IgnoredRulesKeepTheirOrderUpToTheLimit) {
  std::vector<std::string> args{"data.csv"};
  // The numbers run downwards from 900, so a parser that sorted the rules would fail the order
  // check below.
  for (std::size_t i = 0; i < kMaxIgnoredRules; ++i) args.push_back("-j" + std::to_string(900 - i));
  const RunSettings s = run_ok(args).settings;
  ASSERT_EQ(s.ignored_rule_count, kMaxIgnoredRules);
  for (std::size_t i = 0; i < kMaxIgnoredRules; ++i) EXPECT_EQ(s.ignored_rules[i], 900 - i);

  // One rule more than the limit turns the same accepted list into a refused one.
  args.push_back("-J1");
  const Outcome refused = run(args);
  EXPECT_EQ(refused.error, InternalError::kSwitch);
  // Unlike the other refusals, this message has no line break at its end.
  EXPECT_EQ(refused.err, "Too many rules to ignore.");
}

// -uc and -uf must win over -h, -r, -v and -x whether they come before or after them, so every
// order is tried. None of these lists has a data file name, and the parse accepts that.
TEST(ParseSwitches, TabularOutputSwitchesOffConsoleOptionsInAnyOrder) {
  for (const char* layout : {"-uc", "-uf"}) {
    std::vector<std::string> args{layout, "-h", "-r", "-v", "-x"};
    // next_permutation reaches every order only when it starts from the sorted one, and it returns
    // false after the last. Five different arguments give 120 orders for each layout.
    std::sort(args.begin(), args.end());
    do {
      const RunSettings s = run_ok(args).settings;
      EXPECT_FALSE(s.explain || s.hundred_columns || s.raw_output || s.verbose)
          << args[0] << ' ' << args[1] << ' ' << args[2] << ' ' << args[3] << ' ' << args[4];
    } while (std::next_permutation(args.begin(), args.end()));
  }
  // Tab separated output is the exception: it leaves all four options on.
  const RunSettings tab = run_ok({"-x", "-ut", "-h", "-r", "-v"}).settings;
  EXPECT_TRUE(tab.explain && tab.hundred_columns && tab.raw_output && tab.verbose);
}

// Values keep their case and their blanks. -p replaces the default "../" as a whole, so a bare
// "-p" leaves an empty directory, and a bare "-O" is accepted as well.
TEST(ParseSwitches, NameValues) {
  const RunSettings s = run_ok({"data.csv", "-oRows File.csv", "-PRef/Dir/"}).settings;
  EXPECT_EQ(s.rows_file_name, "Rows File.csv");
  EXPECT_EQ(s.reference_directory, "Ref/Dir/");
  EXPECT_EQ(run_ok({"data.csv", "-O", "-p"}).settings.reference_directory, "");
}

// The limits are inclusive and count only the value: "-o" followed by a name of exactly
// kMaxFileNameLength characters is still accepted, although the argument is two characters longer.
TEST(ParseSwitches, NamesAtTheirLimitAreKeptWhole) {
  const std::string file(kMaxFileNameLength, 'f');
  const std::string dir(kMaxDirectoryLength, 'd');
  const RunSettings s = run_ok({file, "-o" + file, "-p" + dir}).settings;
  EXPECT_EQ(s.data_file_name, file);
  EXPECT_EQ(s.rows_file_name, file);
  EXPECT_EQ(s.reference_directory, dir);
}

TEST(ParseSwitches, RefusedArguments) {
  // One character over each limit. The messages below spell the limits out as 259 and 255, so they
  // must change together with the constants.
  const std::string long_file(kMaxFileNameLength + 1, 'f');
  const std::string long_dir(kMaxDirectoryLength + 1, 'd');
  const struct {
    std::vector<std::string> args;
    InternalError code;
    std::string message;
  } kCases[] = {
      {{"a.csv", "b.csv"}, InternalError::kMinput, "Too many input files: b.csv\n"},
      {{"-i0", "a.csv"}, InternalError::kSwitch, "Field number out of range 0\n"},
      {{"a.csv", "-i57"}, InternalError::kSwitch, "Field number out of range 57\n"},
      {{"a.csv", "-i"}, InternalError::kSwitch, "Field number out of range 0\n"},
      {{"a.csv", "-I-1"}, InternalError::kSwitch, "Field number out of range 4294967295\n"},
      {{long_file},
       InternalError::kSwitch,
       "Name too long (at most 259 characters): " + long_file + "\n"},
      {{"a.csv", "-o" + long_file},
       InternalError::kSwitch,
       "Name too long (at most 259 characters): -o" + long_file + "\n"},
      {{"a.csv", "-P" + long_dir},
       InternalError::kSwitch,
       "Name too long (at most 255 characters): -P" + long_dir + "\n"},
      // The allocation unit, after every argument: the run refuses it before any file.
      {{"a.csv", "-a0"},
       InternalError::kSwitch,
       "Allocation unit must be from 1 to 1073741823: 0\n"},
      {{"-A", "a.csv"},
       InternalError::kSwitch,
       "Allocation unit must be from 1 to 1073741823: 0\n"},
      {{"-a-5", "a.csv", "-q"},
       InternalError::kSwitch,
       "Allocation unit must be from 1 to 1073741823: -5\n"},
      {{"a.csv", "-a1073741824"},
       InternalError::kSwitch,
       "Allocation unit must be from 1 to 1073741823: 1073741824\n"},
  };
  // The field number is reported unsigned, so -I-1 shows as 4294967295, while the allocation unit
  // keeps its sign and shows as -5. The name messages repeat the whole argument, switch letter
  // included.
  for (const auto& c : kCases) {
    const Outcome out = run(c.args);
    EXPECT_EQ(out.error, c.code) << c.message;
    EXPECT_EQ(out.err, c.message);
  }
}

// A known letter with a value outside its set, such as -g7 or -tx, gets the same message as an
// unknown letter. A lone "-" is not taken as a file name, and a bare "--" is treated as a switch,
// not as a long option.
TEST(ParseSwitches, UnknownSwitches) {
  for (const char* arg : {"-g7", "-g0", "-g", "-L9", "-t", "-u", "-tx", "-UX", "-k", "-K", "-m",
                          "-M1", "-", "--", "-1", "-?", "- b"}) {
    const Outcome out = run({"data.csv", arg});
    EXPECT_EQ(out.error, InternalError::kSwitch) << arg;
    EXPECT_EQ(out.err, std::string("Unknown command line switch: ") + arg + "\n");
  }
}

TEST(ParseSwitches, EarlierDatabaseModeSilencesMessages) {
  std::vector<std::string> many_rules{"a.csv", "-f7"};
  // The loop runs one step past the limit. All the rules are the same number, so this also shows
  // that a repeated rule takes up a place of its own.
  for (std::size_t i = 0; i <= kMaxIgnoredRules; ++i) many_rules.push_back("-j1");
  const struct {
    std::vector<std::string> args;
    InternalError code;
  } kCases[] = {
      {{"-f", "a.csv", "b.csv"}, InternalError::kMinput},
      {{"-F1", "-k"}, InternalError::kSwitch},
      {{"-f", "-i0"}, InternalError::kSwitch},
      {{"-f", "-g7"}, InternalError::kSwitch},
      {{"-f", std::string(kMaxFileNameLength + 1, 'f')}, InternalError::kSwitch},
      {many_rules, InternalError::kSwitch},
  };
  // Database mode changes only what is written: the error code is the same as without -f, and the
  // error file stays empty.
  for (const auto& c : kCases) {
    const Outcome out = run(c.args);
    EXPECT_EQ(out.error, c.code) << c.args.back();
    EXPECT_EQ(out.err, "") << c.args.back();
  }
  // A -f after the bad argument comes too late to silence it.
  const Outcome late = run({"-k", "-f"});
  EXPECT_EQ(late.error, InternalError::kSwitch);
  EXPECT_EQ(late.err, "Unknown command line switch: -k\n");
  // The allocation unit is checked after the last argument: a -f anywhere silences it.
  const Outcome unit = run({"-a0", "a.csv", "-f"});
  EXPECT_EQ(unit.error, InternalError::kSwitch);
  EXPECT_EQ(unit.err, "");
}

// With nothing after the program's path the usage text goes to err and the parse ends by throwing
// RunExit with code -1; no internal error is raised.
TEST(ParseSwitches, NoArgumentShowsUsage) {
  const Outcome out = run({});
  EXPECT_EQ(out.exit_code, -1);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_EQ(out.err, usage_text(kProgram));
}

TEST(ParseSwitches, EmptyCommandLineShowsUsageWithEmptyName) {
  const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
  ASSERT_NE(err, nullptr);
  RunSettings settings;
  std::optional<int> exit_code;
  try {
    // Called directly because run puts a program path first, and this case needs an argv with no
    // element at all.
    parse_switches({}, settings, stdout, err.get(), "");
  } catch (const RunExit& e) {
    exit_code = e.exit_code;
  }
  EXPECT_EQ(exit_code, -1);
  EXPECT_EQ(read_back(err.get()), usage_text(""));
}

// The first line differs from that of the usage text: it carries the program version and has no
// blank before the line break.
std::string version_text() {
  return "ZEMO Record Validation Program 2.27\n"
         "Validation Rules Version 1.1\n"
         "Date written: 2008-01-22 11:36:19\n";
}

TEST(LongOptions, TheTableHoldsExactLowerCaseNamesOnce) {
  std::vector<std::string_view> names;
  for (const LongOption& option : long_options()) {
    EXPECT_FALSE(option.name.empty());
    // Digits, capitals and above all the equals sign are kept out of names; an equals sign
    // separates a name from its value on the command line.
    EXPECT_EQ(option.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos)
        << option.name;
    EXPECT_FALSE(option.help.empty()) << option.name;
    // The count comes before the name is added, so it is 0 unless an earlier entry has the same
    // name.
    EXPECT_EQ(std::count(names.begin(), names.end(), option.name), 0) << option.name;
    names.push_back(option.name);
  }
}

// The forms of a long option, read against a table of one option that takes a value and one
// that takes none (the program's own options take none so far).
TEST(LongOptions, FormsOfTheValue) {
  // The actions only fill the entries; the checks below look at the name, the value and the index.
  constexpr LongOption kTable[] = {
      {"out", true, "a value", LongOptionAction::kHelp},
      {"flag", false, "no value", LongOptionAction::kVersion},
  };
  const struct {
    std::vector<const char*> args;  // after the program's path; the first one is read
    const char* name;
    const char* value;
    std::size_t next;  // the index read_long_option leaves
  } kCases[] = {
      {{"--out=rows.txt", "x"}, "out", "rows.txt", 1},
      {{"--out", "rows.txt", "x"}, "out", "rows.txt", 2},
      {{"--out=a=b"}, "out", "a=b", 1},
      // The next argument is the value whatever it holds.
      {{"--out", "--flag"}, "out", "--flag", 2},
      {{"--out", "-k"}, "out", "-k", 2},
      {{"--flag", "rows.txt"}, "flag", "", 1},
  };
  for (const auto& c : kCases) {
    std::vector<const char*> argv{kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The index goes in pointing at the option and comes out at the last argument the option used:
    // 1 for "--out=rows.txt", 2 when "rows.txt" is an argument of its own.
    std::size_t at = 1;
    const LongOptionUse use = read_long_option(argv, at, kTable, true, stderr);
    EXPECT_EQ(use.option->name, c.name) << c.args[0];
    // Only the first equals sign separates, so "--out=a=b" has the value "a=b". An option without
    // a value yields an empty one and leaves the next argument alone.
    EXPECT_EQ(use.value, c.value) << c.args[0];
    EXPECT_EQ(at, c.next) << c.args[0];
  }

  for (const bool messages : {true, false}) {
    const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
    ASSERT_NE(err, nullptr);
    const std::vector<const char*> argv{kProgram, "data.csv", "--out"};
    // Here the option is the last argument, so there is no next one to supply its value. It is
    // refused with or without messages; the flag decides only whether the text is written.
    std::size_t at = 2;
    std::optional<InternalError> error;
    try {
      read_long_option(argv, at, kTable, messages, err.get());
    } catch (const InternalErrorRaised& e) {
      error = e.code;
    }
    EXPECT_EQ(error, InternalError::kSwitch);
    EXPECT_EQ(read_back(err.get()), messages ? "Option --out needs a value\n" : "");
  }
}

// 0 in a setting means that the option was not given, which works because 0 itself is refused as a
// value. The cases cover both ends of each range, leading zeros ("007" is 7), both ways of writing
// the value, and a repeated option, where the last one wins.
TEST(LongOptions, NumberOptions) {
  const struct {
    std::vector<std::string> args;
    std::uint32_t threads;
    std::uint32_t block_size;
  } kCases[] = {
      {{"data.csv"}, 0, 0},
      {{"data.csv", "--threads=1"}, 1, 0},
      {{"--threads", "64", "data.csv"}, 64, 0},
      {{"data.csv", "--threads=007", "--block-size", "1"}, 7, 1},
      {{"data.csv", "--block-size=16777216", "--threads=2", "--threads=3"}, 3, 16777216},
  };
  for (const auto& c : kCases) {
    const RunSettings s = run_ok(c.args).settings;
    EXPECT_EQ(s.threads, c.threads) << c.args.back();
    EXPECT_EQ(s.block_size, c.block_size) << c.args.back();
    EXPECT_EQ(s.data_file_name, "data.csv");
  }
  // Without --threads the run takes the cores it may use, at most 16; with it, what it says.
  EXPECT_GE(threads_to_use(0), 1u);
  EXPECT_LE(threads_to_use(0), kMaxDefaultThreads);
  EXPECT_EQ(threads_to_use(5), 5u);
}

// The reference folder is taken as given, blanks and all; the last one given wins, and -p
// stays as it was (the run does not search it once a folder is given).
TEST(LongOptions, ReferenceFolder) {
  const struct {
    std::vector<std::string> args;
    const char* folder;
  } kCases[] = {
      {{"data.csv"}, ""},
      {{"data.csv", "--reference=/usr/share/zemo-validate"}, "/usr/share/zemo-validate"},
      {{"--reference", "ref dir/", "data.csv"}, "ref dir/"},
      {{"data.csv", "--reference", "-q"}, "-q"},
      {{"data.csv", "--reference=a=b", "--reference=c", "-px/"}, "c"},
  };
  for (const auto& c : kCases) {
    const RunSettings s = run_ok(c.args).settings;
    EXPECT_EQ(s.reference_folder, c.folder) << c.args.back();
    EXPECT_EQ(s.data_file_name, "data.csv");
    // In the fourth case "-q" is the folder name, so it must not act as a switch too.
    EXPECT_FALSE(s.quiet);
  }
  // The folder from --reference and the directory from -p are separate settings, and giving one
  // does not overwrite the other.
  EXPECT_EQ(run_ok({"data.csv", "--reference=r", "-px/"}).settings.reference_directory, "x/");
}

TEST(LongOptions, UnixExitCodesAnywhereOnTheCommandLine) {
  // The vector type is spelled out because a range-based for cannot deduce an element type from
  // nested braces. The lists put the option first, between switches, and twice; repeating it is
  // harmless.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--unix-exit-codes", "data.csv"},
        std::vector<std::string>{"data.csv", "-q", "--unix-exit-codes", "-f2"},
        std::vector<std::string>{"data.csv", "--unix-exit-codes", "--unix-exit-codes"}}) {
    const RunSettings s = run_ok(args).settings;
    EXPECT_TRUE(s.unix_exit_codes) << args[0];
    EXPECT_EQ(s.data_file_name, "data.csv");
  }
  EXPECT_FALSE(run_ok({"data.csv"}).settings.unix_exit_codes);
}

// Names must match exactly, in lower case and in full, so "--he" is not short for "--help". An
// unknown option is reported with its whole argument, the other refusals with the option name
// alone. An equals sign with nothing after it counts as a value for "--version=" but as a missing
// one for "--json=".
TEST(LongOptions, RefusedLongOptions) {
  const struct {
    const char* arg;
    const char* message;
  } kCases[] = {
      {"--jsn", "Unknown option: --jsn\n"},
      {"--HELP", "Unknown option: --HELP\n"},
      {"--Version", "Unknown option: --Version\n"},
      {"--he", "Unknown option: --he\n"},
      {"--help-me", "Unknown option: --help-me\n"},
      {"---help", "Unknown option: ---help\n"},
      {"--jsn=1", "Unknown option: --jsn=1\n"},
      {"--=help", "Unknown option: --=help\n"},
      {"--help=1", "Option --help takes no value\n"},
      {"--version=", "Option --version takes no value\n"},
      {"--unix-exit-codes=yes", "Option --unix-exit-codes takes no value\n"},
      // A file option without a file name.
      {"--json=", "Option --json needs a value\n"},
      {"--html=", "Option --html needs a value\n"},
      {"--reference=", "Option --reference needs a value\n"},
      // A number option with a value that is not a number within its bounds.
      {"--threads=0", "Option --threads takes a number from 1 to 64\n"},
      {"--threads=65", "Option --threads takes a number from 1 to 64\n"},
      {"--threads=-2", "Option --threads takes a number from 1 to 64\n"},
      {"--threads=+2", "Option --threads takes a number from 1 to 64\n"},
      {"--threads=2x", "Option --threads takes a number from 1 to 64\n"},
      {"--threads= 2", "Option --threads takes a number from 1 to 64\n"},
      {"--threads=99999999999999999999", "Option --threads takes a number from 1 to 64\n"},
      {"--block-size=0", "Option --block-size takes a number from 1 to 16777216\n"},
      {"--block-size=16777217", "Option --block-size takes a number from 1 to 16777216\n"},
  };
  for (const auto& c : kCases) {
    // The bad argument is tried both last and first, since the refusal must not depend on what
    // stands around it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"data.csv", c.arg}, std::vector<std::string>{c.arg, "-q"}}) {
      const Outcome out = run(args);
      EXPECT_EQ(out.error, InternalError::kSwitch) << c.arg;
      EXPECT_EQ(out.err, c.message);
      EXPECT_EQ(out.out, "") << c.arg;
    }
    // Once -f has been seen the message is left out; a -f after it comes too late.
    const Outcome silenced = run({"-f3", "data.csv", c.arg});
    EXPECT_EQ(silenced.error, InternalError::kSwitch) << c.arg;
    EXPECT_EQ(silenced.err, "") << c.arg;
    const Outcome late = run({c.arg, "-f3"});
    EXPECT_EQ(late.err, c.message);
  }
}

// --help and --version end the parse where they stand: what comes after them is not read,
// and a bad argument before them ends it first. Both are written in database mode too.
TEST(LongOptions, HelpAndVersionEndTheParseWhereTheyStand) {
  // The help text is taken from a run with --help alone, so the cases below check that it is the
  // same wherever the option stands. Its content is tested separately.
  const std::string help = [] {
    const Outcome out = run({"--help"});
    EXPECT_TRUE(out.shown);
    return out.out;
  }();
  const struct {
    std::vector<std::string> args;
    bool shown;
    std::string out;
    std::optional<InternalError> error;
  } kCases[] = {
      {{"--version"}, true, version_text(), {}},
      {{"data.csv", "-q", "--help"}, true, help, {}},
      {{"--help", "-k", "a.csv", "b.csv"}, true, help, {}},
      {{"--version", "--help"}, true, version_text(), {}},
      {{"--help", "--version"}, true, help, {}},
      {{"--help", "--jsn"}, true, help, {}},
      {{"-f3", "--version"}, true, version_text(), {}},
      {{"-a0", "--help"}, true, help, {}},  // the unit would be checked after the last argument
      {{"-k", "--help"}, false, "", InternalError::kSwitch},
      {{"--jsn", "--version"}, false, "", InternalError::kSwitch},
      {{"a.csv", "b.csv", "--version"}, false, "", InternalError::kMinput},
  };
  for (const auto& c : kCases) {
    const Outcome out = run(c.args);
    EXPECT_EQ(out.shown, c.shown) << c.args[0];
    EXPECT_EQ(out.error, c.error) << c.args[0];
    EXPECT_EQ(out.out, c.out) << c.args[0];
    // Refused command lines write a message to err, so only the cases that show something must
    // leave it empty.
    if (c.shown) {
      EXPECT_EQ(out.err, "") << c.args[0];
    }
  }
}

// A line for every single-dash switch the parser knows and for every long option.
TEST(LongOptions, HelpListsEverySwitchAndOption) {
  const std::string help = run({"--help"}).out;
  EXPECT_TRUE(help.starts_with("Usage: zemo-validate <filename> [switches] [options]\n")) << help;
  // The letters the parser takes, each with a value it accepts, are the letters listed.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    // -t and -u need a layout letter, since "-t1" would be reported as unknown; "1" is a value
    // that the other known letters accept.
    const std::string arg =
        std::string("-") + letter + (letter == 't' || letter == 'u' ? "c" : "1");
    // A letter counts as taken unless it is reported as unknown, and the comparison below works
    // both ways: an unknown letter such as k must not be listed either.
    const bool taken = !run({"data.csv", arg}).err.starts_with("Unknown command line switch");
    // The line break and two blanks tie the match to the start of a line. Lines of long options
    // cannot match, because their first dash is followed by another dash, not by a letter.
    const bool listed = help.find(std::string("\n  -") + letter) != std::string::npos;
    EXPECT_EQ(listed, taken) << arg;
  }
  for (const LongOption& option : long_options()) {
    // The closing blank makes the name, or the name with its value, match in full, so an entry for
    // a longer option that starts the same way does not count.
    const std::string line =
        "\n  --" + std::string(option.name) +
        (option.takes_value ? "=" + std::string(option.value_name) + " " : " ");
    EXPECT_NE(help.find(line), std::string::npos) << option.name;
    EXPECT_NE(help.find(std::string(option.help) + "\n"), std::string::npos) << option.name;
  }
  for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    // This also requires the text to end with a line break. It has to be fatal: with end at npos,
    // end + 1 would wrap to 0 and the loop would start again from the top without end.
    ASSERT_NE(end, std::string::npos);
    // The length is counted in bytes and leaves out the line break.
    EXPECT_LE(end - at, 100u) << help.substr(at, end - at);
  }
}

// The program name is printed as given, folder included. The text must be complete in the file by
// the time RunExit is thrown, which is why it is read back after the handler.
TEST(ShowUsage, WritesTheWholeTextAndExits) {
  const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
  ASSERT_NE(err, nullptr);
  std::optional<int> exit_code;
  try {
    show_usage(err.get(), "bin/zv");
  } catch (const RunExit& e) {
    exit_code = e.exit_code;
  }
  EXPECT_EQ(exit_code, -1);
  EXPECT_EQ(read_back(err.get()), usage_text("bin/zv"));
}

}  // namespace
}  // namespace zemo
