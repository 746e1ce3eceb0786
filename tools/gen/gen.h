// zemo-gen: writes synthetic data files of 57204 records, for tests and benchmarks.
//
//   zemo-gen --records N --output FILE [--seed S] [--format csv|csv-quoted|fixed]
//            [--faulty PERCENT] [--reference DIR]
//
// Clean records are built from templates known to be clean: ZUSID gets random digits and its
// check digit, and the other fields take values that were checked, one field at a time, to
// keep the template clean with the reference files of DIR. Each record is then run through
// the line preparation and the validators of the library before it is written, so a clean
// record has no hit at all, warnings included. Faulty records (PERCENT of them, spread evenly
// over the file) are records known to break rules, taken in turn, so that a large file breaks
// every rule that such a record breaks in the chosen format. The same options and seed give
// the same bytes.
#pragma once

#include <cstdio>
#include <span>

namespace zemo {

// Exit codes of the tool.
inline constexpr int kGenOk = 0;
inline constexpr int kGenFailed = 1;  // reference files that cannot be read, output not written
inline constexpr int kGenUsage = 2;   // a bad command line

// Runs the tool on its command line (args[0] is the program name). "--output -" writes the
// records to out; messages go to err. A partly written output file is removed. Result: the
// exit code.
int run_gen(std::span<const char* const> args, std::FILE* out, std::FILE* err);

}  // namespace zemo
