#include "cli/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/ChildProcess.h"
#include "cli/HostText.h"
#include "cli/ImportRecord.h"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

bool IsGltfName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".gltf" || extension == ".glb";
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string Plural(uint64_t count, const char* one, const char* many) {
    return WithThousands(count) + " " + (count == 1 ? one : many);
}

// A record the runner made for a child without one has no counts and no
// messages: both read as none.
uint64_t Count(const Json& record, const char* name) {
    if (!record.contains("counts") || !record["counts"].is_object() || !record["counts"].contains(name)) return 0;
    return record["counts"][name].get<uint64_t>();
}

std::string FirstText(const Json& record, const char* kind) {
    const Json empty = Json::array();
    const Json& first = record.contains("messages") ? record["messages"][kind]["first"] : empty;
    if (!first.is_array() || first.empty()) return {};
    std::string text = first[0].get<std::string>();
    text = text.substr(0, text.find('\n'));
    return text.size() > 160 ? text.substr(0, 157) + "..." : text;
}

// The record of one file: the child's own, with how the child ended, its
// time and peak memory; a record of the runner's when the child gave none.
Json RecordOf(const std::string& file, const ChildOutcome& child, double timeoutSeconds) {
    Json record;
    bool own = false;
    if (child.ending == ChildOutcome::kExited) {
        // The record is the child's last line: anything the plug-in itself
        // wrote to the standard output comes before it.
        std::string output = child.output;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        size_t start = output.rfind('\n');
        record = Json::parse(output.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
        own = record.is_object() && record.contains("outcome");
    }
    if (!own) {
        record = Json::object();
        SetPath(record, file);
        record["outcome"] = OutcomeName(FileOutcome::kFailed);
    }
    Json ending;
    switch (child.ending) {
        case ChildOutcome::kExited: ending = {{"kind", "exited"}, {"exitCode", child.exitCode}}; break;
        case ChildOutcome::kCrashed: ending = {{"kind", "crashed"}, {"signal", child.crashName}}; break;
        case ChildOutcome::kTimedOut: ending = {{"kind", "timed out"}, {"limitSeconds", timeoutSeconds}}; break;
        case ChildOutcome::kNotStarted: ending = {{"kind", "not started"}, {"error", child.error}}; break;
    }
    if (!own && child.ending == ChildOutcome::kExited) ending["note"] = "the child wrote no record";
    record["child"] = ending;
    record["seconds"] = child.seconds;
    // 0 is "unknown" (wine's job objects keep no peak): the child's own
    // figure in its record, when it wrote one, stands then.
    if (child.peakMemory > 0 || !record.contains("peakMemoryBytes")) record["peakMemoryBytes"] = child.peakMemory;
    return record;
}

// "read              path  (24 triangles, 3 parts, 1 picture; 0.05 s)"
std::string FileLine(const Json& record) {
    const std::string outcome = record["outcome"].get<std::string>();
    std::string details;
    const Json& child = record["child"];
    const std::string ending = child["kind"].get<std::string>();
    if (ending == "crashed") {
        details = "the import crashed (" + child["signal"].get<std::string>() + ")";
    } else if (ending == "timed out") {
        details = "the import hung: stopped after " + Seconds(child["limitSeconds"].get<double>());
    } else if (ending == "not started") {
        details = "the import did not start: " + child["error"].get<std::string>();
    } else if (child.contains("note")) {
        details = "the import ended with exit code " + std::to_string(child["exitCode"].get<int>()) +
                  " and wrote no record";
    } else if (outcome == "refused") {
        const Json& results = record["results"];
        const Json& code = results["fastCheck"]["code"] != 0 ? results["fastCheck"] : results["fastCheckStatus"];
        details = "format check " + std::to_string(code["code"].get<int>()) + ": " +
                  code["meaning"].get<std::string>();
        std::string error = FirstText(record, "error");
        if (!error.empty()) details += "; " + error;
    } else if (outcome == "failed") {
        const Json& read = record["results"]["read"];
        details = "read " + std::to_string(read["code"].get<int>()) + ": " + read["meaning"].get<std::string>();
    } else {
        details = Plural(Count(record, "triangles"), "triangle", "triangles") + ", " +
                  Plural(Count(record, "parts"), "part", "parts") + ", " +
                  Plural(Count(record, "pictures"), "picture", "pictures");
        if (outcome == "read with errors") {
            uint64_t errors = record["messages"]["error"]["count"].get<uint64_t>();
            details += ", " + Plural(errors, "error", "errors") + ": " + FirstText(record, "error");
        }
    }
    char head[32];
    std::snprintf(head, sizeof head, "%-17s", outcome.c_str());
    return std::string(head) + record["path"].get<std::string>() + "  (" + details + "; " +
           Seconds(record["seconds"].get<double>()) + ")";
}

struct Totals {
    uint64_t outcomes[4] = {0, 0, 0, 0};  // by FileOutcome
    uint64_t triangles = 0, parts = 0, pictures = 0;
    double seconds = 0;

    void Add(const Json& record) {
        const std::string outcome = record["outcome"].get<std::string>();
        for (FileOutcome kind : {FileOutcome::kRead, FileOutcome::kReadWithErrors, FileOutcome::kRefused,
                                 FileOutcome::kFailed})
            if (outcome == OutcomeName(kind)) ++outcomes[static_cast<int>(kind)];
        triangles += Count(record, "triangles");
        parts += Count(record, "parts");
        pictures += Count(record, "pictures");
    }
    uint64_t Of(FileOutcome kind) const { return outcomes[static_cast<int>(kind)]; }
};

void PrintTable(std::ostream& out, const Totals& totals, size_t files) {
    auto row = [&](const char* label, const std::string& value) {
        char text[96];
        std::snprintf(text, sizeof text, "%-20s %14s\n", label, value.c_str());
        out << text;
    };
    out << "\n";
    row("files", WithThousands(files));
    row("  read", WithThousands(totals.Of(FileOutcome::kRead)));
    row("  read with errors", WithThousands(totals.Of(FileOutcome::kReadWithErrors)));
    row("  refused", WithThousands(totals.Of(FileOutcome::kRefused)));
    row("  failed", WithThousands(totals.Of(FileOutcome::kFailed)));
    row("triangles", WithThousands(totals.triangles));
    row("parts", WithThousands(totals.parts));
    row("pictures", WithThousands(totals.pictures));
    row("time", Seconds(totals.seconds));
}

}  // namespace

