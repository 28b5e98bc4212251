// Every file of the validator's corpus (in ../shared) and of Debian's assimp
// test models goes through a whole import, each in a child process so that a
// crash or a sanitizer report of one file is seen as that file's and the run
// goes on. A child reports its results to the parent, which checks:
// - the child ended normally (no signal, no sanitizer exit, no timeout);
// - no host object or host heap block is left alive after the host is gone;
// - no leak (the leak sanitizer's check, in a sanitizer build);
// - a file that the validator reports without errors passes the format
//   check and is read to its end, and the only errors it may give are the
//   reports of features the plug-in does not translate.
// The summary line lists files, imported, refused and crashes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/PluginHost.h"
#include "substitute_kernel/KxTestControl.h"
#include "tests/common/CorpusFiles.h"
#include "tests/common/TestPlatform.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVEL_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_HAVE_LSAN 1
#endif
#endif
#ifdef ORVEL_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// The errors a valid file may give: features the plug-in reports as not
// translated (a primitive mode other than triangles, an image with other
// than 3 or 4 components).
const char* const kUnsupportedFeatureErrors[] = {
    "unsupported primitive type",
    "invalid oImage.component",
};

// Valid files that the plug-in cannot import, each for a reason outside the
// plug-in's translation: tinygltf 2.7.0 refuses them, or the version rule of
// the format check does (the host does not read a rejected file). Any other
// valid file that is not imported is a fault.
struct KnownRefusal {
    const char* file;  // path below the corpus folder
    const char* why;
};
const KnownRefusal kKnownRefusals[] = {
    {"accessor/valid.gltf", "tinygltf: a buffer without uri in a .gltf"},
    {"buffer/custom_property.gltf", "tinygltf: a buffer without uri in a .gltf"},
    {"json/integer_written_as_float.gltf", "tinygltf: a buffer without uri in a .gltf"},
    {"root/named_objects.gltf", "tinygltf: a buffer without uri in a .gltf"},
    {"root/unused_objects.gltf", "tinygltf: a buffer without uri in a .gltf"},
    {"accessor/unknown_type.gltf", "tinygltf: an accessor type it does not know"},
    {"mesh/valid.gltf", "tinygltf: an accessor without buffer view"},
    {"buffer/data_uri.glb", "tinygltf: the data uri media type application/gltf-buffer"},
    {"buffer/non_relative_uri.gltf", "tinygltf: an http uri"},
    {"buffer/valid_placeholder.glb", "tinygltf: a GLB buffer longer than its BIN chunk"},
    {"image/unrecognized_format.gltf", "tinygltf: an image stb cannot decode fails the load"},
    {"asset/2_1_version.gltf", "the format check's version rule: 2.1 without minVersion 2.0"},
    {"asset/min_version_valid.gltf", "the format check's version rule: minVersion 2.1"},
};

// tinygltf's own texts in the error string of a load that succeeds.
const char* const kParserNotes[] = {
    "'inverseBindMatrices' property is missing in Skin.",
};

bool IsKnownRefusal(const std::string& path) {
    for (const KnownRefusal& refusal : kKnownRefusals)
        if (path.ends_with(std::string("/") + refusal.file)) return true;
    return false;
}

struct FileRun {
    std::string path;
    bool finished = false;  // the child reported and exited normally
    std::string ending;     // how the child ended otherwise
    int fastCheck = ImportResult::kNotRun;
    int fastCheckStatus = ImportResult::kNotRun;
    int read = ImportResult::kNotRun;
    long long objectsLeft = 0;
    long long blocksLeft = 0;
    int leaks = 0;
    std::vector<std::string> errors;
};

// In the child: the import, then the counts with the host gone.
std::string RunChild(const std::string& path) {
    testsys::Watchdog watchdog(120);
    const int64_t objectsBefore = KxLiveObjectCount();
    const int64_t blocksBefore = KxLiveBlockCount();
    std::string report;
    {
        PluginHost host;
        if (!host.Load(PluginHost::DefaultModulePath())) return "the plug-in does not load: " + host.LoadError();
        ImportResult result = host.Import(path);
        report += std::to_string(result.fastCheck) + " " + std::to_string(result.fastCheckStatus) + " " +
                  std::to_string(result.read) + "\n";
        for (const HostMessage& message : host.Messages())
            if (message.kind == HostMessage::kError) {
                std::string text = message.Utf8();
                for (char& c : text)
                    if (c == '\n') c = ' ';
                report += "E " + text + "\n";
            }
    }
    int leaks = 0;
#ifdef ORVEL_HAVE_LSAN
    leaks = __lsan_do_recoverable_leak_check();
#endif
    report += "C " + std::to_string(KxLiveObjectCount() - objectsBefore) + " " +
              std::to_string(KxLiveBlockCount() - blocksBefore) + " " + std::to_string(leaks) + "\n";
    return report;
}

