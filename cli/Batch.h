// orvel-import on many files: each file is imported by a child process of
// its own (this program again, with --quiet --jsonl -), several at once, so
// that a crash or a hang ends one import and not the batch. The results come
// out in the order of the files: one line per file, then a closing table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// A file of a batch, or an entry the search met but cannot import.
struct BatchFile {
    std::string path;
    // Why the search cannot take it: "cannot search the folder: Permission
    // denied", "a symbolic link to nothing", "a FIFO, not a regular file";
    // empty for a file to import.
    std::string problem;
};

// The files of FILE and DIR arguments, in order: a FILE as given, a DIR's
// .gltf and .glb files (any case) found recursively, sorted by path. A
// folder that cannot be searched, and an entry with such a name that is not
// a file or a link to one, come with their problem. A file met again (named
// twice, as ./a and a, or inside a folder also given) is taken once, where it
// was first met. False, with the reason, when an argument names nothing.
bool CollectFiles(const std::vector<std::string>& arguments, std::vector<BatchFile>& files, std::string& error);

struct BatchOptions {
    std::vector<std::string> childOptions;  // passed to every child before its FILE
    unsigned jobs = 1;                      // children at once
    double timeoutSeconds = 0;              // per file; 0: none
    std::string jsonl;                      // a file, "-" (standard output), or "" for none
    bool strict = false;                    // exit 4 when a file was read with errors
    bool quiet = false;                     // no status line on a terminal
    // A folder for the report page and the thumbnails (ReportPage.h), or ""
    // for none. Each child also draws its file into the folder's thumbs/.
    std::string report;
};

// Exit codes of a batch (docs/cli.md).
enum BatchExit : int {
    kBatchAllRead = 0,
    kBatchSomeRefused = 1,   // some refused by the format check, none failed
    kBatchErrorsStrict = 4,  // --strict: every file read, some with errors
    kBatchSomeFailed = 5,    // some failed: the read returned non-zero, or the child crashed, hung or gave no record
};

// Runs the batch; the per-file lines and the closing table go to lines.
// Returns the exit code, or 2 when the lines, the JSON lines or the report
// cannot be written. A stop request (StopRequests in ChildProcess.h) ends
// the running children; the files finished by then are written, in order,
// with the table and the report, and the process ends as the request asked.
int RunBatch(const std::vector<BatchFile>& files, const BatchOptions& options, std::ostream& lines);