bool CollectFiles(const std::vector<std::string>& arguments, std::vector<std::string>& files, std::string& error) {
    for (const std::string& argument : arguments) {
        std::error_code failure;
        fs::file_status status = fs::status(Utf8Path(argument), failure);
        if (failure || !fs::exists(status)) {
            error = "cannot open " + argument + ": " + (failure ? failure.message() : "no such file or folder");
            return false;
        }
        if (!fs::is_directory(status)) {
            files.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator walk(Utf8Path(argument), fs::directory_options::skip_permission_denied, failure);
        for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
            std::error_code kindFailure;
            if (walk->is_regular_file(kindFailure) && IsGltfName(walk->path())) found.push_back(Utf8String(walk->path()));
        }
        if (failure) {
            error = "cannot search " + argument + ": " + failure.message();
            return false;
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}

int RunBatch(const std::vector<std::string>& files, const BatchOptions& options, std::ostream& lines) {
    std::ofstream jsonlFile;
    std::ostream* jsonl = nullptr;
    if (options.jsonl == "-") {
        jsonl = &std::cout;
    } else if (!options.jsonl.empty()) {
        jsonlFile.open(Utf8Path(options.jsonl), std::ios::binary);
        if (!jsonlFile) {
            std::cerr << "orvel-import: cannot write " << options.jsonl << "\n";
            return 2;
        }
        jsonl = &jsonlFile;
    }

    const std::string program = ExecutablePath();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Json> records(files.size());
    std::vector<bool> done(files.size(), false);
    std::mutex mutex;
    size_t nextToPrint = 0;
    Totals totals;
    std::atomic<size_t> nextToRun{0};

    size_t finished = 0, running = 0;

    // On a terminal a status line on stderr says how far the batch is and
    // keeps its time moving while a long file holds back the lines after
    // it; it is cleared around every line printed and at the end.
    const bool terminal = !options.quiet && isatty(STDERR_FILENO) == 1;
    bool statusShown = false, batchDone = false;
    std::condition_variable wake;
    auto clearStatus = [&] {
        if (statusShown) std::cerr << "\r\033[K" << std::flush;
        statusShown = false;
    };
    auto drawStatus = [&] {
        if (!terminal || batchDone) return;
        char text[128];
        std::snprintf(text, sizeof text, "\r\033[Kimported %zu of %zu files, %zu running, %.1f s", finished,
                      files.size(), running,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::cerr << text << std::flush;
        statusShown = true;
    };
    std::thread ticker;
    if (terminal)
        ticker = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!batchDone) {
                drawStatus();
                wake.wait_for(lock, std::chrono::milliseconds(250));
            }
        });

    // Workers take the next file; whoever completes the file that is due
    // prints it and every completed one after it, so lines come in order as
    // soon as they can.
    auto worker = [&] {
        for (size_t index = nextToRun++; index < files.size(); index = nextToRun++) {
            std::vector<std::string> arguments = options.childOptions;
            arguments.push_back("--");
            arguments.push_back(files[index]);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            ChildOutcome child;
            if (IsUtf8(files[index]))
                child = RunChild(program, arguments, options.timeoutSeconds);
            else
                child.error = kNotUtf8Reason;  // never started: the plug-in could not be given the name
            Json record = RecordOf(files[index], child, options.timeoutSeconds);
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            ++finished;
            records[index] = std::move(record);
            done[index] = true;
            clearStatus();
            for (; nextToPrint < files.size() && done[nextToPrint]; ++nextToPrint) {
                const Json& due = records[nextToPrint];
                totals.Add(due);
                lines << FileLine(due) << "\n" << std::flush;
                if (jsonl) *jsonl << JsonLine(due) << "\n" << std::flush;
                records[nextToPrint] = Json();  // printed: its memory is not needed any more
            }
            drawStatus();
        }
    };
    std::vector<std::thread> workers;
    unsigned count = std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(files.size())));
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(worker);
    for (std::thread& thread : workers) thread.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        batchDone = true;
        clearStatus();
    }
    wake.notify_all();
    if (ticker.joinable()) ticker.join();

    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintTable(lines, totals, files.size());
    if (jsonl && !*jsonl) {
        std::cerr << "orvel-import: cannot write " << options.jsonl << "\n";
        return 2;
    }
    if (totals.Of(FileOutcome::kFailed) > 0) return kBatchSomeFailed;
    if (totals.Of(FileOutcome::kRefused) > 0) return kBatchSomeRefused;
    if (options.strict && totals.Of(FileOutcome::kReadWithErrors) > 0) return kBatchErrorsStrict;
    return kBatchAllRead;
}
