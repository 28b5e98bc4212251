// One import as a JSON object, the unit of `--jsonl` (docs/cli.md): path,
// outcome, the results and statuses with their meanings, the header version,
// counts, the world bounding box and the messages by kind. The batch runner
// adds how the child process ended, its time and its peak memory.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "cli/PluginHost.h"

// How one file went, for the per-file lines, the closing table and the exit
// code: read (no error message), read with errors, refused by the format
// check (it does not parse, or its version is not read), failed (the read
// returned non-zero, or the child crashed, hung or gave no record).
enum class FileOutcome { kRead, kReadWithErrors, kRefused, kFailed };
const char* OutcomeName(FileOutcome outcome);  // "read", "read with errors", "refused", "failed"
FileOutcome Classify(const ImportResult& result);

// The record of an import run in this process. Messages by kind carry their
// count and their first few texts.
nlohmann::ordered_json ImportRecord(const PluginHost& host, const std::string& file, const ImportResult& result);

// The record's "path": the file as given or found, escaped when its name is
// not UTF-8 (EscapedPath), and then also "pathBytes", its bytes in hex, so
// that the record names the file exactly.
void SetPath(nlohmann::ordered_json& record, const std::string& file);

// The record of a file whose import did not run or did not end, with the
// reason: {"path": ..., "outcome": "failed", "error": "cannot open the file:
// Permission denied"}.
nlohmann::ordered_json FailedRecord(const std::string& file, const std::string& error);

// Why a batch record has no results of its own, in words: its "error" (the
// import did not run or did not end), or how its child ended without a
// record ("the import crashed (SIGSEGV)", "the import hung: stopped after
// 5.00 s", "the import did not start: ..."); "" for a record of an import
// that ran to its end.
std::string ImportProblem(const nlohmann::ordered_json& record);

// {"code": -1014, "meaning": "..."}, or null for a step that did not run.
nlohmann::ordered_json CodeRecord(int code);

// Compact, one line, names that are not UTF-8 written with U+FFFD.
std::string JsonLine(const nlohmann::ordered_json& record);
