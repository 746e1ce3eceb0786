// Unit tests of the ini-style key store: file layout, order of sections and keys, name
// matching, line handling and failure paths of the reference functions, and the store in
// memory (IniFile) against them. Every test works in a fresh temporary directory.
#include "run/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>    // mkdtemp
#include <sys/stat.h>  // mkfifo

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zemo {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own directory, so files, links and pipes left by one test
// cannot reach another.
class IniTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "ini_test_XXXXXX";
    // mkdtemp overwrites the six X characters in place and creates the directory, so it needs the
    // writable buffer of pattern, and the final name is known only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Only the name is set here. The file does not exist yet, which the tests of missing files
    // rely on.
    path_ = (dir_ / "run.inf").string();
  }
  // Removes links themselves and not what they point to, so the symlink tests clean up without
  // touching their targets.
  void TearDown() override { fs::remove_all(dir_); }

  // Writes content byte for byte (no line-end conversion).
  static void write_file(const std::string& path, const std::string& content) {
    // Binary mode keeps CR and LF as given, which the line-end cases depend on.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
    // recorded.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
    // Buffered bytes may reach the disk only at the close, so a write error can first show up
    // here.
    ASSERT_EQ(std::fclose(file), 0);
  }

  // Gives "<missing>" for a file that cannot be opened, which keeps it apart from an existing
  // empty file, read as "". Tests that expect "" therefore also prove that the file exists.
  static std::string read_file(const std::string& path) {
    std::string content;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    // c is an int so that the byte 0xFF and EOF stay different values; with a char, such a byte
    // could end the loop early.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      content.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return content;
  }

  fs::path dir_;
  std::string path_;
};

// Reading puts each section and key at the front of its list and writing starts at the front, so
// every rewrite turns the order round. Before the third set the file holds RulesVersion, Version;
// loading gives Version, RulesVersion, and DateWritten goes in front of both.
TEST_F(IniTest, NewKeysAndSectionsGoToTheFrontAndEachRewriteReverses) {
  EXPECT_EQ(ini_set("Main", "Version", "2.27", path_), 0);
  EXPECT_EQ(ini_set("Main", "RulesVersion", "1.1", path_), 0);
  EXPECT_EQ(ini_set("Main", "DateWritten", "2008-01-22 11:36:19", path_), 0);
  EXPECT_EQ(read_file(path_),
            "[Main]\n"
            "DateWritten=2008-01-22 11:36:19\n"
            "Version=2.27\n"
            "RulesVersion=1.1\n"
            "\n");

  // A set in one section rewrites the others too: the new Time section leads, and the three keys
  // of Main come out reversed although none of them was set.
  EXPECT_EQ(ini_set("Time", "SecondsElapsed", "5", path_), 0);
  EXPECT_EQ(read_file(path_),
            "[Time]\n"
            "SecondsElapsed=5\n"
            "\n"
            "[Main]\n"
            "RulesVersion=1.1\n"
            "Version=2.27\n"
            "DateWritten=2008-01-22 11:36:19\n"
            "\n");
}

// One ini_set on a file of the given content (none: no file) and the whole file after it.
struct SetCase {
  const char* label;
  // Without a value the test leaves path_ missing, so ini_set has to start a new file.
  std::optional<std::string> before;
  std::string section, key, value;
  std::string after;
};

