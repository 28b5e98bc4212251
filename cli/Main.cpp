// orvel-import: the command-line host. Loads the plug-in as the host kernel's
// loader does and imports glTF files: one file in this process, with the
// plug-in's messages, a summary of the model and on request the whole model
// as JSON; many files (or folders) each in a child process of its own, with
// one line per file and a closing table (docs/cli.md).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    "  --counts          the summary without the tree and the part list\n"
    "  --depth N|all     the tree to level N, or whole, and (all) every part; by\n"
    "                    default a tree of more than 200 lines shows its first levels\n"
    "  --json FILE       write the whole model as JSON to FILE; '-' writes it to the\n"
    "                    standard output instead of the summary (one FILE only)\n"
    "  --arrays          in the JSON, large arrays in full instead of count and checksum\n"
    "  --pictures DIR    write every picture as DIR/picture-<index>.png (one FILE only)\n"
    "  --render PNG      draw the host model into a PNG file (one FILE only)\n"
    "  --size WxH        the drawing's size in pixels (default 512x512)\n"
    "  --view NAME       iso (default), front, back, left, right, top or bottom\n"
    "  --jsonl FILE      one JSON object per file, a line each; '-' writes them to the\n"
    "                    standard output (the lines and table of a batch go to stderr)\n"
    "  --jobs N          files imported at once (default: the hardware threads)\n"
    "  --timeout S       stop a file's import after S seconds (several files)\n"
    "  --shard K/N       import only the K-th of N shares of the sorted files\n"
    "  --strict          exit 4 when a read reported any error message\n"
    "  --force           read even when the format check rejects the file's version\n"
    "  -q, --quiet       no messages and no progress on stderr\n"
    "  -v, --verbose     also print info messages and progress lines\n"
    "  -h, --help        this text\n"
    "  --version         the kit's version\n"
    "\n"
    "exit: 0 loaded, 1 not loaded (several files: some refused), 2 usage or file\n"
    "      error, 3 plug-in not loadable, 4 loaded but errors reported (--strict),\n"
    "      5 several files: some failed (read error, crash, hang)\n";

struct Options {
    std::vector<std::string> paths;
    std::string plugin;
    std::string json;
    std::string pictures;
    std::string jsonl;
    std::string render;
    RenderOptions drawing;
    SummaryOptions summary;
    unsigned jobs = 0;  // 0: the hardware threads
    double timeout = 0;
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
    std::cerr << "orvel-import: " << message << "\n" << "try 'orvel-import --help'\n";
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
            if (text == "all") {
                options.summary.depth = SummaryOptions::kDepthAll;
            } else if (ParseCount(text, 1, SummaryOptions::kDepthAll - 1, number)) {
                options.summary.depth = static_cast<int>(number);
            } else {
                return UsageError("--depth needs a level of 1 or more, or all: " + text);
            }
        } else if (argument == "--jobs") {
            if (!value(text) || !ParseCount(text, 1, 4096, number)) return UsageError("--jobs needs a count of 1 or more");
            options.jobs = static_cast<unsigned>(number);
        } else if (argument == "--timeout") {
            char* end = nullptr;
            if (!value(text) || (options.timeout = std::strtod(text.c_str(), &end), *end != 0) || !(options.timeout > 0))
                return UsageError("--timeout needs a number of seconds above 0");
        } else if (argument == "--render") {
            if (!value(options.render)) return UsageError("--render needs a file name");
        } else if (argument == "--size") {
            if (!value(text) || !ParseSize(text, options.drawing.width, options.drawing.height))
                return UsageError("--size needs WxH, each from 1 to 8192, e.g. 512x512");
        } else if (argument == "--view") {
            if (!value(options.drawing.view) || !IsViewName(options.drawing.view))
                return UsageError("--view needs iso, front, back, left, right, top or bottom");
        } else if (argument == "--shard") {
            if (!value(text) || !ParseShard(text, options.shard))
                return UsageError("--shard needs K/N with 1 <= K <= N, e.g. 2/8");
            options.sharded = true;
        } else if (argument == "--counts") {
            options.summary.countsOnly = true;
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

bool WritePictures(const std::string& folder) {
    const GlobalGraphicsData* tables = GraphicsTables();
    if (tables == nullptr) return true;
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(folder), error);
    if (error) {
        std::cerr << "orvel-import: cannot create " << folder << ": " << error.message() << "\n";
        return false;
    }
    for (uint32_t index = 0; index < tables->pictures.Size(); ++index) {
        const KxPicture* picture = tables->pictures[index].Get();
        if (picture == nullptr) continue;
        std::string path = folder + "/picture-" + std::to_string(index) + ".png";
        std::ofstream out(Utf8Path(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture->m_data.Data()), picture->m_data.Size());
        if (!out) {
            std::cerr << "orvel-import: cannot write " << path << "\n";
            return false;
        }
    }
    return true;
}

