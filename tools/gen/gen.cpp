#include "gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/message.h"
#include "base/settings.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "record/line_reader.h"
#include "record/record.h"
#include "refdata/code_lists.h"
#include "rules/validators.h"
#include "rules/value_tests.h"

namespace zemo {

namespace {

constexpr const char* kUsage =
    "Usage: zemo-gen --records N --output FILE [--seed S]\n"
    "                [--format csv|csv-quoted|csv-mixed|fixed] [--faulty PERCENT]\n"
    "                [--reference DIR]\n"
    "  --records N       number of records to write (required)\n"
    "  --output FILE     the data file to write, - for standard output (required)\n"
    "  --seed S          seed of the random choices (default 1); the same seed and options\n"
    "                    give the same file\n"
    "  --format F        csv (default), csv-quoted (every field in double quotes),\n"
    "                    csv-mixed (about one field in three in double quotes, the free\n"
    "                    texts MAKEDO and JOBTITLE more often, some of them with a comma) or\n"
    "                    fixed (221-character records, each field blank-filled to its width)\n"
    "  --faulty PERCENT  share of records with faulty values, 0 to 100 (default 0)\n"
    "  --reference DIR   directory of 57204va.csv and postcode.csv, whose codes the clean\n"
    "                    records use (default data)\n"
    "  --help            this text\n";
constexpr const char* kProblem = "zemo-gen: %s\n";
constexpr const char* kCantOpenReference = "zemo-gen: cannot open the reference file %s: %s\n";
constexpr const char* kCantEnterReference = "zemo-gen: cannot enter the directory %s: %s\n";
constexpr const char* kCantNoteWorkingDirectory =
    "zemo-gen: cannot open the working directory: %s\n";
constexpr const char* kCantReturn = "zemo-gen: cannot return to the working directory: %s\n";
constexpr const char* kReferenceFailed = "zemo-gen: reading the reference files in %s failed\n";
constexpr const char* kNoCleanRecord =
    "zemo-gen: no template record can be made clean with the reference files in %s\n";
constexpr const char* kNoFaultyRecord =
    "zemo-gen: no faulty record breaks a rule in this format with the reference files in %s\n";
constexpr const char* kCantOpenOutput = "zemo-gen: cannot open %s for writing: %s\n";
constexpr const char* kWriteFailed = "zemo-gen: writing %s failed: %s\n";

constexpr std::uint64_t kMaxRecords = 1'000'000'000'000;
// The share of faulty records is kept in hundredths of a percent.
constexpr std::uint32_t kAllRecords = 10'000;

enum class Format { kCsv, kCsvQuoted, kCsvMixed, kFixed };

struct Options {
  std::uint64_t records = 0;
  std::string output;
  std::uint64_t seed = 1;
  Format format = Format::kCsv;
  std::uint32_t faulty_hundredths = 0;  // 0 to kAllRecords
  std::string reference = "data";
};

// A whole decimal number from 0 to max: digits only, no sign, no blanks.
bool parse_whole(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= max;
}

// A percentage from 0 to 100 with at most two decimals ("10", "2.5"), in hundredths.
bool parse_percent(std::string_view text, std::uint32_t& hundredths) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 3 || !digits(whole) || !digits(decimals) ||
      decimals.size() > 2 || (point != std::string_view::npos && decimals.empty())) {
    return false;
  }
  std::uint32_t value = 0;
  for (const char c : whole) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  value *= 100;
  if (!decimals.empty()) value += 10 * static_cast<std::uint32_t>(decimals[0] - '0');
  if (decimals.size() == 2) value += static_cast<std::uint32_t>(decimals[1] - '0');
  hundredths = value;
  return value <= kAllRecords;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Reads the command line into options. Result: empty when it is accepted, otherwise what is
// wrong with it.
std::string parse_options(std::span<const char* const> args, Options& options) {
  bool has_records = false;
  bool has_output = false;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string_view name = args[i];
    if (name != "--records" && name != "--output" && name != "--seed" && name != "--format" &&
        name != "--faulty" && name != "--reference") {
      return "unknown option " + quoted(name);
    }
    if (i + 1 == args.size()) return std::string(name) + " needs a value";
    const std::string_view value = args[i + 1];
    if (name == "--records") {
      if (!parse_whole(value, kMaxRecords, options.records)) {
        return "--records needs a whole number from 0 to 1000000000000, not " + quoted(value);
      }
      has_records = true;
    } else if (name == "--output") {
      if (value.empty()) return "--output needs a file name, or - for standard output";
      options.output = value;
      has_output = true;
    } else if (name == "--seed") {
      if (!parse_whole(value, UINT64_MAX, options.seed)) {
        return "--seed needs a whole number from 0 to 18446744073709551615, not " + quoted(value);
      }
    } else if (name == "--format") {
      if (value == "csv") {
        options.format = Format::kCsv;
      } else if (value == "csv-quoted") {
        options.format = Format::kCsvQuoted;
      } else if (value == "csv-mixed") {
        options.format = Format::kCsvMixed;
      } else if (value == "fixed") {
        options.format = Format::kFixed;
      } else {
        return "--format must be csv, csv-quoted, csv-mixed or fixed, not " + quoted(value);
      }
    } else if (name == "--faulty") {
      if (!parse_percent(value, options.faulty_hundredths)) {
        return "--faulty needs a percentage from 0 to 100 (at most two decimals), not " +
               quoted(value);
      }
    } else {
      if (value.empty()) return "--reference needs a directory";
      options.reference = value;
    }
  }
  if (!has_records) return "--records is required";
  if (!has_output) return "--output is required";
  return {};
}