FileRun RunFile(const std::string& path) {
    FileRun run;
    run.path = path;
    std::cout.flush();
    testsys::ChildRun child = testsys::RunInChild([&] { return RunChild(path); });
    run.ending = child.ending;
    const std::string& text = child.report;
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) break;
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (first) {
            std::sscanf(line.c_str(), "%d %d %d", &run.fastCheck, &run.fastCheckStatus, &run.read);
            first = false;
        } else if (line.rfind("E ", 0) == 0) {
            run.errors.push_back(line.substr(2));
        } else if (line.rfind("C ", 0) == 0) {
            std::sscanf(line.c_str(), "C %lld %lld %d", &run.objectsLeft, &run.blocksLeft, &run.leaks);
            run.finished = run.ending.empty();
        }
    }
    if (!run.finished && run.ending.empty()) run.ending = "no report";
    return run;
}

// A validator report next to the file: whether it lists no errors.
bool ValidatorSaysValid(const std::string& path, bool& hasReport) {
    std::ifstream in(path + ".report.json");
    hasReport = static_cast<bool>(in);
    if (!hasReport) return false;
    nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded()) return false;
    return report.value("/issues/numErrors"_json_pointer, -1) == 0;
}

std::vector<std::string> GltfFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::path& file : GltfFilesIn(folder)) {
        const std::u8string utf8 = file.generic_u8string();
        files.emplace_back(utf8.begin(), utf8.end());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void RunCorpus(const std::string& name, const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::vector<std::string> found = GltfFiles(folder);
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty()) GTEST_SKIP() << "no corpus files in " << folders.front();
    size_t imported = 0;
    size_t refused = 0;
    size_t crashes = 0;
    for (const std::string& path : files) {
        FileRun run = RunFile(path);
        if (!run.finished) {
            ++crashes;
            ADD_FAILURE() << path << ": the import did not end normally (" << run.ending << ")";
            continue;
        }
        (run.read == 0 ? imported : refused) += 1;
        EXPECT_EQ(run.objectsLeft, 0) << path << ": host objects left alive";
        EXPECT_EQ(run.blocksLeft, 0) << path << ": host heap blocks left alive";
        EXPECT_EQ(run.leaks, 0) << path << ": the leak sanitizer found leaks";
        bool hasReport = false;
        if (!ValidatorSaysValid(path, hasReport) || IsKnownRefusal(path)) continue;
        EXPECT_EQ(run.fastCheck, 0) << path << " is valid";
        EXPECT_EQ(run.fastCheckStatus, 0) << path << " is valid";
        EXPECT_EQ(run.read, 0) << path << " is valid";
        for (const std::string& error : run.errors) {
            bool allowed = false;
            for (const char* fragment : kUnsupportedFeatureErrors)
                allowed = allowed || error.find(fragment) != std::string::npos;
            for (const char* note : kParserNotes) allowed = allowed || error.find(note) != std::string::npos;
            EXPECT_TRUE(allowed) << path << " is valid but reports: " << error;
        }
    }
    std::cout << name << ": " << files.size() << " files, " << imported << " imported, " << refused
              << " refused, " << crashes << " crashes\n";
}

// Needs ../shared (ORVEL_SHARED_DIR); skipped where it is absent.
TEST(CorpusRun, ValidatorCorpus) {
    RunCorpus("validator corpus", {std::string(ORVEL_SHARED_DIR) + "/corpus/gltf-validator/base"});
}

// Needs Debian's assimp-testmodels; skipped where it is absent.
TEST(CorpusRun, AssimpTestModels) {
    RunCorpus("assimp test models", {"/usr/share/assimp/models/glTF2", "/usr/share/assimp/models/glTF"});
}

}  // namespace
