// vorn-sample DIR [--items N] [--seed S]: writes a sample Talvik data directory.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/platform/arguments.h"
#include "tools/lib/sample.h"

namespace {

// Turns the command line into a directory and sample options, then hands both to writeSample and
// prints its one-line summary. Bad arguments end in the usage text on stderr and exit code 2,
// before anything is written.
constexpr const char* kUsage = "usage: vorn-sample DIR [--items N] [--seed S]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool parseNumber(std::string_view text, uint64_t& out) {
  // The end pointer check rejects trailing characters, so "12x" fails though 12 was parsed; a sign
  // or an overflowing value fails too.
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

}  // namespace

int main(int argc, char** rawArgv) {
  std::string dir;
  vorn::tools::SampleOptions options;
  // UTF-8 text, as the program holds every file name.
  const std::vector<std::string> argv = vorn::platform::programArguments(argc, rawArgv);
  // The list lacks the program name, so argc is put one above its size and argument i sits at
  // argv[i - 1].
  argc = static_cast<int>(argv.size()) + 1;
  if (argc == 2 && (argv[0] == "--help" || argv[0] == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs("Writes a sample Talvik data directory into DIR: N merchandise items (2000 unless\n"
               "given) and the other tables in proportion, from seed S (1 unless given).\n",
               stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i - 1];
    if (arg == "--items" || arg == "--seed") {
      if (i + 1 >= argc) return usage();
      uint64_t n = 0;
      // Here argv[i] is already the value after the option; i++ skips it.
      if (!parseNumber(argv[i++], n)) return usage();
      (arg == "--items" ? options.items : options.seed) = n;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      // A second directory also lands here.
      return usage();
    }
  }
  if (dir.empty()) return usage();
  try {
    vorn::tools::SampleSummary summary = vorn::tools::writeSample(dir, options);
    std::printf("%s\n", summary.line(dir).c_str());
  } catch (const vorn::RuntimeError& e) {
    // A RuntimeError yields 1, distinct from the 2 for usage.
    std::fprintf(stderr, "vorn-sample: %s\n", e.message().c_str());
    return 1;
  }
  return 0;
}
