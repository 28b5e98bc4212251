// orvel-import on many files: each file is imported by a child process of
// its own (this program again, with --quiet --jsonl -), several at once, so
// that a crash or a hang ends one import and not the batch. The results come
// out in the order of the files: one line per file, then a closing table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The files of FILE and DIR arguments, in order: a FILE as given, a DIR's
// .gltf and .glb files (any case) found recursively, sorted by path. False,
// with the reason, when an argument names nothing.
bool CollectFiles(const std::vector<std::string>& arguments, std::vector<std::string>& files, std::string& error);

struct BatchOptions {
    std::vector<std::string> childOptions;  // passed to every child before its FILE
    unsigned jobs = 1;                      // children at once
    double timeoutSeconds = 0;              // per file; 0: none
    std::string jsonl;                      // a file, "-" (standard output), or "" for none
    bool strict = false;                    // exit 4 when a file was read with errors
    bool quiet = false;                     // no status line on a terminal
};

// Exit codes of a batch (docs/cli.md).
enum BatchExit : int {
    kBatchAllRead = 0,
    kBatchSomeRefused = 1,   // some refused by the format check, none failed
    kBatchErrorsStrict = 4,  // --strict: every file read, some with errors
    kBatchSomeFailed = 5,    // some failed: the read returned non-zero, or the child crashed, hung or gave no record
};

// Runs the batch; the per-file lines and the closing table go to lines.
// Returns the exit code, or 2 when the JSON lines cannot be written.
int RunBatch(const std::vector<std::string>& files, const BatchOptions& options, std::ostream& lines);
