// Soundness of a Talvik data directory, as any reader of the retail system's
// files would need it after a run, interrupted or not:
//  - every .dbf: a valid DBF header (version 0x03 or 0x83), a record length that matches its fields,
//    a record count that covers only whole records, and (optionally) every field
//    value readable (no asterisks or cut numbers in N fields, valid dates);
//  - every index file of the Talvik layouts whose table is there: a valid tree
//    (NtxIndex::verify), the key expression of the layout, and every record of
//    its table exactly once, under the key of its current values;
//  - no redo file of a run of vorn that did not finish (its tables may lack that
//    run's last changes until vorn runs there again);
//  - every other index over imerch, istock or ijournal (the retail system's own,
//    which vorn does not keep) still matching its table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::tools {

struct CheckOptions {
  bool values = true;  // decode every field of every record
};

// Each problem is one line, "file: what is wrong". Empty: the directory is sound.
std::vector<std::string> checkDirectory(const std::string& dir, const CheckOptions& options = {});

// The retail system's own index files in `dir` (none of the Talvik layouts')
// over imerch, istock or ijournal, each that no longer matches its table (a
// key of a field a run of vorn changed, entries the run appended missing):
// one line each, naming it as needing the retail system's reindex.
std::vector<std::string> retailIndexesOutOfDate(const std::string& dir);

// The line for a redo file (vorn.redo) that a run of vorn which did not finish
// left in `dir`: its changes are waiting there, and running vorn in the
// directory completes them. nullopt when there is none.
std::optional<std::string> redoFileLeft(const std::string& dir);

// The tables that make a directory a Talvik data directory (vorn looks for the
// same three before its parameters screen goes on): the file names of those
// `dir` lacks, in the order customer.dbf, imerch.dbf, istock.dbf. Empty: all there.
std::vector<std::string> missingDataTables(const std::string& dir);

// One table file (a path) and, with `indexes`, the given index files (paths, each
// with its key expression or empty to take the file's own) checked against it.
struct IndexToCheck {
  std::string path;
  std::string expression;  // expected key expression; empty: not compared
};
std::vector<std::string> checkTable(const std::string& dbfPath, const std::vector<IndexToCheck>& indexes = {},
                                    const CheckOptions& options = {});

}  // namespace vorn::tools