// The expected files follow from two rules: a replaced key keeps its place and spelling, a new one
// goes to the front. In the first case Version, Other is loaded as Other, Version; the value 2
// then lands on the existing Version, and the caller's MAIN and version are not written.
TEST_F(IniTest, SetRewritesTheWholeFile) {
  // Long enough to show that a line is not split into several at some buffer size.
  const std::string long_value(5000, 'x');
  const std::vector<SetCase> cases = {
      {"replace keeps the name's case; section found in other case", "[Main]\nVersion=1\nOther=o\n",
       "MAIN", "version", "2", "[Main]\nOther=o\nVersion=2\n\n"},
      {"hand-edited file loses comments, blank and leading lines and is reversed",
       "; written by hand\nstray line\nLoose=1\n[Contact]\nName=Ann\n; note\n\nPhone=123\n"
       "[Data]\nFormat=csv\n",
       "data", "Records", "10",
       "[Data]\nRecords=10\nFormat=csv\n\n[Contact]\nPhone=123\nName=Ann\n\n"},
      {"CR LF lines are read as LF and written with LF", "[Main]\r\nA=1\r\nB=2\r\n", "Main", "C",
       "3", "[Main]\nC=3\nB=2\nA=1\n\n"},
      {"a lone CR stays part of the value, a CR LF does not", "[Main]\nA=x\ry\r\r\n", "Main", "B",
       "2", "[Main]\nB=2\nA=x y\n\n"},
      {"last line without LF keeps its last character", "[Main]\nA=abc", "Main", "B", "2",
       "[Main]\nB=2\nA=abc\n\n"},
      {"a 5000-character line stays one key", "[Main]\nLong=" + long_value + "\n", "Main", "B", "2",
       "[Main]\nB=2\nLong=" + long_value + "\n\n"},
      {"LF in a value becomes a blank", std::nullopt, "S", "K", "first\nsecond",
       "[S]\nK=first second\n\n"},
      {"a run of CR/LF becomes one blank", std::nullopt, "S", "K", "a\r\n\r\nb\n\rc",
       "[S]\nK=a b c\n\n"},
      {"folded value is trimmed of blanks", std::nullopt, "S", "K", "\n  two  words \r",
       "[S]\nK=two  words\n\n"},
      {"only line ends fold to nothing", std::nullopt, "S", "K", "\r\n", "[S]\nK=\n\n"},
      {"value without line ends keeps its blanks", std::nullopt, "S", "K", "  padded  ",
       "[S]\nK=  padded  \n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one path, so the file of the case before must go, or a case without a
    // starting file would find old keys.
    fs::remove(path_);
    if (c.before) write_file(path_, *c.before);
    EXPECT_EQ(ini_set(c.section, c.key, c.value, path_), 0);
    EXPECT_EQ(read_file(path_), c.after);
  }
}

// ini_get on a file of the given content; the value expected (its length is the result).
struct GetCase {
  const char* label;
  std::string content;
  std::string section, key;
  std::string expected;
};

// The search order mirrors the loading order: what was read last is found first. It also stops at
// the first section with the right name: in [Main] K=1, [Main] J=2, the second section is
// searched, has no K, and the result is empty although the other copy holds one.
TEST_F(IniTest, GetFindsTheFirstMatchingSectionAndKey) {
  // Ten digits four times over, so the 31 characters expected end in the digit 0 and a cut one
  // place off would show.
  const std::string forty = "0123456789012345678901234567890123456789";
  const std::vector<GetCase> cases = {
      {"names ignore letter case", "[Main]\nVersion=2.27\n", "mAIN", "VERSION", "2.27"},
      {"blank before = belongs to the name", "[Contact]\nName = Ann\n", "Contact", "Name", ""},
      {"blank after = belongs to the value", "[Contact]\nName = Ann\n", "Contact", "Name ", " Ann"},
      {"a value of 40 characters gives its first 31", "[Main]\nLong=" + forty + "\n", "Main",
       "Long", forty.substr(0, 31)},
      {"last line without LF keeps its last character", "[Main]\nK=abc", "Main", "K", "abc"},
      {"CR LF is a line end", "[Main]\r\nK=abc\r\n", "Main", "K", "abc"},
      {"a final lone CR is kept", "[Main]\nK=abc\r", "Main", "K", "abc\r"},
      {"value runs from the first =", "[Main]\nK=a=b\n", "Main", "K", "a=b"},
      {"text after ] is ignored; name ends at the first ]", "[Ma]in]x\nK=v\n", "Ma", "K", "v"},
      {"[ without ] is no section", "[Main\nK=v\n", "Main", "K", ""},
      {"keys before any section are dropped", "K=v\n[Main]\n", "Main", "K", ""},
      {"the section read last is searched first", "[Main]\nK=1\n[Main]\nK=2\n", "Main", "K", "2"},
      {"only the first matching section is searched", "[Main]\nK=1\n[Main]\nJ=2\n", "Main", "K",
       ""},
      {"the key read last is found first", "[Main]\nK=1\nk=2\n", "Main", "K", "2"},
      {"key of another section is not found", "[Main]\nX=1\n[Flags]\nK=v\n", "Main", "K", ""},
      {"missing section", "[Other]\nK=v\n", "Main", "K", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path_, c.content);
    // A value left from before must be overwritten even when nothing is found, so a caller never
    // sees old text as a result.
    std::string value = "stale";
    // The result is the length after the cut to 31 characters. A missing key and an empty value
    // both give 0 and cannot be told apart by it.
    EXPECT_EQ(ini_get(c.section, c.key, value, path_), c.expected.size());
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(read_file(path_), c.content);  // reading leaves the file as it was
  }
}

// Looks at the lists between load and save, which the tests of ini_set see only through the file.
// The order turns once in loading; saving adds no turn of its own, so B comes before A in both the
// lists and the new file.
TEST_F(IniTest, LoadBuildsNewestFirstListsAndSaveWritesThemFrontFirst) {
  write_file(path_, "[A]\nx=1\ny=2\n[B]\nz=3\n");
  // A section already in the list must vanish, since loading replaces the contents and does not
  // append to them.
  IniSections sections = {{"stale", {}}};
  ASSERT_TRUE(ini_load(path_, sections));
  // Stops the test when the count is wrong, because the index accesses below would run past the
  // end.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "B");
  ASSERT_EQ(sections[0].keys.size(), 1u);
  EXPECT_EQ(sections[0].keys[0].name, "z");
  EXPECT_EQ(sections[1].name, "A");
  ASSERT_EQ(sections[1].keys.size(), 2u);
  EXPECT_EQ(sections[1].keys[0].name, "y");
  EXPECT_EQ(sections[1].keys[0].value, "2");
  EXPECT_EQ(sections[1].keys[1].name, "x");

  ASSERT_TRUE(ini_save(path_, sections));
  EXPECT_EQ(read_file(path_), "[B]\nz=3\n\n[A]\ny=2\nx=1\n\n");

  ini_free(sections);
  EXPECT_TRUE(sections.empty());
  // Saving an empty list succeeds and cuts the file to no bytes, so the earlier keys are gone from
  // disk too.
  ASSERT_TRUE(ini_save(path_, sections));
  EXPECT_EQ(read_file(path_), "");
}

// Reading has a side effect here: both ini_load and ini_get create the file when it is absent, and
// still report success or an empty value. IniFile::load differs and creates nothing.
TEST_F(IniTest, MissingFileIsCreatedEmpty) {
  IniSections sections;
  EXPECT_TRUE(ini_load(path_, sections));
  EXPECT_TRUE(sections.empty());
  EXPECT_EQ(read_file(path_), "");

  const std::string other = (dir_ / "control.ctl").string();
  std::string value = "stale";
  EXPECT_EQ(ini_get("Main", "K", value, other), 0u);
  EXPECT_EQ(value, "");
  EXPECT_EQ(read_file(other), "");
}

// A failed load still clears the caller's list, and neither a save nor a set may replace the
// directory or leave anything inside it.
TEST_F(IniTest, DirectoryPathIsLeftAlone) {
  const std::string path = dir_.string();
  IniSections sections = {{"stale", {}}};
  EXPECT_FALSE(ini_load(path, sections));
  EXPECT_TRUE(sections.empty());
  EXPECT_FALSE(ini_save(path, {{"Main", {{"K", "v"}}}}));

  // The result is an errno value, with 0 for success, so the cause can be passed on as it is.
  EXPECT_EQ(ini_set("Main", "K", "v", path), EISDIR);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_empty(path));

  std::string value = "stale";
  EXPECT_EQ(ini_get("Main", "K", value, path), 0u);
  EXPECT_EQ(value, "");
}

