// orvel-import: the command-line host. Loads the plug-in as the host kernel's
// loader does and imports glTF files: one file in this process, with the
// plug-in's messages, a summary of the model and on request the whole model
// as JSON; many files (or folders) each in a child process of its own, with
// one line per file and a closing table (docs/cli.md).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boundary/OrvelPlugin.h"
#include "cli/Batch.h"
#include "cli/ChildProcess.h"
#include "cli/Console.h"
#include "cli/ImportRecord.h"
#include "cli/HostText.h"
#include "cli/ModelDump.h"
#include "cli/ModelSummary.h"
#include "cli/ModelWalk.h"
#include "cli/PluginHost.h"
#include "cli/ResultCodes.h"
#include "cli/Shard.h"
#include "cli/render/ModelRender.h"
#include "platform/Platform.h"

namespace {

// Exit codes (docs/cli.md).
enum ExitCode : int {
    kExitLoaded = 0,
    kExitNotLoaded = 1,
    kExitUsage = 2,
    kExitPlugin = 3,
    kExitStrict = 4,
};

const char kUsage[] =
    "usage: orvel-import [options] FILE|DIR...\n"
    "\n"
    "Imports glTF 2.0 files (.gltf or .glb) through the orvel30 plug-in. One FILE:\n"
    "the format check's header facts and a summary of the model. Several files, or\n"
    "folders (searched recursively): each file in a child process of its own, one\n"
    "line per file and a closing table.\n"
    "\n"
    "options:\n"
    "  --plugin PATH     the plug-in module (default: the one installed beside this\n"
    "                    program, else the liborvel30.so of this build)\n"
    "  --counts          the summary without the tree and the part list (one FILE)\n"
    "  --depth N|all     the tree to level N, or whole, and (all) every part; by\n"
    "                    default a tree of more than 200 lines shows its first levels\n"
    "                    (one FILE)\n"
    "  --json FILE       write the whole model as JSON to FILE; '-' writes it to the\n"
    "                    standard output instead of the summary (one FILE only)\n"
    "  --arrays          in the JSON, large arrays in full instead of count and checksum\n"
    "  --pictures DIR    write every picture as DIR/picture-<index>.png (one FILE only)\n"
    "  --render PNG      draw the host model into a PNG file (one FILE only)\n"
    "  --size WxH        the drawing's size in pixels (default 512x512)\n"
    "  --view N|NAME     the file's view N (view:N of the dump), or iso, front, back,\n"
    "                    left, right, top or bottom (default: view 0 when the file\n"
    "                    has a view, else iso)\n"
    "  --report DIR      a batch's report page, DIR/index.html, with a thumbnail per\n"
    "                    file read (one FILE makes a batch of one)\n"
    "  --jsonl FILE      one JSON object per file, a line each (FILE is overwritten);\n"
    "                    '-' writes them to the standard output (the lines and table\n"
    "                    of a batch go to stderr)\n"
    "  --jobs N          files imported at once, 1 to 4,096 (default: the hardware\n"
    "                    threads)\n"
    "  --timeout S       stop a file's import after S seconds (default for several\n"
    "                    files: 600; one FILE: none)\n"
    "  --shard K/N       import only the K-th of N shares of the sorted files\n"
    "  --strict          exit 4 when a read reported any error message\n"
    "  --force           read even when the format check rejects the file's version\n"
    "  -q, --quiet       no messages and no progress on stderr\n"
    "  -v, --verbose     also print info messages and progress lines\n"
    "  -h, --help        this text\n"
    "  --version         the kit's version\n"
    "\n"
    "exit: 0 loaded, 1 not loaded or stopped by --timeout (several files: some\n"
    "      refused), 2 usage or file error or output lost, 3 plug-in not loadable,\n"
    "      4 loaded but errors reported (--strict), 5 several files: some failed\n"
    "      (read error, crash, hang)\n";

// A batch stops the import of a file after this many seconds unless
// --timeout says otherwise, so that one file that never finishes cannot hold
// a batch (or the job runner waiting for it) for ever.
constexpr double kBatchTimeoutSeconds = 600;

struct Options {
    std::vector<std::string> paths;
    std::string plugin;
    std::string json;
    std::string pictures;
    std::string jsonl;
    std::string render;
    std::string report;
    RenderOptions drawing;
    SummaryOptions summary;
    bool summaryOptions = false;  // --counts or --depth given
    unsigned jobs = 0;  // 0: the hardware threads
    double timeout = 0;  // 0: not given
    Shard shard;
    bool sharded = false;
    bool arrays = false;
    bool strict = false;
    bool force = false;
    bool verbose = false;
    bool quiet = false;
};

// An installed orvel-import loads the plug-in installed with it (lib/ beside
// bin/); in the build tree it loads the plug-in of the same build.
std::string DefaultPlugin() {
    namespace fs = std::filesystem;
    const fs::path built = Utf8Path(PluginHost::DefaultModulePath());
    const fs::path installed = Utf8Path(ExecutablePath()).parent_path().parent_path() / "lib" / built.filename();
    std::error_code error;
    return fs::is_regular_file(installed, error) ? Utf8String(installed) : Utf8String(built);
}

int UsageError(const std::string& message) {
    ReportHostProblem(message + "\ntry 'orvel-import --help'");
    return kExitUsage;
}

// A whole decimal number within [least, most].
bool ParseCount(const std::string& text, long least, long most, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && errno == 0 && value >= least && value <= most;
}

// "WxH", each a whole number from 1 to 8192.
bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t cross = text.find('x');
    long w = 0, h = 0;
    if (cross == std::string::npos || !ParseCount(text.substr(0, cross), 1, 8192, w) ||
        !ParseCount(text.substr(cross + 1), 1, 8192, h))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Returns -1 when the options were read, else the exit code.
int ParseOptions(const std::vector<std::string>& argv, Options& options) {
    bool onlyPaths = false;
    int argc = static_cast<int>(argv.size());
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        std::string text;
        long number = 0;
        if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
        } else if (argument == "--") {
            onlyPaths = true;
        } else if (argument == "-h" || argument == "--help") {
            std::cout << kUsage;
            return kExitLoaded;
        } else if (argument == "--version") {
            std::cout << "orvel-import " ORVEL30_VERSION_STRING "\n";
            return kExitLoaded;
        } else if (argument == "--plugin") {
            if (!value(options.plugin)) return UsageError("--plugin needs a path");
        } else if (argument == "--json") {
            if (!value(options.json)) return UsageError("--json needs a file name or -");
        } else if (argument == "--jsonl") {
            if (!value(options.jsonl)) return UsageError("--jsonl needs a file name or -");
        } else if (argument == "--pictures") {
            if (!value(options.pictures)) return UsageError("--pictures needs a folder");
        } else if (argument == "--depth") {
            if (!value(text)) return UsageError("--depth needs a level or all");
            options.summaryOptions = true;
            if (text == "all") {
                options.summary.depth = SummaryOptions::kDepthAll;
            } else if (ParseCount(text, 1, SummaryOptions::kDepthAll - 1, number)) {
                options.summary.depth = static_cast<int>(number);
            } else {
                return UsageError("--depth needs a level of 1 or more, or all: " + text);
            }
        } else if (argument == "--jobs") {
            if (!value(text) || !ParseCount(text, 1, 4096, number)) return UsageError("--jobs needs a count from 1 to 4,096");
            options.jobs = static_cast<unsigned>(number);
        } else if (argument == "--timeout") {
            char* end = nullptr;
            if (!value(text) || (options.timeout = std::strtod(text.c_str(), &end), *end != 0) || !(options.timeout > 0))
                return UsageError("--timeout needs a number of seconds above 0");
        } else if (argument == "--render") {
            if (!value(options.render)) return UsageError("--render needs a file name");
        } else if (argument == "--report") {
            if (!value(options.report)) return UsageError("--report needs a folder");
        } else if (argument == "--size") {
            if (!value(text) || !ParseSize(text, options.drawing.width, options.drawing.height))
                return UsageError("--size needs WxH, each from 1 to 8192, e.g. 512x512");
        } else if (argument == "--view") {
            if (!value(options.drawing.view) || !IsViewOption(options.drawing.view))
                return UsageError("--view needs a view number of the file, or iso, front, back, left, right, top or bottom");
        } else if (argument == "--shard") {
            if (!value(text) || !ParseShard(text, options.shard))
                return UsageError("--shard needs K/N with 1 <= K <= N, e.g. 2/8");
            options.sharded = true;
        } else if (argument == "--counts") {
            options.summary.countsOnly = true;
            options.summaryOptions = true;
        } else if (argument == "--arrays") {
            options.arrays = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--force") {
            options.force = true;
        } else if (argument == "-q" || argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else {
            return UsageError("unknown option " + argument);
        }
    }
    if (options.paths.empty()) return UsageError("no FILE given");
    if (options.plugin.empty()) options.plugin = DefaultPlugin();
    return -1;
}

