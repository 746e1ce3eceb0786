#include "refdata/code_lists.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "record/field_table.h"
#include "test_files.h"

namespace zemo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecid = field_index_of("RECID");
const std::size_t kEmpcir = field_index_by_name("EMPCIR");

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> codes_of(const CodeList& list) {
  return {list.codes().begin(), list.codes().end()};
}

std::string finished_line(std::string_view what, unsigned long entries, unsigned long bytes,
                          unsigned long reallocations) {
  const std::string w(what);
  return "Finished Reading " + std::to_string(entries) + " " + w + ".\n" + w + " need " +
         std::to_string(bytes) + " bytes of memory. " + std::to_string(reallocations) +
         " Reallocations were made\n\n";
}

// Each test works in <fresh temporary folder>/work, so that "../" is a folder of its own; the
// console streams are temporary files.
class CodeLists : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zemo-refdata-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "work");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "work");
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    console_ = Console{out_, err_, stdin};
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  // Writes the three reference files into the working folder, empty unless given.
  void write_reference_files(const std::string& postcodes = "", const std::string& vurn = "",
                             const std::string& valid = "") {
    write_file("postcode.csv", postcodes);
    write_file("vurncode.csv", vurn);
    write_file("57204va.csv", valid);
  }

  // Runs load_reference_data; the internal error it raised, if any.
  std::optional<InternalError> load_all() {
    try {
      load_reference_data(data_, settings_, console_, message_);
    } catch (const InternalErrorRaised& e) {
      return e.code;
    }
    return std::nullopt;
  }

  std::string out() { return read_stream(out_); }
  std::string err() { return read_stream(err_); }

  fs::path root_;
  fs::path old_cwd_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  Console console_;
  RunSettings settings_;
  MessageBuffer message_;
  ReferenceData data_;
};

TEST_F(CodeLists, ThreeHundredRowsWithTheDefaultUnitGrowTwice) {
  std::string rows;
  char code[8];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(code, sizeof code, "P%03d", i);
    rows += std::string("x,") + code + ",outward part\n";
  }
  write_reference_files(rows);
  ASSERT_EQ(load_all(), std::nullopt) << err();

  // 128 -> 256 -> 384 slots; each code has 4 characters, so 8 bytes an entry.
  const CodeList& list = data_.postcodes;
  EXPECT_EQ(list.count(), 300u);
  EXPECT_EQ(list.capacity(), 384u);
  EXPECT_EQ(list.codes().front(), "P000");
  EXPECT_EQ(list.codes().back(), "P299");
  EXPECT_EQ(out(), "Loading POSTCODEs\n" + finished_line("POSTCODEs", 300, 2400, 2) +
                       "Loading VURNCODEs\n" + finished_line("VURNCODEs", 0, 0, 0) +
                       "Loading Valid Entries\n" + finished_line("Valid Entries", 0, 0, 0));
  EXPECT_EQ(err(), "");
}

// A postcode file of rows codes and the figures its loading gives with an allocation unit: the
// slots are created with one unit and grow by one unit at a time, whatever the storage does.
struct GrowthCase {
  const char* name;
  int rows;
  int unit;
  std::size_t capacity;
  unsigned long reallocations;
};

void PrintTo(const GrowthCase& c, std::ostream* os) {
  *os << c.name;
}

class ListGrowth : public CodeLists, public testing::WithParamInterface<GrowthCase> {};

TEST_P(ListGrowth, ReportsOneUnitAtATimeAndKeepsEveryCode) {
  const GrowthCase& c = GetParam();
  std::vector<std::string> codes;
  std::string rows;
  char code[16];
  for (int i = 0; i < c.rows; ++i) {
    std::snprintf(code, sizeof code, "P%06d", i);  // 7 characters: 11 bytes an entry
    codes.emplace_back(code);
    rows += std::string("x,") + code + ",outward part\n";
  }
  write_reference_files(rows);
  settings_.allocation_unit = c.unit;
  ASSERT_EQ(load_all(), std::nullopt) << err();

  const CodeList& list = data_.postcodes;
  EXPECT_EQ(list.capacity(), c.capacity);
  EXPECT_EQ(out(), "Loading POSTCODEs\n" +
                       finished_line("POSTCODEs", c.rows, 11ul * c.rows, c.reallocations) +
                       "Loading VURNCODEs\n" + finished_line("VURNCODEs", 0, 0, 0) +
                       "Loading Valid Entries\n" + finished_line("Valid Entries", 0, 0, 0));
  EXPECT_EQ(list.reserved_slots(), list.count());  // fitted to the codes after loading
  ASSERT_EQ(codes_of(list), codes);
  for (const std::string_view copy : list.codes()) {
    ASSERT_EQ(copy.data()[copy.size()], '\0');
    ASSERT_TRUE(in_code_list(list, copy));
  }
  EXPECT_FALSE(in_code_list(list, "P"));
  EXPECT_FALSE(in_code_list(list, "Q000000"));
  // The pool's memory follows the texts (8 bytes each with the NUL), not the unit.
  EXPECT_LE(data_.pool.physical_bytes(), 4 * 8ul * c.rows + StringPool::kFirstChunk);
}

