// The HTML page: one self-contained document (inline CSS and SVG, no script, nothing fetched)
// that shows the verdict, the hits by field, by rule and by line, the data structure errors
// and the run's facts. Every section is drawn from the digest's fixed-size tallies, and each
// text from the command line is cut to a bound, so the page stays small whatever the run.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>

#include "outputs/outputs.h"
#include "record/field_table.h"
#include "rules/check_runner.h"

namespace zemo {

namespace {

// A text from the command line or a message is shown in at most this many bytes of the
// page, escaped; the rest is cut and marked with an ellipsis.
constexpr std::size_t kShownTextBytes = 512;
// An example text keeps at most kExampleTextBytes bytes, and its escaped form up to twice
// that: every byte but the marked-up characters and the controls fits.
constexpr std::size_t kShownExampleBytes = 2 * kExampleTextBytes;
// Arguments, settings and files shown in the run's facts; more arguments are counted.
constexpr std::size_t kShownArguments = 64;
// Applies to settings and to files separately, as append_pairs_table is called once for each.
constexpr std::size_t kShownPairs = 64;

// Added after the byte budget is spent, so a cut text takes three bytes more than its bound in
// UTF-8.
constexpr std::string_view kEllipsis = "\u2026";

// The class names here must match those the append functions write. The column widths go by
// position in append_rule_table's head; the fifth column, the text, has none and takes what the
// fixed layout leaves. The colours of .e and .w appear again as fills in append_strip_bar, so the
// legend matches the strip only while both are changed together.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;background:#f3f4f6;color:#1f2328;font:15px/1.45 system-ui,"DejaVu Sans",sans-serif}
main{max-width:1100px;margin:0 auto;padding:16px}
header h1{font-size:1.45rem;margin:4px 0 2px}
header p{margin:0 0 12px;color:#57606a;overflow-wrap:anywhere}
section{background:#fff;border:1px solid #d0d7de;border-radius:8px;padding:16px;margin:0 0 16px}
.contents{display:flex;flex-wrap:wrap;gap:4px 16px;margin:0 0 16px;padding:0 4px;font-size:.9rem}
a{color:#0b5cad}
h2{font-size:1.15rem;margin:0 0 10px}
h3{font-size:1rem;margin:16px 0 6px}
p{margin:0 0 8px}
.note{color:#57606a}
.verdict{border-left:10px solid #c62828}
.verdict.clean{border-left-color:#2e7d32}
.verdict-word{font-size:2.1rem;font-weight:700;line-height:1.15;margin:0 0 6px;color:#b71c1c}
.clean .verdict-word{color:#2e7d32}
.verdict-line{font-size:1.05rem}
.stop{background:#fff4e5;border:1px solid #e8b04b;border-radius:6px;padding:8px 12px;margin:8px 0 0}
.stop p{margin:0}
.legend{display:flex;flex-wrap:wrap;gap:6px 18px;margin:0 0 10px;font-size:.9rem}
.swatch{display:inline-block;width:.9em;height:.9em;border-radius:2px;vertical-align:-.1em;margin-right:5px}
.e{background:#c62828}
.w{background:#e6a100}
.bars{columns:2 340px;column-gap:40px}
.bar{display:grid;grid-template-columns:7.2em minmax(40px,1fr) 5.5em;gap:10px;align-items:center;break-inside:avoid;padding:2px 0}
.bar-label{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;font-variant-numeric:tabular-nums}
.track{display:flex;height:14px;background:#eef0f3;border-radius:3px;overflow:hidden}
.track span{flex:none;height:100%}
.count{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.scroll{overflow-x:auto;-webkit-overflow-scrolling:touch;max-width:100%}
table{border-collapse:collapse;width:100%}
th,td{padding:6px 8px;border-bottom:1px solid #e3e6ea;text-align:left;vertical-align:top}
th{font-size:.85rem;color:#57606a;font-weight:600}
.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.rules table{min-width:820px}
.rule-table td[data-label]::before{display:none}
.nowrap{white-space:nowrap}
.sev-e{color:#b71c1c;font-weight:600;white-space:nowrap}
.sev-w{color:#8a5a00;font-weight:600;white-space:nowrap}
code{font-family:"DejaVu Sans Mono",ui-monospace,monospace;font-size:.9em;background:#f1f3f5;border-radius:3px;padding:0 3px;overflow-wrap:anywhere}
.rule-table{table-layout:fixed}
.rule-table>thead th:nth-child(1){width:4.5em}
.rule-table>thead th:nth-child(2){width:8.5em}
.rule-table>thead th:nth-child(3){width:6.5em}
.rule-table>thead th:nth-child(4){width:4.5em}
.rule-table>thead th:nth-child(6){width:29em}
.shrink{width:1%}
.rules table.examples{width:auto;min-width:0;font-size:.84rem;line-height:1.3}
.examples th,.examples td{padding:1px 14px 1px 0;border:0}
.examples th{font-weight:400;font-size:.78rem}
.examples td:nth-child(2){white-space:nowrap}
.examples td:first-child,.examples th:first-child{text-align:right;font-variant-numeric:tabular-nums}
.more{font-size:.84rem;margin:2px 0 0}
.strip svg{display:block;width:100%;height:110px;background:#fafbfc;border:1px solid #e3e6ea;border-radius:4px}
.axis{position:relative;height:1.5em;font-size:.8rem;color:#57606a;font-variant-numeric:tabular-nums}
.axis span{position:absolute;top:3px;transform:translateX(-50%);white-space:nowrap}
.axis span.first{transform:none}
.axis span.last{transform:translateX(-100%)}
.facts th{width:12em}
footer{color:#57606a;font-size:.85rem;padding:0 4px 16px}
@media (max-width:700px){
.rule-table,.rule-table>tbody,.rule-table>tbody>tr,.rule-table>tbody>tr>td{display:block}
.rules table.rule-table{min-width:0}
.rule-table>thead{display:none}
.rule-table>tbody>tr{padding:8px 0;border-bottom:1px solid #e3e6ea}
.rule-table>tbody>tr>td{display:inline-block;border:0;padding:2px 10px 2px 0}
.rule-table>tbody>tr>td.rule-text,.rule-table>tbody>tr>td:last-child{display:block;width:auto}
.rule-table td[data-label]::before{display:inline;content:attr(data-label) " ";color:#57606a;font-size:.8rem}
}
@media (max-width:520px){.axis .quarter{display:none}main{padding:8px}section{padding:12px}.verdict-word{font-size:1.7rem}.facts th{width:auto}}
)css";

// ---- Texts and numbers -----------------------------------------------------------------

void append_signed(std::string& out, std::int64_t n) {
  // The longest value, the lowest 64-bit number, has 19 digits and a sign, so 24 characters hold
  // every one and ec needs no test.
  std::array<char, 24> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// A count as people read it: digits in groups of three, "1,234,567".
void append_count(std::string& out, std::uint64_t n) {
  // An unsigned 64-bit number has at most 20 digits, so the conversion cannot run out of room.
  std::array<char, 24> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  const auto size = static_cast<std::size_t>(end - digits.data());
  for (std::size_t i = 0; i < size; ++i) {
    // A comma goes where the digits still to come are a multiple of three: in 1234567 that is
    // before i = 1 (six left) and i = 4 (three left). The test of i keeps 123 from starting with
    // one.
    if (i > 0 && (size - i) % 3 == 0) out += ',';
    out += digits[i];
  }
}

// "1 error", "2 errors".
void append_counted(std::string& out, std::uint64_t n, std::string_view one,
                    std::string_view many) {
  append_count(out, n);
  out += ' ';
  // Zero takes the plural: "0 errors".
  out += n == 1 ? one : many;
}

// A length or coordinate with one decimal, for CSS and SVG.
void append_decimal(std::string& out, double value) {
  // to_chars ignores the locale, so the decimal sign is a point, as CSS and SVG require; a comma
  // would spoil the attribute.
  std::array<char, 48> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                       std::chars_format::fixed, 1);
  // A value too long for the buffer is written as 0, so the attribute around it still holds a
  // number.
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// Bytes that append_html_text writes for the byte c.
std::size_t escaped_size(unsigned char c) {
  // Must agree with append_escaped_html<true> case by case, since append_within spends its budget
  // by these sizes before anything is written. A new escape there needs its length here.
  switch (c) {
    case '&':
    case '\'':
      return 5;
    case '<':
    case '>':
      return 4;
    case '"':
      return 6;
    default:
      // A control is replaced by U+FFFD, three bytes in UTF-8.
      if (c < 32 || c == 127) return 3;
      // Bytes from 128 up are read as Latin-1, and each of those codes takes two bytes in UTF-8.
      return c >= 128 ? 2 : 1;
  }
}

// The longest start of text whose escaped form fits in budget bytes, escaped. Result: true
// when text was cut.
bool append_within(std::string& out, std::string_view text, std::size_t budget) {
  std::size_t kept = 0;
  for (std::size_t used = 0; kept < text.size(); ++kept) {
    used += escaped_size(static_cast<unsigned char>(text[kept]));
    // The byte that would pass the budget is left out whole, so no escape is split. With budget 5,
    // "a&b" uses 1 for the letter and would reach 6 with the ampersand: only "a" is written and
    // the result is true.
    if (used > budget) break;
  }
  append_html_text(out, text.substr(0, kept));
  return kept < text.size();
}

// text escaped in at most kShownTextBytes bytes, with an ellipsis after it when cut.
void append_shown(std::string& out, std::string_view text) {
  if (append_within(out, text, kShownTextBytes)) out += kEllipsis;
}

// The ellipsis of a cut text lands inside the code element here, as append_shown writes it;
// append_example_text puts it behind.
void append_code(std::string& out, std::string_view text) {
  out += "<code>";
  append_shown(out, text);
  out += "</code>";
}

// An example text: "empty" in words for no text, an ellipsis after a cut one.
void append_example_text(std::string& out, const ShortText& text) {
  // Without the words an empty example would leave a blank cell, which reads like a missing value.
  if (text.size == 0 && !text.cut) {
    out += "<em class=\"note\">empty</em>";
    return;
  }
  out += "<code>";
  // A second cut is possible here: a text stored whole can still outgrow the budget when many of
  // its bytes are marked-up characters, a quote taking six bytes.
  const bool cut = append_within(out, text.view(), kShownExampleBytes);
  out += "</code>";
  // The text may have been cut when ShortText::assign stored it or just now when it was escaped;
  // either way one ellipsis tells the reader.
  if (cut || text.cut) out += kEllipsis;
}

// Writes the last two digits only, with a leading zero: 7 gives "07", 123 would give "23". The
// callers pass months, days and clock parts, which stay below 100.
void append_two_digits(std::string& out, unsigned n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// Seconds since the epoch as "YYYY-MM-DD HH:MM:SS UTC"; "unknown" when not set.
void append_utc(std::string& out, std::int64_t seconds) {
  // Zero and negative times count as not set, so the epoch itself is never shown.
  if (seconds <= 0) {
    out += "unknown";
    return;
  }
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  // Rounding down to whole days splits the time into a date and a time of day. 90061 seconds are
  // one day and 3661 seconds, shown as 1970-01-02 01:01:01 UTC.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  append_signed(out, static_cast<int>(date.year()));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.month()));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(date.day()));
  out += ' ';
  append_two_digits(out, static_cast<unsigned>(clock.hours().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(clock.minutes().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(clock.seconds().count()));
  out += " UTC";
}

// "2 h 5 min 3 s", "0 s".
void append_duration(std::string& out, std::int64_t started, std::int64_t finished) {
  // This also covers a clock that was set back during the run; the difference below is then never
  // negative when it becomes unsigned. Equal times pass and give "0 s".
  if (started <= 0 || finished < started) {
    out += "unknown";
    return;
  }
  const auto total = static_cast<std::uint64_t>(finished - started);
  // 7503 seconds give 2 hours, 125 minutes % 60 = 5 minutes and 3 seconds.
  const std::uint64_t hours = total / 3600;
  const std::uint64_t minutes = total / 60 % 60;
  const std::uint64_t seconds = total % 60;
  if (hours > 0) {
    append_count(out, hours);
    out += " h ";
  }
  // Minutes are written after hours even when zero, so 3603 seconds read "1 h 0 min 3 s".
  if (hours > 0 || minutes > 0) {
    append_number(out, minutes);
    out += " min ";
  }
  append_number(out, seconds);
  out += " s";
}

// The same threshold as in RunDigest::count_hit, so the severity shown for a rule agrees with the
// column its hits were counted in.
bool is_error(unsigned severity) {
  return severity >= kErrorSeverityThreshold;
}

// The index selects the row of kFieldTable; the number shown is the one stored in that row, not
// the index. An index outside the table is shown as a question mark instead of being read.
void append_field_name(std::string& out, std::size_t field) {
  if (field >= kFieldCount) {
    out += "?";
    return;
  }
  append_number(out, static_cast<std::uint64_t>(kFieldTable[field].number));
  out += ' ';
  append_html_text(out, kFieldTable[field].name);
}

// The colour key; counts, when set, says how the numbers beside the bars read.
void append_legend(std::string& out, bool counts) {
  out +=
      "<p class=\"legend\"><span><span class=\"swatch e\"></span>errors</span>"
      "<span><span class=\"swatch w\"></span>warnings</span>";
  if (counts) out += "<span class=\"note\">numbers: errors / warnings</span>";
  out += "</p>\n";
}

// ---- Sections --------------------------------------------------------------------------

void append_head(std::string& out, const RunDigest& d) {
  // Leaves html, body and main open; append_foot closes them, so this must be the first part of
  // the page and append_foot the last.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Validation report: ";
  append_shown(out, d.data_file);
  out += "</title>\n<style>";
  // Written unescaped: character references are not decoded inside a style element, so escaping
  // would break selectors such as those with ">".
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<main>\n<header><h1>Validation report</h1><p>";
  append_shown(out, d.data_file);
  out += "</p></header>\n";
}

// Warnings do not spoil a clean verdict, but a run that stopped early is not clean even without a
// single error, since lines may remain unchecked.
bool is_clean(const RunDigest& d) {
  return d.errors == 0 && d.structure_errors == 0 && !d.stopped;
}

// Reads d.stopped without a test, so the caller must have found it set, as append_verdict does.
void append_stop(std::string& out, const RunDigest& d) {
  out += "<div class=\"stop\"><p><strong>The run stopped early: ";
  append_shown(out, d.stopped->reason);
  out += ".</strong> ";
  append_shown(out, trim_line_ends(d.stopped->message));
  out += "</p><p>";
  // The count has three cases: zero, a known number, and no value when the rest could not be read.
  // The last must not be shown as zero, which would claim that everything was checked.
  if (d.unchecked_lines) {
    if (*d.unchecked_lines == 0) {
      out += "No line after the last checked one was left unchecked.";
    } else {
      append_counted(out, *d.unchecked_lines, "line", "lines");
      out += " after line ";
      append_count(out, d.records);
      out += *d.unchecked_lines == 1 ? " was" : " were";
      out += " not checked.";
    }
  } else {
    out += "The lines after line ";
    append_count(out, d.records);
    out += " could not be read, so how many were not checked is not known.";
  }
  out += "</p></div>\n";
}

void append_verdict(std::string& out, const RunDigest& d) {
  const bool clean = is_clean(d);
  out += clean ? "<section class=\"verdict clean\"" : "<section class=\"verdict\"";
  // The data attributes repeat the counts for programs that read the page. They go through
  // append_number, as the commas of append_count would get in the way of reading them as numbers.
  out += " id=\"verdict\" data-errors=\"";
  append_number(out, d.errors);
  out += "\" data-warnings=\"";
  append_number(out, d.warnings);
  out += "\" data-records=\"";
  append_number(out, d.records);
  out += "\" data-structure-errors=\"";
  append_number(out, d.structure_errors);
  out += "\">\n<p class=\"verdict-word\">";
  // The most serious finding names the verdict: errors first, then data structure errors. The last
  // branch needs no test: a run that is not clean and has neither kind of error must have stopped.
  if (clean) {
    out += "Clean";
  } else if (d.errors > 0) {
    append_counted(out, d.errors, "error", "errors");
  } else if (d.structure_errors > 0) {
    append_counted(out, d.structure_errors, "data structure error", "data structure errors");
  } else {
    out += "Stopped early";
  }
  out += "</p>\n<p class=\"verdict-line\">";
  // A clean run may still have warnings, so they are named here too. Otherwise the sentence reads
  // like "3 errors and 2 warnings in 1 of 10 records."
  if (clean) {
    append_counted(out, d.records, "record", "records");
    out += " checked, no errors, ";
    append_counted(out, d.warnings, "warning", "warnings");
    out += '.';
  } else {
    append_counted(out, d.errors, "error", "errors");
    out += " and ";
    append_counted(out, d.warnings, "warning", "warnings");
    if (d.structure_errors > 0) {
      out += ", ";
      append_counted(out, d.structure_errors, "data structure error", "data structure errors");
    }
    out += " in ";
    append_count(out, d.records_with_errors);
    out += " of ";
    append_counted(out, d.records, "record", "records");
    out += '.';
  }
  out += "</p>\n";
  if (d.stopped) append_stop(out, d);
  out += "</section>\n";
}

// Links to the sections below the verdict, in page order.
void append_contents(std::string& out) {
  // Each link must name the id its section writes, and the order follows the calls in
  // render_html_report; moving or renaming a section there means changing this list.
  out +=
      "<nav class=\"contents\"><a href=\"#fields\">By field</a><a href=\"#strip\">By line</a>"
      "<a href=\"#structure\">Data structure errors</a><a href=\"#rules\">By rule</a>"
      "<a href=\"#run\">The run</a></nav>\n";
}

void append_field_chart(std::string& out, const RunDigest& d) {
  out += "<section class=\"fields\" id=\"fields\">\n<h2>Hits by field</h2>\n";
  HitCount most = 0;
  // The field with the most hits, errors and warnings together, sets the scale: its bar fills the
  // track and the others are shares of it.
  for (const FieldTally& t : d.fields) most = std::max(most, t.errors + t.warnings);
  // Returning here also keeps share from dividing by zero.
  if (most == 0) {
    out += "<p class=\"note\">No field has a hit.</p>\n</section>\n";
    return;
  }
  append_legend(out, true);
  out += "<div class=\"bars\">\n";
  // The width in per cent of the fullest field. With most = 40, a field with 10 errors and 5
  // warnings gets 25.0 and 12.5. Without the lower bound, 1 hit against 200000 would be rounded to
  // 0.0 by append_decimal and vanish.
  const auto share = [most](HitCount n) {
    if (n == 0) return 0.0;
    // Even one hit among millions stays visible.
    return std::max(0.5, 100.0 * static_cast<double>(n) / static_cast<double>(most));
  };
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const FieldTally& t = d.fields[f];
    // Fields without hits get no row, so the chart is only as long as the list of affected fields.
    if (t.errors == 0 && t.warnings == 0) continue;
    out += "<div class=\"bar\"><span class=\"bar-label\">";
    append_field_name(out, f);
    out += "</span><span class=\"track\">";
    if (t.errors > 0) {
      out += "<span class=\"e\" style=\"width:";
      append_decimal(out, share(t.errors));
      out += "%\"></span>";
    }
    if (t.warnings > 0) {
      out += "<span class=\"w\" style=\"width:";
      append_decimal(out, share(t.warnings));
      out += "%\"></span>";
    }
    out += "</span><span class=\"count\">";
    append_count(out, t.errors);
    out += " / ";
    append_count(out, t.warnings);
    out += "</span></div>\n";
  }
  out += "</div>\n</section>\n";
}

// The rule's first hits, a line each: line number, ZUSID and value.
void append_examples(std::string& out, const RuleTally& t) {
  // Bounds the reads of the examples array, whatever count the tally holds.
  const std::size_t shown = std::min(t.example_count, kExamplesPerRule);
  if (shown > 0) {
    out +=
        "<table class=\"examples\"><thead><tr><th>line</th><th>ZUSID</th>"
        "<th>value</th></tr></thead><tbody>";
    for (std::size_t i = 0; i < shown; ++i) {
      const RuleExample& example = t.examples[i];
      out += "<tr><td>";
      append_count(out, example.line);
      out += "</td><td>";
      append_example_text(out, example.zusid);
      out += "</td><td>";
      append_example_text(out, example.value);
      out += "</td></tr>";
    }
    out += "</tbody></table>";
  }
  // With 3 examples kept of 12 hits this reads "The first 3 of 12 hits." The word first holds
  // because count_hit fills the examples in the order the hits arrive and then stops. When every
  // hit is shown, the note is left out.
  if (t.hits > shown) {
    out += "<p class=\"note more\">";
    if (shown == 0) {
      out += "No example was kept.";
    } else {
      out += "The first ";
      append_number(out, shown);
      out += " of ";
      append_count(out, t.hits);
      out += " hits.";
    }
    out += "</p>";
  }
}

void append_rule_table(std::string& out, const RunDigest& d) {
  out += "<section class=\"rules\" id=\"rules\">\n<h2>Rules with hits</h2>\n";
  std::array<std::size_t, kRuleCount> order{};
  // Indexes are sorted, not the tallies: the digest is const and its rules stay where they are.
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Moves the rules with hits to the front in table order. The order of the rest does not matter,
  // as nothing past end is read.
  const auto end = std::stable_partition(order.begin(), order.end(),
                                         [&d](std::size_t i) { return d.rules[i].hits > 0; });
  if (end == order.begin()) {
    out += "<p class=\"note\">No rule has a hit.</p>\n</section>\n";
    return;
  }
  // Most hits first; rules with as many hits keep their table order.
  std::stable_sort(order.begin(), end, [&d](std::size_t a, std::size_t b) {
    return d.rules[a].hits > d.rules[b].hits;
  });
  // The order of these columns is also relied on by the nth-child widths in kStyle.
  out +=
      "<div class=\"scroll\"><table class=\"rule-table\">\n<thead><tr><th class=\"num\">Rule"
      "</th><th>Field</th><th>Severity</th><th class=\"num\">Hits</th><th>Text</th>"
      "<th>First hits</th></tr></thead>\n<tbody>\n";
  for (auto it = order.begin(); it != end; ++it) {
    const RuleTally& t = d.rules[*it];
    // The narrow layout hides the table head; kStyle then shows the data-label before the number,
    // so that rule and hits can still be told apart.
    out += "<tr><td class=\"num\" data-label=\"Rule\">";
    append_number(out, t.rule);
    out += "</td><td class=\"nowrap\">";
    append_field_name(out, t.field);
    // The class and the word are chosen together, so the severity is not told by colour alone.
    out += is_error(t.severity) ? "</td><td class=\"sev-e\">error ("
                                : "</td><td class=\"sev-w\">warning (";
    append_number(out, t.severity);
    out += ")</td><td class=\"num\" data-label=\"Hits\">";
    append_count(out, t.hits);
    out += "</td><td class=\"rule-text\">";
    append_shown(out, t.message);
    out += "</td><td>";
    append_examples(out, t);
    out += "</td></tr>\n";
  }
  out += "</tbody></table></div>\n</section>\n";
}

// The line numbers under the strip: the first and last line covered and three between.
void append_axis(std::string& out, LineNumber covered) {
  out += "<div class=\"axis\" aria-hidden=\"true\">";
  // The last line number labelled. Short files yield repeated numbers, and a label not above this
  // one is skipped: with 3 lines the steps give 1, 0, 1, 2 and 3, of which 1, 2 and 3 are written.
  LineNumber previous = 0;
  for (int quarter = 0; quarter <= 4; ++quarter) {
    LineNumber line = quarter == 0 ? 1 : covered * static_cast<LineNumber>(quarter) / 4;
    if (quarter == 4) line = covered;
    if (line <= previous) continue;
    // A middle label is dropped when it would crowd the last one.
    if (quarter > 0 && quarter < 4 && covered - line < covered / 8) continue;
    previous = line;
    out += "<span";
    if (quarter == 0) {
      out += " class=\"first\" style=\"left:0%\"";
    } else if (quarter == 4) {
      out += " class=\"last\" style=\"left:100%\"";
    } else {
      // The quarters give way on a narrow screen, the middle stays.
      out += quarter == 2 ? " style=\"left:" : " class=\"quarter\" style=\"left:";
      append_decimal(out, 100.0 * (static_cast<double>(line) - 0.5) / static_cast<double>(covered));
      out += "%\"";
    }
    out += '>';
    if (quarter == 0) out += "line ";
    append_count(out, line);
    out += "</span>";
  }
  out += "</div>\n";
}

// One bar of the strip: the hits of lines first + 1 to last.
void append_strip_bar(std::string& out, LineNumber first, LineNumber last, HitCount errors,
                      HitCount warnings, HitCount most, double inset) {
  const double x = static_cast<double>(first) + inset * static_cast<double>(last - first);
  const double w = static_cast<double>(last - first) * (1.0 - 2 * inset);
  const auto height = [most](HitCount n) {
    // Even one hit among millions stays visible.
    return n == 0 ? 0.0 : std::max(2.0, 96.0 * static_cast<double>(n) / static_cast<double>(most));
  };
  const double he = height(errors);
  const double hw = height(warnings);
  // The title inside the group is the bar's tooltip and carries the exact counts, which the
  // heights cannot show once the minimum applies.
  out += "<g><title>";
  // A bar over one line is named by that line, not by a range from it to itself.
  if (last - first == 1) {
    out += "line ";
    append_count(out, last);
  } else {
    out += "lines ";
    append_count(out, first + 1);
    out += "\u2013";
    append_count(out, last);
  }
  out += ": ";
  append_counted(out, errors, "error", "errors");
  out += ", ";
  append_counted(out, warnings, "warning", "warnings");
  out += "</title>";
  const auto rect = [&out, x, w](const char* fill, double y, double h) {
    out += "<rect x=\"";
    append_decimal(out, x);
    out += "\" y=\"";
    append_decimal(out, y);
    out += "\" width=\"";
    append_decimal(out, w);
    out += "\" height=\"";
    append_decimal(out, h);
    out += "\" fill=\"";
    out += fill;
    out += "\"/>";
  };
  // SVG's y grows downwards, so the errors stand on the base line at 100 and the warnings on top
  // of them. The two heights stay within the 100 units: counts to scale add up to at most 96, and
  // one raised to the minimum adds at most 2.
  if (errors > 0) rect("#c62828", 100.0 - he, he);
  if (warnings > 0) rect("#e6a100", 100.0 - he - hw, hw);
  out += "</g>\n";
}

// The hits by line over the checked lines, at most kStripBuckets bars. Lines never checked
// are told in words: drawn, they would squeeze the checked part of a run that stopped early.
void append_strip(std::string& out, const RunDigest& d) {
  out += "<section class=\"strip\" id=\"strip\">\n<h2>Where in the file</h2>\n";
  const LineNumber records = d.records;
  // With no records the drawing would have zero width and the axis no line to label.
  if (records == 0) {
    out += "<p class=\"note\">No line was checked.</p>\n</section>\n";
    return;
  }
  const HitStrip& s = d.strip;
  // Guards the divisions below against a bucket width of zero.
  const LineNumber bucket_lines = std::max<LineNumber>(s.lines_per_bucket, 1);
  // A bar takes as many whole buckets as make the checked lines fit in kStripBuckets bars:
  // the strip's buckets stay narrow while the hits are all near the start of a long file.
  const LineNumber fewest_lines = (records + kStripBuckets - 1) / kStripBuckets;
  // Both divisions round up. With, say, 100 buckets of 2 lines and 1000 records, a bar needs at
  // least 10 lines, which takes 5 buckets, and 100 bars result. Rounding down could give more bars
  // than the arrays hold.
  const LineNumber group =
      std::max<LineNumber>(1, (fewest_lines + bucket_lines - 1) / bucket_lines);
  const LineNumber bar_lines = group * bucket_lines;
  const auto bars = static_cast<std::size_t>((records + bar_lines - 1) / bar_lines);
  std::array<HitCount, kStripBuckets> errors{};
  std::array<HitCount, kStripBuckets> warnings{};
  HitCount most = 0;
  for (std::size_t bar = 0; bar < bars && bar < kStripBuckets; ++bar) {
    const auto from = static_cast<std::size_t>(bar * group);
    // The last bar may reach past the buckets, so its end is capped. A bar that lies wholly beyond
    // them adds nothing and stays at zero, which is right: HitStrip::add widens the buckets until
    // every line with a hit falls inside.
    const auto to =
        static_cast<std::size_t>(std::min<LineNumber>((bar + 1) * group, kStripBuckets));
    for (std::size_t b = from; b < to; ++b) {
      errors[bar] += s.errors[b];
      warnings[bar] += s.warnings[b];
    }
    // The scale is taken after grouping, since a bar of several buckets can be higher than any one
    // bucket.
    most = std::max(most, errors[bar] + warnings[bar]);
  }

  append_legend(out, false);
  // One horizontal unit is one line and the height is 100 units. preserveAspectRatio "none" lets
  // both stretch to the box that kStyle sets, whatever the number of records.
  out += "<svg viewBox=\"0 0 ";
  append_number(out, records);
  out +=
      " 100\" preserveAspectRatio=\"none\" width=\"100%\" role=\"img\" "
      "aria-label=\"Hits by line number\">\n";
  // Few bars are drawn apart; many touch, so that none vanishes in a gap.
  const double inset = bars <= 120 ? 0.12 : 0.0;
  for (std::size_t bar = 0; bar < bars && bar < kStripBuckets && most > 0; ++bar) {
    if (errors[bar] + warnings[bar] == 0) continue;
    const LineNumber first = bar * bar_lines;
    append_strip_bar(out, first, std::min(first + bar_lines, records), errors[bar], warnings[bar],
                     most, inset);
  }
  out += "</svg>\n";
  append_axis(out, records);
  out += "<p class=\"note\">Line numbers in the file";
  if (bar_lines > 1) {
    out += "; each bar covers ";
    append_count(out, bar_lines);
    out += " lines";
  }
  out += '.';
  if (most == 0) out += " No line has a hit.";
  // A known count of zero passes both tests and adds no sentence; a missing count is the second
  // case, for lines that could not be read.
  if (d.unchecked_lines.value_or(0) > 0) {
    out += " The ";
    append_counted(out, *d.unchecked_lines, "line", "lines");
    out += " after line ";
    append_count(out, records);
    out += *d.unchecked_lines == 1 ? " was not checked." : " were not checked.";
  } else if (!d.unchecked_lines) {
    out += " The lines after line ";
    append_count(out, records);
    out += " could not be read.";
  }
  out += "</p>\n</section>\n";
}

void append_structure_errors(std::string& out, const RunDigest& d) {
  out += "<section class=\"structure\" id=\"structure\">\n<h2>Data structure errors</h2>\n";
  // The count and the notes are separate: count_structure_error goes on counting after it stops
  // keeping messages.
  const std::size_t shown = std::min(d.structure_notes.size(), kKeptStructureErrors);
  if (d.structure_errors == 0 && shown == 0) {
    out += "<p class=\"note\">None.</p>\n</section>\n";
    return;
  }
  // The larger of the two, so the sentence never gives a total below the number of rows that
  // follow.
  const HitCount total = std::max<HitCount>(d.structure_errors, shown);
  out += "<p>";
  append_counted(out, total, "data structure error", "data structure errors");
  if (total > shown) {
    out += "; the first ";
    append_number(out, shown);
    out += " are listed";
  }
  out += ".</p>\n";
  // A count without any kept message is still reported, but without an empty table.
  if (shown == 0) {
    out += "</section>\n";
    return;
  }
  out +=
      "<div class=\"scroll\"><table>\n<thead><tr><th class=\"num shrink\">Line</th><th>Message</th>"
      "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < shown; ++i) {
    const StructureNote& note = d.structure_notes[i];
    out += "<tr><td class=\"num\">";
    append_count(out, note.line);
    out += "</td><td>";
    append_shown(out, note.message);
    out += "</td></tr>\n";
  }
  out += "</tbody></table></div>\n</section>\n";
}

// One row of a two-column table, the value escaped.
void append_pair_row(std::string& out, std::string_view name, std::string_view value) {
  out += "<tr><th>";
  append_shown(out, name);
  out += "</th><td>";
  append_shown(out, value);
  out += "</td></tr>\n";
}

// The title is written unescaped, so it must be a literal of the program, as both calls pass;
// names and values are escaped by append_pair_row.
void append_pairs_table(std::string& out, std::string_view title,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  out += "<h3>";
  out += title;
  out += "</h3>\n";
  if (pairs.empty()) {
    out += "<p class=\"note\">None.</p>\n";
    return;
  }
  out += "<div class=\"scroll\"><table class=\"facts\">\n<tbody>\n";
  for (std::size_t i = 0; i < std::min(pairs.size(), kShownPairs); ++i) {
    append_pair_row(out, pairs[i].first, pairs[i].second);
  }
  out += "</tbody></table></div>\n";
}

void append_run_facts(std::string& out, const RunDigest& d) {
  out +=
      "<section class=\"run\" id=\"run\">\n<h2>The run</h2>\n<div class=\"scroll\">"
      "<table class=\"facts\">\n<tbody>\n";
  append_pair_row(out, "Program version", d.version);
  append_pair_row(out, "Rules version", d.rules_version);
  append_pair_row(out, "Data file", d.data_file);
  append_pair_row(out, "Input format", d.input_format);
  out += "<tr><th>Arguments</th><td>";
  if (d.arguments.empty()) out += "<span class=\"note\">none</span>";
  // Each argument is cut by append_shown and their number is bounded here; both limits together
  // bound this cell however long the command line is.
  const std::size_t shown = std::min(d.arguments.size(), kShownArguments);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ' ';
    append_code(out, d.arguments[i]);
  }
  // The arguments beyond the limit are counted: 70 given with 64 shown read "and 6 more".
  if (d.arguments.size() > shown) {
    out += " <span class=\"note\">and ";
    append_count(out, d.arguments.size() - shown);
    out += " more</span>";
  }
  out += "</td></tr>\n<tr><th>Records checked</th><td>";
  append_count(out, d.records);
  out += "</td></tr>\n<tr><th>Lines not checked</th><td>";
  // The same three cases as in append_stop: zero is written as a number, and only a missing count
  // as unknown.
  if (d.unchecked_lines) {
    append_count(out, *d.unchecked_lines);
  } else {
    out += "unknown (the rest of the file could not be read)";
  }
  out += "</td></tr>\n<tr><th>Checksum</th><td>";
  append_number(out, d.checksum);
  out += "</td></tr>\n<tr><th>Exit code</th><td>";
  // Goes through append_signed, since an exit code may be negative.
  append_signed(out, d.exit_code);
  if (!d.exit_meaning.empty()) {
    out += " (";
    append_shown(out, d.exit_meaning);
    out += ')';
  }
  out += "</td></tr>\n<tr><th>Started</th><td>";
  append_utc(out, d.started_at);
  out += "</td></tr>\n<tr><th>Finished</th><td>";
  append_utc(out, d.finished_at);
  out += "</td></tr>\n<tr><th>Duration</th><td>";
  append_duration(out, d.started_at, d.finished_at);
  out += "</td></tr>\n</tbody></table></div>\n";
  append_pairs_table(out, "Settings", d.settings);
  append_pairs_table(out, "Files", d.files);
  out += "</section>\n";
}

// Closes the main, body and html elements that append_head opened, so nothing may be appended to
// the page after it.
void append_foot(std::string& out, const RunDigest& d) {
  out += "<footer>Written by zemo-validate ";
  append_shown(out, d.version);
  out += ", rules ";
  append_shown(out, d.rules_version);
  out += ".</footer>\n</main>\n</body>\n</html>\n";
}

}  // namespace

namespace {

// The escape of append_html_text; kLatin1: bytes above 127 are Latin-1 codes, else UTF-8.
template <bool kLatin1>
void append_escaped_html(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping both kinds of quote besides the markup characters makes the result fit for
    // attribute values as well as element text.
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // This includes tabs and line ends, so a text stays on one line; messages therefore have
        // their line ends trimmed before they get here, or each would end in replacement signs.
        if (byte < 32 || byte == 127) {
          out += "\uFFFD";
        } else if (kLatin1 && byte >= 128) {
          // The page is declared as UTF-8, where a lone byte above 127 is invalid: 0xE4 has to
          // become the two bytes 0xC3 0xA4.
          append_latin1_as_utf8(out, byte);
        } else {
          // In UTF-8 mode bytes from 128 up pass unchanged, which keeps sequences of several bytes
          // whole; invalid input would pass through as it is.
          out += c;
        }
    }
  }
}

}  // namespace

// The variant for the texts of this page. A text already in UTF-8 must not go through it, as each
// byte of a longer sequence would turn into a character of its own.
void append_html_text(std::string& out, std::string_view text) {
  append_escaped_html<true>(out, text);
}

// For text that is UTF-8 already. escaped_size does not describe this variant, since it counts two
// bytes for each byte from 128 up.
void append_html_utf8_text(std::string& out, std::string_view text) {
  append_escaped_html<false>(out, text);
}

// Reads nothing but the digest, neither clock nor files, so the digest must be complete, with its
// finishing time and exit code, before the call.
std::string render_html_report(const RunDigest& digest) {
  std::string page;
  // Room for a page of usual size; a longer one makes the string grow, so this is no limit.
  page.reserve(64 * 1024);
  append_head(page, digest);
  append_verdict(page, digest);
  append_contents(page);
  append_field_chart(page, digest);
  append_strip(page, digest);
  append_structure_errors(page, digest);
  append_rule_table(page, digest);
  append_run_facts(page, digest);
  append_foot(page, digest);
  return page;
}

}  // namespace zemo