// The random numbers: splitmix64, small, fast and the same on every platform, so that a seed
// gives the same file everywhere (the distributions of <random> may differ between libraries).
constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t state) : state_(state) {}
  std::uint64_t next() {
    state_ += kGoldenGamma;
    return mix(state_);
  }
  // A number below bound (1 to 2^32): the top 32 bits scaled to the bound. Its bias, below
  // bound in 2^32, does not matter for test data.
  std::size_t below(std::size_t bound) {
    return static_cast<std::size_t>(((next() >> 32) * bound) >> 32);
  }

 private:
  std::uint64_t state_;
};

// Each record draws from a stream of its own, so that it depends only on the seed and its
// place: the clean records of a file are the same whatever share is faulty around them.
Random record_random(std::uint64_t seed, std::uint64_t index) {
  return Random(mix(mix(seed) ^ index));
}

// The order in which the faulty records are taken draws from a stream apart from the records'.
constexpr std::uint64_t kOrderStream = 0x6661756c74790000ull;

constexpr std::size_t kRecidField = field_index_of("RECID");
constexpr std::size_t kZusidField = field_index_of("ZUSID");
constexpr std::size_t kMakedoField = field_index_of("MAKEDO");
constexpr std::size_t kLocempField = field_index_of("LOCEMP");
constexpr std::size_t kJobtitleField = field_index_of("JOBTITLE");
constexpr std::size_t kSalaryField = field_index_of("SALARY");

constexpr bool has_all_fields(std::string_view line) {
  return std::count(line.begin(), line.end(), ',') == kFieldCount - 1;
}

// Clean records, comma-separated, one for each combination of METHOD, EMPCIR and MODSTUDY that
// the clean records of a file use: those three decide which fields must hold their X codes and
// which must be filled, so they stay as they are, and the other fields vary around them.
constexpr std::array<std::string_view, 12> kCleanTemplates = {
    // METHOD 1, EMPCIR 01, MODSTUDY 2
    "57204,0001,9759509991807,1,01,2,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,"
    "1,3,XXXXXX,1,1,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,1,XXXXX,XXXX,01,0,0,0,0,0,0,0,0,X,X,2,X,X,1,1,"
    "0,1,1,1,0",
    // METHOD 1, EMPCIR 11, MODSTUDY 1
    "57204,0001,9759509991807,1,11,1,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,1,XXXXX,XXXX,01,X,0,0,0,0,0,0,0,X,X,2,X,X,1,1,0,1,1,1,0",
    // METHOD 8
    "57204,0001,9759509991807,8,XX,X,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,X,XXXXX,XXXX,XX,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X",
    // METHOD 1, EMPCIR 13, MODSTUDY 3
    "57204,0001,9759509991807,1,13,3,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,X,XXXXX,XXXX,XX,X,X,X,X,X,X,X,X,X,X,2,X,X,1,1,0,1,1,1,0",
    // METHOD 2, EMPCIR 02, MODSTUDY 1
    "57204,0001,9759509991807,2,02,1,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,"
    "1,3,XXXXXX,1,1,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,1,XXXXX,XXXX,01,0,0,0,0,0,0,0,0,X,X,2,X,X,1,1,"
    "0,1,1,1,0",
    // METHOD 1, EMPCIR 10, MODSTUDY 2
    "57204,0001,9759509991807,1,10,2,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,1,XXXXX,XXXX,01,X,0,0,0,0,0,0,0,X,X,2,X,X,1,1,0,1,1,1,0",
    // METHOD 1, EMPCIR 15, MODSTUDY 1
    "57204,0001,9759509991807,1,15,1,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,"
    "1,3,XXXXXX,1,1,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,1,XXXXX,XXXX,01,0,0,0,0,0,0,0,0,X,X,2,X,X,1,1,"
    "0,1,1,1,0",
    // METHOD 9
    "57204,0001,9759509991807,9,XX,X,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,X,XXXXX,XXXX,XX,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X",
    // METHOD 3, EMPCIR 01, MODSTUDY 2
    "57204,0001,9759509991807,3,01,2,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,"
    "1,3,XXXXXX,1,X,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,1,XXXXX,XXXX,01,X,X,X,X,X,X,X,X,X,X,2,X,X,1,X,"
    "0,1,1,1,0",
    // METHOD 4, EMPCIR 11, MODSTUDY 1
    "57204,0001,9759509991807,4,11,1,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,1,XXXXX,XXXX,01,X,X,X,X,X,X,X,X,X,X,2,X,X,1,X,0,1,1,1,0",
    // METHOD 6, EMPCIR 02, MODSTUDY 3
    "57204,0001,9759509991807,6,02,3,Audit and tax advice,4771,LS2 9JT,Trainee accountant,23120,"
    "1,3,XXXXXX,1,1,0,0,1,1,1,0,1,1,1,1,0,1,1,1,1,0,X,XXXXX,XXXX,XX,X,X,X,X,X,X,X,X,X,X,2,X,X,1,1,"
    "0,1,1,1,0",
    // METHOD 7, EMPCIR 13, MODSTUDY 2
    "57204,0001,9759509991807,7,13,2,XXXX,XXXX,XXXXXXXX,XXXX,XXXXX,X,X,XXXXXX,X,X,X,X,X,X,X,X,X,"
    "X,X,X,X,X,X,X,X,X,1,XXXXX,XXXX,01,X,X,X,X,X,X,X,X,X,X,2,X,X,1,1,0,1,1,1,0",
};
static_assert(std::all_of(kCleanTemplates.begin(), kCleanTemplates.end(), has_all_fields));

