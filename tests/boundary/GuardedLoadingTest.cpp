// The guarded loader against the faults of tinygltf's defaults, driven
// directly (without the entry points) so that each test sees exactly what the
// guard did: the load's result, tinygltf's texts, the reported refusals and
// the model.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/GuardedLoading.h"
#include "boundary/ParserRepairs.h"
#include "tests/common/BackendLoads.h"
#include "tests/common/CorpusFiles.h"
#include "tests/common/RecordingCallbacks.h"
#include "tests/common/TestPlatform.h"
#include "tests/boundary/GuardedLoad.h"
#include "tests/hostile/HostileCases.h"

namespace {

class HostileFile : public HostileCaseTest {};

TEST_P(HostileFile, EndsInAReportedError) {
    const HostileCase& hostile = GetParam();
    testsys::Watchdog watchdog(60);  // a guard that fails to stop a blocking open ends the test here
    LoadOutcome outcome = LoadGuarded(m_path);
    EXPECT_EQ(outcome.ok, hostile.loads) << outcome.err;
    std::string reported = Joined(outcome.reported);
    if (*hostile.reported != '\0') {
        EXPECT_NE(reported.find(hostile.reported), std::string::npos) << reported;
        EXPECT_NE(reported.find(hostile.names), std::string::npos)
            << "the message names the element or the file: " << reported;
    }
    EXPECT_NE(outcome.err.find(hostile.tinygltfError), std::string::npos) << outcome.err;
    if (hostile.loads) {
        ASSERT_EQ(outcome.model.images.size(), 1u);
        EXPECT_EQ(outcome.model.images[0].component, -1) << "a refused image stays undecoded";
        EXPECT_TRUE(outcome.model.images[0].image.empty());
        EXPECT_EQ(outcome.model.meshes.size(), 1u) << "the rest of the model still loads";
    }
}

// Each hostile main file small enough to hold gives the same outcome,
// messages and model through the JSON backend choice as through tinygltf's
// nlohmann loader (the others never reach a parser).
TEST_P(HostileFile, LoadsAlikeThroughTheBackendChoice) {
    const HostileCase& hostile = GetParam();
    ScratchFolder folder;
    const std::string path = hostile.build(folder);
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > (64u << 20))
        GTEST_SKIP() << "no main file the parser reads";
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool binary = bytes.compare(0, 4, "glTF") == 0;
    const std::string json = JsonPartOf(bytes, binary);
    if (JsonNestingDepth(reinterpret_cast<const unsigned char*>(json.data()), json.size(), 256) > 256)
        GTEST_SKIP() << "nested beyond the guard: refused before any parse";
    EXPECT_EQ(HowTheyDiffer(LoadWithBackend(bytes, path, binary, false), LoadWithBackend(bytes, path, binary, true)), "");
}

INSTANTIATE_TEST_SUITE_P(Guards, HostileFile, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Uri resolution: only the asset's folder, never the current folder.

// A buffer present only in the current folder: tinygltf's defaults read it
// in place of the missing file beside the asset.
TEST(UriResolution, FileOnlyInCurrentFolderIsNotFound) {
    ScratchFolder asset;
    ScratchFolder elsewhere;
    WriteFile(elsewhere / "positions.bin", TrianglePositions());
    std::string path = asset / "scene.gltf";
    WriteFile(path, TriangleGltf(R"({"byteLength":36,"uri":"positions.bin"})"));
    CurrentFolder cwd(elsewhere.Utf8());
    ASSERT_TRUE(LoadWithDefaults(path).ok) << "the fault: the defaults find it in the current folder";
    LoadOutcome outcome = LoadGuarded(path);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.err.find("File not found : positions.bin"), std::string::npos) << outcome.err;
}