// Writes the text and makes sure it got there: a full disk only shows when
// the stream is flushed, so the file is closed (the standard output
// flushed) before its state is asked.
bool WriteText(const std::string& target, const std::string& text) {
    errno = 0;
    if (target == "-") {
        std::cout << text << std::flush;
        if (!std::cout) ReportLostOutput(target);
        return static_cast<bool>(std::cout);
    }
    std::ofstream out(Utf8Path(target), std::ios::binary);
    out << text;
    out.close();
    if (!out) ReportLostOutput(target);
    return static_cast<bool>(out);
}

bool WritePictures(const std::string& folder) {
    const GlobalGraphicsData* tables = GraphicsTables();
    if (tables == nullptr) return true;
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(folder), error);
    if (error) {
        ReportHostProblem("cannot create " + PrintableText(folder) + ": " + error.message());
        return false;
    }
    for (uint32_t index = 0; index < tables->pictures.Size(); ++index) {
        const KxPicture* picture = tables->pictures[index].Get();
        if (picture == nullptr) continue;
        const std::string path = folder + "/picture-" + std::to_string(index) + ".png";
        const std::string bytes(reinterpret_cast<const char*>(picture->m_data.Data()), picture->m_data.Size());
        if (!WriteText(path, bytes)) return false;
    }
    return true;
}

