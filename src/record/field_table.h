// The record layout: 56 field descriptors in record order. A field is addressed by its index,
// the field number minus 1. The table is static; the run-time columns of a field (its code
// list, its -i mark, its start in a delimited line) live in the run.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/settings.h"

namespace zemo {

// Field descriptor.
struct FLD {
  int number;             // 1 to 56, the index plus 1
  std::string_view name;  // at most 15 characters
  int type;               // 0 for ZUSID, 1 for every other field; both mean plain text
  int width;              // characters in a fixed-length record
  int start;              // 0-based position in a fixed-length record
  int output_flag;        // 1 in every entry
};

// Length of a fixed-length record: the starts are contiguous.
inline constexpr int kFixedRecordLength = 221;

inline constexpr std::array<FLD, kFieldCount> kFieldTable = {{
    {1, "RECID", 1, 5, 0, 1},       {2, "INSTID", 1, 4, 5, 1},      {3, "ZUSID", 0, 13, 9, 1},
    {4, "METHOD", 1, 1, 22, 1},     {5, "EMPCIR", 1, 2, 23, 1},     {6, "MODSTUDY", 1, 1, 25, 1},
    {7, "MAKEDO", 1, 60, 26, 1},    {8, "SIC", 1, 4, 86, 1},        {9, "LOCEMP", 1, 8, 90, 1},
    {10, "JOBTITLE", 1, 60, 98, 1}, {11, "SOCKARV", 1, 5, 158, 1},  {12, "EMPSIZE", 1, 1, 163, 1},
    {13, "DURATION", 1, 1, 164, 1}, {14, "SALARY", 1, 6, 165, 1},   {15, "QUALREQ", 1, 1, 171, 1},
    {16, "EMPIMP", 1, 1, 172, 1},   {17, "CAREER1", 1, 1, 173, 1},  {18, "CAREER2", 1, 1, 174, 1},
    {19, "CAREER3", 1, 1, 175, 1},  {20, "CAREER4", 1, 1, 176, 1},  {21, "CAREER5", 1, 1, 177, 1},
    {22, "CAREER6", 1, 1, 178, 1},  {23, "CAREER7", 1, 1, 179, 1},  {24, "CAREER8", 1, 1, 180, 1},
    {25, "JOBFND", 1, 1, 181, 1},   {26, "PREVEMP", 1, 1, 182, 1},  {27, "PREVCAT1", 1, 1, 183, 1},
    {28, "PREVCAT2", 1, 1, 184, 1}, {29, "PREVCAT3", 1, 1, 185, 1}, {30, "PREVCAT4", 1, 1, 186, 1},
    {31, "PREVCAT5", 1, 1, 187, 1}, {32, "PREVCAT6", 1, 1, 188, 1}, {33, "NATSTUDY", 1, 1, 189, 1},
    {34, "PROFSOCT", 1, 5, 190, 1}, {35, "INSTPROV", 1, 4, 195, 1}, {36, "TYPEQUAL", 1, 2, 199, 1},
    {37, "SECINT1", 1, 1, 201, 1},  {38, "SECINT2", 1, 1, 202, 1},  {39, "SECINT3", 1, 1, 203, 1},
    {40, "SECINT4", 1, 1, 204, 1},  {41, "SECINT5", 1, 1, 205, 1},  {42, "SECINT6", 1, 1, 206, 1},
    {43, "SECINT7", 1, 1, 207, 1},  {44, "SECINT8", 1, 1, 208, 1},  {45, "EMPPAID", 1, 1, 209, 1},
    {46, "FUNDSTDY", 1, 1, 210, 1}, {47, "TCHEMP", 1, 1, 211, 1},   {48, "TEACHSCT", 1, 1, 212, 1},
    {49, "TEACHPHS", 1, 1, 213, 1}, {50, "INTENT", 1, 1, 214, 1},   {51, "EMPCRSE", 1, 1, 215, 1},
    {52, "EMSPNS1", 1, 1, 216, 1},  {53, "EMSPNS2", 1, 1, 217, 1},  {54, "EMSPNS3", 1, 1, 218, 1},
    {55, "EMSPNS4", 1, 1, 219, 1},  {56, "EMSPNS5", 1, 1, 220, 1},
}};

// The index of a field named in code, found at compile time: a misspelt name does not
// compile.
consteval std::size_t field_index_of(std::string_view name) {
  for (std::size_t i = 0; i < kFieldTable.size(); ++i) {
    if (kFieldTable[i].name == name) return i;
  }
  throw "no field has this name";
}

// Index of the field whose name equals name exactly (case-sensitive), or 0 (RECID) when none.
std::size_t field_index_by_name(std::string_view name);

}  // namespace zemo
