// Small helpers the unit tests share for reading back what a test wrote.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace zemo {

// Everything written to a temporary stream so far.
inline std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// The whole content of a file, or the empty text when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zemo
