#include "base/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace zemo {
namespace {

TEST(Paths, AFileInAFolderHasOneSeparator) {
  const struct {
    const char* folder;
    const char* expected;
  } kCases[] = {
      {"refs", "refs/postcode.csv"},
      {"refs/", "refs/postcode.csv"},
      {"/", "/postcode.csv"},
      {"/usr/share/zemo-validate", "/usr/share/zemo-validate/postcode.csv"},
      {"ref dir", "ref dir/postcode.csv"},  // a blank is a character like any other
      {"a;b $(x)", "a;b $(x)/postcode.csv"},
      {"refs//", "refs//postcode.csv"},  // taken as given: the same folder to open()
      {".", "./postcode.csv"},
      {"", "postcode.csv"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(path_in_folder(c.folder, "postcode.csv"), c.expected) << c.folder;
  }
}

TEST(Paths, ReferenceFilesAreReadFromTheReferenceFolderOnlyWhenOneIsGiven) {
  RunSettings settings;
  EXPECT_EQ(reference_path(settings, "57204.bin"), "57204.bin");
  settings.reference_directory = "elsewhere/";  // -p does not apply to the rule-text files
  EXPECT_EQ(reference_path(settings, "57204rl.csv"), "57204rl.csv");
  settings.reference_folder = "ref dir";
  EXPECT_EQ(reference_path(settings, "57204.bin"), "ref dir/57204.bin");
}

}  // namespace
}  // namespace zemo
