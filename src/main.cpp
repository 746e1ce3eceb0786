/*
 * Hands the arguments to run_program and exits with its result.
 */
#include "run/run.h"

int main(int argc, char** argv) {
  return zemo::run_program(argc, argv);
}