// Records that break rules: the rule-coverage fixture, one record per rule, made into this
// table by the build.
constexpr auto kFaultyRecords = std::to_array<std::string_view>({
#include "faulty_records.inc"
});
static_assert(std::all_of(kFaultyRecords.begin(), kFaultyRecords.end(), has_all_fields));

// Made-up values of the fields that have no code list: what the employer does, the job title
// and salaries, rounded to a thousand and in the usual range.
constexpr std::array<std::string_view, 16> kEmployerTexts = {
    "Audit and tax advice",
    "Software development",
    "Hospital care",
    "Secondary education",
    "Civil engineering design",
    "Retail banking",
    "Food manufacturing",
    "Local government",
    "Architectural practice",
    "Pharmaceutical research",
    "Legal services",
    "Hotels and catering",
    "Road haulage",
    "Market research",
    "Newspaper publishing",
    "Care homes for older people",
};
constexpr std::array<std::string_view, 16> kJobTitles = {
    "Trainee accountant",
    "Junior software developer",
    "Staff nurse",
    "Mathematics teacher",
    "Graduate civil engineer",
    "Customer adviser",
    "Quality technician",
    "Policy officer",
    "Assistant architect",
    "Research scientist",
    "Trainee solicitor",
    "Assistant hotel manager",
    "Transport planner",
    "Research executive",
    "Reporter",
    "Care home deputy manager",
};
constexpr std::array<std::string_view, 12> kSalaries = {
    "015000", "017000", "018000", "019000", "021000", "022000",
    "024000", "026000", "028000", "031000", "035000", "042000",
};
// Inward parts of made-up postcodes: a digit and two letters.
constexpr std::string_view kInwardLetters = "ABDEFGHJLNPQRSTUWXYZ";

using Fields = std::array<std::string_view, kFieldCount>;

Fields split_fields(std::string_view line) {
  Fields fields;
  for (std::string_view& field : fields) {
    const std::size_t comma = line.find(',');
    field = line.substr(0, comma);
    line = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
  }
  return fields;
}

std::size_t width_of(std::size_t index) {
  return static_cast<std::size_t>(kFieldTable[index].width);
}

// A value that every format writes and reads back as the same field text: it fits the field's
// width (a fixed-length record cuts a longer one), holds only printable characters and neither
// separator (comma, double quote), and has no blank at either end (a fixed-length field loses
// its trailing blanks). Clean records use only such values, so their checks hold in every
// format.
bool reads_back_alike(std::string_view value, std::size_t index) {
  if (value.empty() || value.size() > width_of(index) || value.front() == ' ' ||
      value.back() == ' ') {
    return false;
  }
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c >= ' ' && c <= '~' && c != ',' && c != '"'; });
}

