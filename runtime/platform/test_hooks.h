// The test hooks of the file layer: a disk that fills up, observers of every
// write and of every file event, files that cannot be mapped. Built only into
// the tests (the library vorn_test_hooks, test_hooks.cpp, which the tests link
// in place of write_faults.cpp); the shipped programs have none of them. Each
// hook is off until a test sets it, and a test that sets one turns it off again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/platform/write_faults.h"

namespace vorn::platform {

// Write-fault injection for tests of a full disk: after `bytesLeft` more bytes
// have been written through File::writeAt (any file), writes fail with ENOSPC.
// A negative value turns it off. Off by default.
void setWriteBudgetForTests(int64_t bytesLeft);

// The next `count` writes (any file) fail as on a full disk, the ones after
// them go through: a disk that had room again when the write was tried again.
void setWriteFailuresForTests(int count);

// For tests of crash safety: `observer` is called with the file's path after
// every write that completed, through File::writeAt or as one store into a
// MappedFile (any file): each call is a moment a process could die at with the
// file as it is then. An observer that throws fails the write after it was made.
// Set it while no other thread writes; nullptr turns it off. Off by default.
void setWriteObserverForTests(std::function<void(const std::string& path)> observer);

// For tests of a power cut: every change of a file's bytes or of a directory's
// entries, and every flush of them to disk, as it happens (FileEvent).
void setFileEventObserverForTests(std::function<void(const FileEvent& event)> observer);

// For tests of a disk's write-back error: a flush to disk (File::sync) of a
// file for which `fails` answers true fails with EIO. Called from any thread
// (a closed table's flush runs on a thread of its own); nullptr turns it off.
void setSyncFailureForTests(std::function<bool(const std::string& path)> fails);

// For tests of the path without a mapping: false makes MappedFile::map return
// nullopt for every file. True (mapping allowed) by default. Windows maps no
// file, with or without it.
void setMappingAllowedForTests(bool allowed);

}  // namespace vorn::platform
