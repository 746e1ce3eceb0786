// Where a run reads the files it needs beside the data file. Paths are joined as plain text and
// handed to open() as they are: no shell, no expansion, so a folder with blanks or any other
// character works.
#pragma once

#include <string>
#include <string_view>

#include "base/settings.h"

namespace zemo {

// name in folder: the two joined by one '/', none added after a folder that ends in one.
std::string path_in_folder(std::string_view folder, std::string_view name);

// Where a reference or rule-text file is read: in the reference folder (--reference) when one
// is given, else by its bare name in the working folder. The postcode and subject lists, which
// may also live in -p's directory, are found by reference_file_paths (refdata/code_lists.h).
std::string reference_path(const RunSettings& settings, std::string_view name);

}  // namespace zemo