INSTANTIATE_TEST_SUITE_P(
    CodeLists, ListGrowth,
    testing::Values(GrowthCase{"NoRows", 0, 128, 0, 0}, GrowthCase{"OneRowUnitOne", 1, 1, 1, 0},
                    GrowthCase{"TwoRowsUnitOne", 2, 1, 2, 1},
                    GrowthCase{"ManyRowsUnitOne", 100000, 1, 100000, 99999},
                    GrowthCase{"ExactlyOneUnit", 128, 128, 128, 0},
                    GrowthCase{"OneRowPastTheUnit", 129, 128, 256, 1},
                    GrowthCase{"ManyRowsUnitSeven", 100000, 7, 100002, 14285},
                    GrowthCase{"ManyRowsDefaultUnit", 100000, 128, 100096, 781},
                    GrowthCase{"RowsOfTheLargestUnit", 5, 1073741823, 1073741823, 0},
                    GrowthCase{"ManyRowsOfTheLargestUnit", 100000, 1073741823, 1073741823, 0}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// With the largest unit the figures name a billion slots and a gigabyte block, but the array and
// the pool hold only what the codes take.
TEST_F(CodeLists, TheLargestUnitReservesOnlyWhatTheCodesNeed) {
  settings_.allocation_unit = 1073741823;
  ReferenceLoad load(data_, settings_, console_, message_);
  CodeList& list = data_.postcodes;
  std::vector<std::string> codes;
  for (int i = 0; i < 1000; ++i) {
    codes.push_back(std::string(static_cast<std::size_t>(i % 40), 'c') + std::to_string(i));
    add_code(load, list, codes.back());
    ASSERT_EQ(list.capacity(), 1073741823u);
    ASSERT_LE(list.reserved_slots(), std::max<std::size_t>(16, 2 * list.count()));
  }
  std::size_t text_bytes = 0;
  for (const std::string& code : codes) text_bytes += code.size() + 1;
  EXPECT_LE(data_.pool.physical_bytes(), 4 * text_bytes + StringPool::kFirstChunk);
  EXPECT_EQ(data_.pool.block_count(), 1u);
  EXPECT_EQ(load.statistics.reallocations, 0u);
  shrink_code_list(load, list);
  EXPECT_EQ(codes_of(list), codes);
  for (const std::string& code : codes) EXPECT_TRUE(in_code_list(list, code)) << code;
}

TEST_F(CodeLists, ValidEntriesStatisticsCoverAllListsTogether) {
  write_reference_files("x,AB1,y\n", "x,V1,y\nx,V2,y\n",
                        "EMPCIR,01,a\nEMPCIR,02,b\nMETHOD,1,c\nSIC,1234,d\n");
  settings_.allocation_unit = 2;
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.field_codes[kEmpcir]), (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(codes_of(data_.field_codes[field_index_by_name("METHOD")]),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(codes_of(data_.vurn_codes), (std::vector<std::string>{"V1", "V2"}));
  // Four codes of 2 + 2 + 1 + 4 characters; no list outgrew its 2 slots.
  EXPECT_EQ(out(), "Loading POSTCODEs\n" + finished_line("POSTCODEs", 1, 7, 0) +
                       "Loading VURNCODEs\n" + finished_line("VURNCODEs", 2, 12, 0) +
                       "Loading Valid Entries\n" + finished_line("Valid Entries", 4, 25, 0));
}

// One file of "57204va.csv" and the codes it leaves in the list of one field; every other
// field's list stays empty.
struct RowCase {
  const char* name;
  std::string file;
  std::size_t field;
  std::vector<std::string> codes;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

class ValidEntryRows : public CodeLists, public testing::WithParamInterface<RowCase> {};

TEST_P(ValidEntryRows, LeaveTheirCodesInTheNamedList) {
  const RowCase& c = GetParam();
  write_reference_files("", "", c.file);
  ASSERT_EQ(load_all(), std::nullopt) << err();
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::vector<std::string> expected = f == c.field ? c.codes : std::vector<std::string>{};
    EXPECT_EQ(codes_of(data_.field_codes[f]), expected) << kFieldTable[f].name;
  }
  unsigned long bytes = 0;
  for (const std::string& code : c.codes) bytes += code.size() + 4;
  EXPECT_NE(out().find(finished_line("Valid Entries", c.codes.size(), bytes, 0)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    CodeLists, ValidEntryRows,
    testing::Values(
        RowCase{"ThreeColumns", "EMPCIR,01,Employed\n", kEmpcir, {"01"}},
        // The line end stays in the last column: without a third column the code keeps it.
        RowCase{"NoThirdColumn", "EMPCIR,01\n", kEmpcir, {"01\n"}},
        RowCase{"NoThirdColumnCrLf", "EMPCIR,01\r\n", kEmpcir, {"01\n"}},
        RowCase{"LastLineWithoutLineFeed", "EMPCIR,01", kEmpcir, {"01"}},
        RowCase{"HeaderRowGoesToRecid", "Abbrev,Code,Desc\n", kRecid, {"Code"}},
        RowCase{"UnknownNameGoesToRecid", "NOSUCH,7,x\n", kRecid, {"7"}},
        RowCase{"NamesAreCaseSensitive", "empcir,01,x\n", kRecid, {"01"}},
        RowCase{"QuotedColumns", "\"EMPCIR\",\"01\",\"Employed, full time\"\n", kEmpcir, {"01"}},
        RowCase{"CommaInQuotes", "EMPCIR,\"0,1\",x\n", kEmpcir, {"0,1"}},
        RowCase{"EmptyCode", "EMPCIR,,x\n", kEmpcir, {""}},
        RowCase{"DuplicatesKeptInOrder",
                "EMPCIR,02,a\nEMPCIR,01,b\nEMPCIR,02,c\n",
                kEmpcir,
                {"02", "01", "02"}},
        // Rows without a column 2 of their own add nothing and are not counted.
        RowCase{"NoComma", "EMPCIR01\n", kEmpcir, {}}, RowCase{"EmptyLine", "\n", kRecid, {}},
        RowCase{"MisplacedQuoteBeforeColumnTwo", "\"EMP\"X,01,x\n", kRecid, {}},
        // A misplaced quote after column 2 began: the row is still loaded as split.
        RowCase{"MisplacedQuoteInColumnTwo", "EMPCIR,\"01\"x,y\n", kEmpcir, {"01\"x,y\n"}}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(CodeLists, CodeWithTheLineEndMatchesNoFieldText) {
  write_reference_files("", "", "EMPCIR,01\nEMPCIR,02,x\n");
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_FALSE(in_code_list(data_.field_codes[kEmpcir], "01"));
  EXPECT_TRUE(in_code_list(data_.field_codes[kEmpcir], "02"));
}

TEST_F(CodeLists, LongRowsAreReadWhole) {
  // A row of 10 MB is one row: its tail never becomes a row of its own, and a column 2 far
  // beyond the line buffer's room is still its code.
  const std::string long_name(10'000'000, 'n');
  write_reference_files(
      "", "",
      "EMPCIR," + std::string(5000, 'x') + ",d\n" + long_name + ",03,d\n" + "EMPCIR,02,x\n");
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.field_codes[kEmpcir]),
            (std::vector<std::string>{std::string(5000, 'x'), "02"}));
  EXPECT_EQ(codes_of(data_.field_codes[kRecid]), (std::vector<std::string>{"03"}));
}

TEST_F(CodeLists, ReadErrorOfAReferenceFileIsAnInputError) {
  write_reference_files();
  fs::remove("vurncode.csv");
  fs::create_directory("vurncode.csv");  // opens, but cannot be read
  EXPECT_EQ(load_all(), InternalError::kFinput);
  EXPECT_EQ(err(), "Reading the reference file vurncode.csv failed: Is a directory\n");
}

TEST_F(CodeLists, BareNameIsTakenBeforeTheReferenceDirectory) {
  write_reference_files("x,HERE,y\n");
  write_file(root_ / "postcode.csv", "x,PARENT,y\n");
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.postcodes), (std::vector<std::string>{"HERE"}));
}

// A file of the current directory that is there but cannot be opened is not replaced by the
// reference directory's: the run would check against data it was not given. (A link to itself
// cannot be opened, whoever runs the test; a file without read permission is the same to the
// program but not to root.)
TEST_F(CodeLists, AnUnopenableFileIsNotReplacedByTheReferenceDirectorys) {
  write_reference_files();
  write_file(root_ / "postcode.csv", "x,PARENT,y\n");
  fs::remove("postcode.csv");
  fs::create_symlink("postcode.csv", "postcode.csv");
  EXPECT_EQ(load_all(), InternalError::kFinput);
  EXPECT_EQ(err(), "Can't open: postcode.csv\n");
}

// Where the two files that may live in the reference directory are found when the bare name
// fails: -p's text followed by the name, with no separator added.
struct FallbackCase {
  const char* name;
  std::string reference_directory;
  std::string directory_made;  // made first when not empty
  std::string path_written;    // relative to the working folder
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class ReferenceDirectory : public CodeLists, public testing::WithParamInterface<FallbackCase> {};

TEST_P(ReferenceDirectory, GivesTheOtherTwoFilesButNotValidEntries) {
  const FallbackCase& c = GetParam();
  settings_.reference_directory = c.reference_directory;
  if (!c.directory_made.empty()) fs::create_directory(c.directory_made);
  write_file(c.path_written + "postcode.csv", "x,AB1,y\n");
  write_file(c.path_written + "vurncode.csv", "x,V1,y\n");
  write_file("57204va.csv", "EMPCIR,01,x\n");
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.postcodes), (std::vector<std::string>{"AB1"}));
  EXPECT_EQ(codes_of(data_.vurn_codes), (std::vector<std::string>{"V1"}));
}

INSTANTIATE_TEST_SUITE_P(
    CodeLists, ReferenceDirectory,
    testing::Values(FallbackCase{"DefaultParent", "../", "", "../"},
                    FallbackCase{"WithSeparator", "refs/", "refs", "refs/"},
                    // "refs" without a separator: the names become "refspostcode.csv" etc.
                    FallbackCase{"WithoutSeparator", "refs", "", "refs"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// With --reference every list comes from that folder alone: the working folder's files and
// -p's directory are not searched, even for a file the folder lacks, which is named by the path
// that was tried (for a failed open and a failed read alike).
TEST_F(CodeLists, TheReferenceFolderIsTheOnlyPlaceSearched) {
  write_reference_files("x,HERE,y\n", "x,HERE,y\n", "EMPCIR,HERE,x\n");
  write_file(root_ / "postcode.csv", "x,PARENT,y\n");
  fs::create_directory("ref dir");
  write_file("ref dir/postcode.csv", "x,AB1,y\n");
  write_file("ref dir/vurncode.csv", "x,V1,y\n");
  write_file("ref dir/57204va.csv", "EMPCIR,01,x\n");
  settings_.reference_folder = "ref dir";
  settings_.reference_directory = "./";
  EXPECT_EQ(reference_file_paths(settings_),
            (std::array<std::string, 3>{"ref dir/postcode.csv", "ref dir/vurncode.csv",
                                        "ref dir/57204va.csv"}));
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.postcodes), (std::vector<std::string>{"AB1"}));
  EXPECT_EQ(codes_of(data_.vurn_codes), (std::vector<std::string>{"V1"}));
  EXPECT_EQ(codes_of(data_.field_codes[kEmpcir]), (std::vector<std::string>{"01"}));

  for (const char* name : {"postcode.csv", "vurncode.csv", "57204va.csv"}) {
    data_ = ReferenceData{};
    const fs::path path = fs::path("ref dir") / name;
    fs::rename(path, "moved.csv");
    EXPECT_EQ(load_all(), InternalError::kFinput) << name;
    EXPECT_TRUE(err().ends_with("Can't open: ref dir/" + std::string(name) + "\n")) << err();
    fs::create_directory(path);  // opens, but its first read fails
    EXPECT_EQ(load_all(), InternalError::kFinput) << name;
    EXPECT_TRUE(err().ends_with("Reading the reference file ref dir/" + std::string(name) +
                                " failed: Is a directory\n"))
        << err();
    fs::remove(path);
    fs::rename("moved.csv", path);
  }
}

TEST_F(CodeLists, ValidEntriesAreNeverTakenFromTheReferenceDirectory) {
  write_file("postcode.csv", "");
  write_file("vurncode.csv", "");
  write_file(root_ / "57204va.csv", "EMPCIR,01,x\n");
  EXPECT_EQ(load_all(), InternalError::kFinput);
  EXPECT_EQ(err(), "Can't open: 57204va.csv\n");
}

// A missing file ends the loading at that file with its bare name; a database job's console
// stays silent but the error is the same.
struct MissingCase {
  const char* missing;
  bool database_mode;
  std::string out;
  std::string err;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.missing << (c.database_mode ? " -f" : "");
}

class MissingFile : public CodeLists, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFile, EndsTheLoadingWithAnInputError) {
  const MissingCase& c = GetParam();
  write_reference_files();
  fs::remove(c.missing);
  settings_.database_mode = c.database_mode;
  EXPECT_EQ(load_all(), InternalError::kFinput);
  EXPECT_EQ(out(), c.out);
  EXPECT_EQ(err(), c.err);
}

const std::string kPostcodesDone = "Loading POSTCODEs\n" + finished_line("POSTCODEs", 0, 0, 0);
const std::string kVurnCodesDone = "Loading VURNCODEs\n" + finished_line("VURNCODEs", 0, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    CodeLists, MissingFile,
    // A file is opened before its "Loading" line, so a missing one shows none.
    testing::Values(MissingCase{"postcode.csv", false, "", "Can't open: postcode.csv\n"},
                    MissingCase{"vurncode.csv", false, kPostcodesDone,
                                "Can't open: vurncode.csv\n"},
                    MissingCase{"57204va.csv", false, kPostcodesDone + kVurnCodesDone,
                                "Can't open: 57204va.csv\n"},
                    MissingCase{"postcode.csv", true, "", ""},
                    MissingCase{"57204va.csv", true, "", ""}),
    [](const testing::TestParamInfo<MissingCase>& info) {
      const std::string file(info.param.missing);
      return file.substr(0, file.find('.')) + (info.param.database_mode ? "Database" : "Normal");
    });

TEST_F(CodeLists, DatabaseModeLoadsWithoutAWord) {
  write_reference_files("x,AB1,y\n", "x,V1,y\n", "EMPCIR,01,x\n");
  settings_.database_mode = true;
  ASSERT_EQ(load_all(), std::nullopt);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), "");
  EXPECT_TRUE(in_code_list(data_.postcodes, "AB1"));
  EXPECT_TRUE(in_code_list(data_.field_codes[kEmpcir], "01"));
}