bool WriteJson(const std::string& target, const nlohmann::ordered_json& dump) {
    // Names that are not valid UTF-8 are written with U+FFFD, not refused.
    return WriteText(target, dump.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

// Why FILE cannot be imported, or "" when it can. It is opened as the
// plug-in opens it, without waiting for a writer (a FIFO would hold this
// process in its own open before the plug-in could refuse it), and only a
// regular file is taken.
std::string WhyNotImportable(const std::string& file) {
    platform::InputFile input(file.c_str());
    if (!input.IsOpen()) return input.ErrorText();
    platform::FileKind kind = platform::FileKind::kOther;
    uint64_t size = 0;
    if (!input.Describe(kind, size)) return "its kind cannot be told";
    if (kind != platform::FileKind::kRegular) return std::string(platform::FileKindText(kind)) + ", not a regular file";
    return {};
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Ends this process when the import of one FILE outlasts --timeout. The
// plug-in runs on the main thread and cannot be stopped from another, so
// the watch itself reports the file (message, record) and exits. Finish
// ends the watch; once it has returned the watch never fires.
class ImportWatch {
public:
    ImportWatch(double seconds, std::function<void()> onTimeout) {
        if (seconds > 0)
            m_thread = std::thread([this, seconds, onTimeout] {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_finished; })) {
                    onTimeout();
                    std::fflush(nullptr);
                    std::_Exit(kExitNotLoaded);  // no destructor may run under the plug-in's feet
                }
            });
    }
    ImportWatch(const ImportWatch&) = delete;
    ImportWatch& operator=(const ImportWatch&) = delete;
    ~ImportWatch() { Finish(); }

    void Finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::thread m_thread;
};

