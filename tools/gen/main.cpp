/*
 * Passes the command line to run_gen and exits with its code.
 */
#include <cstddef>
#include <cstdio>
#include <span>

#include "gen.h"

int main(int argc, char** argv) {
  return zemo::run_gen(
      std::span<const char* const>(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0), stdout,
      stderr);
}