TEST_F(CodeLists, DebugLevelNineEchoesEveryStoredText) {
  write_reference_files("x,AB1,y\n", "", "EMPCIR,01\n");
  for (const int level : {8, 9}) {
    SCOPED_TRACE(level);
    std::FILE* out = std::tmpfile();
    const Console console{out, err_, stdin};
    ReferenceData data;
    settings_.debug_level = level;
    load_reference_data(data, settings_, console, message_);
    const std::string echoes = level >= 9 ? "stralloc: AB1\n" : "";
    const std::string echo_01 = level >= 9 ? "stralloc: 01\n\n" : "";  // the code keeps its LF
    EXPECT_EQ(read_stream(out), "Loading POSTCODEs\n" + echoes +
                                    finished_line("POSTCODEs", 1, 7, 0) + kVurnCodesDone +
                                    "Loading Valid Entries\n" + echo_01 +
                                    finished_line("Valid Entries", 1, 7, 0));
    // The echo is formatted into the message buffer whatever the level.
    EXPECT_EQ(message_.view(), "stralloc: 01\n");
    std::fclose(out);
  }
}

TEST_F(CodeLists, CodesLongerThanTheUnitGetBlocksOfTheirOwn) {
  // Unit 4: the 10-character code cannot share a block; 6 rows outgrow 4 slots once.
  write_reference_files("x,ABCDEFGHIJ,y\nx,A,y\nx,BC,y\nx,,y\nx,ABCDEFGHIJ,y\nx,DEF,y\n");
  settings_.allocation_unit = 4;
  ASSERT_EQ(load_all(), std::nullopt) << err();
  EXPECT_EQ(codes_of(data_.postcodes),
            (std::vector<std::string>{"ABCDEFGHIJ", "A", "BC", "", "ABCDEFGHIJ", "DEF"}));
  EXPECT_EQ(data_.postcodes.capacity(), 8u);
  EXPECT_NE(out().find(finished_line("POSTCODEs", 6, 50, 1)), std::string::npos);
  for (const std::string_view code : data_.postcodes.codes()) {
    EXPECT_EQ(code.data()[code.size()], '\0');  // every copy keeps its terminator
  }
}