// The record of a file that was not imported, and its message unless
// --quiet and the record carries it.
void ReportNotImported(const Options& options, const std::string& file, const std::string& message,
                       const std::string& error, std::chrono::steady_clock::time_point start) {
    if (!options.quiet || options.jsonl.empty()) ReportHostProblem(message);
    if (options.jsonl.empty()) return;
    nlohmann::ordered_json record = FailedRecord(file, error);
    record["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record["peakMemoryBytes"] = PeakMemoryOfThisProcess();
    WriteText(options.jsonl, JsonLine(record) + "\n");
}

int RunOne(const Options& options, const std::string& file) {
    if (!IsUtf8(file)) {
        ReportHostProblem("cannot import " + EscapedPath(file) + ": " + kNotUtf8Reason);
        return kExitUsage;
    }
    const auto start = std::chrono::steady_clock::now();
    if (std::string why = WhyNotImportable(file); !why.empty()) {
        ReportNotImported(options, file, "cannot open " + PrintableText(file) + ": " + why, "cannot open the file: " + why,
                          start);
        return kExitUsage;
    }

    PluginHost host;
    if (!host.Load(options.plugin)) {
        ReportHostProblem("the plug-in does not load: " + host.LoadError());
        return kExitPlugin;
    }
    if (options.verbose) ReportHostProblem("plug-in " + options.plugin);
    Console console(options.verbose, options.quiet);
    host.onMessage = [&](const HostMessage& message) { console.Message(message); };
    host.onProgress = [&](const HostProgress& call) { console.Progress(call); };

    ImportWatch watch(options.timeout, [&] {
        console.Finish();
        const std::string why = "the import hung: stopped after " + SecondsText(options.timeout);
        ReportNotImported(options, file, PrintableText(file) + ": " + why, why, start);
    });
    ImportOptions importOptions;
    importOptions.readRejected = options.force;
    // The drawing's threads are made while the model is read.
    std::optional<Drawing> drawing;
    if (!options.render.empty()) drawing.emplace(options.drawing.width, options.drawing.height);
    ImportResult result = host.Import(file, importOptions);
    watch.Finish();
    console.Finish();
    if (result.fastCheck == 0 && result.fastCheckStatus != 0 && !options.force && !options.quiet)
        ReportHostProblem("the format check rejects the file (status " + std::to_string(result.fastCheckStatus) + ": " +
                          ResultMeaning(result.fastCheckStatus) + "); --force reads it anyway");

    bool written = true;
    if (options.json != "-" && options.jsonl != "-") {
        errno = 0;
        PrintSummary(std::cout, host, file, result, options.summary);
        std::cout.flush();
        if (!std::cout) {
            ReportLostOutput("-");
            written = false;
        }
    }
    if (!options.json.empty() && written) {
        DumpOptions dumpOptions;
        dumpOptions.fullArrays = options.arrays;
        written = WriteJson(options.json, DumpImport(host, file, result, dumpOptions));
    }
    if (!options.jsonl.empty() && written) {
        nlohmann::ordered_json record = ImportRecord(host, file, result);
        record["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        record["peakMemoryBytes"] = PeakMemoryOfThisProcess();
        written = WriteText(options.jsonl, JsonLine(record) + "\n");
    }
    if (!options.pictures.empty() && written) written = WritePictures(options.pictures);
    if (!options.render.empty() && written && host.Model() != nullptr) {
        // A view the model does not have is a usage error, said as such.
        std::vector<uint8_t> png;
        const std::string problem = drawing->ToPng(*host.Model(), options.drawing, png);
        if (!problem.empty()) return UsageError(problem);
        written = WritePng(png, options.render);
        if (!written) ReportHostProblem("cannot write " + options.render);
    }

    // Output that was lost is the first thing to say: whatever the import
    // did, its results did not arrive.
    if (!written) return kExitUsage;
    if (!result.Loaded()) return kExitNotLoaded;
    if (options.strict && result.readErrors) return kExitStrict;
    return kExitLoaded;
}

int RunMany(const Options& options, const std::vector<BatchFile>& files) {
    if (!options.json.empty() || !options.pictures.empty() || options.summaryOptions)
        return UsageError("--counts, --depth, --json and --pictures take one FILE");
    if (!options.render.empty()) return UsageError("--render takes one FILE");
    // A plug-in that does not load fails every child alike: said once here.
    {
        PluginHost host;
        if (!host.Load(options.plugin)) {
            ReportHostProblem("the plug-in does not load: " + host.LoadError());
            return kExitPlugin;
        }
    }
    BatchOptions batch;
    batch.childOptions = {"--quiet", "--jsonl", "-", "--plugin", options.plugin};
    if (options.force) batch.childOptions.push_back("--force");
    batch.jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    batch.timeoutSeconds = options.timeout > 0 ? options.timeout : kBatchTimeoutSeconds;
    batch.jsonl = options.jsonl;
    batch.strict = options.strict;
    batch.quiet = options.quiet;
    batch.report = options.report;
    return RunBatch(files, batch, options.jsonl == "-" ? std::cerr : std::cout);
}

int Run(const Options& options) {
    std::error_code error;
    if (options.paths.size() == 1 && !options.sharded && options.report.empty() &&
        !std::filesystem::is_directory(Utf8Path(options.paths[0]), error))
        return RunOne(options, options.paths[0]);
    std::vector<BatchFile> files;
    std::string why;
    if (!CollectFiles(options.paths, files, why)) {
        ReportHostProblem(why);
        return kExitUsage;
    }
    if (files.empty()) {
        ReportHostProblem("no .gltf or .glb file found");
        return kExitUsage;
    }
    // A share may be empty when there are fewer files than shares: that
    // machine has nothing to do, which is not an error.
    if (options.sharded) {
        std::vector<std::string> paths;
        for (const BatchFile& file : files) paths.push_back(file.path);
        const std::vector<std::string> share = FilesOfShard(paths, options.shard);
        const std::set<std::string> taken(share.begin(), share.end());
        std::vector<BatchFile> shareFiles;
        for (const BatchFile& file : files)
            if (taken.count(file.path) != 0) shareFiles.push_back(file);
        return RunMany(options, shareFiles);
    }
    return RunMany(options, files);
}

}  // namespace

int main(int argc, char** argv) {
    platform::UseBinaryStandardStreams();
    Options options;
    int code = ParseOptions(platform::CommandLineArguments(argc, argv), options);
    if (code >= 0) return code;
    try {
        return Run(options);
    } catch (const std::exception& exception) {
        ReportHostProblem(exception.what());
    } catch (...) {
        ReportHostProblem("an exception left the plug-in");
    }
    return kExitNotLoaded;
}
