/*
 * Runs run_ruletexts on the command line and flushes standard output before returning its code.
 */
#include <cstddef>
#include <cstdio>
#include <span>

#include "ruletexts.h"

int main(int argc, char** argv) {
  const int code = zemo::run_ruletexts(
      std::span<const char* const>(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0), stdout,
      stderr);
  std::fflush(stdout);
  return code;
}
