// libFuzzer target: one input is one file that the host imports through the
// plug-in's real entry points (format check, load-file entry, read) on the
// substitute host kernel, with the static core linked in.
//
// The input's bytes are written to a file in a private folder under
// /dev/shm: a binary container (GLB magic) is named .glb; any other input is
// named .gltf when it starts like JSON text (or with an even byte) and .glb
// otherwise, so that the cache's second attempt in the other form runs too.
// The folder also holds copies of the seeds' external files (buffers and
// images), so that uris of mutated seeds still find something to read.
//
// GLB inputs are mutated with their framing kept valid (LLVMFuzzerCustomMutator):
// the JSON or the BIN chunk is mutated and the header and chunk lengths are
// rewritten, so most mutations reach the JSON parser and the translators
// instead of the header check. One mutation in eight works on the raw bytes
// so that the framing itself is fuzzed too.
//
// After each input the model file is destroyed and the document released;
// a host object still alive then is a leak of the plug-in and aborts.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "host/KxModelFile.h"
#include "host/KxRecords.h"
#include "substitute_kernel/KxTestControl.h"
#include "support/IoAndProgress.h"
#include "support/WideFormat.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

std::string g_folder;

// Messages are formatted (so that every format and argument the plug-in
// passes is exercised) and dropped.
int QuietInfo(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatWideV(nullptr, 0, format, args);
    va_end(args);
    return 0;
}
int QuietReport(const char16_t*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatWideV(nullptr, 0, format, args);
    va_end(args);
    return 0;
}
int QuietStatus() { return 0; }
void QuietIndent(int) {}
void QuietPhase(int) {}
void QuietEnd() {}

void RemoveFolder() {
    std::error_code ignored;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

// Copies the seeds' external files (ORVEL_FUZZ_SIDE_FILES, a folder) beside
// the inputs.
void CopySideFiles() {
    const char* source = std::getenv("ORVEL_FUZZ_SIDE_FILES");
    if (source == nullptr) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(source, ignored))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), g_folder + "/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::skip_existing, ignored);
}

bool IsGlb(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "glTF", 4) == 0; }

const char* FileName(const uint8_t* data, size_t size) {
    if (IsGlb(data, size)) return "input.glb";
    if (size == 0) return "input.gltf";
    uint8_t first = data[0];
    bool textLike = first == '{' || first == ' ' || first == '\n' || first == '\r' || first == '\t';
    return textLike || first % 2 == 0 ? "input.gltf" : "input.glb";
}

uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void WriteU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // ORVEL_FUZZ_TMP: the folder to make the private folder in (scripts/fuzz.sh
    // gives one per run and removes it, also after a worker that crashed).
    const char* parent = std::getenv("ORVEL_FUZZ_TMP");
    std::string pattern = std::string(parent != nullptr ? parent : "/dev/shm") + "/orvel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_folder = pattern;
    std::atexit(RemoveFolder);
    CopySideFiles();

    S_io_and_progress table{};
    table.info = QuietInfo;
    table.error = QuietReport;
    table.warning = QuietReport;
    table.statusQuery = QuietStatus;
    table.consolePrint = QuietInfo;
    table.logPrint = QuietInfo;
    table.indentedPrint = QuietInfo;
    table.changeIndent = QuietIndent;
    table.progressStart = QuietPhase;
    table.progressTotal = QuietPhase;
    table.progressPosition = QuietPhase;
    table.progressEnd = QuietEnd;
    table.progressSpare = QuietEnd;
    table.reportState = nullptr;
    OrvelSetIoAndProgress(table);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = g_folder + "/" + FileName(data, size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const int64_t objectsBefore = KxLiveObjectCount();
    const int64_t blocksBefore = KxLiveBlockCount();
    {
        // The records hold host arrays: they go before the counts are read.
        const SharedWideString widePath = SharedWideString::FromTString(TString(path.c_str()));
        KxInfoFastCheck check;
        check.filePath = widePath;
        if (OrvelFastCheckFormat(check) == 0) {
            KxInfoLoadFile load;
            load.filePath = widePath;
            OrvelLoadFile(load);
            KxModelFile* model = NewModelFile();
            OrvelReadAllProducts(load, *model);
            DestroyModelFile(model);
        }
    }
    // The same path comes again with the next input: never reuse a held
    // document across inputs.
    ReleaseDocument();
    ::unlink(path.c_str());

    if (KxLiveObjectCount() != objectsBefore || KxLiveBlockCount() != blocksBefore) {
        std::fprintf(stderr, "host objects leaked: %lld objects, %lld blocks alive after the import\n",
                     static_cast<long long>(KxLiveObjectCount() - objectsBefore),
                     static_cast<long long>(KxLiveBlockCount() - blocksBefore));
        std::abort();
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    // The framing: 12-byte header, JSON chunk, optional BIN chunk; anything
    // after the chunks the container declares is dropped.
    if (!IsGlb(data, size) || size < 20 || seed % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    uint32_t jsonLength = ReadU32(data + 12);
    if (jsonLength > size - 20) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<uint8_t> json(data + 20, data + 20 + jsonLength);
    std::vector<uint8_t> bin;
    size_t binAt = 20 + size_t(jsonLength);
    uint32_t binType = 0x004E4942;
    if (size - binAt >= 8) {
        uint32_t binLength = ReadU32(data + binAt);
        binType = ReadU32(data + binAt + 4);
        size_t available = size - binAt - 8;
        bin.assign(data + binAt + 8, data + binAt + 8 + std::min<size_t>(binLength, available));
    }
    if (maxSize < 28) return LLVMFuzzerMutate(data, size, maxSize);

    // Mutate one part in place, with room to grow up to what the whole may
    // hold.
    std::vector<uint8_t>& part = bin.empty() || seed % 5 != 0 ? json : bin;
    size_t room = maxSize - 28 - (&part == &json ? bin.size() : json.size());
    if (room < part.size() || room == 0) return LLVMFuzzerMutate(data, size, maxSize);
    size_t partSize = part.size();
    part.resize(std::max<size_t>(room, 1));
    partSize = LLVMFuzzerMutate(part.data(), partSize, room);
    part.resize(partSize);

    // Re-frame: JSON padded with blanks, BIN with zeros, to 4 bytes.
    while (json.size() % 4 != 0) json.push_back(' ');
    while (bin.size() % 4 != 0) bin.push_back(0);
    size_t total = 20 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    if (total > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    uint32_t version = ReadU32(data + 4);
    std::memcpy(data, "glTF", 4);
    WriteU32(data + 4, version);
    WriteU32(data + 8, static_cast<uint32_t>(total));
    WriteU32(data + 12, static_cast<uint32_t>(json.size()));
    WriteU32(data + 16, 0x4E4F534A);
    if (!json.empty()) std::memcpy(data + 20, json.data(), json.size());
    if (!bin.empty()) {
        uint8_t* at = data + 20 + json.size();
        WriteU32(at, static_cast<uint32_t>(bin.size()));
        WriteU32(at + 4, binType);
        std::memcpy(at + 8, bin.data(), bin.size());
    }
    return total;
}
