/*
 * Hands the arguments after the program name to run_batch; with argc 0 or 1 the span is empty.
 */
#include <cstddef>
#include <cstdio>
#include <span>

#include "batch.h"

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc) - 1 : 0;
  return zemo::batch::run_batch(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), count),
                                stderr);
}