// Appends text with each double quote doubled, as a quoted CSV field holds it.
void append_doubling_quotes(std::string& line, std::string_view text) {
  for (const char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
}

// Which fields of a csv-mixed record are written in double quotes, and in which of those free
// texts a comma is put: bit f stands for field index f. None in the other formats.
struct Quoting {
  std::uint64_t quoted = 0;
  std::uint64_t commas = 0;
};

// The quoting of each record draws from a stream apart from the record's own, so that a
// csv-mixed file holds the records of the csv file of the same seed and options.
constexpr std::uint64_t kQuotingStream = 0x71756f7465640000ull;

// csv-mixed quotes a field one time in three, and the free texts MAKEDO and JOBTITLE three
// times in four, as exports that quote their text fields do; half of the quoted free texts
// get a comma where one can go (comma_place).
constexpr std::size_t kQuotedFieldsIn = 3;       // a field is quoted once in 3
constexpr std::size_t kUnquotedFreeTextsIn = 4;  // a free text is left unquoted once in 4
constexpr std::size_t kCommaInFreeTextsIn = 2;   // a quoted free text gets a comma once in 2

constexpr bool is_free_text(std::size_t index) {
  return index == kMakedoField || index == kJobtitleField;
}

Quoting draw_quoting(std::uint64_t seed, std::uint64_t index) {
  Random random(mix(mix(mix(seed) ^ index) ^ kQuotingStream));
  Quoting quoting;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::uint64_t bit = std::uint64_t{1} << f;
    if (is_free_text(f)) {
      if (random.below(kUnquotedFreeTextsIn) == 0) continue;
      quoting.quoted |= bit;
      if (random.below(kCommaInFreeTextsIn) == 0) quoting.commas |= bit;
    } else if (random.below(kQuotedFieldsIn) == 0) {
      quoting.quoted |= bit;
    }
  }
  return quoting;
}

// Where a comma goes in the value of field index so that the field's verdict stays what it is
// without it: before the first blank that follows another character ("Audit, and tax
// advice"); npos where none goes. Only the free texts take one: their text rule allows any
// character from 32 to 127, 1 to kMaxPrintableTextLength of them, and their other rules test
// the whole text for being empty or XXXX. A value with a blank after a character is neither,
// with or without the comma, so only its length could change the verdict, and a value
// already at the limit or beyond takes no comma. Every other field holds a code, a number or
// a postcode, which a comma would break.
std::size_t comma_place(std::string_view value, std::size_t index) {
  if (!is_free_text(index) || value.size() >= kMaxPrintableTextLength) {
    return std::string_view::npos;
  }
  for (std::size_t p = 1; p < value.size(); ++p) {
    if (value[p] == ' ' && value[p - 1] != ' ') return p;
  }
  return std::string_view::npos;
}

// The record in the format, without its line end; quoting applies to csv-mixed.
void render(const Fields& fields, Format format, const Quoting& quoting, std::string& line) {
  line.clear();
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::string_view value = fields[f];
    switch (format) {
      case Format::kCsv:
        if (f != 0) line.push_back(',');
        line.append(value);
        break;
      case Format::kCsvQuoted:
        if (f != 0) line.push_back(',');
        append_csv_quoted(line, value);
        break;
      case Format::kCsvMixed: {
        if (f != 0) line.push_back(',');
        const std::uint64_t bit = std::uint64_t{1} << f;
        if ((quoting.quoted & bit) == 0) {
          line.append(value);
          break;
        }
        const std::size_t comma =
            (quoting.commas & bit) != 0 ? comma_place(value, f) : std::string_view::npos;
        if (comma == std::string_view::npos) {
          append_csv_quoted(line, value);
          break;
        }
        line.push_back('"');
        append_doubling_quotes(line, value.substr(0, comma));
        line.push_back(',');
        append_doubling_quotes(line, value.substr(comma));
        line.push_back('"');
        break;
      }
      case Format::kFixed: {
        const std::string_view cut = value.substr(0, width_of(f));
        line.append(cut);
        line.append(width_of(f) - cut.size(), ' ');
        break;
      }
    }
  }
}

InputMode input_mode_of(Format format) {
  return format == Format::kFixed ? InputMode::kFixed : InputMode::kComma;
}

// Notes that line preparation found a data structure error, and lets it go on.
class StructureErrorFlag final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer&) override { raised = true; }
  bool raised = false;
};

// What the library makes of a line.
struct Verdicts {
  bool structure_error = false;
  std::uint64_t hit_fields = 0;  // bit f set: field index f reports a rule

  bool clean() const { return !structure_error && hit_fields == 0; }
  bool faulty() const { return !structure_error && hit_fields != 0; }
};

// Runs lines through the library as zemo-validate reads them: line preparation in the input
// mode of the format, then the whole record's validation with no rule ignored, so a warning
// counts as a hit as much as an error does.
class LineChecker {
 public:
  LineChecker(const ReferenceData& data, Format format) : lists_(data) {
    record_.mode = input_mode_of(format);
  }