// An absolute uri is joined onto the asset's folder; with the current folder
// at "/", the defaults find "/etc/passwd" as "./etc/passwd".
TEST(UriResolution, AbsoluteUriIsNotFoundThroughCurrentFolder) {
    ScratchFolder asset;
    std::string path = asset / "scene.gltf";
    uint64_t size = std::filesystem::file_size("/etc/passwd");
    WriteFile(path, TriangleGltf(R"({"byteLength":)" + std::to_string(size) + R"(,"uri":"/etc/passwd"})"));
    CurrentFolder cwd("/");
    LoadOutcome defaults = LoadWithDefaults(path);
    ASSERT_TRUE(defaults.ok || defaults.err.find("accessor") != std::string::npos)
        << "the fault: the defaults read /etc/passwd: " << defaults.err;
    LoadOutcome outcome = LoadGuarded(path);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.err.find("File not found : /etc/passwd"), std::string::npos) << outcome.err;
}

// What must keep working: uris beside the asset, in a subfolder, through "..",
// percent-encoded, and an asset named without a folder (relative to the
// current folder, which then is the asset's folder).
TEST(UriResolution, UrisRelativeToTheAssetStillResolve) {
    ScratchFolder root;
    std::filesystem::create_directories(root / "scenes/sub");
    std::filesystem::create_directories(root / "shared");
    WriteFile(root / "scenes/sub/a b.bin", TrianglePositions());
    WriteFile(root / "shared/p.bin", TrianglePositions());
    WriteFile(root / "scenes/beside.bin", TrianglePositions());
    struct Row {
        const char* uri;
    } rows[] = {{"beside.bin"}, {"./beside.bin"}, {"sub/a%20b.bin"}, {"../shared/p.bin"}};
    for (const Row& row : rows) {
        std::string path = root / "scenes/scene.gltf";
        WriteFile(path, TriangleGltf(std::string(R"({"byteLength":36,"uri":")") + row.uri + "\"}"));
        LoadOutcome outcome = LoadGuarded(path);
        EXPECT_TRUE(outcome.ok) << row.uri << ": " << outcome.err;
        {
            CurrentFolder cwd(root / "scenes");
            LoadOutcome relative = LoadGuarded("scene.gltf");
            EXPECT_TRUE(relative.ok) << row.uri << " from the asset's folder: " << relative.err;
        }
    }
}

// tinygltf joins every uri to the main path's folder with '/'. A verbatim
// Windows path takes only the backslash as a separator and resolves no "."
// or "..", so its uris must be joined in its own way; other paths keep
// tinygltf's join but with the separator the main path uses.
TEST(UriResolution, UrisJoinTheMainPathWithItsOwnSeparator) {
    struct Row {
        const char* mainPath;
        const char* uri;
        const char* expected;
    } rows[] = {
        {R"(\\?\Z:\models\car.gltf)", "car.bin", R"(\\?\Z:\models\car.bin)"},
        {R"(\\?\Z:\models\car.gltf)", "textures/wood.png", R"(\\?\Z:\models\textures\wood.png)"},
        {R"(\\?\Z:\models\car.gltf)", "./a/./b//c.bin", R"(\\?\Z:\models\a\b\c.bin)"},
        {R"(\\?\Z:\models\car.gltf)", "../shared/p.bin", R"(\\?\Z:\shared\p.bin)"},
        {R"(\\?\Z:\models\car.gltf)", "../../../p.bin", R"(\\?\Z:\p.bin)"},
        {R"(\\?\Z:\models\car.gltf)", "/p.bin", R"(\\?\Z:\models\p.bin)"},
        {R"(\\?\Z:\car.gltf)", "car.bin", R"(\\?\Z:\car.bin)"},
        {R"(\\?\UNC\server\share\m\car.gltf)", "../../x.bin", R"(\\?\UNC\server\share\x.bin)"},
        {R"(C:\models\car.gltf)", "sub/car.bin", R"(C:\models\sub/car.bin)"},
        {R"(\car.gltf)", "car.bin", R"(\car.bin)"},
        {"/data/models/car.gltf", "../car.bin", "/data/models/../car.bin"},
        {"/car.gltf", "car.bin", "/car.bin"},
        {"car.gltf", "sub/car.bin", "sub/car.bin"},
    };
    for (const Row& row : rows) {
        const std::string mainPath = row.mainPath;
        GuardState guard;
        guard.BeginAttempt(nullptr, mainPath);
        // As tinygltf joins: its base folder (up to the last separator of
        // either kind), '/', the uri.
        const size_t separator = mainPath.find_last_of("/\\");
        const std::string base = separator == std::string::npos ? std::string() : mainPath.substr(0, separator);
        const std::string joined = base.empty() ? std::string(row.uri) : base + "/" + row.uri;
        EXPECT_EQ(guard.ExpandFilePath(joined), row.expected) << row.mainPath << " + " << row.uri;
    }
}

