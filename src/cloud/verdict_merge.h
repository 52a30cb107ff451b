// How an instance keeps what other processes of the suite have stored in the verdict cache's files
// since it read them: its save, and its late reading of a file that was busy at the start, join
// its own entries with those of the file as it is now. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cloud/verdict_entry.h"
#include "cloud/verdict_files.h"

namespace kelozipto {

// Ours, and the answers of the file beyond them. Of two answers for one key or one pattern the
// newer one stays, ours when they are as old; one stored after `now` counts as the oldest. An
// answer of the file also gives way to our removal of its key, unless it is newer than that. The
// answers of a shipped starting set give way to all of ours, and are stamped as fresh at `now`, as
// its loading does. The result is in key order and keeps the save time of ours.
CacheFileContent MergeCacheFiles(CacheFileContent ours, CacheFileContent onDisk,
                                 const RemovedKeys& removed, std::int64_t now);

// Ours win, and the file's join them while fewer than `maxIds` are there. Beyond that many, ours
// with the highest ids go too.
SoftIdMap MergeSoftIds(SoftIdMap ours, const SoftIdMap& onDisk, std::size_t maxIds);

}  // namespace kelozipto
