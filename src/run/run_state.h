// The run: the settings and every run-time value of one whole run, made by run_program.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/console.h"
#include "base/folder_lock.h"
#include "base/message.h"
#include "base/settings.h"
#include "outputs/outputs.h"
#include "record/line_reader.h"
#include "record/record.h"
#include "refdata/code_lists.h"
#include "refdata/rule_texts.h"
#include "report/report.h"
#include "run/ini.h"
#include "store/store.h"

namespace zemo {

// The record-type code of the data file.
inline constexpr const char* kRecordTypeCode = "57204";
// Longest program name kept for display.
inline constexpr std::size_t kMaxProgramNameLength = 255;
// Characters of the first record's INSTID kept as the institution code.
inline constexpr std::size_t kInstitutionCodeLength = 4;

struct Run {
  Console console;
  RunSettings settings;
  std::string program_name;
  std::uint32_t start_time = 0;
  std::uint32_t end_time = 0;
  LineNumber line_number = 0;
  Record record;
  std::uint8_t checksum = 0;
  MessageBuffer message;
  // With -c, the first record's institution code, taken before the run starts, and the control
  // file it names (empty when the code is not safe to name a file).
  std::string institution_code;
  std::string control_file_name;
  std::string info_file_name;
  // The information file as it stands, kept in memory and written whole at its points: the
  // start, the end and an early exit. info_changed marks values set since the last write.
  IniFile info;
  bool info_changed = false;
  LineReader data_file;
  RuleTextIndex rule_texts;       // with -x: "57204.bin"
  LongRuleTexts long_rule_texts;  // database mode: "57204rl.csv"
  Report report;
  // The report formats beside the classic files (--json, --summary, --html, --valid,
  // --invalid).
  Outputs outputs;
  ReferenceData reference;
  // With --store: the data file's size and digest, taken on a thread of its own while the run
  // reads the file.
  DataFileDigest data_digest;
  // Why the run stopped before the end of its file, once it has; for the summary.
  std::optional<RunStop> stop;
  // The line of our own that named the failure of an internal error, without its line end.
  std::string failure_detail;
  // The record loop read a line and left it unchecked: the error maximum was reached.
  bool stopped_at_maximum = false;
  bool unchecked_lines_counted = false;
  // Lines the workers' reader took from the data file that the record loop never reached.
  LineNumber lines_read_ahead = 0;
  // Set while an internal error or a data structure error ends the run: a failed write met
  // then does not start another internal error.
  bool exit_under_way = false;
  // The line of the first failed write of an output file has been written.
  bool write_failure_reported = false;
  // Set once the checks before the outputs have passed: until then every output file may
  // belong to another run or be one of the inputs, and an exit writes none of them.
  bool outputs_ours = false;
  // The lock on the working folder, held for the whole run.
  FolderLock folder_lock;
  // 0, or the number of a signal that asked the run to end (run/signals.h).
  const std::atomic<int>* interrupt = &no_interrupt;
  std::atomic<int> no_interrupt{0};
  // Set when a signal ended the run: the files written whole keep their last version.
  bool interrupted = false;
};

}  // namespace zemo