// The same through the file system: a buffer and a picture beside a model
// named by a verbatim path are found (on systems that have such paths).
TEST(UriResolution, ExternalFilesOfAVerbatimPathAreFound) {
    ScratchFolder root;
    std::filesystem::create_directories(root / "scenes");
    std::filesystem::create_directories(root / "shared");
    WriteFile(root / "shared/positions.bin", TrianglePositions());
    WriteFile(root / "scenes/picture.png", MakeSmallPng());
    const std::string path = root / "scenes/scene.gltf";
    WriteFile(path, TriangleGltf(R"({"byteLength":36,"uri":"../shared/positions.bin"})",
                                 R"(,"images":[{"uri":"./picture.png"}])"));
    const std::string verbatim = testsys::VerbatimPath(path);
    if (verbatim.empty()) GTEST_SKIP() << "this system has no verbatim paths";
    LoadOutcome outcome = LoadGuarded(verbatim);
    ASSERT_TRUE(outcome.ok) << verbatim << ": " << outcome.err;
    ASSERT_EQ(outcome.model.buffers.size(), 1u);
    EXPECT_EQ(outcome.model.buffers[0].data, TrianglePositions());
    ASSERT_EQ(outcome.model.images.size(), 1u);
    EXPECT_EQ(outcome.model.images[0].image, MakeSmallPng()) << "the picture's bytes are kept for the read";
    EXPECT_TRUE(outcome.warn.empty()) << outcome.warn;
}

// ---------------------------------------------------------------------------
// Sound files load exactly as with tinygltf's defaults: result, texts, model
// (tinygltf's own Model equality: every member, buffers and decoded pixels).

std::vector<std::string> SoundFiles() {
    std::vector<std::string> files = {std::string(ORVEL_SOURCE_DIR) + "/samples/robot-arm.gltf",
                                      std::string(ORVEL_SOURCE_DIR) + "/samples/robot-arm.glb"};
    for (const char* folder : {"/usr/share/assimp/models/glTF2", "/usr/share/assimp/models/glTF"})
        for (const std::filesystem::path& file : GltfFilesIn(folder)) files.push_back(file.string());
    return files;
}

TEST(DefaultBehaviour, SoundFilesLoadAsWithTheDefaults) {
    for (const std::string& path : SoundFiles()) {
        LoadOutcome defaults = LoadWithDefaults(path);
        LoadOutcome guarded = LoadGuarded(path);
        if (IsIndexViewRefusal(defaults.err)) {
            // The defaults refuse an index accessor without a buffer view
            // (the Draco-compressed engine); the guarded load repairs it and
            // keeps every primitive's indices.
            EXPECT_TRUE(guarded.ok) << path << ": " << guarded.err;
            EXPECT_EQ(guarded.err, "") << path;
            for (const tinygltf::Mesh& mesh : guarded.model.meshes)
                for (const tinygltf::Primitive& primitive : mesh.primitives) EXPECT_GE(primitive.indices, 0) << path;
            EXPECT_TRUE(guarded.reported.empty()) << path << ": " << Joined(guarded.reported);
            continue;
        }
        EXPECT_EQ(guarded.ok, defaults.ok) << path;
        EXPECT_EQ(guarded.err, defaults.err) << path;
        EXPECT_EQ(guarded.warn, defaults.warn) << path;
        EXPECT_TRUE(WithKeptImagesDecoded(guarded.model) == defaults.model) << path;
        EXPECT_TRUE(guarded.reported.empty()) << path << ": " << Joined(guarded.reported);
    }
}