TEST_F(CodeLists, PoolTakesANewBlockOnlyWhenATextWouldReachTheEndOfTheCurrentOne) {
  // Unit 4. A text of n characters fits the current block when used + n + 1 < 4.
  struct Step {
    std::string text;
    std::size_t block;  // what storing it allocates
  };
  const std::vector<Step> steps = {
      {"", 4},             // no block yet; used 1
      {"a", 0},            // 1 + 2 < 4; used 3
      {"b", 4},            // 3 + 2 reaches the end; new block, used 2
      {"ABCDEFGHIJ", 11},  // longer than a block: its own, the current one stays
      {"", 0},             // 2 + 1 < 4; used 3
      {"abc", 4},          // exactly a block's size
      {"x", 4},            // the full block is left
  };
  StringPool pool;
  std::vector<const char*> copies;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(pool.block_needed(step.text.size(), 4), step.block);
    copies.push_back(pool.store(step.text, 4));
  }
  EXPECT_EQ(pool.block_count(), 5u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_STREQ(copies[i], steps[i].text.c_str());  // earlier copies are never overwritten
  }
}

// One block of the largest unit takes every text, however its chunks of memory fall: texts of
// growing lengths, some longer than the first chunks, each stay whole and terminated, and the
// memory stays far below the unit.
TEST_F(CodeLists, PoolWithTheLargestUnitSharesOneBlockOverChunksThatGrowWithTheTexts) {
  constexpr std::size_t kUnit = 1073741823;
  StringPool pool;
  std::vector<std::string> texts;
  for (std::size_t length = 0; length < 300; length += 7) {
    texts.emplace_back(length, static_cast<char>('a' + length % 26));  // an overlap shows
  }
  texts.emplace_back(100000, 'L');  // far beyond the chunks so far
  texts.emplace_back("");
  texts.emplace_back(5000, 'm');
  std::vector<const char*> copies;
  std::size_t text_bytes = 0;
  for (const std::string& text : texts) {
    EXPECT_EQ(pool.block_needed(text.size(), kUnit), copies.empty() ? kUnit : 0u);
    copies.push_back(pool.store(text, kUnit));
    text_bytes += text.size() + 1;
  }
  EXPECT_EQ(pool.block_count(), 1u);
  EXPECT_LE(pool.physical_bytes(), 4 * text_bytes + StringPool::kFirstChunk);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_STREQ(copies[i], texts[i].c_str()) << i;
  }
}