  Verdicts check(std::string_view line) {
    Verdicts verdicts;
    if (line.size() > kMaxLineChars) {
      verdicts.structure_error = true;
      return verdicts;
    }
    std::memcpy(record_.line.data(), line.data(), line.size());
    const LineReader::Line read{static_cast<std::uint32_t>(line.size()), true, false};
    StructureErrorFlag flag;
    prepare_line(record_, read, 1, LineNeeds::kTexts, checksum_, message_, flag);
    verdicts.structure_error = flag.raised;
    RecordVerdicts found;
    validate_record(record_, lists_, {}, found);
    verdicts.hit_fields = found.failed;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      rules_[f] = ((found.failed >> f) & 1) != 0 ? found.verdict(f).rule : 0;
    }
    record_.clear();
    return verdicts;
  }
  // The rule that each field reported in the last check, 0 where it passed.
  const std::array<std::uint32_t, kFieldCount>& rules() const { return rules_; }

 private:
  CodeLists lists_;
  Record record_;
  MessageBuffer message_;
  std::uint8_t checksum_ = 0;
  std::array<std::uint32_t, kFieldCount> rules_{};
};

// What making records needs besides the prepared tables, one for each thread that makes
// them: a checker with its record buffer, the line being made, and the room of a ZUSID.
struct Workspace {
  Workspace(const ReferenceData& data, Format format) : checker(data, format) {}

  LineChecker checker;
  std::string line;
  std::array<char, 13> zusid{};
};

constexpr std::array<const char*, 2> kReferenceFiles = {"57204va.csv", "postcode.csv"};

// Loads the field codes and the postcodes of dir into data. The library reads 57204va.csv from
// the current directory only (and postcode.csv from there first), so dir is the current
// directory while it loads; the previous one is back before anything else is opened.
bool load_reference(const std::string& dir, ReferenceData& data, std::FILE* err) {
  for (const char* name : kReferenceFiles) {
    const std::string path = dir + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      std::fprintf(err, kCantOpenReference, path.c_str(), std::strerror(errno));
      return false;
    }
    std::fclose(file);
  }
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0) {
    std::fprintf(err, kCantNoteWorkingDirectory, std::strerror(errno));
    return false;
  }
  if (::chdir(dir.c_str()) != 0) {
    std::fprintf(err, kCantEnterReference, dir.c_str(), std::strerror(errno));
    ::close(previous);
    return false;
  }
  bool loaded = true;
  try {
    RunSettings settings;
    settings.database_mode = true;  // loads without the console messages of a run
    const Console console;
    MessageBuffer message;
    ReferenceLoad load(data, settings, console, message);
    load_postcodes(load);
    load_valid_entries(load);
  } catch (const InternalErrorRaised&) {
    loaded = false;
  }
  const bool returned = ::fchdir(previous) == 0;
  const int return_errno = errno;
  ::close(previous);
  if (!returned) {
    std::fprintf(err, kCantReturn, std::strerror(return_errno));
    return false;
  }
  if (!loaded) std::fprintf(err, kReferenceFailed, dir.c_str());
  return loaded;
}

// A clean template and the values each varying field may take in it.
struct CleanTemplate {
  Fields fields;
  // Field index and its values, each checked to keep the template clean on its own, the
  // template's value among them. Fields with a single such value are left out.
  std::vector<std::pair<std::size_t, std::vector<std::string_view>>> choices;
};

struct FaultyRecord {
  Fields fields;
  bool keeps_zusid;                  // ZUSID reports a rule, so it is written as it is
  std::vector<std::uint32_t> rules;  // the rules it breaks in the format (csv-mixed: unquoted)
};

// Makes the records. Holds the code lists, the templates made clean with them and the faulty
// records that break a rule in the format; once prepared it is only read, so that threads can
// make records at once, each with a workspace of its own.
class Generator {
 public:
  explicit Generator(const Options& options) : options_(options) {}

  // Loads the reference files and prepares the records. False (with the reason on err) when
  // it cannot.
  bool prepare(std::FILE* err) {
    if (!load_reference(options_.reference, data_, err)) return false;
    startup_ = std::make_unique<Workspace>(data_, options_.format);
    make_postcodes();
    prepare_templates();
    if (templates_.empty() && options_.records > 0) {
      std::fprintf(err, kNoCleanRecord, options_.reference.c_str());
      return false;
    }
    prepare_faulty_records();
    if (faulty_families_.empty() && options_.faulty_hundredths > 0 && options_.records > 0) {
      std::fprintf(err, kNoFaultyRecord, options_.reference.c_str());
      return false;
    }
    return true;
  }

  Workspace workspace() const { return Workspace(data_, options_.format); }

