/*
 * Prepares table directories for benchmarks and tells afterwards what a run did to them.
 * ensureSample generates a data set once and reuses it, freshCopy gives a run its own copy to
 * change, and changedRecords or differingFiles then compares that copy with the original. Copying
 * and comparing both list directories through filesOf, so its rule of plain files without a
 * leading dot decides what counts as data. The sample directories on disk are the only state kept
 * between calls.
 */
#include "bench/lib/data_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorn::bench {

namespace fs = std::filesystem;

namespace {

// A read-only descriptor is enough, since fsync flushes the file's data whichever descriptor wrote
// it.
void fsyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  ::fsync(fd);
  ::close(fd);
}

// The header fields every DBF reader needs: count, header length, record length.
struct DbfShape {
  uint32_t count = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
};

DbfShape shapeOf(std::ifstream& in) {
  // Zeroed first, so a missing or empty file yields a record length of 0, which compareTable turns
  // away.
  unsigned char h[12] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  DbfShape s;
  // The numbers are little-endian: bytes 10 27 00 00 in hex give 10000. The top byte is widened to
  // unsigned before its shift, as 128 or more shifted by 24 would not fit an int.
  s.count = static_cast<uint32_t>(h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24);
  s.headerLength = static_cast<uint16_t>(h[8] | h[9] << 8);
  s.recordLength = static_cast<uint16_t>(h[10] | h[11] << 8);
  return s;
}

// Compares by position, record i of one file with record i of the other. The deletion flag is part
// of a DBF record, so marking a record deleted counts as a change.
TableChanges compareTable(const std::string& a, const std::string& b) {
  std::ifstream ina(a, std::ios::binary), inb(b, std::ios::binary);
  const DbfShape sa = shapeOf(ina), sb = shapeOf(inb);
  TableChanges c;
  // Tables of different layout are not compared and come back with zero counts. The test for 0
  // also protects the division below.
  if (sa.recordLength != sb.recordLength || sa.headerLength != sb.headerLength || sa.recordLength == 0) return c;
  c.appended = sb.count > sa.count ? sb.count - sa.count : 0;
  const size_t len = sa.recordLength;
  // Reads about 1 MiB of whole records at a time: at 200 bytes a record, 5242 records.
  const size_t batch = std::max<size_t>(1, (1 << 20) / len);
  std::vector<char> ba(batch * len), bb(batch * len);
  ina.seekg(sa.headerLength);
  inb.seekg(sb.headerLength);
  for (uint64_t done = 0; done < sa.count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(batch, sa.count - done));
    ina.read(ba.data(), static_cast<std::streamsize>(n * len));
    inb.read(bb.data(), static_cast<std::streamsize>(n * len));
    // A record counts once, however many of its bytes differ.
    for (size_t i = 0; i < n; ++i)
      if (!std::equal(ba.begin() + i * len, ba.begin() + (i + 1) * len, bb.begin() + i * len)) ++c.changed;
    done += n;
  }
  return c;
}

}  // namespace

Sample ensureSample(const std::string& root, uint64_t items, uint64_t seed) {
  Sample s;
  // The name holds both inputs of the generator, so another size or seed gets a directory of its
  // own.
  s.dir = root + "/items-" + std::to_string(items) + "-seed-" + std::to_string(seed);
  // Written last: a directory without it was left half written.
  const std::string stamp = s.dir + "/.counts";
  tools::SampleSummary& c = s.summary;
  if (!fs::exists(stamp)) {
    fs::remove_all(s.dir);
    tools::SampleOptions options;
    options.items = items;
    options.seed = seed;
    c = tools::writeSample(s.dir, options);
    // The leading dot keeps the stamp out of filesOf, and so out of copies and comparisons. The
    // read below must take the counts in this same order.
    std::ofstream(stamp) << c.items << ' ' << c.stockLines << ' ' << c.customers << ' ' << c.branchItems << ' '
                         << c.branchCustomers << "\n";
    return s;
  }
  std::ifstream(stamp) >> c.items >> c.stockLines >> c.customers >> c.branchItems >> c.branchCustomers;
  return s;
}