// The defaults' messages for files that are merely broken stay the same.
TEST(DefaultBehaviour, OrdinaryFailuresKeepTheirMessages) {
    ScratchFolder folder;
    WriteFile(folder / "empty.gltf", std::string());
    WriteFile(folder / "missing-buffer.gltf", TriangleGltf(R"({"byteLength":36,"uri":"nowhere.bin"})"));
    WriteFile(folder / "short-buffer.bin", Bytes(12, 0));
    WriteFile(folder / "short-buffer.gltf", TriangleGltf(R"({"byteLength":36,"uri":"short-buffer.bin"})"));
    WriteFile(folder / "not-an-image.png", std::string("GIF? no"));
    WriteFile(folder / "not-an-image.gltf",
              TriangleGltf(EmbeddedTriangleBuffer(), R"(,"images":[{"uri":"not-an-image.png"}])"));
    WriteFile(folder / "bad.glb", MakeGlb("{}", {}));
    for (const char* name : {"empty.gltf", "missing-buffer.gltf", "short-buffer.gltf", "not-an-image.gltf",
                             "bad.glb"}) {
        // Named with '/', the separator tinygltf joins uris with: a main
        // path that separates with '\' has its uris joined with that, as
        // UrisJoinTheMainPathWithItsOwnSeparator shows, and the texts that
        // name them differ from the defaults' by it.
        std::string path = folder.Utf8() + "/" + name;
        LoadOutcome defaults = LoadWithDefaults(path);
        LoadOutcome guarded = LoadGuarded(path);
        EXPECT_EQ(guarded.ok, defaults.ok) << name;
        EXPECT_EQ(guarded.err, defaults.err) << name;
        EXPECT_EQ(guarded.warn, defaults.warn) << name;
        EXPECT_TRUE(guarded.reported.empty()) << name << ": " << Joined(guarded.reported);
    }
}

// A main file that does not exist: tinygltf's Linux build says it cannot
// open it, its Windows build that its size is invalid; the guard gives the
// first text on both, so that both builds report the same.
TEST(DefaultBehaviour, AMissingMainFileCannotBeOpened) {
    ScratchFolder folder;
    std::string path = folder / "no-such-file.gltf";
    LoadOutcome guarded = LoadGuarded(path);
    EXPECT_FALSE(guarded.ok);
    EXPECT_EQ(guarded.err, "Failed to read file: " + path + ": File open error : " + path + "\n\n");
    EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
}

// A small image in a buffer view is kept encoded, with the facts of its
// header, and decodes to the same pixels as with the defaults (the bounds
// check must not shift or cut the bytes).
TEST(DefaultBehaviour, ImageInBufferViewDecodesTheSamePixels) {
    ScratchFolder folder;
    Bytes png = MakeSmallPng(3, 2);
    std::string path = folder / "textured.glb";
    WriteFile(path, TexturedGlb(png, R"({"buffer":0,"byteOffset":36,"byteLength":)" + std::to_string(png.size()) +
                                         "}"));
    LoadOutcome defaults = LoadWithDefaults(path);
    LoadOutcome guarded = LoadGuarded(path);
    ASSERT_TRUE(defaults.ok) << defaults.err;
    ASSERT_TRUE(guarded.ok) << guarded.err;
    ASSERT_EQ(guarded.model.images.size(), 1u);
    EXPECT_TRUE(guarded.model.images[0].as_is);
    EXPECT_TRUE(guarded.model.images[0].image.empty()) << "its bytes stay in the buffer";
    EXPECT_EQ(guarded.model.images[0].width, 3);
    EXPECT_EQ(guarded.model.images[0].component, 4);
    const tinygltf::Model decoded = WithKeptImagesDecoded(guarded.model);
    ASSERT_EQ(decoded.images[0].image, defaults.model.images[0].image);
    EXPECT_EQ(decoded.images[0].image[4 * 2 + 0], 80) << "x = 2 of the gradient";
}

