// orvel-import: the command-line host. Loads the plug-in as the host kernel's
// loader does, imports one glTF file, prints the plug-in's messages and a
// summary of the model, and can dump the whole model as JSON (docs/cli.md).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ModelDump.h"
#include "cli/ModelSummary.h"
#include "cli/ModelWalk.h"
#include "cli/PluginHost.h"
#include "platform/Platform.h"

namespace {

// A path given as UTF-8, for the standard library's file streams (which on
// Windows take narrow paths in the ANSI code page).
std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Exit codes (docs/cli.md).
enum ExitCode : int {
    kExitLoaded = 0,
    kExitNotLoaded = 1,
    kExitUsage = 2,
    kExitPlugin = 3,
    kExitStrict = 4,
};

const char kUsage[] =
    "usage: orvel-import [options] FILE\n"
    "\n"
    "Imports a glTF 2.0 file (.gltf or .glb) through the orvel30 plug-in and prints\n"
    "the format check's header facts and a summary of the model.\n"
    "\n"
    "options:\n"
    "  --plugin PATH     the plug-in module (default: the liborvel30.so of this build)\n"
    "  --json FILE       write the whole model as JSON to FILE; '-' writes it to the\n"
    "                    standard output instead of the summary\n"
    "  --arrays          in the JSON, large arrays in full instead of count and checksum\n"
    "  --pictures DIR    write every picture as DIR/picture-<index>.png\n"
    "  --strict          exit 4 when the read reported any error message\n"
    "  --force           read even when the format check rejects the file's version\n"
    "  -v, --verbose     also print info messages and progress lines\n"
    "  -h, --help        this text\n"
    "\n"
    "exit: 0 loaded, 1 not loaded, 2 usage or file error, 3 plug-in not loadable,\n"
    "      4 loaded but errors reported (--strict)\n";

struct Options {
    std::string file;
    std::string plugin = PluginHost::DefaultModulePath();
    std::string json;
    std::string pictures;
    bool arrays = false;
    bool strict = false;
    bool force = false;
    bool verbose = false;
};

int UsageError(const std::string& message) {
    std::cerr << "orvel-import: " << message << "\n" << "try 'orvel-import --help'\n";
    return kExitUsage;
}

// Returns -1 when the options were read, else the exit code.
int ParseOptions(const std::vector<std::string>& argv, Options& options) {
    bool haveFile = false;
    int argc = static_cast<int>(argv.size());
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage;
            return kExitLoaded;
        } else if (argument == "--plugin") {
            if (!value(options.plugin)) return UsageError("--plugin needs a path");
        } else if (argument == "--json") {
            if (!value(options.json)) return UsageError("--json needs a file name or -");
        } else if (argument == "--pictures") {
            if (!value(options.pictures)) return UsageError("--pictures needs a folder");
        } else if (argument == "--arrays") {
            options.arrays = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--force") {
            options.force = true;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            return UsageError("unknown option " + argument);
        } else {
            if (argument == "--") {
                if (++i >= argc) break;
                argument = argv[i];
            }
            if (haveFile) return UsageError("one FILE only");
            options.file = argument;
            haveFile = true;
        }
    }
    if (!haveFile) return UsageError("no FILE given");
    return -1;
}

// Terminal output of the plug-in's messages and progress, on stderr. On a
// terminal the progress is a bar redrawn in place, cleared before a message
// is printed; elsewhere (a log, a pipe) plain "progress:" lines with
// --verbose only.
class Console {
public:
    explicit Console(bool verbose) : m_verbose(verbose), m_terminal(isatty(STDERR_FILENO) == 1) {}

