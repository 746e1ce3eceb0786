#include "outputs/outputs.h"
#include "record/field_table.h"
#include "report/line_builder.h"

namespace zemo {

namespace {

// Index of ZUSID, whose text identifies the record.
constexpr std::size_t kIdentifierField = 2;
// Room for the longest JSON object of a hit, so that building one never allocates: every
// byte of a value or a rule's text can take six.
constexpr std::size_t kJsonObjectRoom = 16 * 1024;
// Room for the parts of a hit's JSON object that depend on its rule alone.
constexpr std::size_t kJsonPartRoom = 1024;
// How a hit's JSON object begins, before its line number and its ZUSID: the parts that do not
// depend on the rule, the same in both ways of building it.
constexpr std::string_view kJsonHitLine = "{\"line\":";
constexpr std::string_view kJsonHitZusid = ",\"zusid\":\"";

}  // namespace

// Opens the named streams in a fixed order and stops at the first failure, leaving earlier ones
// open. The result views a string inside names, so names must outlive its use.
std::string_view Outputs::open(const Names& names, bool tallies) {
  tallies_ = tallies;
  text_.reserve(kJsonObjectRoom);
  if (!names.json.empty()) {
    for (JsonHitParts& parts : json_parts_) {
      parts.middle.reserve(kJsonPartRoom);
      parts.tail.reserve(kJsonPartRoom);
    }
  }
  if (tallies_) digest_.structure_notes.reserve(kKeptStructureErrors);
  const struct {
    OutFile& file;
    const std::string& name;
  } streams[] = {{json_, names.json}, {valid_, names.valid}, {invalid_, names.invalid}};
  for (const auto& stream : streams) {
    if (!stream.name.empty() && !stream.file.open(stream.name)) return stream.name;
  }
  splitting_ = valid_.is_open() || invalid_.is_open();
  return {};
}

int Outputs::open_store(std::string_view target, const std::string& folder, std::size_t lanes) {
  return store_.open(target, folder, lanes);
}

void Outputs::append_raw(const char* bytes, std::size_t count) {
  if (spilled_) {
    invalid_.write({bytes, count});
    return;
  }
  // A line may come in several pieces. One that fills the buffer exactly is still held; a single
  // byte more spills it.
  if (held_size_ + count <= held_.size()) {
    std::copy(bytes, bytes + count, held_.data() + held_size_);
    held_size_ += count;
    return;
  }
  // Longer than any line the run can check whole: a data structure error, so invalid.
  spilled_ = true;
  // The held bytes go out before the new piece to keep the line's order; later pieces then bypass
  // the buffer.
  invalid_.write({held_.data(), held_size_});
  invalid_.write({bytes, count});
  held_size_ = 0;
}

void Outputs::structure_error(LineNumber line, std::string_view message) {
  // Stays set until end_line, so the line counts as invalid even if its record then brings no
  // error.
  line_invalid_ = true;
  if (tallies_) digest_.count_structure_error(line, message);
  if (json_.is_open()) {
    text_.clear();
    text_ += "{\"line\":";
    append_number(text_, line);
    text_ += ",\"kind\":\"structure\",\"message\":";
    append_json_string(text_, trim_line_ends(message));
    text_ += "}\n";
    json_.write(text_);
  }
}

const Outputs::JsonHitParts& Outputs::json_hit_parts(std::size_t field, const Verdict& verdict) {
  const std::size_t position = rule_position(verdict.rule);
  // A rule without a valid position shares slot 0. That is sound because the comparison below
  // checks the slot's contents and rebuilds them on a mismatch. An unused slot has rule 0, which
  // record() filters out, so it is not taken for a match.
  JsonHitParts& parts = json_parts_[position < kRuleCount ? position : 0];
  if (parts.rule == verdict.rule && parts.field == field && parts.severity == verdict.severity &&
      parts.english.data() == verdict.english.data() &&
      parts.english.size() == verdict.english.size()) {
    return parts;
  }
  parts.rule = verdict.rule;
  parts.field = field;
  parts.severity = verdict.severity;
  parts.english = verdict.english;
  const FLD& f = kFieldTable[field];
  std::string& middle = parts.middle;
  middle.clear();
  middle += "\",\"field\":";
  // The output carries the field table's number, while the index only selects the entry.
  append_number(middle, static_cast<std::uint64_t>(f.number));
  middle += ",\"name\":";
  append_json_string(middle, f.name);
  middle += ",\"rule\":";
  append_number(middle, verdict.rule);
  middle += ",\"severity\":";
  append_number(middle, verdict.severity);
  middle += verdict.severity >= kErrorSeverityThreshold ? ",\"kind\":\"error\",\"value\":\""
                                                        : ",\"kind\":\"warning\",\"value\":\"";
  std::string& tail = parts.tail;
  tail.clear();
  tail += "\",\"message\":";
  append_json_string(tail, verdict.english);
  tail += "}\n";
  return parts;
}

void Outputs::write_json_hit(LineNumber line, std::size_t field, const Verdict& verdict,
                             std::string_view zusid, std::string_view value) {
  // What depends only on the rule is made once per rule; the line, ZUSID and value are added.
  const JsonHitParts& parts = json_hit_parts(field, verdict);
  // Nearly every ZUSID and value needs no escape: the object is then built in a bounded line
  // builder, the texts copied whole, without the general form's work per character.
  if (is_plain_json_text(zusid) && is_plain_json_text(value)) {
    LineBuilder object;
    object.append(kJsonHitLine);
    object.number(line, 0);
    object.append(kJsonHitZusid);
    object.append(zusid);
    object.append(parts.middle);
    object.append(value);
    object.append(parts.tail);
    if (!object.too_long()) {
      json_.write(object.line());
      return;
    }
  }
  text_.clear();
  text_ += kJsonHitLine;
  append_number(text_, line);
  text_ += kJsonHitZusid;
  append_json_text(text_, zusid);
  text_ += parts.middle;
  append_json_text(text_, value);
  text_ += parts.tail;
  json_.write(text_);
}

void Outputs::record(const RecordEvents& events, const Record& record) {
  bool error = false;
  // Without events the ZUSID is not looked up, but end_line still runs, since a passing line must
  // also be counted and written.
  if (events.fields != 0) {
    const std::string_view zusid = record.width_limited_field_text(kIdentifierField);
    events.for_each([&](std::size_t field, const Verdict& verdict) {
      if (verdict.rule == 0) return;  // a passing field of verbose output
      // Accumulates, so a warning after an error does not clear it. Warnings alone leave the line
      // valid.
      error |= verdict.severity >= kErrorSeverityThreshold;
      const std::string_view value = record.field_text(field);
      if (tallies_) digest_.count_hit(events.line, field, verdict, zusid, value);
      if (json_.is_open()) write_json_hit(events.line, field, verdict, zusid, value);
      if (store_.is_open()) {
        store_.add({events.line, static_cast<std::uint32_t>(kFieldTable[field].number),
                    verdict.rule, verdict.severity, zusid, value});
      }
    });
  }
  end_line(error);
}

// Takes the place of record() for the line that ends the run, so that this line is also counted
// and its held bytes written.
void Outputs::end_on_structure_error() {
  end_line(true);
}

void Outputs::end_line(bool error) {
  const bool invalid = error || line_invalid_;
  if (tallies_) {
    ++digest_.records;
    if (invalid) ++digest_.records_with_errors;
  }
  // A spilled line is already in the invalid file, so only a held one is still to be written, and
  // only now is its verdict known.
  if (splitting_ && !spilled_) (invalid ? invalid_ : valid_).write({held_.data(), held_size_});
  held_size_ = 0;
  spilled_ = false;
  line_invalid_ = false;
}

void Outputs::close() {
  json_.close();
  valid_.close();
  invalid_.close();
}

}  // namespace zemo
