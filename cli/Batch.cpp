#include "cli/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <set>

#include <nlohmann/json.hpp>

#include "cli/ChildProcess.h"
#include "cli/Console.h"
#include "cli/HostText.h"
#include "cli/ImportRecord.h"
#include "cli/ReportPage.h"
#include "platform/Platform.h"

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
        case ChildOutcome::kStopped: ending = {{"kind", "stopped"}}; break;  // not written: the file did not finish
    }
    if (!own && child.ending == ChildOutcome::kExited) ending["note"] = "the child wrote no record";
    record["child"] = ending;
    record["seconds"] = child.seconds;
    // 0 is "unknown" (wine's job objects keep no peak): the child's own
    // figure in its record, when it wrote one, stands then.
    if (child.peakMemory > 0 || !record.contains("peakMemoryBytes")) record["peakMemoryBytes"] = child.peakMemory;
    return record;
}

// Whether the row of a file shows its thumbnail: the file was read and its
// child, which draws the thumbnail after its record, ended normally (exit 2
// is its lost output, a picture maybe cut short).
bool ShowsThumbnail(const Json& record, const std::string& path) {
    const std::string outcome = record["outcome"].get<std::string>();
    if (outcome != OutcomeName(FileOutcome::kRead) && outcome != OutcomeName(FileOutcome::kReadWithErrors)) return false;
    const Json child = record.value("child", Json::object());
    if (child.value("kind", "") != "exited" || child.value("exitCode", -1) == 2) return false;
    std::error_code failure;
    return fs::is_regular_file(Utf8Path(path), failure);
}

// "read              path  (24 triangles, 3 parts, 1 picture; 0.05 s)"
std::string FileLine(const Json& record) {
    const std::string outcome = record["outcome"].get<std::string>();
    std::string details;
    if (std::string problem = ImportProblem(record); !problem.empty()) {
        details = problem;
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
        details = CountedNoun(Count(record, "triangles"), "triangle", "triangles") + ", " +
                  CountedNoun(Count(record, "parts"), "part", "parts") + ", " +
                  CountedNoun(Count(record, "pictures"), "picture", "pictures");
        if (outcome == "read with errors") {
            uint64_t errors = record["messages"]["error"]["count"].get<uint64_t>();
            details += ", " + CountedNoun(errors, "error", "errors") + ": " + FirstText(record, "error");
        }
    }
    char head[32];
    std::snprintf(head, sizeof head, "%-17s", outcome.c_str());
    std::string line = std::string(head) + PrintableText(record["path"].get<std::string>()) + "  (" + details;
    if (record.contains("seconds")) line += "; " + Seconds(record["seconds"].get<double>());
    return line + ")";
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

// The table in one write. notImported: the files a stop request left
// unfinished, a row of their own when there are any.
void PrintTable(std::ostream& out, const Totals& totals, size_t files, size_t notImported) {
    std::string table = "\n";
    auto row = [&](const char* label, const std::string& value) {
        char text[96];
        std::snprintf(text, sizeof text, "%-20s %14s\n", label, value.c_str());
        table += text;
    };
    row("files", WithThousands(files));
    row("  read", WithThousands(totals.Of(FileOutcome::kRead)));
    row("  read with errors", WithThousands(totals.Of(FileOutcome::kReadWithErrors)));
    row("  refused", WithThousands(totals.Of(FileOutcome::kRefused)));
    row("  failed", WithThousands(totals.Of(FileOutcome::kFailed)));
    if (notImported > 0) row("  not imported", WithThousands(notImported));
    row("triangles", WithThousands(totals.triangles));
    row("parts", WithThousands(totals.parts));
    row("pictures", WithThousands(totals.pictures));
    row("time", Seconds(totals.seconds));
    out << table << std::flush;
}

// Why the search cannot import an entry with a glTF name, or "" for a
// regular file or a link to one. A link to a folder is not followed, as
// the search does not follow links to folders: "-" says to pass over it.
std::string EntryProblem(const fs::directory_entry& entry) {
    std::error_code failure;
    const bool link = entry.is_symlink(failure);
    const fs::file_status status = entry.status(failure);  // through links
    if (status.type() == fs::file_type::not_found || (failure && link)) {
        if (link && failure == std::errc::too_many_symbolic_link_levels) return "a loop of symbolic links";
        if (link) return "a symbolic link to nothing";
        return "vanished while the folder was searched";
    }
    if (failure) return "cannot tell what it is: " + failure.message();
    platform::FileKind kind = platform::FileKind::kOther;
    switch (status.type()) {
        case fs::file_type::regular: return {};
        case fs::file_type::directory: return "-";
        case fs::file_type::fifo: kind = platform::FileKind::kFifo; break;
        case fs::file_type::socket: kind = platform::FileKind::kSocket; break;
        case fs::file_type::character: kind = platform::FileKind::kCharacterDevice; break;
        case fs::file_type::block: kind = platform::FileKind::kBlockDevice; break;
        default: break;
    }
    return std::string(platform::FileKindText(kind)) + ", not a regular file";
}

// A folder's glTF files and the problems met, found with a stack of folders
// of its own, sorted by path. Links to folders are not followed, so a link
// to a parent cannot make the search run round.
std::vector<BatchFile> SearchFolder(const fs::path& root) {
    std::vector<BatchFile> found;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code failure;
        fs::directory_iterator entries(folder, failure);
        for (; !failure && entries != fs::directory_iterator(); entries.increment(failure)) {
            const fs::directory_entry& entry = *entries;
            std::error_code kindFailure;
            if (entry.symlink_status(kindFailure).type() == fs::file_type::directory) {
                folders.push_back(entry.path());
                continue;
            }
            if (!IsGltfName(entry.path())) continue;
            std::string problem = EntryProblem(entry);
            if (problem != "-") found.push_back({Utf8String(entry.path()), std::move(problem)});
        }
        if (failure) found.push_back({Utf8String(folder), "cannot search the folder: " + failure.message()});
    }
    std::sort(found.begin(), found.end(), [](const BatchFile& a, const BatchFile& b) { return a.path < b.path; });
    return found;
}

