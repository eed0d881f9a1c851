// Splitting the file names the program and its tools are given ("imerch.dbf",
// "data/imerch.dbf"), with std::filesystem so that either separator of the
// host is understood.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

// The last component: "data/imerch.dbf" gives "imerch.dbf".
inline std::string fileNameOf(std::string_view path) {
  return std::filesystem::path(path).filename().string();
}

// The directory part, "." when there is none: "data/imerch.dbf" gives "data",
// "/imerch.dbf" gives "/", "imerch.dbf" gives ".".
inline std::string directoryOf(std::string_view path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

// The name with `extension` (".dbf") added when its last component has none.
inline std::string withExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (!std::filesystem::path(out).has_extension()) out += extension;
  return out;
}

}  // namespace vorn::platform
