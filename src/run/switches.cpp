#include "run/switches.h"

#include <climits>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "refdata/code_lists.h"
#include "run/long_options.h"
#include "run/versions.h"

namespace zemo {

namespace {

// Lines of the usage text, each written as a format with the value given beside it.
constexpr char kUsageTitle[] = "ZEMO Record Validation Program. \n";
constexpr char kUsageRulesVersion[] = "Validation Rules Version %s\n";
constexpr char kUsageDateWritten[] = "Date written: %s\n";
constexpr char kUsageCommand[] = "Usage: %s <filename> [switches]\n\n";
constexpr char kUsageSwitchesAre[] = "Switches are:\n";
constexpr char kUsageB[] = "\t-b\tWait for keypress before exiting\n";
constexpr char kUsageE[] = "\t-e<n>\tMaximum number of errors (Default 1000)\n";
constexpr char kUsageG[] =
    "\t-g<n>\tCountry of Institution : England(g1), Scotland(g2),\n\t\t Wales(g3), N.Ireland(g4)\n";
constexpr char kUsageI[] = "\t-i<nnn>\tDon't validate field <nnn>\n";
constexpr char kUsageJ[] = "\t-j<nnn>\tIgnore rule <nnn>\n";
constexpr char kUsageN[] = "\t-n\tIgnore all fields EXCEPT those given by -i\n";
constexpr char kUsageP[] = "\t-p<dir>\tlook for vurncode,postcode in <dir>\n";
constexpr char kUsageQ[] = "\t-q\tQuiet mode\n";
constexpr char kUsageH[] = "\t-h\tError report in database input format\n";
constexpr char kUsageR[] = "\t-r\tRaw Output\n";
constexpr char kUsageTc[] = "\t-tc\tInput is comma separated\n";
constexpr char kUsageTf[] = "\t-tf\tInput is fixed length\n";
constexpr char kUsageUc[] =
    "\t-uc\tOutput in comma separated format, including full English text\n";
constexpr char kUsageUf[] = "\t-uf\tOutput in fixed length format, including full English text\n";
constexpr char kUsageV[] = "\t-v\tVerbose Output\n";
constexpr char kUsageW[] = "\t-w<nn>\tSet warning level (-w0) to include warnings in error file\n";
constexpr char kUsageX[] = "\t-x\tExplain Errors (Wide Output)\n";
constexpr char kUsageY[] = "\t-y\tAllows Data Structure Errors in data\n";

// The --help text: a line for every single-dash switch, then one for every long option.
constexpr char kHelpCommand[] = "Usage: %s <filename> [switches] [options]\n";
constexpr char kHelpSwitches[] = "Switches (upper or lower case alike):\n";
constexpr char kHelpOptions[] = "Options:\n";
constexpr char kHelpLine[] = "  %-19s %s\n";
struct SwitchHelp {
  const char* form;
  const char* help;
};
constexpr SwitchHelp kSwitchHelp[] = {
    {"-a<n>", "allocation unit for the code lists (default 128)"},
    {"-b", "wait for a key before exiting"},
    {"-c", "update the control file of the first record's institution"},
    {"-d<n>", "debug level: 1 or more prints the descriptor size at start-up"},
    {"-e<n>", "maximum number of errors, and of warnings (default 1000; 0: no limit)"},
    {"-f<n>", "database mode with job number n (0 to 9999999)"},
    {"-g<n>", "country of institution 1 to 6; 6 also renames the error file"},
    {"-h", "error lines in the 100-column layout"},
    {"-i<nnn>", "do not validate field nnn (1 to 56); with -n: validate only such fields"},
    {"-j<nnn>", "ignore rule nnn (up to 64 rules)"},
    {"-l<n>", "the same as -g<n>"},
    {"-n", "validate only the fields named by -i"},
    {"-o<file>", "database mode: the database rows file"},
    {"-p<dir>", "reference directory for vurncode.csv and postcode.csv (default ../)"},
    {"-q", "quiet: no progress marks"},
    {"-r", "raw error lines, no header"},
    {"-s<n>", "spare number (stored, unused)"},
    {"-t<c|f|t>", "input is comma-separated (default), fixed-length or tab-separated"},
    {"-u<c|f|t>", "error lines comma-separated or fixed-length with full text, or tab-separated"},
    {"-v", "verbose: a line for every validated field"},
    {"-w<nn>", "warning level (default 10); -w0 writes warnings to the error file too"},
    {"-x", "explain: error lines carry the short rule texts"},
    {"-y", "allow data structure errors: report them and go on"},
    {"-z", "no validation: read, check and count only"},
};

// The --version text.
constexpr char kVersionProgram[] = "ZEMO Record Validation Program %s.%s\n";

// Messages for a command line that cannot be run.
constexpr char kTooManyInputFiles[] = "Too many input files: %s\n";
constexpr char kUnknownSwitch[] = "Unknown command line switch: %s\n";
constexpr char kFieldOutOfRange[] = "Field number out of range %u\n";
constexpr char kTooManyIgnoredRules[] = "Too many rules to ignore.";
constexpr char kNameTooLong[] = "Name too long (at most %u characters): %s\n";
// A database row numbers its job in seven digits, so a larger job number would widen every row.
constexpr char kJobNumberOutOfRange[] = "Job number must be from 0 to %u: %s\n";

// White space of the C locale, as skipped before a number.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Once -f has been seen the run is a database job, whose console gets only the internal-error
// record; the messages for a person are left out.
bool messages_on(const RunSettings& settings) {
  return !settings.database_mode;
}

[[noreturn]] void unknown_switch(const char* arg, const RunSettings& settings, std::FILE* err) {
  if (messages_on(settings)) std::fprintf(err, kUnknownSwitch, arg);
  throw InternalErrorRaised{InternalError::kSwitch};
}

// A name that does not fit is refused rather than cut, so that no other file than the one
// named is ever opened or written.
void check_name_length(std::string_view name, std::size_t limit, const char* arg,
                       const RunSettings& settings, std::FILE* err) {
  if (name.size() <= limit) return;
  if (messages_on(settings)) std::fprintf(err, kNameTooLong, static_cast<unsigned>(limit), arg);
  throw InternalErrorRaised{InternalError::kSwitch};
}

void take_data_file_name(const char* arg, RunSettings& settings, std::FILE* err) {
  if (!settings.data_file_name.empty()) {
    if (messages_on(settings)) std::fprintf(err, kTooManyInputFiles, arg);
    throw InternalErrorRaised{InternalError::kMinput};
  }
  const std::string_view name(arg);
  check_name_length(name, kMaxFileNameLength, arg, settings, err);
  settings.data_file_name = name;
}

void mark_field(const char* arg, RunSettings& settings, std::FILE* err) {
  // Read as unsigned so that a negative number is reported the way it wraps.
  const auto field = static_cast<unsigned>(parse_int(arg + 2));
  if (field < 1 || field > kFieldCount) {
    if (messages_on(settings)) std::fprintf(err, kFieldOutOfRange, field);
    throw InternalErrorRaised{InternalError::kSwitch};
  }
  settings.field_marks[field - 1] = true;
}

void ignore_rule(const char* arg, RunSettings& settings, std::FILE* err) {
  if (settings.ignored_rule_count >= kMaxIgnoredRules) {
    if (messages_on(settings)) std::fprintf(err, kTooManyIgnoredRules);
    throw InternalErrorRaised{InternalError::kSwitch};
  }
  settings.ignored_rules[settings.ignored_rule_count++] =
      static_cast<std::uint32_t>(parse_int(arg + 2));
}

// -f<n>: the job number must fit the seven digits of a database row. The refusal is written
// even in database mode: it is not one of the messages for a person that the mode leaves out,
// but the only account of why the job was not run.
void set_job_number(const char* arg, RunSettings& settings, std::FILE* err) {
  const int job = parse_int(arg + 2);
  if (job < 0 || static_cast<std::uint32_t>(job) > kMaxJobNumber) {
    std::fprintf(err, kJobNumberOutOfRange, static_cast<unsigned>(kMaxJobNumber), arg);
    throw InternalErrorRaised{InternalError::kSwitch};
  }
  settings.job_number = static_cast<std::uint32_t>(job);
}

// -g<n> and -l<n>: the digit picks one of six country flags; the sixth also gives the error
// file its own name.
void set_country(const char* arg, RunSettings& settings, std::FILE* err) {
  const char digit = arg[2];
  if (digit < '1' || digit > '6') unknown_switch(arg, settings, err);
  settings.country[static_cast<std::size_t>(digit - '1')] = true;
  if (digit == '6') settings.error_file_name[2] = '1';
}

// The third character of -t and -u names the layout: c comma-separated, f fixed-length,
// t tab-separated.
void set_input_mode(const char* arg, RunSettings& settings, std::FILE* err) {
  switch (lower(arg[2])) {
    case 'c':
      settings.input_mode = InputMode::kComma;
      break;
    case 'f':
      settings.input_mode = InputMode::kFixed;
      break;
    case 't':
      settings.input_mode = InputMode::kTab;
      break;
    default:
      unknown_switch(arg, settings, err);
  }
}

void set_output_format(const char* arg, RunSettings& settings, std::FILE* err) {
  switch (lower(arg[2])) {
    case 'c':
      settings.output_format = OutputFormat::kComma;
      break;
    case 'f':
      settings.output_format = OutputFormat::kFixed;
      break;
    case 't':
      settings.output_format = OutputFormat::kTab;
      break;
    default:
      unknown_switch(arg, settings, err);
  }
}

// Applies one argument that begins with '-'. The letter after the dash picks the switch in
// either case; a number or name, where the switch takes one, starts right after the letter.
void apply_switch(const char* arg, RunSettings& settings, std::FILE* err) {
  const char* const value = arg + 2;  // only read when arg[1] is a letter, so in bounds
  switch (lower(arg[1])) {
    case 'a':
      settings.allocation_unit = parse_int(value);
      break;
    case 'b':
      settings.wait_for_key = true;
      break;
    case 'c':
      settings.control_update = true;
      break;
    case 'd':
      settings.debug_level = parse_int(value);
      break;
    case 'e':
      settings.max_errors = static_cast<std::uint32_t>(parse_int(value));
      settings.max_warnings = settings.max_errors;
      break;
    case 'f':
      settings.database_mode = true;
      set_job_number(arg, settings, err);
      break;
    case 'g':
    case 'l':
      set_country(arg, settings, err);
      break;
    case 'h':
      settings.hundred_columns = true;
      break;
    case 'i':
      mark_field(arg, settings, err);
      break;
    case 'j':
      ignore_rule(arg, settings, err);
      break;
    case 'n':
      settings.only_marked_fields = true;
      break;
    case 'o':
      check_name_length(value, kMaxFileNameLength, arg, settings, err);
      settings.rows_file_name = value;
      break;
    case 'p':
      check_name_length(value, kMaxDirectoryLength, arg, settings, err);
      settings.reference_directory = value;
      break;
    case 'q':
      settings.quiet = true;
      break;
    case 'r':
      settings.raw_output = true;
      break;
    case 's':
      settings.spare_number = parse_int(value);
      break;
    case 't':
      set_input_mode(arg, settings, err);
      break;
    case 'u':
      set_output_format(arg, settings, err);
      break;
    case 'v':
      settings.verbose = true;
      break;
    case 'w':
      settings.warning_level = parse_int(value);
      break;
    case 'x':
      settings.explain = true;
      break;
    case 'y':
      settings.allow_structure_errors = true;
      break;
    case 'z':
      settings.no_validation = true;
      break;
    default:
      unknown_switch(arg, settings, err);
  }
}

void write_help(std::FILE* out, std::string_view program_name) {
  const std::string name(program_name);  // the format needs a terminated text
  std::fprintf(out, kHelpCommand, name.c_str());
  std::fprintf(out, kHelpSwitches);
  for (const SwitchHelp& line : kSwitchHelp) std::fprintf(out, kHelpLine, line.form, line.help);
  std::fprintf(out, kHelpOptions);
  for (const LongOption& option : long_options()) {
    const std::string form = "--" + std::string(option.name) +
                             (option.takes_value ? "=" + std::string(option.value_name) : "");
    const std::string help(option.help);
    std::fprintf(out, kHelpLine, form.c_str(), help.c_str());
  }
}

void write_version(std::FILE* out) {
  std::fprintf(out, kVersionProgram, kProgramVersionMajor, kProgramVersionMinor);
  std::fprintf(out, kUsageRulesVersion, kRulesVersion);
  std::fprintf(out, kUsageDateWritten, kRulesDate);
}

// --help and --version are asked for by name, so they are written in database mode too.
void apply_long_option(const LongOptionUse& use, RunSettings& settings, std::FILE* out,
                       std::FILE* err, std::string_view program_name) {
  switch (use.option->action) {
    case LongOptionAction::kHelp:
      write_help(out, program_name);
      throw InformationShown{};
    case LongOptionAction::kVersion:
      write_version(out);
      throw InformationShown{};
    case LongOptionAction::kUnixExitCodes:
      settings.unix_exit_codes = true;
      break;
    case LongOptionAction::kFileName:
    case LongOptionAction::kFolderName:
      settings.*use.option->file = use.value;
      break;
    case LongOptionAction::kNumber:
      settings.*use.option->number = long_option_number(use, messages_on(settings), err);
      break;
  }
}

}  // namespace

int parse_int(const char* text) {
  // The magnitude is kept no larger than one past INT_MAX, which is enough to tell INT_MIN
  // from an overflow, so a long run of digits cannot overflow the accumulator.
  constexpr std::uint64_t kCap = static_cast<std::uint64_t>(INT_MAX) + 1;
  const char* p = text;
  while (is_c_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    if (magnitude > kCap) magnitude = kCap + 1;
  }
  if (negative) {
    return magnitude >= kCap ? INT_MIN : -static_cast<int>(magnitude);
  }
  return magnitude > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
}

void parse_switches(std::span<const char* const> args, RunSettings& settings, std::FILE* out,
                    std::FILE* err, std::string_view program_name) {
  if (args.size() <= 1) show_usage(err, program_name);
  for (std::size_t at = 1; at < args.size(); ++at) {
    const char* const arg = args[at];
    if (is_long_option(arg)) {
      const LongOptionUse use =
          read_long_option(args, at, long_options(), messages_on(settings), err);
      apply_long_option(use, settings, out, err, program_name);
    } else if (arg[0] == '-') {
      apply_switch(arg, settings, err);
    } else {
      take_data_file_name(arg, settings, err);
    }
  }
  // The allocation unit is checked once every argument is read, so that a later -a<n> may
  // correct an earlier one and a -f anywhere silences the message, yet before anything else of
  // the run: a refused unit leaves every file as it was.
  checked_allocation_unit(settings, err);
  // The comma-separated and fixed-length reports have a layout of their own, to which the
  // 100-column layout, explain, raw output and verbose do not apply; they are switched off
  // here, after every argument, so that the order of the switches does not matter.
  if (settings.output_format == OutputFormat::kComma ||
      settings.output_format == OutputFormat::kFixed) {
    settings.hundred_columns = false;
    settings.explain = false;
    settings.raw_output = false;
    settings.verbose = false;
  }
}

void show_usage(std::FILE* err, std::string_view program_name) {
  const std::string name(program_name);  // the format needs a terminated text
  std::fprintf(err, kUsageTitle);
  std::fprintf(err, kUsageRulesVersion, kRulesVersion);
  std::fprintf(err, kUsageDateWritten, kRulesDate);
  std::fprintf(err, kUsageCommand, name.c_str());
  std::fprintf(err, kUsageSwitchesAre);
  std::fprintf(err, kUsageB);
  std::fprintf(err, kUsageE);
  std::fprintf(err, kUsageG);
  std::fprintf(err, kUsageI);
  std::fprintf(err, kUsageJ);
  std::fprintf(err, kUsageN);
  std::fprintf(err, kUsageP);
  std::fprintf(err, kUsageQ);
  std::fprintf(err, kUsageH);
  std::fprintf(err, kUsageR);
  std::fprintf(err, kUsageTc);
  std::fprintf(err, kUsageTf);
  std::fprintf(err, kUsageUc);
  std::fprintf(err, kUsageUf);
  std::fprintf(err, kUsageV);
  std::fprintf(err, kUsageW);
  std::fprintf(err, kUsageX);
  std::fprintf(err, kUsageY);
  throw RunExit{-1};
}

}  // namespace zemo
