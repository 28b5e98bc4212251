// orvel-bench: times tinygltf, the plug-in, assimp and Open CASCADE on the
// same files in one run, with the array-writing floor, peak memory and PNG
// encodes.
//
//   orvel-bench [options] [FILE...]
//     --manifest SUITE.tsv  the files of a generated suite (orvel-bench-gen),
//                           with their shapes and scaling series
//     --reps N              repetitions per file (default 5; 3 for files whose
//                           read takes more than 2 s); the medians are printed
//     --plugin PATH         the module (default: this build's liborvel30.so)
//     --no-plugin           tinygltf and assimp only
//     --no-assimp           leave assimp out
//     --no-occt             leave Open CASCADE's reader out
//     --tsv PATH            also write the medians tab-separated ("-" = stdout)
//     --no-targets          leave out the verdicts (files too small to judge)
//
// Exits 1 when a measurement fails to run (a child crashed, a file did not
// load, the plug-in returned an error), whatever the times.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Phases.h"
#include "bench/Report.h"
#include "cli/PluginHost.h"

namespace {

using bench::FileEntry;
using bench::FileResult;
using bench::PhaseSample;

struct Options {
    std::vector<FileEntry> files;
    int repetitions = 5;
    std::string modulePath = PluginHost::DefaultModulePath();
    bool plugin = true;
    bool assimp = bench::AssimpAvailable();
    bool occt = bench::OcctAvailable();
    std::string tsvPath;
    bool targets = true;
};

bool ReadManifest(const std::string& manifestPath, std::vector<FileEntry>& files) {
    std::ifstream manifest(manifestPath);
    if (!manifest) return false;
    const std::filesystem::path directory = std::filesystem::path(manifestPath).parent_path();
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        FileEntry entry;
        int series = 0, main = 0;
        if (!std::getline(fields, entry.name, '\t') || !std::getline(fields, entry.shape, '\t') ||
            !(fields >> entry.size >> series >> main))
            return false;
        entry.path = (directory / entry.name).string();
        entry.series = series != 0;
        entry.main = main != 0;
        files.push_back(std::move(entry));
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: orvel-bench [--manifest SUITE.tsv] [--reps N] [--plugin PATH] [--no-plugin]\n"
                 "                   [--no-assimp] [--no-occt] [--no-targets] [--tsv PATH] [FILE...]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--manifest") {
            const char* path = value();
            if (path == nullptr || !ReadManifest(path, options.files)) {
                std::fprintf(stderr, "orvel-bench: cannot read the manifest %s\n", path ? path : "");
                return false;
            }
        } else if (arg == "--reps") {
            const char* count = value();
            options.repetitions = count ? std::atoi(count) : 0;
            if (options.repetitions < 1) return false;
        } else if (arg == "--plugin") {
            const char* path = value();
            if (path == nullptr) return false;
            options.modulePath = path;
        } else if (arg == "--no-plugin") {
            options.plugin = false;
        } else if (arg == "--no-assimp") {
            options.assimp = false;
        } else if (arg == "--no-occt") {
            options.occt = false;
        } else if (arg == "--no-targets") {
            options.targets = false;
        } else if (arg == "--tsv") {
            const char* path = value();
            if (path == nullptr) return false;
            options.tsvPath = path;
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            FileEntry entry;
            entry.path = arg;
            entry.name = std::filesystem::path(arg).filename().string();
            entry.shape = "other";
            options.files.push_back(std::move(entry));
        }
    }
    return !options.files.empty();
}

