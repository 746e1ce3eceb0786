// zemo-ruletexts: builds the rule-text file "57204.bin" from a CSV of short texts, and prints
// a rule-text file back as that CSV.
//
//   zemo-ruletexts build <rules.csv> <out.bin>
//   zemo-ruletexts print <file.bin>
//   zemo-ruletexts --help       (the usage, to standard output)
//
// The CSV has one line per rule and no header: the rule number in decimal digits (no sign, no
// blanks, at most 4294967295), a comma, then the short text up to the line end (a CR LF line
// end is read as LF). A text holding a comma or a double quote is enclosed in double quotes,
// and a double quote inside it is written twice; a text without quotes may hold neither. The
// text, unquoted, has at most 32 characters and no NUL. Every rule number appears once. print
// writes the texts back in file order, quoted only where they hold a comma, a double quote, a
// CR or a LF, so that print after build gives the input back for plain texts.
#pragma once

#include <cstdio>
#include <span>

namespace zemo {

// Exit codes of the tool.
inline constexpr int kRuleTextsOk = 0;
inline constexpr int kRuleTextsRefused = 1;  // a refused input, or a file that failed
inline constexpr int kRuleTextsUsage = 2;    // a bad command line

// Runs the tool on its command line (args[0] is the program name). The CSV of print goes to
// out; messages go to err. build writes no output file unless every line is accepted, and
// removes a partly written one. Result: the exit code.
int run_ruletexts(std::span<const char* const> args, std::FILE* out, std::FILE* err);

}  // namespace zemo
