// Unit tests of the ini-style key store: file layout, order of sections and keys, name
// matching, line handling and failure paths. Every test works in a fresh temporary directory.
#include "run/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zemo {
namespace {

namespace fs = std::filesystem;

class IniTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "ini_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "run.inf").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes content byte for byte (no line-end conversion).
  static void write_file(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
    ASSERT_EQ(std::fclose(file), 0);
  }

  static std::string read_file(const std::string& path) {
    std::string content;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      content.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return content;
  }

  fs::path dir_;
  std::string path_;
};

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
  std::optional<std::string> before;
  std::string section, key, value;
  std::string after;
};

TEST_F(IniTest, SetRewritesTheWholeFile) {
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

TEST_F(IniTest, GetFindsTheFirstMatchingSectionAndKey) {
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
    std::string value = "stale";
    EXPECT_EQ(ini_get(c.section, c.key, value, path_), c.expected.size());
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(read_file(path_), c.content);  // reading leaves the file as it was
  }
}

TEST_F(IniTest, LoadBuildsNewestFirstListsAndSaveWritesThemFrontFirst) {
  write_file(path_, "[A]\nx=1\ny=2\n[B]\nz=3\n");
  IniSections sections = {{"stale", {}}};
  ASSERT_TRUE(ini_load(path_, sections));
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
  ASSERT_TRUE(ini_save(path_, sections));
  EXPECT_EQ(read_file(path_), "");
}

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

TEST_F(IniTest, DirectoryPathIsLeftAlone) {
  const std::string path = dir_.string();
  IniSections sections = {{"stale", {}}};
  EXPECT_FALSE(ini_load(path, sections));
  EXPECT_TRUE(sections.empty());
  EXPECT_FALSE(ini_save(path, {{"Main", {{"K", "v"}}}}));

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
  EXPECT_EQ(ini_set("Main", "K", "v", "/dev/null"), 0);
}

// ini_set tells why a file could not be written; the caller names the file and the reason.
TEST_F(IniTest, SetGivesTheReasonOfAFailedWrite) {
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
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

}  // namespace
}  // namespace zemo
