/*
 * Renders a run's digest as one JSON object and returns it as a string. The writer and the
 * rendering function append to the same string: a simple value goes through a typed writer call,
 * while a nested or nullable one is appended straight after its bare key. So each bare key must be
 * followed by exactly one value before the next key, or the JSON breaks.
 */
#include <string>

#include "outputs/outputs.h"
#include "record/field_table.h"

namespace zemo {

namespace {

// Writes the summary's keys in their fixed order, one a line, and the per-field and per-rule
// objects one a line, so that it reads well and compares well line by line.
class SummaryWriter {
 public:
  explicit SummaryWriter(std::string& out) : out_(out) {}

  // The first call opens the object and later ones write the comma that ends the value before. The
  // name is not escaped, so it must need no escaping.
  void key(std::string_view name) {
    out_ += first_ ? "{\n  \"" : ",\n  \"";
    first_ = false;
    out_ += name;
    out_ += "\": ";
  }
  void text(std::string_view name, std::string_view value) {
    key(name);
    append_json_string(out_, value);
  }
  void number(std::string_view name, std::uint64_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  // Kept apart from number() because a negative value would wrap there: -1 would print as
  // 18446744073709551615.
  void signed_number(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  // Needs at least one key before it, since the opening brace comes from the first key.
  void end() { out_ += "\n}\n"; }
  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

void append_field_objects(const RunDigest& d, std::string& out) {
  bool first = true;
  out += '[';
  // The index f picks both the tally and its table row, so the two arrays must share one order.
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const FieldTally& t = d.fields[f];
    if (t.errors == 0 && t.warnings == 0) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += "{\"field\": " + std::to_string(kFieldTable[f].number) + ", \"name\": ";
    append_json_string(out, kFieldTable[f].name);
    out += ", \"errors\": " + std::to_string(t.errors) +
           ", \"warnings\": " + std::to_string(t.warnings) + '}';
  }
  // With no entry written, first is still true and the result is "[]" on the key's own line.
  out += first ? "]" : "\n  ]";
}

void append_rule_objects(const RunDigest& d, std::string& out) {
  bool first = true;
  out += '[';
  for (const RuleTally& t : d.rules) {
    if (t.hits == 0) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    // t.field is an index into kFieldTable; the number printed is the one in that row.
    out += "{\"rule\": " + std::to_string(t.rule) +
           ", \"field\": " + std::to_string(kFieldTable[t.field].number) + ", \"name\": ";
    append_json_string(out, kFieldTable[t.field].name);
    out += ", \"severity\": " + std::to_string(t.severity) +
           ", \"hits\": " + std::to_string(t.hits) + ", \"message\": ";
    append_json_string(out, t.message);
    out += '}';
  }
  out += first ? "]" : "\n  ]";
}

}  // namespace

std::string render_summary(const RunDigest& d) {
  std::string out;
  SummaryWriter w(out);
  w.text("version", d.version);
  w.text("rules_version", d.rules_version);
  w.text("data_file", d.data_file);
  w.key("institution");
  // A missing institution becomes a bare null, distinct from an empty one, which is still written
  // as a string.
  if (d.institution) {
    append_json_string(out, *d.institution);
  } else {
    out += "null";
  }
  w.text("input_format", d.input_format);
  w.key("arguments");
  out += '[';
  for (std::size_t i = 0; i < d.arguments.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_string(out, d.arguments[i]);
  }
  out += ']';
  w.number("records", d.records);
  w.number("records_with_errors", d.records_with_errors);
  w.number("errors", d.errors);
  w.number("warnings", d.warnings);
  w.number("checksum", d.checksum);
  w.signed_number("exit_code", d.exit_code);
  w.text("exit_meaning", d.exit_meaning);
  w.key("stopped");
  if (d.stopped) {
    out += "{\"reason\": ";
    append_json_string(out, d.stopped->reason);
    out += ", \"message\": ";
    append_json_string(out, d.stopped->message);
    out += '}';
  } else {
    out += "null";
  }
  w.key("unchecked_lines");
  // A count of zero prints 0; null means that no count is held.
  out += d.unchecked_lines ? std::to_string(*d.unchecked_lines) : "null";
  w.key("fields");
  append_field_objects(d, out);
  w.key("rules");
  append_rule_objects(d, out);
  w.end();
  return out;
}

}  // namespace zemo
