/*
 * Checks the HTML report by building run digests in memory and searching the text of the rendered
 * page. The HtmlReport tests start from plain_digest(), set its members directly or through
 * count_hit, count_structure_error and strip.add, and pass it to render_html_report. Many then cut
 * one part out with section(), so that the same words elsewhere on the page cannot satisfy a
 * check. Expected strings hold exact markup and wording, so a change to the page's tags or phrases
 * needs a matching change here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "outputs/outputs.h"
#include "report/rule_table.h"

namespace zemo {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kScript = "<script>alert(1)</script>";
// The leading quote and bracket would end an attribute value and its tag if they reached the page
// unescaped, so this text tries attributes as well as element content.
constexpr std::string_view kImage = "\"><img src=x onerror=alert(1)>";

// A digest as a run over a 60-line file with errors leaves it, without hits.
RunDigest plain_digest() {
  // The tests share these values: 60 records and a run of 3,725 seconds recur in expected strings.
  // Error and warning counts are left for each test to set.
  RunDigest d;
  d.version = "2.27";
  d.rules_version = "1.1";
  d.data_file = "sample.csv";
  d.input_format = "comma";
  d.arguments = {"sample.csv", "--html=report.html"};
  d.checksum = 41;
  d.exit_code = 0;
  d.exit_meaning = "errors found";
  d.started_at = 1700000000;  // 2023-11-14 22:13:20 UTC
  d.finished_at = 1700003725;
  d.settings = {{"Warning level", "10"}};
  d.files = {{"Data file", "sample.csv"}};
  d.records = 60;
  return d;
}

// The rule at position in the table, as a hit of it reports it.
Verdict verdict_of(std::size_t position, std::string_view english) {
  const DeclaredRule& rule = declared_rules()[position];
  return {rule.rule, rule.severity, english};
}

// The table numbers fields from 1 while the digest's fields are indexed from 0, so field 7 is
// index 6.
std::size_t field_of(std::size_t position) {
  return declared_rules()[position].field - 1;
}

// The part of page from the section with this id to its end.
std::string section(const std::string& page, std::string_view id) {
  // The search includes both quotes, so an id that merely starts with the same letters does not
  // match. A missing id gives an empty string, in which every check for an absent text passes;
  // pair such checks with one for a text that must be there.
  const std::size_t start = page.find("id=\"" + std::string(id) + "\"");
  if (start == std::string::npos) return {};
  return page.substr(start, page.find("</section>", start) - start);
}

// Counts matches that do not overlap. part must not be empty: the position would then never
// advance and the loop would not end.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string_view::npos;
       at += part.size()) {
    ++count;
  }
  return count;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters because std::tolower is undefined for negative values,
  // which bytes from 0x80 up have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// True when text is well-formed UTF-8 without control characters but line feeds.
bool clean_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // The lead byte gives the sequence length, tested from the highest range down. 0x80 to 0xC1
    // fall through to the rejecting branch, as they cannot start a character. A raw Latin-1 0xE9
    // followed by 0x01 claims three bytes and fails at the second, which is not of the form
    // 10xxxxxx.
    if (c >= 0xF0) {
      length = 4;
    } else if (c >= 0xE0) {
      length = 3;
    } else if (c >= 0xC2) {
      length = 2;
    } else if (c >= 0x80 || (c < 32 && c != '\n') || c == 127) {
      return false;
    }
    // A sequence cut off by the end of the text is rejected here, before the loop below could read
    // past the end.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(AppendHtmlText, EscapesMarkupLatin1AndControls) {
  // Bytes from 0x80 up are taken as Latin-1 and become two bytes, 0xE9 giving C3 A9. Control
  // characters below 32 and 127 become U+FFFD, tabs and line ends included. The case with a NUL
  // needs the sv suffix, since a view made from a plain literal would stop at the NUL.
  const struct {
    std::string_view text;
    std::string_view html;
  } kCases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"a & b", "a &amp; b"},
      {"<b>", "&lt;b&gt;"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"&amp;", "&amp;amp;"},  // an entity in the data is shown as typed
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80\xA0\xFF", "\xC2\x80\xC2\xA0\xC3\xBF"},
      {"a\tb\nc\rd", "a\uFFFDb\uFFFDc\uFFFDd"},
      {"\x01\x1F\x7F", "\uFFFD\uFFFD\uFFFD"},
      {"nul\0byte"sv, "nul\uFFFDbyte"},
      {" ~", " ~"},
  };
  for (const auto& c : kCases) {
    // The text already in out shows that the function appends and does not overwrite.
    std::string out = "kept:";
    append_html_text(out, c.text);
    EXPECT_EQ(out, "kept:" + std::string(c.html)) << c.text;
  }
}

TEST(HtmlReport, HostileTextsShowAsText) {
  RunDigest d = plain_digest();
  const std::string hostile = std::string(kScript) + std::string(kImage) + "\xE9\x01";
  d.data_file = hostile;
  d.arguments = {hostile, std::string(kImage), "--html=" + std::string(kScript)};
  d.exit_meaning = hostile;
  d.settings = {{hostile, hostile}};
  d.files = {{hostile, hostile}};
  d.stopped = RunStop{hostile, hostile};
  d.unchecked_lines = std::nullopt;
  d.records_with_errors = 3;
  // These two hits of one rule swap their last two arguments, so each text is tried in both
  // places.
  d.count_hit(3, field_of(0), verdict_of(0, kScript), kScript, kImage);
  d.count_hit(4, field_of(0), verdict_of(0, kScript), kImage, kScript);
  d.count_hit(5, field_of(5), verdict_of(5, kImage), hostile, hostile);
  d.count_structure_error(7, hostile);

  const std::string page = render_html_report(d);
  const std::string folded = lower(page);
  // Searching the lower-cased page catches any spelling of the tags. It also means that the page
  // may have no script or img element of its own.
  EXPECT_EQ(folded.find("<script"), std::string::npos);
  EXPECT_EQ(folded.find("<img"), std::string::npos);
  // The escaped forms must be present, so leaving the texts out would not pass.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_TRUE(clean_utf8(page));
  // Self-contained: nothing is fetched.
  for (const std::string_view fetch : {"http:", "https:", "url(", "@import", "<link"}) {
    EXPECT_EQ(folded.find(fetch), std::string::npos) << fetch;
  }
}

TEST(HtmlReport, WorstCaseStaysUnderOneMegabyte) {
  RunDigest d = plain_digest();
  d.records = 40'000'000'000;
  d.records_with_errors = d.records;
  d.errors = 900'000'000'000;
  d.warnings = 900'000'000'000;
  d.stopped = RunStop{"data structure error", std::string(2000, '"')};
  d.unchecked_lines = 123'456'789;
  // Each quote becomes the six bytes of &quot;, so these arguments written in full would take 24
  // MB. The limit below holds only if the report shortens them.
  d.arguments.assign(1000, std::string(4000, '"'));
  d.data_file = std::string(4000, '"');
  for (FieldTally& field : d.fields) field = {1'000'000'000, 1'000'000'000};
  // The text that grows most when escaped, at the longest an example keeps, cut.
  const std::string longest(200, '"');
  const std::string long_message(300, '"');
  for (std::size_t position = 0; position < kRuleCount; ++position) {
    RuleTally& t = d.rules[position];
    const Verdict verdict = verdict_of(position, long_message);
    // This replaces the whole tally, so the examples and their count have to be filled in
    // afterwards.
    t = {verdict.rule, field_of(position), verdict.severity, 999'999'999'999, verdict.english};
    for (RuleExample& example : t.examples) {
      example.line = 39'999'999'999;
      example.zusid.assign(longest);
      example.value.assign(longest);
    }
    t.example_count = kExamplesPerRule;
  }
  // 40,000,000,000 records in buckets of 200,000,000 lines make 200 buckets, enough to fill all
  // 200 bars of the strip.
  d.strip.lines_per_bucket = 200'000'000;
  d.strip.errors.fill(999'999'999'999);
  d.strip.warnings.fill(999'999'999'999);
  // Twice the number kept makes the list overflow. The sentence expected below, 200 errors with
  // 100 listed, fixes kKeptStructureErrors at 100.
  for (std::size_t i = 0; i < 2 * kKeptStructureErrors; ++i) {
    d.count_structure_error(i + 1, std::string(1000, '"'));
  }

  const std::string page = render_html_report(d);
  RecordProperty("bytes", static_cast<int>(page.size()));
  EXPECT_LT(page.size(), 1'000'000u);
  EXPECT_NE(page.find("200 data structure errors; the first 100 are listed."), std::string::npos);
}

TEST(HtmlReport, VerdictInWords) {
  const auto clean = [] {
    RunDigest d = plain_digest();
    d.warnings = 4;
    return d;
  };
  const auto one_warning = [] {
    RunDigest d = plain_digest();
    d.records = 1;
    d.warnings = 1;
    return d;
  };
  const auto errors = [] {
    RunDigest d = plain_digest();
    d.errors = 1430;
    d.warnings = 4;
    d.records_with_errors = 44;
    return d;
  };
  const auto structure_only = [] {
    RunDigest d = plain_digest();
    d.structure_errors = 1;
    d.records_with_errors = 1;
    return d;
  };
  const auto stopped = [] {
    RunDigest d = plain_digest();
    d.errors = 11;
    d.records_with_errors = 11;
    d.records = 11;
    d.stopped = RunStop{"error maximum", "The maximum number of errors (10) has been exceeded."};
    d.unchecked_lines = 49;
    return d;
  };
  const auto stopped_unreadable = [] {
    RunDigest d = plain_digest();
    d.records = 20;
    d.stopped = RunStop{"internal error", "Error reading the data file.\n"};
    // No value means that the number of lines left is unknown, so the page has to say so instead
    // of giving a count.
    d.unchecked_lines = std::nullopt;
    return d;
  };
  // The brackets in texts such as >Clean< pin the whole content of an element, while the texts not
  // to be shown may not occur anywhere in the section. The clean cases keep the exit meaning
  // "errors found" of plain_digest(), so the headline has to follow the counts.
  const struct {
    const char* name;
    RunDigest digest;
    std::vector<std::string_view> shown;
    std::vector<std::string_view> not_shown;
  } kCases[] = {
      {"clean", clean(), {">Clean<", "60 records checked, no errors, 4 warnings."}, {"stopped"}},
      {"one warning", one_warning(), {">Clean<", "1 record checked, no errors, 1 warning."}, {}},
      {"errors",
       errors(),
       {">1,430 errors<", "1,430 errors and 4 warnings in 44 of 60 records.",
        "data-errors=\"1430\""},
       {"Clean", "stopped"}},
      {"structure errors only",
       structure_only(),
       {">1 data structure error<", "0 errors and 0 warnings, 1 data structure error in 1 of 60"},
       {"Clean"}},
      {"stopped at the error maximum",
       stopped(),
       {">11 errors<", "The run stopped early: error maximum.",
        "The maximum number of errors (10) has been exceeded.",
        "49 lines after line 11 were not checked."},
       {"Clean"}},
      {"stopped, rest unreadable",
       stopped_unreadable(),
       {">Stopped early<", "The run stopped early: internal error.</strong> Error reading the",
        "could not be read"},
       {"Clean"}},
  };
  for (const auto& c : kCases) {
    const std::string verdict = section(render_html_report(c.digest), "verdict");
    for (const std::string_view text : c.shown) {
      EXPECT_NE(verdict.find(text), std::string::npos) << c.name << ": " << text << "\n" << verdict;
    }
    for (const std::string_view text : c.not_shown) {
      EXPECT_EQ(verdict.find(text), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST(HtmlReport, RulesMostHitsFirstThenTableOrder) {
  RunDigest d = plain_digest();
  const auto hit = [&d](std::size_t position, LineNumber line, std::string_view value) {
    d.count_hit(line, field_of(position), verdict_of(position, "text"), "6037382847150", value);
  };
  // Positions 2 and 9 get two hits each, position 5 three; position 9 keeps a cut value.
  hit(9, 1, std::string(60, 'v'));
  hit(9, 2, "");
  hit(2, 3, "b");
  hit(5, 4, "c");
  hit(2, 5, "b");
  hit(5, 6, "c");
  hit(5, 7, "c");
  const std::string rules = section(render_html_report(d), "rules");
  const auto at = [&rules](std::size_t position) {
    // The closing bracket keeps a rule number from matching the start of a longer one.
    return rules.find("data-label=\"Rule\">" + std::to_string(declared_rules()[position].rule) +
                      "<");
  };
  ASSERT_NE(at(5), std::string::npos);
  EXPECT_LT(at(5), at(2));
  EXPECT_LT(at(2), at(9));
  EXPECT_EQ(at(0), std::string::npos);  // no hit, not listed
  // The value of 60 characters is cut to exactly kExampleTextBytes, and the ellipsis stands
  // outside the code element so that it cannot be taken for data.
  EXPECT_NE(rules.find("<code>" + std::string(kExampleTextBytes, 'v') + "</code>\u2026"),
            std::string::npos);
  EXPECT_NE(rules.find("<em class=\"note\">empty</em>"), std::string::npos);
}

TEST(HtmlReport, EmptyRunHasNotesInsteadOfCharts) {
  RunDigest d = plain_digest();
  // Without hits the other sections would be empty anyway; the strip's note needs zero records as
  // well.
  d.records = 0;
  const std::string page = render_html_report(d);
  EXPECT_NE(section(page, "fields").find("No field has a hit."), std::string::npos);
  EXPECT_NE(section(page, "rules").find("No rule has a hit."), std::string::npos);
  EXPECT_NE(section(page, "strip").find("No line was checked."), std::string::npos);
  EXPECT_NE(section(page, "structure").find("None."), std::string::npos);
}

TEST(HtmlReport, FieldBarsOnlyForFieldsWithHits) {
  RunDigest d = plain_digest();
  // The pairs are errors, then warnings, at indexes counted from 0: index 6 is field 7.
  d.fields[6] = {11, 0};
  d.fields[15] = {12, 1};
  const std::string fields = section(render_html_report(d), "fields");
  EXPECT_NE(fields.find("7 MAKEDO"), std::string::npos);
  EXPECT_NE(fields.find("16 EMPIMP"), std::string::npos);
  EXPECT_NE(fields.find("12 / 1"), std::string::npos);
  EXPECT_EQ(fields.find("1 RECID"), std::string::npos);
  EXPECT_EQ(count_of(fields, "class=\"bar\""), 2u);
  // Bars are shares of the field with the most hits: 16 EMPIMP fills its track.
  EXPECT_NE(fields.find("width:84.6%"), std::string::npos);  // 11 of 13
  // 12 and 1 of 13 hits give 92.3% and 7.7%, errors drawn before warnings.
  EXPECT_NE(fields.find("width:92.3%\"></span><span class=\"w\" style=\"width:7.7%"),
            std::string::npos);
}

TEST(HtmlReport, StripCoversTheCheckedLines) {
  RunDigest d = plain_digest();
  d.records = 10;
  // The unchecked lines get a sentence but no room in the strip: its width and last label stay at
  // 10, not 15.
  d.unchecked_lines = 5;
  d.strip.add(3, true);
  d.strip.add(3, false);
  d.strip.add(10, true);
  const std::string strip = section(render_html_report(d), "strip");
  EXPECT_NE(strip.find("viewBox=\"0 0 10 100\""), std::string::npos);
  EXPECT_NE(strip.find("<title>line 3: 1 error, 1 warning</title>"), std::string::npos);
  EXPECT_NE(strip.find("<title>line 10: 1 error, 0 warnings</title>"), std::string::npos);
  EXPECT_EQ(count_of(strip, "<g>"), 2u);
  EXPECT_NE(strip.find(">line 1<"), std::string::npos);
  EXPECT_NE(strip.find(">10<"), std::string::npos);
  EXPECT_NE(strip.find("The 5 lines after line 10 were not checked."), std::string::npos);

  // Hits near the start of a long file: the strip's buckets are one line wide, and a bar
  // takes 5,000 of them so that the file fits in the strip's 200 bars.
  RunDigest tall = plain_digest();
  tall.records = 1'000'000;
  tall.strip.add(3, true);
  tall.strip.add(150, false);
  const std::string early = section(render_html_report(tall), "strip");
  EXPECT_NE(early.find("<title>lines 1\u20135,000: 1 error, 1 warning</title>"), std::string::npos);
  EXPECT_EQ(count_of(early, "<g>"), 1u);
  EXPECT_NE(early.find("each bar covers 5,000 lines"), std::string::npos);
  EXPECT_NE(early.find(">1,000,000<"), std::string::npos);
  // A hit at the end widens the buckets to 8,192 lines; the last bar ends at the last record.
  tall.strip.add(999'999, false);
  const std::string late = section(render_html_report(tall), "strip");
  EXPECT_NE(late.find("<title>lines 1\u20138,192: 1 error, 1 warning</title>"), std::string::npos);
  EXPECT_NE(late.find("<title>lines 999,425\u20131,000,000: 0 errors, 1 warning</title>"),
            std::string::npos);
  EXPECT_EQ(count_of(late, "<g>"), 2u);
}

TEST(HtmlReport, RunFactsInUtc) {
  RunDigest d = plain_digest();
  // 3,725 seconds are 1 hour, 2 minutes and 5 seconds. Times are expected in UTC, so the result
  // must not depend on the machine's time zone.
  const std::string run = section(render_html_report(d), "run");
  for (const std::string_view text :
       {"2023-11-14 22:13:20 UTC", "2023-11-14 23:15:25 UTC", "1 h 2 min 5 s",
        "<code>sample.csv</code> <code>--html=report.html</code>", "0 (errors found)",
        "<th>Warning level</th><td>10</td>", "<th>Data file</th><td>sample.csv</td>"}) {
    EXPECT_NE(run.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zemo
