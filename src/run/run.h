// The program's entry: the whole run sequence from the switches to the exit code.
#pragma once

#include <atomic>

#include "base/console.h"

namespace zemo {

// Runs the program with its command line on the standard console. Result: the exit code.
int run_program(int argc, char** argv);

// The same on the given console streams (tests run many whole runs in one process).
int run_program(int argc, const char* const* argv, const Console& console);

// The same, ended early in good order once *interrupt holds a signal number (run/signals.h).
int run_program(int argc, const char* const* argv, const Console& console,
                const std::atomic<int>* interrupt);

}  // namespace zemo