  // Makes the record at index (from 0) in workspace.line, without its line end. It depends
  // only on the seed, the index and the prepared tables.
  void record(std::uint64_t index, Workspace& workspace) const {
    Random random = record_random(options_.seed, index);
    const Quoting quoting =
        options_.format == Format::kCsvMixed ? draw_quoting(options_.seed, index) : Quoting{};
    // Faulty records are spread evenly: the first n records hold n times the share of them,
    // rounded down, so record index is faulty where that count steps up.
    const std::uint64_t share = options_.faulty_hundredths;
    const std::uint64_t faulty_before = index * share / kAllRecords;
    if ((index + 1) * share / kAllRecords != faulty_before) {
      // The families take turns, and each goes through its records in turn.
      const std::size_t families = faulty_families_.size();
      const std::vector<FaultyRecord>& family = faulty_families_[faulty_before % families];
      faulty_record(family[faulty_before / families % family.size()], random, quoting, workspace);
    } else {
      clean_record(random, quoting, workspace);
    }
  }

 private:
  // Varied records that fail their check are drawn again this often before the template
  // itself is written.
  static constexpr int kAttempts = 8;
  static constexpr std::array<std::size_t, 5> kFixedFields = {
      kRecidField, kZusidField, kMethodField, kEmpcirField, kModstudyField};

  // The verdicts of fields in the format, during preparation. csv-mixed records are checked
  // here without quotes, as csv: their quotes and the commas of comma_place change no
  // verdict, so the templates and the faulty records are those of csv, and each record is
  // checked again with its quoting when it is made.
  Verdicts check(const Fields& fields) {
    render(fields, options_.format, Quoting{}, startup_->line);
    return startup_->checker.check(startup_->line);
  }

  // Postcodes for LOCEMP: each outward part of the postcode file with an inward part.
  void make_postcodes() {
    std::size_t n = 0;
    for (const std::string_view outward : data_.postcodes.codes()) {
      const std::size_t letters = kInwardLetters.size();
      std::string postcode(outward);
      postcode += ' ';
      postcode += static_cast<char>('0' + n % 10);
      postcode += kInwardLetters[(n * 7) % letters];
      postcode += kInwardLetters[(n * 13 + 5) % letters];
      postcodes_.push_back(std::move(postcode));
      ++n;
    }
  }

  // The values field index may take before they are checked against a template: its codes in
  // the reference files and the made-up values of its kind, those that read back alike in
  // every format, without repeats.
  std::vector<std::string_view> candidates(std::size_t index) const {
    std::vector<std::string_view> values(data_.field_codes[index].codes().begin(),
                                         data_.field_codes[index].codes().end());
    const auto add = [&](const auto& more) {
      values.insert(values.end(), more.begin(), more.end());
    };
    if (index == kMakedoField) add(kEmployerTexts);
    if (index == kJobtitleField) add(kJobTitles);
    if (index == kSalaryField) add(kSalaries);
    if (index == kLocempField) add(postcodes_);
    std::erase_if(values, [&](std::string_view v) { return !reads_back_alike(v, index); });
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  }

  // Makes fields clean with these reference files where they are not: the first field that
  // reports a rule takes the candidate that clears it and leaves the fewest fields reporting,
  // until none reports. Each step lowers that number, so it ends. False when no candidate
  // helps (say a field that does not vary reports a rule).
  bool make_clean(Fields& fields,
                  const std::array<std::vector<std::string_view>, kFieldCount>& pool) {
    for (;;) {
      const Verdicts verdicts = check(fields);
      if (verdicts.clean()) return true;
      if (verdicts.structure_error) return false;
      const auto field = static_cast<std::size_t>(std::countr_zero(verdicts.hit_fields));
      int fewest = std::popcount(verdicts.hit_fields);
      std::string_view best;
      for (const std::string_view value : pool[field]) {
        Fields trial = fields;
        trial[field] = value;
        const Verdicts tried = check(trial);
        if (!tried.structure_error && ((tried.hit_fields >> field) & 1) == 0 &&
            std::popcount(tried.hit_fields) < fewest) {
          fewest = std::popcount(tried.hit_fields);
          best = value;
        }
      }
      if (best.data() == nullptr) return false;
      fields[field] = best;
    }
  }