// Runs every phase of one file `repetitions` times, interleaved so that a
// slow moment of the machine spreads over all of them.
FileResult MeasureFile(const FileEntry& entry, const Options& options, PluginHost* host) {
    FileResult result;
    result.entry = entry;
    result.fileBytes = bench::WarmFile(entry.path);
    auto fail = [&](const char* what) {
        if (result.failure.empty()) result.failure = what;
    };
    // One untimed load first: warms the external files and the allocator's
    // first-use paths in the libraries.
    if (!bench::RunForked([&](std::vector<uint64_t>&) { return bench::MeasureTinygltf(entry.path); }))
        fail("tinygltf warm-up crashed");

    std::vector<uint64_t> arrays;
    int repetitions = options.repetitions;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        auto tinygltf = bench::RunForked([&](std::vector<uint64_t>&) { return bench::MeasureTinygltf(entry.path); });
        // tinygltf alone refuses the compressed files (their accessors
        // without buffer views, their fallback buffers): no floor for them.
        if (!tinygltf) fail("tinygltf crashed");
        else if (tinygltf->result == 0) result.tinygltf.push_back(*tinygltf);
        else if (entry.shape != "compressed") fail("tinygltf did not load the file");

        if (host != nullptr) {
            std::vector<uint64_t> listed;
            auto plugin = bench::RunForked(
                [&](std::vector<uint64_t>& out) { return bench::MeasurePlugin(*host, entry.path, out); }, &listed);
            if (!plugin) {
                fail("the plug-in crashed");
            } else {
                if (plugin->checkResult != 0) fail("the format check failed");
                else if (plugin->result != 0) fail("the read failed");
                result.plugin.push_back(*plugin);
                if (repetition == 0) arrays = std::move(listed);
            }
            auto floor = bench::RunForked([&](std::vector<uint64_t>&) { return bench::MeasureArrayFloor(arrays); });
            if (!floor || floor->result != 0) fail("the array floor failed");
            else result.floor.push_back(*floor);
        }
        if (options.assimp) {
            auto assimp = bench::RunForked([&](std::vector<uint64_t>&) { return bench::MeasureAssimp(entry.path); });
            if (!assimp) fail("assimp crashed");
            else if (assimp->result == 0) result.assimp.push_back(*assimp);
            else std::fprintf(stderr, "orvel-bench: assimp did not read %s\n", entry.name.c_str());
        }
        if (options.occt) {
            auto occt = bench::RunForked([&](std::vector<uint64_t>&) { return bench::MeasureOcct(entry.path); });
            if (!occt) fail("Open CASCADE crashed");
            else if (occt->result == 0) result.occt.push_back(*occt);
            else std::fprintf(stderr, "orvel-bench: Open CASCADE did not read %s\n", entry.name.c_str());
        }
        if (repetition == 0) {
            const double slowest = std::max(result.plugin.empty() ? 0.0 : result.plugin.back().ms,
                                            result.tinygltf.empty() ? 0.0 : result.tinygltf.back().ms);
            if (slowest > 2000 && repetitions > 3) repetitions = 3;
        }
        if (!result.failure.empty()) break;
    }
    result.repetitions = static_cast<int>(std::max(result.tinygltf.size(), result.plugin.size()));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();

    PluginHost host;
    if (options.plugin && !host.Load(options.modulePath)) {
        std::fprintf(stderr, "orvel-bench: %s\n", host.LoadError().c_str());
        return 1;
    }
    std::vector<FileResult> results;
    bool failed = false;
    for (const FileEntry& entry : options.files) {
        std::fprintf(stderr, "measuring %s\n", entry.name.c_str());
        results.push_back(MeasureFile(entry, options, options.plugin ? &host : nullptr));
        if (!results.back().failure.empty()) {
            std::fprintf(stderr, "orvel-bench: %s: %s\n", entry.name.c_str(), results.back().failure.c_str());
            failed = true;
        }
    }

    const bench::ReportOptions report{options.plugin, options.assimp, options.occt};
    std::printf("Medians, milliseconds unless marked:\n\n");
    bench::PrintMainTable(stdout, results, report);
    std::printf("\nDetails:\n\n");
    bench::PrintDetails(stdout, results, report);
    std::printf("\nScaling series:\n\n");
    bench::PrintSeries(stdout, results);
    if (options.targets) {
        std::printf("\nTargets:\n\n");
        bench::PrintTargets(stdout, results, report);
    }
    if (!options.tsvPath.empty()) {
        std::FILE* tsv = options.tsvPath == "-" ? stdout : std::fopen(options.tsvPath.c_str(), "w");
        if (tsv == nullptr) {
            std::fprintf(stderr, "orvel-bench: cannot write %s\n", options.tsvPath.c_str());
            return 1;
        }
        bench::PrintTsv(tsv, results);
        if (tsv != stdout) std::fclose(tsv);
    }
    return failed ? 1 : 0;
}