bool WriteText(const std::string& target, const std::string& text) {
    if (target == "-") {
        std::cout << text << std::flush;
        return static_cast<bool>(std::cout);
    }
    std::ofstream out(Utf8Path(target), std::ios::binary);
    out << text;
    if (!out) std::cerr << "orvel-import: cannot write " << target << "\n";
    return static_cast<bool>(out);
}

bool WriteJson(const std::string& target, const nlohmann::ordered_json& dump) {
    // Names that are not valid UTF-8 are written with U+FFFD, not refused.
    return WriteText(target, dump.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

int RunOne(const Options& options, const std::string& file) {
    if (!IsUtf8(file)) {
        std::cerr << "orvel-import: cannot import " << EscapedPath(file) << ": " << kNotUtf8Reason << "\n";
        return kExitUsage;
    }
    if (FILE* probe = platform::OpenFile(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        std::cerr << "orvel-import: cannot open " << file << ": " << std::strerror(errno) << "\n";
        return kExitUsage;
    }

    PluginHost host;
    if (!host.Load(options.plugin)) {
        std::cerr << "orvel-import: the plug-in does not load: " << host.LoadError() << "\n";
        return kExitPlugin;
    }
    if (options.verbose) std::cerr << "orvel-import: plug-in " << options.plugin << "\n";
    const auto start = std::chrono::steady_clock::now();
    Console console(options.verbose, options.quiet);
    host.onMessage = [&](const HostMessage& message) { console.Message(message); };
    host.onProgress = [&](const HostProgress& call) { console.Progress(call); };

    ImportOptions importOptions;
    importOptions.readRejected = options.force;
    ImportResult result = host.Import(file, importOptions);
    console.Finish();
    if (result.fastCheck == 0 && result.fastCheckStatus != 0 && !options.force && !options.quiet)
        std::cerr << "orvel-import: the format check rejects the file (status " << result.fastCheckStatus << ": "
                  << ResultMeaning(result.fastCheckStatus) << "); --force reads it anyway\n";

    bool written = true;
    if (options.json != "-" && options.jsonl != "-") PrintSummary(std::cout, host, file, result, options.summary);
    if (!options.json.empty()) {
        DumpOptions dumpOptions;
        dumpOptions.fullArrays = options.arrays;
        written = WriteJson(options.json, DumpImport(host, file, result, dumpOptions));
    }
    if (!options.jsonl.empty()) {
        nlohmann::ordered_json record = ImportRecord(host, file, result);
        record["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        record["peakMemoryBytes"] = PeakMemoryOfThisProcess();
        written = WriteText(options.jsonl, JsonLine(record) + "\n") && written;
    }
    if (!options.pictures.empty() && written) written = WritePictures(options.pictures);
    if (!options.render.empty() && written && host.Model() != nullptr) {
        written = WritePng(RenderModel(*host.Model(), options.drawing), options.render);
        if (!written) std::cerr << "orvel-import: cannot write " << options.render << "\n";
    }

    if (!result.Loaded()) return kExitNotLoaded;
    if (!written) return kExitUsage;
    if (options.strict && result.readErrors) return kExitStrict;
    return kExitLoaded;
}

int RunMany(const Options& options, const std::vector<std::string>& files) {
    if (!options.json.empty() || !options.pictures.empty())
        return UsageError("--json and --pictures take one FILE");
    if (!options.render.empty()) return UsageError("--render takes one FILE");
    BatchOptions batch;
    batch.childOptions = {"--quiet", "--jsonl", "-", "--plugin", options.plugin};
    if (options.force) batch.childOptions.push_back("--force");
    batch.jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    batch.timeoutSeconds = options.timeout;
    batch.jsonl = options.jsonl;
    batch.strict = options.strict;
    batch.quiet = options.quiet;
    return RunBatch(files, batch, options.jsonl == "-" ? std::cerr : std::cout);
}

int Run(const Options& options) {
    std::error_code error;
    if (options.paths.size() == 1 && !options.sharded &&
        !std::filesystem::is_directory(Utf8Path(options.paths[0]), error))
        return RunOne(options, options.paths[0]);
    std::vector<std::string> files;
    std::string why;
    if (!CollectFiles(options.paths, files, why)) {
        std::cerr << "orvel-import: " << why << "\n";
        return kExitUsage;
    }
    if (files.empty()) {
        std::cerr << "orvel-import: no .gltf or .glb file found\n";
        return kExitUsage;
    }
    // A share may be empty when there are fewer files than shares: that
    // machine has nothing to do, which is not an error.
    if (options.sharded) return RunMany(options, FilesOfShard(files, options.shard));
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
        std::cerr << "orvel-import: " << exception.what() << "\n";
    } catch (...) {
        std::cerr << "orvel-import: an exception left the plug-in\n";
    }
    return kExitNotLoaded;
}