// A file that is not a regular file reads as empty: a device such as /dev/zero or /dev/full
// gives bytes without end, and reading them whole would never finish.
TEST_F(IniTest, DeviceReadsAsEmpty) {
  IniSections sections = {{"stale", {}}};
  EXPECT_TRUE(ini_load("/dev/zero", sections));
  EXPECT_TRUE(sections.empty());
  std::string value = "stale";
  EXPECT_EQ(ini_get("Main", "K", value, "/dev/zero"), 0u);
  EXPECT_EQ(value, "");
  // Nothing can be read from this device, yet writing to it works, so the set counts as a success.
  EXPECT_EQ(ini_set("Main", "K", "v", "/dev/null"), 0);
}

// ini_set tells why a file could not be written; the caller names the file and the reason.
TEST_F(IniTest, SetGivesTheReasonOfAFailedWrite) {
  // Checks one cause through both interfaces: ini_set returns the error number, while ini_save
  // returns false and leaves the number in errno. /dev/full accepts the open and refuses the data,
  // which covers a failure after the file was opened.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"/dev/full", ENOSPC},                              // the close finds the disk full
      {(dir_ / "missing" / "run.inf").string(), ENOENT},  // the file cannot be created
      {dir_.string(), EISDIR},                            // the name is a directory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini_set("Main", "K", "v", c.path), c.error) << c.path;
    EXPECT_FALSE(ini_save(c.path, {{"Main", {{"K", "v"}}}})) << c.path;
    // Read right after ini_save, because a later library call may change errno.
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

// ---- The store in memory against the reference ----

const std::string kBom = "\xEF\xBB\xBF";

// One step on the store and on the reference file: a set when a value is given, else a get.
struct Step {
  std::string section, key;
  // An empty string is still a value, so setting a key to nothing and getting it remain different
  // steps.
  std::optional<std::string> value;
};
Step Set(std::string section, std::string key, std::string value) {
  return {std::move(section), std::move(key), std::move(value)};
}
Step Get(std::string section, std::string key) {
  return {std::move(section), std::move(key), std::nullopt};
}

// Adds a comparison of the in-memory store with the file functions to the fixture, so the expected
// results need not be written out for long sequences.
class IniFileTest : public IniTest {
 protected:
  // Loads start into a store and writes it to a file (a leading byte-order mark left out: the
  // store keeps it aside and works as the reference does on the rest), then applies every step
  // to both. After every set the store renders the file's bytes; every get gives the value
  // and length ini_get reads from the file. Before the first set, render() is what ini_save
  // writes of ini_load's lists.
  void expect_like_reference(const std::string& start, const std::vector<Step>& steps) {
    // The mark is cut from the file only. The store gets the full text and must put the mark back
    // in front whenever it renders.
    const std::string bom = start.starts_with(kBom) ? kBom : "";
    write_file(path_, start.substr(bom.size()));
    IniFile store;
    store.load_text(start);
    EXPECT_EQ(store.has_bom(), !bom.empty());
    {
      // Saves to a second file so that path_ still holds the starting text for the steps. Loading
      // alone already turns the order: [Main] A=1, B=2 renders as B=2, A=1 before any set.
      IniSections loaded;
      ASSERT_TRUE(ini_load(path_, loaded));
      const std::string saved = (dir_ / "saved.inf").string();
      ASSERT_TRUE(ini_save(saved, loaded));
      EXPECT_EQ(store.render(), bom + read_file(saved)) << "before any set";
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + (step.value ? ": set [" : ": get [") +
                   step.section + "] " + step.key + (step.value ? "=" + *step.value : ""));
      if (step.value) {
        // Once the file could not be written, both sides would differ in every later step, so the
        // sequence ends here.
        ASSERT_EQ(ini_set(step.section, step.key, *step.value, path_), 0);
        store.set(step.section, step.key, *step.value);
        // Compared after each set, not just at the end, as a wrong order could be hidden again by
        // the next reversal.
        EXPECT_EQ(store.render(), bom + read_file(path_));
      } else {
        // Both strings start with the same old text, so a side that forgets to write its result on
        // a miss is caught when the other one clears it.
        std::string want = "stale";
        std::string got = "stale";
        const std::size_t want_length = ini_get(step.section, step.key, want, path_);
        EXPECT_EQ(store.get(step.section, step.key, got), want_length);
        EXPECT_EQ(got, want);
      }
    }
  }
};