TEST_F(CodeLists, AllocationUnitOutOfRangeIsRefusedBeforeAnyFile) {
  write_reference_files("x,AB1,y\n");
  for (const int unit : {0, -5, 1073741824}) {
    SCOPED_TRACE(unit);
    settings_.allocation_unit = unit;
    EXPECT_EQ(load_all(), InternalError::kSwitch);
  }
  const std::string refused =
      "Allocation unit must be from 1 to 1073741823: 0\n"
      "Allocation unit must be from 1 to 1073741823: -5\n"
      "Allocation unit must be from 1 to 1073741823: 1073741824\n";
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), refused);
  EXPECT_EQ(data_.postcodes.count(), 0u);

  settings_.database_mode = true;
  EXPECT_EQ(load_all(), InternalError::kSwitch);
  EXPECT_EQ(err(), refused);  // nothing more in database mode
}

// The look-up gives the answer of the exact match, code by code, both while a list is being
// filled and after its loading has built the look-up set.
struct MatchCase {
  std::vector<std::string> codes;
  std::string text;
  bool found;
};

TEST_F(CodeLists, InCodeListIsAnExactMatch) {
  const std::vector<MatchCase> cases = {
      {{"10"}, "1", false},    {{"1"}, "01", false},
      {{"1"}, "1", true},      {{"1 "}, "1", false},
      {{"1"}, "1 ", false},    {{"a"}, "A", false},
      {{"01\n"}, "01", false}, {{""}, "", true},
      {{"1"}, "", false},      {{}, "", false},
      {{}, "1", false},        {{"3", "2", "1"}, "1", true},
      {{"1", "1"}, "1", true}, {{"AB1", "AB12"}, "AB", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.codes) + " / \"" + c.text + "\"");
    ReferenceData data;
    ReferenceLoad load(data, settings_, console_, message_);
    CodeList& list = data.postcodes;
    for (const std::string& code : c.codes) EXPECT_TRUE(add_code(load, list, code));
    EXPECT_EQ(in_code_list(list, c.text), c.found) << "while filling";
    if (list.count() != 0) shrink_code_list(load, list);
    EXPECT_EQ(in_code_list(list, c.text), c.found) << "after loading";
  }
}

}  // namespace
}  // namespace zemo
