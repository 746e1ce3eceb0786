// zemo-fuzz-seeds <folder>: writes the seed inputs of every fuzz target, made from the files of
// the source tree, to <folder>/<target>/<name>.
#include <cstdio>
#include <filesystem>

#include "fuzz_support.h"
#include "fuzz_targets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: zemo-fuzz-seeds <folder>\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::size_t written = 0;
  for (const zemo::FuzzSeed& seed : zemo::fuzz_seeds(zemo::source_folder())) {
    std::filesystem::create_directories(out / seed.target);
    if (!zemo::write_file((out / seed.target / seed.name).string(), seed.bytes)) {
      std::fprintf(stderr, "zemo-fuzz-seeds: cannot write %s\n", seed.name.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("zemo-fuzz-seeds: %zu seed inputs in %s\n", written, out.c_str());
  return 0;
}
