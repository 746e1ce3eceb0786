// The report formats beside the classic files, all consumers of the record events in file
// order (events/events.h):
// - JSON Lines: one object per hit and per data structure error, as they are found;
// - valid and invalid lines: each checked line, exactly as read, to one of two files;
// - the run summary (one JSON object) and the HTML page, written whole at the end of the run
//   from the tallies below, which stay the same size whatever the number of hits.
// An output that is not asked for costs nothing per record: the run asks wanted() first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/out_file.h"
#include "base/settings.h"
#include "events/events.h"
#include "record/line_reader.h"
#include "record/record.h"
#include "report/rule_table.h"
#include "store/store.h"

namespace zemo {

// ---- Texts for JSON and HTML ---------------------------------------------------------------

// Appends text as the body of a JSON string (without the quotes): a byte above 127 becomes
// the character of that Latin-1 code in UTF-8; '"', '\\' and the control characters are
// escaped. The result is always valid UTF-8.
void append_json_text(std::string& out, std::string_view text);
// True when append_json_text would append text as it is: every byte printable ASCII, none a
// double quote or a backslash.
bool is_plain_json_text(std::string_view text);
// append_json_text between double quotes.
void append_json_string(std::string& out, std::string_view text);
// Appends text for HTML element content or a quoted attribute value: '&', '<', '>', '"' and
// '\'' become entities, a byte above 127 the character of that Latin-1 code in UTF-8, and a
// control character U+FFFD.
void append_html_text(std::string& out, std::string_view text);
// append_html_text for text that is UTF-8 already (a file name, say): its bytes above 127 are
// kept as they are.
void append_html_utf8_text(std::string& out, std::string_view text);

// Appends the character of Latin-1 code byte (128 to 255) in UTF-8: two bytes.
inline void append_latin1_as_utf8(std::string& out, unsigned char byte) {
  out += static_cast<char>(0xC0 | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Appends the decimal digits of value.
void append_number(std::string& out, std::uint64_t value);

// text without the line ends around it: messages of the classic files begin or end a line.
std::string_view trim_line_ends(std::string_view text);

// ---- What the end-of-run reports are made from ----------------------------------------------

// Example texts are kept to this many bytes, so that the tallies allocate nothing per hit.
inline constexpr std::size_t kExampleTextBytes = 48;
inline constexpr std::size_t kExamplesPerRule = 5;
// Data structure errors whose message is kept (all are counted).
inline constexpr std::size_t kKeptStructureErrors = 100;
// Buckets of the strip that shows where in the file the hits fall.
inline constexpr std::size_t kStripBuckets = 200;

// A text of at most kExampleTextBytes bytes, in place; cut marks a longer original.
struct ShortText {
  std::array<char, kExampleTextBytes> bytes{};
  std::uint8_t size = 0;
  bool cut = false;

  void assign(std::string_view text);
  std::string_view view() const { return {bytes.data(), size}; }
};

struct RuleExample {
  LineNumber line = 0;
  ShortText zusid;
  ShortText value;
};

// One rule's hits. field is the field index (0 to 55); severity is that of its last hit.
struct RuleTally {
  std::uint32_t rule = 0;
  std::size_t field = 0;
  unsigned severity = 0;
  HitCount hits = 0;
  std::string_view message;  // the rule's English text (static)
  std::array<RuleExample, kExamplesPerRule> examples{};
  std::size_t example_count = 0;
};

struct FieldTally {
  HitCount errors = 0;
  HitCount warnings = 0;
};

// Hits by line: kStripBuckets buckets of lines_per_bucket lines each, from line 1. When a
// line falls beyond the last bucket, neighbouring buckets are merged and the width doubles,
// so that the strip covers the file whatever its length.
struct HitStrip {
  LineNumber lines_per_bucket = 1;
  std::array<HitCount, kStripBuckets> errors{};
  std::array<HitCount, kStripBuckets> warnings{};

  void add(LineNumber line, bool error);
};

struct StructureNote {
  LineNumber line = 0;
  std::string message;  // without its line end
};

// Why a run stopped before the end of its file.
struct RunStop {
  std::string reason;   // "error maximum", "data structure error" or "internal error"
  std::string message;  // in words
};

// Everything the summary and the HTML page show: the run's facts, set by the run at its end,
// and the tallies of the event stream.
struct RunDigest {
  // The run's facts.
  std::string version;
  std::string rules_version;
  std::string data_file;
  // The first record's institution code (the first characters of its INSTID, as the control
  // file is named from); none when the file has no first line.
  std::optional<std::string> institution;
  std::string input_format;  // "comma", "tab" or "fixed"
  std::vector<std::string> arguments;
  unsigned checksum = 0;
  int exit_code = 0;
  std::string exit_meaning;
  std::optional<RunStop> stopped;
  // Lines after the last checked one that the run never checked; unknown when the rest of
  // the file could not be read.
  std::optional<LineNumber> unchecked_lines = 0;
  std::int64_t started_at = 0;  // seconds since the epoch
  std::int64_t finished_at = 0;
  std::vector<std::pair<std::string, std::string>> settings;  // name, value, in words
  std::vector<std::pair<std::string, std::string>> files;     // role, name

  // The tallies.
  LineNumber records = 0;              // lines checked
  LineNumber records_with_errors = 0;  // records with an error or a data structure error
  HitCount errors = 0;
  HitCount warnings = 0;  // every warning, whatever the warning level
  std::array<FieldTally, kFieldCount> fields{};
  // By position in the rule table (declared_rules()), which is field order.
  std::array<RuleTally, kRuleCount> rules{};
  HitStrip strip;
  HitCount structure_errors = 0;
  std::vector<StructureNote> structure_notes;  // the first kKeptStructureErrors

  // Counts a hit of field (index) in line, with the record's ZUSID and the field's value.
  void count_hit(LineNumber line, std::size_t field, const Verdict& verdict, std::string_view zusid,
                 std::string_view value);
  void count_structure_error(LineNumber line, std::string_view message);
};

// The summary: one JSON object and a line feed.
std::string render_summary(const RunDigest& digest);
// The HTML page: one self-contained document.
std::string render_html_report(const RunDigest& digest);

// ---- The streams ----------------------------------------------------------------------------

// Where the line reader puts each line exactly as read (LineReader::RawLineSink), for the
// valid and invalid files. A line up to kHeldLineBytes is held until its record is decided;
// a longer one is always a data structure error, so from there on it is written straight to
// the invalid file, and nothing of it is held.
inline constexpr std::size_t kHeldLineBytes = 2 * kLineBufferSize;

// The report formats of one run, each on when its file is named.
class Outputs final : public LineReader::RawLineSink {
 public:
  struct Names {
    std::string json;
    std::string valid;
    std::string invalid;
  };
  // Opens the streams named (the JSON Lines, valid and invalid files), and keeps the tallies
  // when asked to. Result: empty, or the name of the first that could not be opened.
  std::string_view open(const Names& names, bool tallies);
  // Sends every hit to the store at target (store/store.h), its temporary files in folder,
  // written by lanes threads.
  // Result: 0, or the errno of the failure.
  int open_store(std::string_view target, const std::string& folder, std::size_t lanes);

  // True when any report format consumes the event stream.
  bool wanted() const { return tallies_ || json_.is_open() || splitting_ || store_.is_open(); }
  // True when the lines as read are wanted (the valid and invalid files).
  bool wants_raw_lines() const { return splitting_; }

  // The line reader's raw bytes of the next line.
  void append_raw(const char* bytes, std::size_t count) override;

  // A data structure error of the line being checked.
  void structure_error(LineNumber line, std::string_view message);
  // The record's events, after its data structure errors. zusid and values from record.
  void record(const RecordEvents& events, const Record& record);
  // The line being checked ends the run (a data structure error): it goes to the invalid file.
  void end_on_structure_error();

  // The tallies, for the facts to be added at the end.
  RunDigest& digest() { return digest_; }
  // The run on its way to the store.
  StoreWriter& store() { return store_; }

  // The stream files in the order failures are looked for.
  std::array<const OutFile*, 3> files() const { return {&json_, &valid_, &invalid_}; }
  bool any_failed() const { return json_.failed() || valid_.failed() || invalid_.failed(); }
  void close();

 private:
  // The JSON of a hit around its line, ZUSID and value, for one rule of one field.
  struct JsonHitParts {
    std::uint32_t rule = 0;
    std::size_t field = 0;
    unsigned severity = 0;
    std::string_view english;
    std::string middle;  // from after the ZUSID to the value's opening quote
    std::string tail;    // from the value's closing quote to the line feed
  };
  const JsonHitParts& json_hit_parts(std::size_t field, const Verdict& verdict);
  void write_json_hit(LineNumber line, std::size_t field, const Verdict& verdict,
                      std::string_view zusid, std::string_view value);
  void end_line(bool invalid);

  bool tallies_ = false;
  bool splitting_ = false;
  OutFile json_;
  OutFile valid_;
  OutFile invalid_;
  RunDigest digest_;
  StoreWriter store_;
  // The current line as read: held, or (spilled) written to the invalid file as it came.
  std::array<char, kHeldLineBytes> held_{};
  std::size_t held_size_ = 0;
  bool spilled_ = false;
  // The current record has an error or a data structure error.
  bool line_invalid_ = false;
  // The JSON text of one object, built whole, then written.
  std::string text_;
  std::array<JsonHitParts, kRuleCount> json_parts_;
};

}  // namespace zemo
