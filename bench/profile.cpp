// The phases of a whole run in one process, for a profiler: a headless Runtime
// on the system clock in DIR, branch K (the sample's), every switch on, then the
// tables closed as at the end of the run. No parameters screen, no report.
//
//   valgrind --tool=callgrind bench_profile DIR [merchandise]
//
// With "merchandise", the merchandise write-off alone. Prints the run's CPU time.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/run.h"
#include "tests/support/headless_backend.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/system_clock.h"
#include "runtime/table/cursor/work_areas.h"
#include "tools/lib/sample.h"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_profile DIR [merchandise]\n");
    return 2;
  }
  const bool merchandiseOnly = argc > 2 && std::string(argv[2]) == "merchandise";
  std::filesystem::current_path(argv[1]);
  auto backend = std::make_unique<HeadlessBackend>(25, 80);
  backend->open();
  Runtime runtime(std::move(backend), systemClock());
  runtime.areas().setBackgroundFlush(true);  // as the program runs
  const int status = runtime.run([&] {
    APPLYENVIRONMENT();
    Run run;
    run.params.cBranch = std::string(1, tools::kSampleBranch);
    run.params.lOk = true;
    if (merchandiseOnly) run.params.lStock = run.params.lCus = run.params.lRep = run.params.lAppro = false;
    MERCHANDISE(run);
    STANDARDSTOCK(run);
    CUSTOMERBALANCES(run);
    CUSTOMERSWEEP(run);
    DBCLOSEALL();
  });
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  std::fprintf(stderr, "status %d, user %.3f s, system %.3f s\n", status,
               static_cast<double>(use.ru_utime.tv_sec) + static_cast<double>(use.ru_utime.tv_usec) / 1e6,
               static_cast<double>(use.ru_stime.tv_sec) + static_cast<double>(use.ru_stime.tv_usec) / 1e6);
  return status;
}