  void prepare_templates() {
    std::array<std::vector<std::string_view>, kFieldCount> pool;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (std::find(kFixedFields.begin(), kFixedFields.end(), f) == kFixedFields.end()) {
        pool[f] = candidates(f);
      }
    }
    for (const std::string_view line : kCleanTemplates) {
      CleanTemplate t{split_fields(line), {}};
      if (!make_clean(t.fields, pool)) continue;
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        std::vector<std::string_view> keep;
        for (const std::string_view value : pool[f]) {
          Fields trial = t.fields;
          trial[f] = value;
          if (value == t.fields[f] || check(trial).clean()) keep.push_back(value);
        }
        if (std::find(keep.begin(), keep.end(), t.fields[f]) == keep.end()) {
          keep.push_back(t.fields[f]);
        }
        if (keep.size() > 1) t.choices.emplace_back(f, std::move(keep));
      }
      templates_.push_back(std::move(t));
    }
  }

  // Adds fields to family when they break a rule in this format without a data structure
  // error (a fixed-length record cuts an over-long value, for one).
  void add_if_faulty(const Fields& fields, std::vector<FaultyRecord>& family) {
    const Verdicts verdicts = check(fields);
    if (!verdicts.faulty()) return;
    FaultyRecord& r = family.emplace_back(
        FaultyRecord{fields, ((verdicts.hit_fields >> kZusidField) & 1) != 0, {}});
    for (const std::uint32_t rule : startup_->checker.rules()) {
      if (rule != 0) r.rules.push_back(rule);
    }
  }

  // Shuffles family, then brings to its front, in the shuffled order, each record that breaks
  // a rule that none before it breaks (in this family or the families ordered before, whose
  // rules broken holds): the first faulty records of a file break as many rules as they can.
  static void order_family(std::vector<FaultyRecord>& family, Random& random,
                           std::set<std::uint32_t>& broken) {
    for (std::size_t i = family.size(); i > 1; --i) {
      std::swap(family[i - 1], family[random.below(i)]);
    }
    std::vector<FaultyRecord> first;
    std::vector<FaultyRecord> rest;
    for (FaultyRecord& r : family) {
      bool breaks_new_rule = false;
      for (const std::uint32_t rule : r.rules) breaks_new_rule |= broken.insert(rule).second;
      (breaks_new_rule ? first : rest).push_back(std::move(r));
    }
    family = std::move(first);
    family.insert(family.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.end()));
  }

  // Two families of faulty records: the records of the rule-coverage table, one per rule; and
  // the clean templates with one field filled with Z or 9 to its width, a fault that also
  // fits a fixed-length record and falls on templates of every kind.
  void prepare_faulty_records() {
    std::vector<FaultyRecord> coverage;
    for (const std::string_view line : kFaultyRecords) add_if_faulty(split_fields(line), coverage);
    constexpr std::string_view kFills = "Z9";
    std::array<std::array<std::string_view, kFills.size()>, kFieldCount> fills;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      for (std::size_t i = 0; i < kFills.size(); ++i) {
        fills[f][i] = made_up_.emplace_back(width_of(f), kFills[i]);
      }
    }
    std::vector<FaultyRecord> filled;
    for (const CleanTemplate& t : templates_) {
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        for (const std::string_view fill : fills[f]) {
          Fields fields = t.fields;
          fields[f] = fill;
          add_if_faulty(fields, filled);
        }
      }
    }
    Random random(mix(options_.seed) ^ kOrderStream);
    std::set<std::uint32_t> broken;
    for (std::vector<FaultyRecord>* family : {&coverage, &filled}) {
      order_family(*family, random, broken);
      if (!family->empty()) faulty_families_.push_back(std::move(*family));
    }
  }

  // Twelve random digits and the check digit that makes the sum of the digits, weighted 1, 3,
  // 7 and 9 in turn, a multiple of ten.
  static std::string_view new_zusid(Random& random, Workspace& workspace) {
    std::array<char, 13>& zusid = workspace.zusid;
    constexpr std::array<unsigned, 4> kWeights = {1, 3, 7, 9};
    std::uint64_t number = random.next() % 1'000'000'000'000;
    unsigned sum = 0;
    for (std::size_t p = 12; p-- > 0;) {
      const auto digit = static_cast<unsigned>(number % 10);
      number /= 10;
      zusid[p] = static_cast<char>('0' + digit);
      sum += digit * kWeights[p % kWeights.size()];
    }
    zusid[12] = static_cast<char>('0' + (10 - sum % 10) % 10);
    return {zusid.data(), zusid.size()};
  }

  // The fallbacks below write a record that was checked at start-up, where csv-mixed records
  // have no quotes: with its quoting the record is checked again, and written without it
  // should that change its verdict.
  void clean_record(Random& random, const Quoting& quoting, Workspace& workspace) const {
    const CleanTemplate& t = templates_[random.below(templates_.size())];
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      Fields fields = t.fields;
      for (const auto& [field, values] : t.choices) {
        fields[field] = values[random.below(values.size())];
      }
      fields[kZusidField] = new_zusid(random, workspace);
      render(fields, options_.format, quoting, workspace.line);
      if (workspace.checker.check(workspace.line).clean()) return;
    }
    render(t.fields, options_.format, quoting, workspace.line);
    if (quoting.quoted != 0 && !workspace.checker.check(workspace.line).clean()) {
      render(t.fields, options_.format, Quoting{}, workspace.line);
    }
  }

  void faulty_record(const FaultyRecord& r, Random& random, const Quoting& quoting,
                     Workspace& workspace) const {
    if (!r.keeps_zusid) {
      Fields fields = r.fields;
      fields[kZusidField] = new_zusid(random, workspace);
      render(fields, options_.format, quoting, workspace.line);
      if (workspace.checker.check(workspace.line).faulty()) return;
    }
    render(r.fields, options_.format, quoting, workspace.line);
    if (quoting.quoted != 0 && !workspace.checker.check(workspace.line).faulty()) {
      render(r.fields, options_.format, Quoting{}, workspace.line);
    }
  }

  const Options& options_;
  ReferenceData data_;
  std::unique_ptr<Workspace> startup_;  // the workspace of the preparation
  // Made-up values; deques, since the records hold views of their strings.
  std::deque<std::string> postcodes_;
  std::deque<std::string> made_up_;
  std::vector<CleanTemplate> templates_;
  std::vector<std::vector<FaultyRecord>> faulty_families_;
};