// Empties the target first, so nothing an earlier run left there survives. Subdirectories are not
// copied.
void freshCopy(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const std::string& file : filesOf(from)) {
    const fs::path target = fs::path(to) / fs::path(file).filename();
    fs::copy_file(file, target);
    // Flushed now, so that writing back the copy does not fall into a later measurement.
    fsyncFile(target.string());
  }
}

std::vector<std::string> filesOf(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path().string());
  // The directory iterator promises no order; sorting makes the list repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

uint64_t bytesOf(const std::vector<std::string>& files) {
  uint64_t n = 0;
  for (const std::string& f : files) n += fs::file_size(f);
  return n;
}

// The shortest wall time of `runs` passes of cat over the files, starting the process included; a
// baseline for plain sequential reading.
double catSeconds(const std::vector<std::string>& files, int runs) {
  auto once = [&files] {
    // The arguments point into the caller's strings, which outlive the call; execvp needs the
    // closing null.
    std::vector<char*> args{const_cast<char*>("cat")};
    for (const std::string& f : files) args.push_back(const_cast<char*>(f.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execvp("cat", args.data());
      // Reached only when cat could not be started. _exit leaves the stdio buffers inherited from
      // the parent unflushed, and the status makes the parent throw.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cat failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // An unmeasured pass first, so the timed ones find the files in the page cache where memory
  // allows.
  once();
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, once());
  return best;
}

// Goes by the original's tables: one found only in the changed directory is not reported, and an
// untouched one is left out of the map.
std::map<std::string, TableChanges> changedRecords(const std::string& original, const std::string& changed) {
  std::map<std::string, TableChanges> out;
  for (const std::string& file : filesOf(original)) {
    const fs::path p(file);
    if (p.extension() != ".dbf") continue;
    const TableChanges c = compareTable(file, (fs::path(changed) / p.filename()).string());
    if (c.changed || c.appended) out[p.stem().string()] = c;
  }
  return out;
}

// Twelve items expensed, for example, read "ijournal +12, imerch 12": a plus sign marks appended
// records, and the map puts the tables in name order.
std::string describe(const std::map<std::string, TableChanges>& changes) {
  std::string s;
  for (const auto& [table, c] : changes) {
    if (c.changed) s += (s.empty() ? "" : ", ") + table + " " + std::to_string(c.changed);
    if (c.appended) s += (s.empty() ? "" : ", ") + table + " +" + std::to_string(c.appended);
  }
  return s.empty() ? "none" : s;
}

uint64_t total(const std::map<std::string, TableChanges>& changes) {
  uint64_t n = 0;
  for (const auto& entry : changes) n += entry.second.changed + entry.second.appended;
  return n;
}

std::vector<std::string> differingFiles(const std::string& a, const std::string& b) {
  std::vector<std::string> names;
  for (const std::string& dir : {a, b})
    for (const std::string& file : filesOf(dir)) names.push_back(fs::path(file).filename().string());
  std::sort(names.begin(), names.end());
  // unique drops only neighbouring duplicates, hence the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::ifstream ia(a + "/" + name, std::ios::binary), ib(b + "/" + name, std::ios::binary);
    if (!ia || !ib) {
      out.push_back(name + ": only in " + (ia ? a : b));
      continue;
    }
    const std::string x((std::istreambuf_iterator<char>(ia)), std::istreambuf_iterator<char>());
    const std::string y((std::istreambuf_iterator<char>(ib)), std::istreambuf_iterator<char>());
    if (x == y) continue;
    // Offsets count from 0. When one file is the beginning of the other, the shorter size is
    // reported: 100 for sizes 100 and 120.
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
    out.push_back(name + ": first difference at byte " + std::to_string(at) + " (sizes " + std::to_string(x.size()) +
                  " and " + std::to_string(y.size()) + ")");
  }
  return out;
}

}  // namespace vorn::bench
