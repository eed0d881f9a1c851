/*
 * Turns the list of backed-up files into the manifest's text and reads such text back. Writing
 * builds the body with plain LF ends, closes it with a count and a checksum of all before it, and
 * only then converts the line ends. Reading undoes this in reverse: it splits the lines, proves
 * the checksum from the end line, and only then interprets the items. Escaping keeps each path or
 * name on one line, and whatever breaks the format is thrown as a Corrupt error that carries the
 * manifest's name.
 */
#include "runtime/backup_manifest.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/platform/text_file.h"

namespace vorn {

namespace {

constexpr std::string_view kFormatLine = "vorn backup 1";
constexpr char kHex[] = "0123456789abcdef";

RuntimeError damaged(const std::string& why) {
  return RuntimeError(ErrorKind::Corrupt, "the manifest " + why).inFile(kManifestName);
}

// A path or a name on one line: control characters and '%' as "%XX".
std::string escaped(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xE9 would be negative without this cast, pass the test
    // below 0x20 and index kHex before its start.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || ch == '%') {
      // The digits come out in lower case, so a line feed becomes "%0a" and '%' itself "%25";
      // hexDigit reads either case.
      out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      out += ch;
    }
  }
  return out;
}

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bound makes sure both digits exist before either is read, and a bad first digit makes
    // `lo` -1 too, so one test below covers both. "%0a" gives 0 * 16 + 10 = 10.
    const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    if (lo < 0) throw damaged("holds a '%' that is not followed by two hex digits");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Fills from the right and keeps leading zeros, so 0x1c gives "0000001c"; the reader insists on
// exactly eight digits.
std::string hex8(uint32_t value) {
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

// Upper case is refused, since 'A' to 'F' lie between '9' and 'a'; this matches what hex8 writes.
bool isHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (const char ch : text)
    if (ch < '0' || (ch > '9' && ch < 'a') || ch > 'f') return false;
  return true;
}

uint32_t crcOf(std::string_view text) {
  return crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The first word of `line` and what follows the space after it.
std::pair<std::string_view, std::string_view> split(std::string_view line) {
  // Only the first space divides, so a file name with spaces, being last on its line, stays whole.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

template <class Number>
std::optional<Number> numberOf(std::string_view text, int base) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The number must fill the whole text: "12x" stops early and is refused, as is a value too large
  // for Number.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A file's name as a manifest may give it: a name in the data directory, not a path.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         name != kManifestName;
}

}  // namespace

std::string BackupManifest::text() const {
  std::string body = std::string(kFormatLine) + "\n";
  body += "run " + runId + "\n";
  body += "directory " + escaped(directory) + "\n";
  for (const FileSum& f : files)
    body += "file " + std::to_string(f.size) + " " + hex8(f.crc) + " " + escaped(f.name) + "\n";
  // The checksum is worked out before this line is appended, so it covers the body up to and
  // including the LF before "end".
  body += "end " + std::to_string(files.size()) + " " + hex8(crcOf(body)) + "\n";
  return platform::withSystemLineEnds(body);
}

BackupManifest BackupManifest::parse(std::string_view text) {
  // Its lines, each without its line end.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) throw damaged("is cut short: its last line has no end");
    std::string_view line = text.substr(at, end - at);
    // A carriage return belonging to a path was written as "%0d", so one found here can only be
    // part of the line end.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty() || lines.front() != kFormatLine) throw damaged("is not a vorn backup manifest");
  // The end line first: whatever else is wrong with a damaged manifest, its CRC says so.
  const auto [endWord, endRest] = split(lines.back());
  const auto [count, crc] = split(endRest);
  const std::optional<uint64_t> fileCount = numberOf<uint64_t>(count, 10);
  const std::optional<uint32_t> sum = isHex(crc, 8) ? numberOf<uint32_t>(crc, 16) : std::nullopt;
  if (endWord != "end" || !fileCount || !sum) throw damaged("is cut short: it has no end line");
  std::string hashed;
  // Each line is joined again with a bare LF, as text() hashed it, so CR LF and LF files give the
  // same sum.
  for (size_t i = 0; i + 1 < lines.size(); ++i) hashed.append(lines[i]).append("\n");
  if (*sum != crcOf(hashed)) throw damaged("is damaged: its CRC-32 differs from its text");

  BackupManifest manifest;
  bool haveRun = false, haveDirectory = false;
  std::set<std::string> names;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const auto [word, rest] = split(lines[i]);
    const std::string where = " (line " + std::to_string(i + 1) + ")";
    // A second run or directory line fails its `have` test and falls through to the last branch,
    // which refuses it.
    if (word == "run" && !haveRun && isHex(rest, 32)) {
      manifest.runId = std::string(rest);
      haveRun = true;
    } else if (word == "directory" && !haveDirectory && !rest.empty()) {
      manifest.directory = unescaped(rest);
      haveDirectory = true;
    } else if (word == "file") {
      const auto [size, afterSize] = split(rest);
      const auto [crcText, name] = split(afterSize);
      const std::optional<uint64_t> bytes = numberOf<uint64_t>(size, 10);
      const std::optional<uint32_t> value = isHex(crcText, 8) ? numberOf<uint32_t>(crcText, 16) : std::nullopt;
      if (!bytes || !value) throw damaged("has a file line that cannot be read" + where);
      FileSum file{unescaped(name), *bytes, *value};
      // Checked after unescaping, so a separator written as "%2f" is seen as the '/' it stands
      // for.
      if (!isPlainName(file.name)) throw damaged("names a file that is not a name in the data directory" + where);
      if (!names.insert(file.name).second) throw damaged("names " + file.name + " twice");
      manifest.files.push_back(std::move(file));
    } else {
      throw damaged("has a line that cannot be read" + where);
    }
  }
  if (!haveRun || !haveDirectory) throw damaged("lacks the run or the data directory");
  if (*fileCount != manifest.files.size()) throw damaged("names another number of files than it holds");
  return manifest;
}

}  // namespace vorn