// Records are made in batches: each thread makes a run of kChunkRecords consecutive records
// into a buffer of its own, then the buffers are written in order. The buffers keep their
// room from batch to batch, so memory does not grow with the number of records, and since a
// record depends only on its index the file is the same whatever the number of threads.
constexpr std::uint64_t kChunkRecords = 4096;
constexpr unsigned kMaxThreads = 8;

// Writes every record to file. Result: 0, or the errno of the failed write.
int write_records(const Generator& generator, std::uint64_t records, std::FILE* file) {
  const std::uint64_t chunks = (records + kChunkRecords - 1) / kChunkRecords;
  const auto threads = static_cast<unsigned>(std::clamp<std::uint64_t>(
      std::min<std::uint64_t>(std::thread::hardware_concurrency(), chunks), 1, kMaxThreads));
  std::vector<Workspace> workspaces;
  std::vector<std::string> buffers(threads);
  for (unsigned t = 0; t < threads; ++t) workspaces.push_back(generator.workspace());

  const auto make_chunk = [&](unsigned t, std::uint64_t first, std::uint64_t end) {
    std::string& buffer = buffers[t];
    buffer.clear();
    for (std::uint64_t i = first; i < end; ++i) {
      generator.record(i, workspaces[t]);
      buffer.append(workspaces[t].line);
      buffer.push_back('\n');
    }
  };
  for (std::uint64_t batch = 0; batch < records; batch += threads * kChunkRecords) {
    unsigned used = 0;
    {
      std::vector<std::jthread> running;
      running.reserve(threads);
      for (; used < threads && batch + used * kChunkRecords < records; ++used) {
        const std::uint64_t first = batch + used * kChunkRecords;
        const std::uint64_t end = std::min(first + kChunkRecords, records);
        try {
          running.emplace_back(make_chunk, used, first, end);
        } catch (const std::system_error&) {
          make_chunk(used, first, end);  // no thread to be had: made here instead
        }
      }
    }  // the threads are joined here
    for (unsigned t = 0; t < used; ++t) {
      if (std::fwrite(buffers[t].data(), 1, buffers[t].size(), file) != buffers[t].size()) {
        return errno != 0 ? errno : EIO;
      }
    }
  }
  return std::fflush(file) == 0 ? 0 : errno;
}

// Removes what was written of a failed output file, but never a device or anything else that
// is not a plain file (such as /dev/full).
void remove_partial_output(const char* name) {
  struct stat status {};
  if (::stat(name, &status) == 0 && S_ISREG(status.st_mode)) std::remove(name);
}

}  // namespace

void append_csv_quoted(std::string& line, std::string_view text) {
  line.push_back('"');
  append_doubling_quotes(line, text);
  line.push_back('"');
}

int run_gen(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  if (args.size() == 2 && std::string_view(args[1]) == "--help") {
    std::fputs(kUsage, out);
    return kGenOk;
  }
  Options options;
  const std::string problem = parse_options(args, options);
  if (!problem.empty()) {
    std::fprintf(err, kProblem, problem.c_str());
    std::fputs(kUsage, err);
    return kGenUsage;
  }
  // The generator holds a record buffer and the code lists: kept off the stack.
  const auto generator = std::make_unique<Generator>(options);
  if (!generator->prepare(err)) return kGenFailed;

  const char* name = options.output.c_str();
  if (options.output == "-") {
    const int error = write_records(*generator, options.records, out);
    if (error != 0) {
      std::fprintf(err, kWriteFailed, "standard output", std::strerror(error));
      return kGenFailed;
    }
    return kGenOk;
  }
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    std::fprintf(err, kCantOpenOutput, name, std::strerror(errno));
    return kGenFailed;
  }
  int error = write_records(*generator, options.records, file);
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::fprintf(err, kWriteFailed, name, std::strerror(error));
    remove_partial_output(name);
    return kGenFailed;
  }
  return kGenOk;
}

}  // namespace zemo
