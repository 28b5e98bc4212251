// One share of a batch's files, so that N machines can each import one share
// of the same arguments and their JSON lines together cover every file once.
#pragma once

#include <string>
#include <vector>

struct Shard {
    unsigned index = 1;  // K, from 1
    unsigned count = 1;  // N
};

// Reads "K/N" with 1 <= K <= N; false when the text is not of that form.
bool ParseShard(const std::string& text, Shard& shard);

// The files of share K of N, in the order they were given. The shares are
// contiguous runs of the sorted list of distinct paths, of sizes differing by
// at most one, so they do not depend on the order of the arguments, never
// overlap, and share 1, 2, ..., N in turn list a sorted batch's files in order.
std::vector<std::string> FilesOfShard(const std::vector<std::string>& files, const Shard& shard);