// ---------------------------------------------------------------------------
// Binary containers whose framing is broken: the guards read the JSON chunk
// for the nesting scan, the data uris and the repairs, and must stay inside
// the file whatever the lengths say; the parser then refuses the file with
// its own message, as with the defaults.

// A container of the triangle (its buffer as a data uri in the JSON) with
// the header's and the JSON chunk's length fields replaced.
std::string FramedGlb(uint32_t totalLength, uint32_t chunkLength, const std::string& json) {
    std::string glb = Glb(json);
    for (int shift = 0; shift < 32; shift += 8) {
        glb[8 + shift / 8] = static_cast<char>(totalLength >> shift);
        glb[12 + shift / 8] = static_cast<char>(chunkLength >> shift);
    }
    return glb;
}

TEST(BrokenContainers, EndAsWithTheDefaultsWithoutReadingBeyondTheFile) {
    const std::string json = TriangleGltf(EmbeddedTriangleBuffer());
    const uint32_t sound = static_cast<uint32_t>(Glb(json).size());
    const uint32_t chunk = sound - 20;
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"header only", Glb(json).substr(0, 12)},
        {"header and part of the chunk header", Glb(json).substr(0, 19)},
        {"chunk beyond the file", FramedGlb(sound, 0xFFFFFFF0u, json)},
        {"chunk beyond the total length", FramedGlb(sound, chunk + 8, json)},
        {"total length beyond the file", FramedGlb(sound + 4096, chunk, json)},
        {"total length shorter than the chunk", FramedGlb(24, chunk, json)},
        {"empty chunk", FramedGlb(sound, 0, json)},
        {"file cut inside the data uri", Glb(json).substr(0, sound / 2)},
    };
    const ScratchFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each in a block of its own on the heap, so that the address
        // sanitizer sees a read past its end.
        const std::string path = folder.Write("broken.glb", row.bytes);
        const LoadOutcome defaults = LoadWithDefaults(path);
        const LoadOutcome guarded = LoadGuarded(path);
        EXPECT_FALSE(guarded.ok);
        EXPECT_EQ(guarded.ok, defaults.ok);
        EXPECT_EQ(guarded.err, defaults.err);
        EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
    }
}

// The parser checks a BIN chunk's length without the 8 bytes of the chunk's
// header, so a chunk cut by those 8 bytes at the end of a container as long
// as the file passed its check and was copied from past the file's end. Such
// a container is refused with the parser's words, whether the parser would
// copy the chunk (JSON outweighs it) or the guard would read it aside.
TEST(BrokenContainers, ABinChunkRunningPastTheFileIsRefusedWithoutReadingIt) {
    struct Row {
        const char* name;
        size_t binBytes;
        size_t cut;  // bytes taken from the file's end, the header's length with them
        bool loads;
    } rows[] = {
        {"small chunk, whole", 16, 0, true},
        {"small chunk, cut by its header's length", 16, 8, false},
        {"small chunk, cut by 4", 16, 4, false},
        {"large chunk, whole", 4096, 0, true},
        {"large chunk, cut by its header's length", 4096, 8, false},
    };
    const ScratchFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                                 std::to_string(row.binBytes - 8) + "}]}";
        std::string glb = Glb(json, Bytes(row.binBytes, 7));
        glb.resize(glb.size() - row.cut);
        for (int shift = 0; shift < 32; shift += 8) glb[8 + shift / 8] = static_cast<char>(glb.size() >> shift);
        const LoadOutcome guarded = LoadGuarded(folder.Write("bin.glb", glb));
        EXPECT_EQ(guarded.ok, row.loads) << guarded.err;
        if (!row.loads) {
            EXPECT_EQ(guarded.err, "BIN Chunk data length exceeds the GLB size.");
            EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
        }
    }
}

