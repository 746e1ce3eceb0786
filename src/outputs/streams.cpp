#include "base/atomic_file.h"
#include "outputs/outputs.h"
#include "record/field_table.h"

namespace zemo {

namespace {

// Index of ZUSID, whose text identifies the record.
constexpr std::size_t kIdentifierField = 2;
// Room for the longest JSON object of a hit, so that building one never allocates: every
// byte of a value or a rule's text can take six.
constexpr std::size_t kJsonObjectRoom = 16 * 1024;

// Opens a stream of the report formats: a regular file (or a new one) through a temporary
// that takes its name when the run closes it, so that a reader never sees half a file and an
// interrupted run leaves the last one whole; a FIFO or device as it is.
bool open_stream(OutFile& file, const std::string& name) {
  const RewriteTarget target = resolve_rewrite_target(name);
  if (target.status == RewriteTarget::Status::kNotRegular && is_stream_file(target.path)) {
    return file.open(name);
  }
  return file.open_replacing(name);
}

}  // namespace

std::string_view Outputs::open(const Names& names, bool tallies) {
  tallies_ = tallies;
  text_.reserve(kJsonObjectRoom);
  if (tallies_) digest_.structure_notes.reserve(kKeptStructureErrors);
  const struct {
    OutFile& file;
    const std::string& name;
  } streams[] = {{json_, names.json}, {valid_, names.valid}, {invalid_, names.invalid}};
  for (const auto& stream : streams) {
    if (!stream.name.empty() && !open_stream(stream.file, stream.name)) return stream.name;
  }
  splitting_ = valid_.is_open() || invalid_.is_open();
  return {};
}

void Outputs::append_raw(const char* bytes, std::size_t count) {
  if (spilled_) {
    invalid_.write({bytes, count});
    return;
  }
  if (held_size_ + count <= held_.size()) {
    std::copy(bytes, bytes + count, held_.data() + held_size_);
    held_size_ += count;
    return;
  }
  // Longer than any line the run can check whole: a data structure error, so invalid.
  spilled_ = true;
  invalid_.write({held_.data(), held_size_});
  invalid_.write({bytes, count});
  held_size_ = 0;
}

void Outputs::structure_error(LineNumber line, std::string_view message) {
  line_invalid_ = true;
  if (tallies_) digest_.count_structure_error(line, message);
  if (json_.is_open()) {
    text_.clear();
    text_ += "{\"line\": ";
    text_ += std::to_string(line);
    text_ += ", \"kind\": \"structure\", \"message\": ";
    append_json_string(text_, trim_line_ends(message));
    text_ += "}\n";
    json_.write(text_);
  }
}

void Outputs::write_json_hit(LineNumber line, std::size_t field, const Verdict& verdict,
                             std::string_view zusid, std::string_view value) {
  const FLD& f = kFieldTable[field];
  text_.clear();
  text_ += "{\"line\": ";
  text_ += std::to_string(line);
  text_ += ", \"zusid\": ";
  append_json_string(text_, zusid);
  text_ += ", \"field\": ";
  text_ += std::to_string(f.number);
  text_ += ", \"name\": ";
  append_json_string(text_, f.name);
  text_ += ", \"rule\": ";
  text_ += std::to_string(verdict.rule);
  text_ += ", \"severity\": ";
  text_ += std::to_string(verdict.severity);
  text_ += verdict.severity >= kErrorSeverityThreshold ? ", \"kind\": \"error\", \"value\": "
                                                       : ", \"kind\": \"warning\", \"value\": ";
  append_json_string(text_, value);
  text_ += ", \"message\": ";
  append_json_string(text_, verdict.english);
  text_ += "}\n";
  json_.write(text_);
}

void Outputs::record(const RecordEvents& events, const Record& record) {
  bool error = false;
  if (events.fields != 0) {
    const std::string_view zusid = record.width_limited_field_text(kIdentifierField);
    events.for_each([&](std::size_t field, const Verdict& verdict) {
      if (verdict.rule == 0) return;  // a passing field of verbose output
      error |= verdict.severity >= kErrorSeverityThreshold;
      const std::string_view value = record.field_text(field);
      if (tallies_) digest_.count_hit(events.line, field, verdict, zusid, value);
      if (json_.is_open()) write_json_hit(events.line, field, verdict, zusid, value);
    });
  }
  end_line(error);
}

void Outputs::end_on_structure_error() {
  end_line(true);
}

void Outputs::end_line(bool error) {
  const bool invalid = error || line_invalid_;
  if (tallies_) {
    ++digest_.records;
    if (invalid) ++digest_.records_with_errors;
  }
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