// The same file however it is named: links resolved, "." and ".." gone.
fs::path Identity(const std::string& path) {
    std::error_code failure;
    fs::path canonical = fs::weakly_canonical(Utf8Path(path), failure);
    return failure ? fs::absolute(Utf8Path(path), failure).lexically_normal() : canonical;
}

}  // namespace

bool CollectFiles(const std::vector<std::string>& arguments, std::vector<BatchFile>& files, std::string& error) {
    std::set<fs::path> seen;
    auto take = [&](BatchFile file) {
        if (seen.insert(Identity(file.path)).second) files.push_back(std::move(file));
    };
    for (const std::string& argument : arguments) {
        std::error_code failure;
        fs::file_status status = fs::status(Utf8Path(argument), failure);
        if (failure || !fs::exists(status)) {
            error = "cannot open " + PrintableText(argument) + ": " +
                    (failure ? failure.message() : "no such file or folder");
            return false;
        }
        if (!fs::is_directory(status)) {
            take({argument, {}});  // its child opens it, and says why it cannot
            continue;
        }
        for (BatchFile& file : SearchFolder(Utf8Path(argument))) take(std::move(file));
    }
    return true;
}

int RunBatch(const std::vector<BatchFile>& files, const BatchOptions& options, std::ostream& lines) {
    std::ofstream jsonlFile;
    std::ostream* jsonl = nullptr;
    if (options.jsonl == "-") {
        jsonl = &std::cout;
    } else if (!options.jsonl.empty()) {
        errno = 0;
        jsonlFile.open(Utf8Path(options.jsonl), std::ios::binary);
        if (!jsonlFile) {
            ReportLostOutput(options.jsonl);
            return 2;
        }
        jsonl = &jsonlFile;
    }

    // The report's folder is made first: a batch whose report cannot be
    // written is not started.
    const bool reporting = !options.report.empty();
    ReportPage page;
    auto thumbnailPath = [&](size_t index) { return options.report + "/" + ThumbnailName(index); };
    if (reporting) {
        std::error_code failure;
        fs::create_directories(Utf8Path(options.report) / "thumbs", failure);
        if (failure) {
            ReportHostProblem("cannot create " + PrintableText(options.report) + ": " + failure.message());
            return 2;
        }
    }

    StopRequests stop;
    const std::string program = ExecutablePath();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Json> records(files.size());
    std::vector<bool> done(files.size(), false);
    std::mutex mutex;
    size_t nextToPrint = 0;
    Totals totals;
    std::atomic<size_t> nextToRun{0};
    // The errno of the first failed write of the lines and of the JSON
    // lines, for the message at the end; -1 while they are fine.
    int linesLost = -1, jsonlLost = -1;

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

    // A line and a record are each written in one call, so that they stay
    // whole beside the stderr of the children.
    auto write = [&](size_t index) {
        const Json& record = records[index];
        totals.Add(record);
        if (reporting) page.Add(record, ShowsThumbnail(record, thumbnailPath(index)) ? ThumbnailName(index) : "");
        errno = 0;
        lines << (FileLine(record) + "\n") << std::flush;
        if (!lines && linesLost < 0) linesLost = errno;
        if (jsonl) {
            errno = 0;
            *jsonl << (JsonLine(record) + "\n") << std::flush;
            if (!*jsonl && jsonlLost < 0) jsonlLost = errno;
        }
    };

    // Workers take the next file; whoever completes the file that is due
    // prints it and every completed one after it, so lines come in order as
    // soon as they can.
    auto worker = [&] {
        for (size_t index = nextToRun++; index < files.size() && !stop.Received(); index = nextToRun++) {
            const BatchFile& file = files[index];
            Json record;
            if (!file.problem.empty()) {
                record = FailedRecord(file.path, file.problem);
            } else {
                std::vector<std::string> arguments = options.childOptions;
                if (reporting) {
                    // A picture left by an earlier report must not stand for this file.
                    std::error_code ignored;
                    fs::remove(Utf8Path(thumbnailPath(index)), ignored);
                    const std::string size = std::to_string(kThumbnailPixels);
                    arguments.insert(arguments.end(), {"--render", thumbnailPath(index), "--size", size + "x" + size});
                }
                arguments.push_back("--");
                arguments.push_back(file.path);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++running;
                }
                ChildOutcome child;
                if (IsUtf8(file.path))
                    child = RunChild(program, arguments, options.timeoutSeconds);
                else
                    child.error = kNotUtf8Reason;  // never started: the plug-in could not be given the name
                if (child.ending == ChildOutcome::kStopped) {
                    std::lock_guard<std::mutex> lock(mutex);
                    --running;
                    return;  // the batch is stopping: this file did not finish
                }
                record = RecordOf(file.path, child, options.timeoutSeconds);
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (file.problem.empty()) --running;
            ++finished;
            records[index] = std::move(record);
            done[index] = true;
            clearStatus();
            for (; nextToPrint < files.size() && done[nextToPrint]; ++nextToPrint) {
                write(nextToPrint);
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

    // Stopped: what finished after the first unfinished file is written
    // too, so that nothing finished is lost.
    const bool stopped = stop.Received();
    if (stopped)
        for (; nextToPrint < files.size(); ++nextToPrint)
            if (done[nextToPrint]) write(nextToPrint);
    const size_t notImported = files.size() - finished;

    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    errno = 0;
    PrintTable(lines, totals, files.size(), notImported);
    if (!lines && linesLost < 0) linesLost = errno;
    bool reportLost = false;
    if (reporting) {
        const std::string index = options.report + "/index.html";
        errno = 0;
        std::ofstream out(Utf8Path(index), std::ios::binary);
        out << page.Html(files.size(), totals.seconds, stopped ? stop.Name() : "");
        out.close();
        if (!out) {
            ReportLostOutput(index);
            reportLost = true;
        }
    }
    if (stopped) {
        ReportHostProblem("stopped by " + stop.Name() + ": " + WithThousands(notImported) + " of " +
                          WithThousands(files.size()) + " files not imported");
        stop.EndAsRequested();
    }
    const bool lost = linesLost >= 0 || jsonlLost >= 0;
    if (linesLost >= 0) {
        errno = linesLost;
        ReportLostOutput(&lines == &std::cout ? "-" : "the standard error");
    }
    if (jsonlLost >= 0) {
        errno = jsonlLost;
        ReportLostOutput(options.jsonl);
    }
    if (lost || reportLost) return 2;
    if (totals.Of(FileOutcome::kFailed) > 0) return kBatchSomeFailed;
    if (totals.Of(FileOutcome::kRefused) > 0) return kBatchSomeRefused;
    if (options.strict && totals.Of(FileOutcome::kReadWithErrors) > 0) return kBatchErrorsStrict;
    return kBatchAllRead;
}