// The nesting scan of a chunk that claims more than the file holds covers
// what the file holds: deep JSON there is refused before the parser could
// recurse into it (tinygltf's defaults would exhaust the stack).
TEST(BrokenContainers, DeepJsonInAChunkBeyondTheFileIsRefused) {
    const std::string json = R"({"asset":{"version":"2.0"},"extras":)" + NestedArrays(5000) + "}";
    const ScratchFolder folder;
    const std::string path = folder.Write("deep.glb", FramedGlb(static_cast<uint32_t>(json.size() + 20), 0x7FFFFFF0u, json));
    const LoadOutcome guarded = LoadGuarded(path);
    EXPECT_FALSE(guarded.ok);
    EXPECT_NE(Joined(guarded.reported).find("deeper than 256 levels"), std::string::npos) << Joined(guarded.reported);
}

// ---------------------------------------------------------------------------
// What an attempt tells its caller beyond the model.

// A failure to open a file says nothing about the document (the document
// cache does not keep such a failure); a document that is broken, or a file
// refused for what it holds, is no failed access.
TEST(Attempts, OnlyAFileThatCannotBeOpenedIsAFailedAccess) {
    const ScratchFolder folder;
    folder.Write("short.bin", Bytes(12, 0));
    struct Row {
        const char* name;
        std::string path;
        bool loads;
        bool accessFailed;
    } rows[] = {
        {"sound", folder.Write("sound.gltf", TriangleGltf(EmbeddedTriangleBuffer())), true, false},
        {"missing main file", folder / "missing.gltf", false, true},
        {"missing external buffer", folder.Write("needs-bin.gltf", TriangleGltf(R"({"byteLength":36,"uri":"nowhere.bin"})")),
         false, true},
        {"short external buffer", folder.Write("short.gltf", TriangleGltf(R"({"byteLength":36,"uri":"short.bin"})")),
         false, false},
        {"broken JSON", folder.Write("broken.gltf", "{\"asset\":"), false, false},
        {"nested too deeply", folder.Write("deep.gltf", NestedArrays(300)), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks recorder;
        tinygltf::TinyGLTF loader;
        GuardState guard;
        ConfigureGuardedLoader(loader, guard);
        tinygltf::Model model;
        std::string err, warn;
        EXPECT_EQ(GuardedLoadFromFile(loader, guard, GltfForm::kText, model, err, warn, row.path), row.loads) << err;
        EXPECT_EQ(guard.FileAccessFailed(), row.accessFailed);
    }
}

// The parser's text for the host is cut to the limit, back to the start of
// a character, and says so: nlohmann-json quotes the token it stopped at,
// here an unterminated string of two-byte characters as long as the file.
TEST(Attempts, ALongParserTextIsCutBeforeACharacter) {
    std::string json = R"({"asset":{"version":"2.0"},"generator":")";
    for (int character = 0; character < 4000; ++character) json += "\xC3\xA9";
    const ScratchFolder folder;
    const std::string path = folder.Write("long-error.gltf", json);
    const LoadOutcome defaults = LoadWithDefaults(path);
    ASSERT_FALSE(defaults.ok);
    ASSERT_GT(defaults.err.size(), 8000u) << "the parser quotes the whole token";
    const std::string cutMark = "... (cut)\n";
    for (const size_t limit : {size_t(200), size_t(201), defaults.err.size()}) {
        SCOPED_TRACE(limit);
        GuardLimits limits;
        limits.maxErrorTextBytes = limit;
        GuardState guard(limits);
        tinygltf::TinyGLTF loader;
        ConfigureGuardedLoader(loader, guard);
        RecordingCallbacks recorder;
        tinygltf::Model model;
        std::string err, warn;
        ASSERT_FALSE(GuardedLoadFromFile(loader, guard, GltfForm::kText, model, err, warn, path));
        if (limit >= defaults.err.size()) {
            EXPECT_EQ(err, defaults.err) << "a text within the limit stays whole";
            continue;
        }
        ASSERT_TRUE(err.ends_with(cutMark)) << err;
        const std::string kept = err.substr(0, err.size() - cutMark.size());
        EXPECT_LE(kept.size(), limit);
        EXPECT_GE(kept.size() + 1, limit) << "at most the first byte of a two-byte character goes";
        EXPECT_EQ(defaults.err.compare(0, kept.size(), kept), 0) << "the start of the parser's text";
        EXPECT_NE(static_cast<unsigned char>(defaults.err[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
    }
}

// ---------------------------------------------------------------------------
// The nesting limit.

TEST(JsonNesting, ScanCountsOnlyStructureOutsideStrings) {
    struct Row {
        const char* text;
        uint32_t depth;
    } rows[] = {
        {"", 0},
        {"{}", 1},
        {R"({"a":[1,{"b":[]}]})", 4},
        {R"({"a":"[[[[{{{{"})", 1},             // brackets inside a string
        {R"({"a":"\"[[[[","b":[]})", 2},          // an escaped quote does not end the string
        {R"({"a":"\\","b":[[]]})", 3},            // an escaped backslash does
        {R"(]]]]{[)", 2},                         // stray closers do not go below zero
    };
    for (const Row& row : rows) {
        const auto* text = reinterpret_cast<const unsigned char*>(row.text);
        EXPECT_EQ(JsonNestingDepth(text, std::strlen(row.text), 100), row.depth) << row.text;
    }
    std::string deep = NestedArrays(1000);
    EXPECT_EQ(JsonNestingDepth(reinterpret_cast<const unsigned char*>(deep.data()), deep.size(), 256), 257u);
}

// The deepest nesting the guard admits is parsed by tinygltf's recursive
// conversion on a 256 KiB thread stack (a quarter of a common host thread's),
// and the level above it is refused.
TEST(JsonNesting, DeepestAdmittedNestingFitsA256KiBStack) {
    ScratchFolder folder;
    // The root object is the first level; extras' value nests the others.
    std::string admitted = folder / "admitted.gltf";
    std::string refused = folder / "refused.gltf";
    WriteFile(admitted, TriangleGltf(EmbeddedTriangleBuffer(), R"(,"extras":)" + NestedArrays(255)));
    WriteFile(refused, TriangleGltf(EmbeddedTriangleBuffer(), R"(,"extras":)" + NestedArrays(256)));
    struct Job {
        std::string path;
        LoadOutcome outcome;
    } jobs[] = {{admitted, {}}, {refused, {}}};
    for (Job& job : jobs) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 << 10);
        pthread_t thread;
        auto body = [](void* argument) -> void* {
            Job* run = static_cast<Job*>(argument);
            run->outcome = LoadGuarded(run->path);
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
    }
    EXPECT_TRUE(jobs[0].outcome.ok) << jobs[0].outcome.err;
    EXPECT_FALSE(jobs[1].outcome.ok);
    EXPECT_NE(Joined(jobs[1].outcome.reported).find("deeper than 256 levels"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The main file's bytes against another process shrinking the file.

// Another process may truncate the main file while the parser reads it. The
// bytes the parse uses must stay what they were when taken, whatever happens
// to the file: a mapped file that shrinks ends the whole host process with
// SIGBUS at the parser's next touch of a page past the new end. Each row
// takes the bytes as the load does, shrinks the file, then parses them; the
// parse runs in a child so that a signal fails this test alone. Windows
// refuses to shrink a file while it is mapped, which is as sound.
TEST(MainFileBytes, OutliveTheFileShrinkingUnderTheParse) {
    ScratchFolder folder;
    // 256 KiB behind the JSON, so that the parse reaches pages it has not
    // touched before the file shrinks: a BIN chunk, or blanks after a text.
    const size_t padding = 256 * 1024;
    Bytes bin = TrianglePositions();
    bin.resize(padding, 0);
    const std::string glbJson = TriangleGltf(R"({"byteLength":)" + std::to_string(padding) + "}");
    struct Row {
        const char* name;
        Bytes bytes;
        GltfForm form;
        uint64_t shrinkTo;
    } rows[] = {
        {"glb emptied", MakeGlb(glbJson, bin), GltfForm::kBinary, 0},
        {"glb cut after its JSON", MakeGlb(glbJson, bin), GltfForm::kBinary, 20 + glbJson.size()},
        {"text emptied", ToBytes(TriangleGltf(EmbeddedTriangleBuffer()) + std::string(padding, ' ')), GltfForm::kText, 0},
    };
    for (const Row& row : rows) {
        const std::string path = folder / "shrinking";
        const std::string intact = folder / "intact";
        WriteFile(path, row.bytes);
        WriteFile(intact, row.bytes);
        const LoadOutcome expected = LoadGuarded(intact, row.form);
        ASSERT_TRUE(expected.ok) << row.name << ": " << expected.err;
        const testsys::ChildRun child = testsys::RunInChild([&] {
            tinygltf::TinyGLTF loader;
            GuardState guard;
            ConfigureGuardedLoader(loader, guard);
            tinygltf::Model model;
            guard.BeginAttempt(&model, path);
            const ParserBytes view = guard.MainFileBytes(path, row.form);
            if (!view) return std::string("no bytes");
            const bool shrunk = testsys::ResizeFile(path, row.shrinkTo);
            std::string err;
            std::string warn;
            const unsigned size = static_cast<unsigned>(view.Size());
            const bool loaded =
                row.form == GltfForm::kBinary
                    ? loader.LoadBinaryFromMemory(&model, &err, &warn, view.Data(), size, folder.Utf8())
                    : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(view.Data()),
                                                 size, folder.Utf8());
            guard.EndAttempt(model);
            if (!loaded) return "refused: " + err;
            // A container's buffers left in the file are not part of the
            // parse: the accessor readers refuse what the file no longer
            // holds (FileBufferReadTest).
            tinygltf::Model reference = expected.model;
            const FileBuffers inFile = guard.TakeFileBuffers();
            uint64_t held = 0;
            for (size_t bufferIndex = 0; bufferIndex < reference.buffers.size(); ++bufferIndex)
                if (inFile.Holds(bufferIndex, held)) reference.buffers[bufferIndex].data.clear();
            return std::string(model == reference ? "same model" : "another model") +
                   (shrunk ? "" : " (the system kept the file's size)");
        });
        EXPECT_TRUE(child.exited) << row.name << ": " << child.ending;
        EXPECT_EQ(child.report.substr(0, 10), "same model") << row.name << ": " << child.report;
    }
}

// ---------------------------------------------------------------------------
// Attempts into one model.

// tinygltf clears only some of the model's arrays before a load: a failed
// attempt that got as far as the materials leaves them for the next one.
TEST(Attempts, EachAttemptStartsFromAnEmptyModel) {
    ScratchFolder folder;
    std::string failing = folder / "failing.gltf";
    std::string sound = folder / "sound.gltf";
    // Materials, textures and images parse before this file's invalid
    // texture entry stops the load.
    WriteFile(failing, TriangleGltf(EmbeddedTriangleBuffer(),
                                    R"(,"materials":[{"name":"stale"},{"name":"stale"}],"textures":[7])"));
    WriteFile(sound, TriangleGltf(EmbeddedTriangleBuffer()));

    tinygltf::TinyGLTF loader;
    GuardState guard;
    ConfigureGuardedLoader(loader, guard);
    tinygltf::Model model;
    std::string err;
    std::string warn;
    RecordingCallbacks recorder;
    ASSERT_FALSE(GuardedLoadFromFile(loader, guard, GltfForm::kText, model, err, warn, failing));
    ASSERT_EQ(model.materials.size(), 2u) << "the failed attempt got as far as the materials";
    err.clear();
    ASSERT_TRUE(GuardedLoadFromFile(loader, guard, GltfForm::kText, model, err, warn, sound)) << err;
    EXPECT_TRUE(model.materials.empty());
    EXPECT_TRUE(model == LoadWithDefaults(sound).model);
}

}  // namespace
