// zemo-gen: writes synthetic data files of 57204 records, for tests and benchmarks.
//
//   zemo-gen --records N --output FILE [--seed S] [--format csv|csv-quoted|csv-mixed|fixed]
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
//
// csv-mixed writes the records of csv with the same seed and options, but with a share of the
// fields in double quotes, drawn for each record from the seed: about one field in three, and
// three in four of the free texts MAKEDO and JOBTITLE, as exports that quote their text
// fields write them. Half of the quoted free texts with a blank after a character and fewer
// than 60 characters get a comma before that blank ("Audit, and tax advice"), which the
// validator keeps in the field when it splits quoted fields; their rules accept a comma, so
// every field keeps its verdict, and the file gives the hits of the csv file. No other field
// gets a comma: codes, numbers and postcodes would break their rules.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace zemo {

// Exit codes of the tool.
inline constexpr int kGenOk = 0;
inline constexpr int kGenFailed = 1;  // reference files that cannot be read, output not written
inline constexpr int kGenUsage = 2;   // a bad command line

// Runs the tool on its command line (args[0] is the program name). "--output -" writes the
// records to out; messages go to err. A partly written output file is removed. Result: the
// exit code.
int run_gen(std::span<const char* const> args, std::FILE* out, std::FILE* err);

// Appends text to line as a quoted CSV field: in double quotes, each double quote inside
// doubled. The values the tool writes hold no double quote (the validator's split takes a
// doubled one for a misplaced quote), so its quoted fields are the text in quotes.
void append_csv_quoted(std::string& line, std::string_view text);

}  // namespace zemo