    void Message(const HostMessage& message) {
        if (message.kind == HostMessage::kInfo && !m_verbose) return;
        ClearBar();
        const char* kind = KindName(message.kind);
        std::string prefix = std::string(kind) + ": ";
        std::string text = message.Utf8();
        // Messages are printf output: lines may be empty or carry the line
        // feeds of their format. Each non-empty line is printed with its
        // kind, once (parser messages already start with it).
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of(" \t\r") != std::string::npos)
                std::cerr << (line.rfind(prefix, 0) == 0 ? "" : prefix) << line << "\n";
            start = end + 1;
        }
        DrawBar();
    }

    void Progress(const HostProgress& call) {
        if (!m_terminal) {
            if (m_verbose) std::cerr << "progress: " << KindName(call.kind) << " " << call.value << "\n";
            return;
        }
        switch (call.kind) {
            case HostProgress::kStart:
                m_phase = call.value;
                m_total = 0;
                m_position = 0;
                break;
            case HostProgress::kTotal: m_total = call.value; break;
            case HostProgress::kPosition: m_position = call.value; break;
            case HostProgress::kEnd:
                ClearBar();
                m_phase = 0;
                return;
        }
        m_shown = true;
        DrawBar();
    }

private:
    void DrawBar() {
        if (!m_terminal || !m_shown || m_phase == 0) return;
        constexpr int kWidth = 30;
        std::string bar;
        if (m_total > 0) {
            int filled = static_cast<int>(static_cast<long long>(kWidth) * std::min(m_position, m_total) / m_total);
            bar = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '.') +
                  "] " + std::to_string(m_position) + "/" + std::to_string(m_total);
        } else {
            bar = "[" + std::string(kWidth, '.') + "]";
        }
        std::cerr << "\r\033[Kreading (phase " << m_phase << ") " << bar << std::flush;
    }

    void ClearBar() {
        if (m_terminal && m_shown) std::cerr << "\r\033[K" << std::flush;
        if (m_phase == 0) m_shown = false;
    }

    bool m_verbose;
    bool m_terminal;
    bool m_shown = false;
    int m_phase = 0, m_total = 0, m_position = 0;
};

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

bool WriteJson(const std::string& target, const nlohmann::ordered_json& dump) {
    // Names that are not valid UTF-8 are written with U+FFFD, not refused.
    std::string text = dump.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (target == "-") {
        std::cout << text << std::flush;
        return static_cast<bool>(std::cout);
    }
    std::ofstream out(Utf8Path(target), std::ios::binary);
    out << text;
    if (!out) std::cerr << "orvel-import: cannot write " << target << "\n";
    return static_cast<bool>(out);
}

int Run(const Options& options) {
    if (FILE* probe = platform::OpenFile(options.file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        std::cerr << "orvel-import: cannot open " << options.file << ": " << std::strerror(errno) << "\n";
        return kExitUsage;
    }

    PluginHost host;
    if (!host.Load(options.plugin)) {
        std::cerr << "orvel-import: the plug-in does not load: " << host.LoadError() << "\n";
        return kExitPlugin;
    }
    Console console(options.verbose);
    host.onMessage = [&](const HostMessage& message) { console.Message(message); };
    host.onProgress = [&](const HostProgress& call) { console.Progress(call); };

    ImportOptions importOptions;
    importOptions.readRejected = options.force;
    ImportResult result = host.Import(options.file, importOptions);
    if (result.fastCheck == 0 && result.fastCheckStatus != 0 && !options.force)
        std::cerr << "orvel-import: the format check rejects the file (status " << result.fastCheckStatus
                  << "); --force reads it anyway\n";

    bool written = true;
    if (options.json != "-") PrintSummary(std::cout, host, options.file, result);
    if (!options.json.empty()) {
        DumpOptions dumpOptions;
        dumpOptions.fullArrays = options.arrays;
        written = WriteJson(options.json, DumpImport(host, options.file, result, dumpOptions));
    }
    if (!options.pictures.empty() && written) written = WritePictures(options.pictures);

    if (!result.Loaded()) return kExitNotLoaded;
    if (!written) return kExitUsage;
    if (options.strict && result.readErrors) return kExitStrict;
    return kExitLoaded;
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
