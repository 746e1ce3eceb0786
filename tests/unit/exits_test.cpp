#include "run/exits.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zemo {
namespace {

TEST(UnixExitCode, MapsEveryCodeOfTheRun) {
  const struct {
    int own;
    int unix_code;
  } kCases[] = {
      {1, 0},   // clean, warnings allowed
      {0, 1},   // errors, or a data structure error
      {-1, 2},  // normal mode: bad command line, usage or internal error
      {2, 2},   // database mode: two data files
      {3, 2},   // bad switch
      {4, 2},   // input file
      {5, 2},   // output file
      {6, 2},   // memory
      {128 + SIGHUP, 128 + SIGHUP},
      {128 + SIGINT, 128 + SIGINT},
      {128 + SIGTERM, 128 + SIGTERM},
  };
  for (const auto& c : kCases) EXPECT_EQ(unix_exit_code(c.own), c.unix_code) << c.own;
}

}  // namespace
}  // namespace zemo
