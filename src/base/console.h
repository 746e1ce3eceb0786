// The console streams of a run. Tests point them at files; the program uses the standard
// streams. Console write errors are ignored.
#pragma once

#include <cstdio>

namespace zemo {

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;
};

}  // namespace zemo
