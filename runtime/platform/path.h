// Splitting the file names the program and its tools are given ("imerch.dbf",
// "data/imerch.dbf"), with std::filesystem so that either separator of the
// host is understood. The program holds file names as UTF-8 text (on Windows
// converted from and to the system's wide-character names; on Linux the bytes
// as they are): fsPath and pathText go between that text and std::filesystem.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

inline std::filesystem::path fsPath(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The last component: "data/imerch.dbf" gives "imerch.dbf".
inline std::string fileNameOf(std::string_view path) {
  return pathText(fsPath(path).filename());
}

// The directory part, "." when there is none: "data/imerch.dbf" gives "data",
// "/imerch.dbf" gives "/", "imerch.dbf" gives ".".
inline std::string directoryOf(std::string_view path) {
  std::string dir = pathText(fsPath(path).parent_path());
  return dir.empty() ? std::string(".") : dir;
}

// The name with `extension` (".dbf") added when its last component has none.
inline std::string withExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (!fsPath(out).has_extension()) out += extension;
  return out;
}

}  // namespace vorn::platform
