/*
 * Builds file paths by joining text; an empty folder gives the bare name, since a '/' would make
 * it start at the root.
 */
#include "base/paths.h"

namespace zemo {

std::string path_in_folder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string reference_path(const RunSettings& settings, std::string_view name) {
  if (settings.reference_folder.empty()) return std::string(name);
  return path_in_folder(settings.reference_folder, name);
}

}  // namespace zemo
