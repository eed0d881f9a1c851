// Data directories for the benchmarks: generated once per size and kept,
// copied afresh (and flushed to disk) before every run that changes them,
// read with cat for the page-cache baseline, and compared record by record
// with the original afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/lib/sample.h"

namespace vorn::bench {

// The sample directory of `items` items under `root` ("root/items-N"),
// generated when it is not there yet (or was left half written).
struct Sample {
  std::string dir;
  tools::SampleSummary summary;
};
Sample ensureSample(const std::string& root, uint64_t items, uint64_t seed);

// Replaces `to` with a copy of every file of `from`, flushed to disk, so that the
// run that follows finds no dirty pages of the copy still waiting to be written.
void freshCopy(const std::string& from, const std::string& to);

// Every regular file of the directory, sorted.
std::vector<std::string> filesOf(const std::string& dir);
uint64_t bytesOf(const std::vector<std::string>& files);

// Seconds `cat FILES > /dev/null` takes with the files in the page cache: the
// best of `runs` runs after one that warms the cache.
double catSeconds(const std::vector<std::string>& files, int runs = 3);

// Records of each table (name without ".dbf") that differ between the original
// and the changed directory, appended records counted too. Tables with none left out.
struct TableChanges {
  uint64_t changed = 0;
  uint64_t appended = 0;
};
std::map<std::string, TableChanges> changedRecords(const std::string& original, const std::string& changed);
// "imerch 4884 changed, ijournal +4884"
std::string describe(const std::map<std::string, TableChanges>& changes);
uint64_t total(const std::map<std::string, TableChanges>& changes);

// The files whose bytes differ between two directories (a file missing on one
// side counts), each as "name: first difference at byte N"; empty when every
// file is the same byte for byte.
std::vector<std::string> differingFiles(const std::string& a, const std::string& b);

}  // namespace vorn::bench
