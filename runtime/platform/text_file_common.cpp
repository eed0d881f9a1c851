#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/platform/path.h"
#include "runtime/platform/text_file.h"

namespace vorn::platform {

std::optional<std::string> appendText(std::string_view path, std::string_view text) {
  namespace fs = std::filesystem;
  const fs::path file = fsPath(path);
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  const uintmax_t size = existed ? fs::file_size(file, ec) : 0;
  const bool sized = !ec;
  // What a failed write left (a full disk): a file made for it goes again,
  // one that was there is cut back to its own text.
  auto undo = [&] {
    std::error_code ignored;
    if (!existed) {
      fs::remove(file, ignored);
    } else if (sized) {
      fs::resize_file(file, size, ignored);
    }
  };
  std::ofstream out(file, std::ios::out | std::ios::app | std::ios::binary);
  if (!out) return std::string("the file cannot be opened for writing");
  out << withSystemLineEnds(text);
  out.flush();
  if (out) out.close();
  if (!out) {
    out.close();
    undo();
    return std::string("writing the file failed");
  }
  return std::nullopt;
}

}  // namespace vorn::platform
