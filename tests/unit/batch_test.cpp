#include "batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace zemo::batch {
namespace {

bool is_hashed(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 9 || name.compare(0, base.size(), base) != 0) return false;
  if (name[base.size()] != '-') return false;
  return name.find_first_not_of("0123456789abcdef", base.size() + 1) == std::string::npos;
}

TEST(FolderNames, EachFileGetsASafeDistinctNameThatDependsOnItsPathOnly) {
  const std::string long_name(200, 'x');
  const std::vector<std::string> paths = {"/data/a/same.csv",
                                          "/data/b/same.csv",
                                          "/data/it's a \"file\".csv",
                                          "/data/.hidden",
                                          "/data/..",
                                          "/data/",
                                          "/data/index.html",
                                          "/data/a b.csv",
                                          "/data/a_b.csv",
                                          "/data/" + long_name,
                                          "/data/t\xc3\xa9st\n.csv"};
  const std::vector<std::string> names = folder_names(paths);
  ASSERT_EQ(names.size(), paths.size());
  EXPECT_TRUE(is_hashed(names[0], "same.csv")) << names[0];
  EXPECT_TRUE(is_hashed(names[1], "same.csv")) << names[1];
  EXPECT_EQ(names[2], "it_s_a__file_.csv");
  EXPECT_EQ(names[3], "_hidden");
  EXPECT_EQ(names[4], "_.");
  EXPECT_EQ(names[5], "file");
  EXPECT_TRUE(is_hashed(names[6], "index.html")) << names[6];  // the batch's own page
  EXPECT_TRUE(is_hashed(names[7], "a_b.csv")) << names[7];
  EXPECT_TRUE(is_hashed(names[8], "a_b.csv")) << names[8];
  EXPECT_EQ(names[9], std::string(kMaxFolderBase, 'x'));
  EXPECT_EQ(names[10], "t__st_.csv");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) EXPECT_TRUE(is_folder_name(name)) << name;

  // Another list holding the same two files gives them the same names.
  const std::vector<std::string> again = folder_names(std::vector<std::string>{paths[1], paths[0]});
  EXPECT_EQ(again[0], names[1]);
  EXPECT_EQ(again[1], names[0]);
  // A file named like a hashed name still gets a folder of its own.
  const std::vector<std::string> clash =
      folder_names(std::vector<std::string>{paths[0], paths[1], "/other/" + names[0]});
  EXPECT_EQ(std::set<std::string>(clash.begin(), clash.end()).size(), 3u);
}

TEST(Manifest, EveryByteOfNamesSwitchesAndStoreSurvives) {
  Manifest m;
  m.reference = "/ref folder/with%percent";
  m.store = "postgresql://zemo@db.example/returns?application_name=a b";
  m.switches = {"-e5", "--threads=2", "-p/ref dir/", "-x\t\"'"};
  m.entries = {{"a.csv", "/data/a.csv"},
               {"odd", "/data/line\nfeed %41 \"quoted\" 'single'\r\x01\x7f\xff.csv"}};
  const std::string text = render_manifest(m);
  // One value a line, whatever the values hold.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  const auto back = parse_manifest(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->reference, m.reference);
  EXPECT_EQ(back->store, m.store);
  EXPECT_EQ(back->switches, m.switches);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[1].folder, "odd");
  EXPECT_EQ(back->entries[1].path, m.entries[1].path);
}

TEST(Manifest, ATextThatIsNotOneIsRefused) {
  const std::string head = "zemo-batch manifest 1\nreference /ref\n";
  const char* const refused[] = {
      "",
      "reference /ref\n",                       // no first line
      "zemo-batch manifest 1\nfile a /a\n",     // no reference
      "zemo-batch manifest 1\nreference /ref",  // no final line feed
      "zemo-batch manifest 1\nreference /r\nreference /s\n",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_manifest(text)) << text;
  const char* const bad_lines[] = {
      "file ../up /a",       // a folder name that leaves the batch folder
      "file a/b /a",         // a folder below
      "file .hidden /a",     // hidden
      "file index.html /a",  // the batch's own file
      "file a /a%2",         // a cut escape
      "file a /a%zz",        // not hex
      "file a /a b",         // a blank that is not escaped
      "file a ",             // no path
      "file a",              // no path at all
      "switch -e5 -q",       // two values
      "threads 4",           // not a key of the manifest
  };
  for (const char* line : bad_lines) {
    EXPECT_FALSE(parse_manifest(head + line + "\n")) << line;
  }
  EXPECT_FALSE(parse_manifest(head + "file a /a\nfile a /b\n"));  // two runs, one folder
  EXPECT_TRUE(parse_manifest(head + "file a /a\nfile b /a%20b\n"));
}

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {" leading blank", " leading blank"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
  }
}

TEST(Utf8, EveryByteThatIsNotPartOfACharacterBecomesAReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},                      // a Latin-1 byte
      {"\xC0\x80", r + r},                  // overlong NUL
      {"\xE0\x80\xAF", r + r + r},          // overlong slash
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\x82", r + r},                  // cut short at the end
      {"\xE2\x82"
       "x",
       r + r + "x"},  // cut short before a character
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace zemo::batch