struct SequenceCase {
  const char* label;
  std::string start;
  std::vector<Step> steps;
};

// The cases cover what a store in memory gets wrong most easily: effects that appear only when
// written text is read again. Setting the key [K to x]y writes a line starting with [ and holding
// a ], which reads back as the section k=x. Likewise, the key p=q with the value v is written as
// p=q=v and read back as the key p with the value q=v.
TEST_F(IniFileTest, SetsAndGetsGiveWhatTheReferenceLeavesInTheFile) {
  const std::string forty = "0123456789012345678901234567890123456789";
  const std::vector<SequenceCase> cases = {
      {"from nothing: new sections and keys, replaced values",
       "",
       {Set("Main", "Version", "2.27"), Set("Main", "RulesVersion", "1.1"),
        Set("Time", "SecondsElapsed", "5"), Get("main", "VERSION"), Set("MAIN", "version", "2.28"),
        Get("Main", "Version"), Get("Time", "Missing"), Get("Missing", "K"),
        Set("Time", "SecondsElapsed", "6"), Get("Time", "SecondsElapsed")}},
      {"CR LF lines",
       "[Main]\r\nA=1\r\nB=2\r\n\r\n[Other]\r\nC=3\r\n",
       {Get("Main", "A"), Set("Main", "C", "3"), Set("Other", "C", "4"), Get("Other", "C"),
        Set("New", "K", "v"), Get("Main", "C")}},
      {"duplicate sections and keys",
       "[Main]\nK=1\nK=2\n[Other]\nX=1\n[main]\nK=3\nk=4\nJ=5\n",
       {Get("Main", "K"), Set("Main", "K", "a"), Get("Main", "K"), Set("Main", "K", "b"),
        Get("Main", "K"), Set("MAIN", "J", "c"), Set("Main", "K", "d"), Get("main", "k"),
        Set("Other", "X", "e"), Get("Main", "J"), Set("Main", "J", "f"), Get("Main", "J")}},
      {"names differing in case are one name, written as first seen",
       "[Main]\nVersion=1\nvErSiOn=2\n[MAIN]\nOther=o\n",
       {Set("main", "VERSION", "3"), Get("mAiN", "version"), Set("MaIn", "other", "4"),
        Get("main", "OTHER"), Set("Main", "NEW", "5"), Set("main", "new", "6"),
        Get("MAIN", "New")}},
      {"a lone CR in a value is read as it is and folded by the first rewrite",
       "[Main]\nA=x\ry\r\r\nB= \r lead\n[S]\r\r\nK=v\r\r\nC=2\r",
       {Get("Main", "A"), Get("S", "C"), Get("S", "K"), Set("Main", "D", "1"), Get("Main", "A"),
        Get("Main", "B"), Get("S", "C"), Get("S", "K"), Set("Main", "D", "2"), Get("Main", "A")}},
      {"values set with line breaks are folded onto one line",
       "[Main]\nA=1\n",
       {Set("Main", "A", "first\nsecond"), Get("Main", "A"), Set("Main", "B", "a\r\n\r\nb\n\rc"),
        Set("Main", "C", "\n  two  words \r"), Set("Main", "D", "\r\n"),
        Set("Main", "E", "  padded  "), Get("Main", "B"), Get("Main", "C"), Get("Main", "D"),
        Get("Main", "E"), Set("Main", "E", "\rend")}},
      {"comments, blank and stray lines are dropped",
       "; written by hand\nstray line\n[Contact]\n; note\n\nName=Ann\n  Phone = 123\n"
       "[Data]\nFormat=csv\n",
       {Get("Contact", "  Phone "), Set("Data", "Records", "10"), Get("Contact", "Name"),
        Set("Contact", "Name", "Bob"), Get("Contact", "; note")}},
      {"keys before any section are dropped",
       "Loose=1\nK=v\n[Main]\nA=1\n",
       {Get("Main", "K"), Set("Main", "K", "w"), Get("Main", "Loose"), Set("Main", "Loose", "2"),
        Get("Main", "K")}},
      {"a byte-order mark is kept aside",
       kBom + "[Main]\r\nA=1\r\n",
       {Get("Main", "A"), Set("Main", "B", "2"), Set("Other", "C", "3"), Get("Main", "A")}},
      {"a byte-order mark alone", kBom, {Set("Main", "A", "1"), Set("Main", "B", "2")}},
      {"section name up to the first ], value from the first =, last line without LF",
       "[Ma]in]x\nK=a=b\n[Last]\nZ=abc",
       {Get("Ma", "K"), Get("Last", "Z"), Set("Ma", "K", "c"), Set("Last", "Y", "d"),
        Get("Last", "Z"), Get("Ma]in", "K")}},
      {"empty names",
       "[]\n=empty key\n[S]\n=v\n",
       {Get("", ""), Set("", "", "x"), Set("S", "", "y"), Get("S", ""), Get("", "")}},
      {"get cuts values to 31 characters",
       "[Main]\nLong=" + forty + "\n",
       {Get("Main", "Long"), Set("Main", "Other", forty), Get("Main", "Other"),
        Get("Main", "Long")}},
      {"names and values that read back as other lines",
       "[Main]\n[k=1\nA=1\n",
       {Set("Main", "[K", "x]y"), Get("Main", "[k"), Get("k=x", "A"), Set("k=x", "B", "2"),
        Set("Main", "A", "3"), Set("a]b", "K", "v"), Get("a]b", "K"), Get("a", "K"),
        Set("Main", "p=q", "v"), Get("Main", "p"), Set("S\nT", "K", "v"), Get("S\nT", "K"),
        Set("Main", "K\nL", "v"), Set("Main", "a=b\r", "v"), Get("Main", "a"),
        Set("Main", "M", "plain"), Get("Main", "a"), Get("Main", "M")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_like_reference(c.start, c.steps);
  }
}

// With a name twice in the file, a set changes the copy ini_load puts first, and the rewrite
// reverses the order: the next set changes the other copy, and a get right after a set reads
// the other copy, which holds the value set before.
TEST_F(IniFileTest, SetsOfADuplicatedNameAlternateBetweenItsCopies) {
  // One set, the whole rendered text after it, and what a get then finds.
  struct Expected {
    std::string value, file, got;
  };
  const struct {
    const char* label;
    std::string start;
    std::vector<Expected> sets;
  } cases[] = {
      {"section twice",
       "[S]\nK=1\n[S]\nK=2\n",
       {{"a", "[S]\nK=a\n\n[S]\nK=1\n\n", "1"},
        {"b", "[S]\nK=b\n\n[S]\nK=a\n\n", "a"},
        {"c", "[S]\nK=c\n\n[S]\nK=b\n\n", "b"}}},
      {"key twice",
       "[S]\nK=1\nk=2\n",
       {{"a", "[S]\nk=a\nK=1\n\n", "1"}, {"b", "[S]\nK=b\nk=a\n\n", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IniFile store;
    store.load_text(c.start);
    // Worked through for the section written twice: loading gives K=2, K=1, and the set changes
    // the first to a. The next reading turns the order to K=1, K=a, so the get returns 1. The set
    // of b then changes that copy, and the get returns a.
    for (const Expected& e : c.sets) {
      store.set("S", "K", e.value);
      EXPECT_EQ(store.render(), e.file);
      std::string got;
      // Asks in lower case although the sets use capitals, so the alternation is shown to hold
      // across letter case.
      EXPECT_EQ(store.get("s", "k", got), e.got.size());
      EXPECT_EQ(got, e.got);
    }
  }
}

// Many sets on a small file with duplicates, CR LF lines and awkward values, in a fixed
// pseudo-random order, against the reference after every step.
TEST_F(IniFileTest, ALongMixedSequenceMatchesTheReference) {
  // Three spellings of Main and two of Dup meet duplicates already in the starting text; Other and
  // New begin absent, so sections are also created on the way.
  const std::vector<std::string> sections = {"Main", "main", "MAIN", "Other", "Dup", "dUP", "New"};
  // [x becomes a section line when its value contains a ], and the empty name must work as a key
  // like others.
  const std::vector<std::string> keys = {"K", "k", "J", "Version", "Fresh", "[x", ""};
  const std::vector<std::string> values = {
      "1", "two words", "a\r\nb", "]", "x]y", "", "  pad  ", "\r", std::string(40, 'v')};
  // A fixed start value gives the same 400 steps in every run, so a failing step number can be
  // reproduced.
  std::uint32_t state = 12345;
  const auto next = [&state](std::size_t n) {
    // Unsigned arithmetic wraps round by definition, which makes the sequence the same on every
    // platform.
    state = state * 1103515245u + 12345u;
    // Uses the upper 16 bits, as the low bits of such a generator repeat after short periods.
    return static_cast<std::size_t>((state >> 16) % n);
  };
  std::vector<Step> steps;
  for (int i = 0; i < 400; ++i) {
    const std::string& section = sections[next(sections.size())];
    const std::string& key = keys[next(keys.size())];
    // About one step in four is a get. It draws no value, so adding or removing a draw here
    // changes all the steps after it.
    if (next(4) == 0) {
      steps.push_back(Get(section, key));
    } else {
      steps.push_back(Set(section, key, values[next(values.size())]));
    }
  }
  expect_like_reference("[Main]\r\nK=1\r\nk=2\r\n[Dup]\nJ=x\ry\n[dup]\nJ=3\n[x=1\n[Main]\nV=4\n",
                        steps);
}

TEST_F(IniFileTest, KeepsAByteOrderMarkInFront) {
  IniFile store;
  store.load_text(kBom + "[Main]\nA=1\n");
  EXPECT_TRUE(store.has_bom());
  std::string value;
  EXPECT_EQ(store.get("Main", "A", value), 1u);  // the first line is read without the mark
  store.set("Main", "B", "2");
  EXPECT_EQ(store.render(), kBom + "[Main]\nB=2\nA=1\n\n");
  // The same three bytes inside a value are ordinary text and must not be taken for a second mark.
  store.set("Main", "C", "\xEF\xBB\xBF");
  EXPECT_EQ(store.render(), kBom + "[Main]\nC=" + kBom + "\nA=1\nB=2\n\n");

  // Only a whole mark at the very start is one; loading again forgets it.
  store.load_text("\xEF\xBB[Main]\nA=1\n");
  EXPECT_FALSE(store.has_bom());
  // Two of the three bytes stay in the first line, which then does not begin with [. There is no
  // section, so A=1 is dropped and the length is 0.
  EXPECT_EQ(store.get("Main", "A", value), 0u);
  // An empty text must clear the old sections and the state of the mark; otherwise the next render
  // would show them.
  store.load_text("");
  store.set("Main", "A", "1");
  EXPECT_EQ(store.render(), "[Main]\nA=1\n\n");
}

// The four answers describe the bytes as loaded and are independent of each other. Content without
// a section needs two things: no section line at all, and something besides blanks, tabs, line
// ends and a mark. A stray line or a NUL is enough, while a comment followed by [S] is not
// reported.
TEST_F(IniFileTest, TellsWhatTheLoadedBytesAre) {
  using namespace std::string_literals;  // the texts hold NUL bytes
  const struct {
    const char* label;
    std::string bytes;
    // In the cases, utf16 depends on the first two bytes alone: FF FE with nothing after it
    // already counts, and without any NUL.
    bool bom, nul, utf16, content_without_section;
  } cases[] = {
      {"nothing", "", false, false, false, false},
      {"blanks, tabs and line ends only", " \t\r\n\r\n", false, false, false, false},
      {"a section", "[Main]\nA=1\n", false, false, false, false},
      {"a comment before a section", "; note\n[S]\n", false, false, false, false},
      {"a section without keys", "[S]", false, false, false, false},
      {"a stray line", "stray\n", false, false, false, true},
      {"keys without a section", "K=v\n", false, false, false, true},
      {"[ without ]", "[Main\nK=v\n", false, false, false, true},
      {"a section line after a blank is none", " [Main]\nK=v\n", false, false, false, true},
      {"a byte-order mark alone", kBom, true, false, false, false},
      {"a byte-order mark and blanks", kBom + " \n", true, false, false, false},
      {"a byte-order mark and a section", kBom + "[Main]\n", true, false, false, false},
      {"a byte-order mark and a stray line", kBom + "stray", true, false, false, true},
      {"a NUL in a value", "[Main]\nA=\0\n"s, false, true, false, false},
      {"a NUL alone", "\0"s, false, true, false, true},
      {"UTF-16, low byte first", "\xFF\xFE[\0M\0]\0\n\0K\0=\0v\0\n\0"s, false, true, true, true},
      {"UTF-16, high byte first", "\xFE\xFF\0[\0M\0]\0\n\0K\0=\0v\0\n"s, false, true, true, true},
      {"FF FE alone", "\xFF\xFE", false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IniFile store;
    store.load_text(c.bytes);
    EXPECT_EQ(store.has_bom(), c.bom);
    EXPECT_EQ(store.has_nul(), c.nul);
    EXPECT_EQ(store.is_utf16(), c.utf16);
    EXPECT_EQ(store.has_content_without_section(), c.content_without_section);
  }
}

// A load through a symlink must give the same store as the direct path. The text loaded from
// memory serves as the yardstick for both.
TEST_F(IniFileTest, LoadReadsAFileAndLeavesItAlone) {
  const std::string content = kBom + "[Main]\r\nA=1\r\nB=x\ry\n";
  write_file(path_, content);
  const fs::path link = dir_ / "link.inf";
  fs::create_symlink(path_, link);

  IniFile from_text;
  from_text.load_text(content);
  from_text.set("Main", "C", "3");
  for (const std::string& path : {path_, link.string()}) {
    SCOPED_TRACE(path);
    IniFile store;
    ASSERT_EQ(store.load(path), 0);
    EXPECT_TRUE(store.has_bom());
    std::string value;
    // The three bytes are x, CR and y: the lone CR survives loading and would be folded into a
    // blank only by a rewrite.
    EXPECT_EQ(store.get("Main", "B", value), 3u);
    EXPECT_EQ(value, "x\ry");
    store.set("Main", "C", "3");
    EXPECT_EQ(store.render(), from_text.render());
    // After a load, a set and a render the file is still as written, so storing the result is left
    // to the caller.
    EXPECT_EQ(read_file(path_), content);
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

// A missing file, a dangling link, a device and a pipe are empty stores; nothing is created.
// A directory cannot be read as a file. Every load replaces what was loaded before.
TEST_F(IniFileTest, LoadOfWhatIsNoFile) {
  const std::string missing = (dir_ / "missing.inf").string();
  const fs::path dangling = dir_ / "dangling.inf";
  // The link's target never exists, so the last checks can tell whether loading followed the link
  // and created it.
  fs::create_symlink(dir_ / "nowhere.inf", dangling);
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {missing, 0},
      {dangling.string(), 0},
      {"/dev/zero", 0},
      {pipe, 0},  // opening it does not wait for a writer
      {dir_.string(), EISDIR},
      {(dir_ / "missing" / "run.inf").string(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    IniFile store;
    // Fills the store first, so each case also shows that the old mark and keys are gone, even
    // when the load fails with EISDIR.
    store.load_text(kBom + "[Main]\nA=1\n");
    EXPECT_EQ(store.load(c.path), c.error);
    EXPECT_FALSE(store.has_bom());
    EXPECT_EQ(store.render(), "");
    std::string value = "stale";
    EXPECT_EQ(store.get("Main", "A", value), 0u);
    EXPECT_EQ(value, "");
  }
  // This is where the store departs from ini_load, which would have created the file.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.inf"));
  EXPECT_TRUE(fs::is_directory(dir_));
}

// 200,000 keys in ten sections and 4,000 sets of old and new keys. The sets come in an even
// number, so the file is in its first order again.
TEST_F(IniFileTest, TakesALargeFile) {
  constexpr int kSections = 10;
  constexpr int kKeys = 20000;  // per section
  constexpr int kSets = 4000;
  std::string text;
  for (int s = 0; s < kSections; ++s) {
    text += "[S" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < kKeys; ++k)
      text += "k" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
  }
  IniFile store;
  store.load_text(text);

  // Holds the last value set for each section and key, to be compared with the store once all sets
  // are done.
  std::map<std::pair<int, std::string>, std::string> set_values;
  int new_keys = 0;
  for (int i = 0; i < kSets; ++i) {
    const int section = i % kSections;
    std::string key;
    // Every fourth step adds a key that the text lacks. The name contains i and is therefore
    // unique, which makes 1,000 new keys.
    if (i % 4 == 0) {
      key = "n" + std::to_string(i);
      ++new_keys;
    } else {
      // 7919 shares no factor with 20000, so the steps hit different old keys spread over the
      // range: i = 1 gives k7919, i = 2 gives k15838, i = 3 gives k3757. The product stays below
      // 32 million and fits an int.
      key = "k" + std::to_string((i * 7919) % kKeys);
    }
    const std::string value = "set" + std::to_string(i);
    // The text has a capital S. Matching must ignore case here, or ten extra sections would appear
    // and the line count below would be wrong.
    store.set("s" + std::to_string(section), key, value);
    set_values[{section, key}] = value;
  }
  for (const auto& [where, value] : set_values) {
    std::string got;
    EXPECT_EQ(store.get("S" + std::to_string(where.first), where.second, got), value.size());
    EXPECT_EQ(got, value);
  }
  std::string got;
  // An old key that no set touched: the loop would reach k1 only at i = 17679, far beyond its
  // 4,000 steps.
  EXPECT_EQ(store.get("S9", "k1", got), 2u);
  EXPECT_EQ(got, "v1");

  // Sections in their first order, each key once, the old keys in their first order.
  const std::string rendered = store.render();
  std::size_t lines = 0;
  int section = -1;
  int last_old_key = -1;
  std::size_t start = 0;
  while (start < rendered.size()) {
    const std::size_t end = rendered.find('\n', start);
    // Each line, the last one included, must end in LF; a missing one would also break the step to
    // the next start.
    ASSERT_NE(end, std::string::npos);
    const std::string line = rendered.substr(start, end - start);
    start = end + 1;
    ++lines;
    if (line.starts_with("[")) {
      // The counter starts at -1 and is raised before the comparison, so the headings have to be
      // S0, S1 and so on without a gap or repeat.
      ASSERT_EQ(line, "[S" + std::to_string(++section) + "]");
      last_old_key = -1;
    } else if (line.starts_with("k")) {
      const int key = std::stoi(line.substr(1));
      // Strictly greater rules out duplicates as well as wrong order. Keys starting with n skip
      // this test, since their place depends on when they were added; they enter only the line
      // count.
      ASSERT_GT(key, last_old_key) << line;
      last_old_key = key;
    }
  }
  EXPECT_EQ(section, kSections - 1);
  // Per section there are 20,000 old keys, a heading and a blank line, so 10 * 20,002 + 1,000 =
  // 201,020 lines. Together with the rising order this proves that no old key was lost.
  EXPECT_EQ(lines, static_cast<std::size_t>(kSections * (kKeys + 2) + new_keys));
}

}  // namespace
}  // namespace zemo
