/*
 * Runs one measured phase per call and returns its figures in a PhaseSample: a load by tinygltf,
 * by the plug-in, by Assimp or by Open CASCADE, or a bare write of the host's arrays. Each phase
 * sets up, reads the clock around the work, and leaves its bookkeeping until after the last
 * reading. The plug-in phase also lists the sizes of the arrays in its model, and the array floor
 * writes blocks of the sizes it is given, so the plug-in phase has to come first.
 */
#include "bench/Phases.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include <tiny_gltf.h>

#ifdef ORVEL_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif
#ifdef ORVEL_BENCH_OCCT
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressRange.hxx>
#include <RWGltf_CafReader.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#endif

#include "bench/StbProbe.h"
#include "cli/ModelWalk.h"
#include "cli/PluginHost.h"
#include "substitute_kernel/KxTestControl.h"

namespace bench {

namespace {

// Ignores case, so MODEL.GLB counts too. The length test comes first because substr throws when
// the start position, wrapped below zero, lies past the end. The cast to unsigned char keeps
// negative values from reaching tolower, where they are undefined.
bool EndsWithGlb(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".glb";
}

// The counters are running totals, so a phase's share is the difference from a snapshot taken
// ahead of it: 3 encodes before and 7 after give 4.
void CopyCodecs(PhaseSample& sample, const CodecCounters& before) {
    const CodecCounters& after = Codecs();
    sample.pngEncodes = after.pngEncodes - before.pngEncodes;
    sample.encodedPixels = after.encodedPixels - before.encodedPixels;
    sample.encodeMs = after.encodeMs - before.encodeMs;
    sample.decodes = after.decodes - before.decodes;
    sample.decodeMs = after.decodeMs - before.decodeMs;
}

// Adds one array to the totals and its byte size to the list: 300 elements of 8 bytes give 2400.
// The count is widened to 64 bits before the multiplication, so a large array cannot overflow it.
// Empty arrays are skipped in both places, which keeps sample.arrays in step with the list.
template <class T>
void AddArray(const KxTArray<T>& array, PhaseSample& sample, std::vector<uint64_t>& arrays) {
    if (array.IsEmpty()) return;
    const uint64_t bytes = uint64_t{array.Size()} * sizeof(T);
    sample.arrayBytes += bytes;
    ++sample.arrays;
    arrays.push_back(bytes);
}

// Counts what the read produced and lists the arrays the floor writes again.
void TakeCensus(const KxModelFile& model, PhaseSample& sample, std::vector<uint64_t>& arrays) {
    const ModelWalk walk(model);
    sample.occurrences = static_cast<uint32_t>(walk.Occurrences().size());
    sample.parts = static_cast<uint32_t>(walk.Parts().size());
    sample.tessellations = static_cast<uint32_t>(walk.Tessellations().size());
    for (const Kx3DTessData* tessellation : walk.Tessellations()) {
        AddArray(tessellation->m_coordinates, sample, arrays);
        AddArray(tessellation->m_normals, sample, arrays);
        AddArray(tessellation->m_textureCoordinates, sample, arrays);
        AddArray(tessellation->m_indices, sample, arrays);
        for (const KxFaceRecord* face : tessellation->m_faces) {
            if (face == nullptr) continue;
            AddArray(face->styleIndices, sample, arrays);
            AddArray(face->colours, sample, arrays);
            AddArray(face->triangleCounts, sample, arrays);
        }
    }
    // Pictures are reached through the global tables, not the model, so without tables the
    // tessellation figures stand and the picture counts stay 0.
    const GlobalGraphicsData* tables = GraphicsTables();
    if (tables == nullptr) return;
    // Holds views into the pictures' own bytes, compared by content, so the pictures have to stay
    // alive until the count is taken. Three pictures, two of them with equal bytes, give pictures
    // 3 and distinctPngs 2, while all three blocks enter the array list.
    std::unordered_set<std::string_view> distinct;
    for (const KxRef<KxPicture>& picture : tables->pictures) {
        if (!picture) continue;
        ++sample.pictures;
        AddArray(picture->m_data, sample, arrays);
        distinct.emplace(reinterpret_cast<const char*>(picture->m_data.Data()), picture->m_data.Size());
    }
    sample.distinctPngs = static_cast<uint32_t>(distinct.size());
}

}  // namespace

PhaseSample MeasureTinygltf(const std::string& path) {
    PhaseSample sample;
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    const CodecCounters before = Codecs();
    const InstructionCounter counter;
    const uint64_t startInstructions = counter.Read();
    const uint64_t start = NowNs();
    const bool loaded = EndsWithGlb(path) ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                                          : loader.LoadASCIIFromFile(&model, &error, &warning, path);
    sample.ms = MillisecondsBetween(start, NowNs());
    sample.instructions = counter.Read() - startInstructions;
    CopyCodecs(sample, before);
    sample.result = loaded ? 0 : -1;
    if (!error.empty()) sample.errors = 1;
    if (!warning.empty()) sample.warnings = 1;
    return sample;
}

PhaseSample MeasurePlugin(PluginHost& host, const std::string& path, std::vector<uint64_t>& arrays) {
    PhaseSample sample;
    // Comes before the heap reading, so whatever this call frees cannot lower the growth reported
    // as modelBytes.
    host.ClearRecorded();
    const uint64_t heapBefore = KxHeapBytesInUse();
    const CodecCounters before = Codecs();
    const InstructionCounter counter;
    const uint64_t startInstructions = counter.Read();
    const uint64_t start = NowNs();
    sample.checkResult = host.FastCheck(path);
    const uint64_t checked = NowNs();
    const uint64_t checkedInstructions = counter.Read();
    // This call lies between the two inner spans: it counts in ms and instructions but in neither
    // the check nor the read figures. A check of 10 ms, a load of 1 ms and a read of 30 ms make ms
    // about 41.
    host.LoadFile(path);
    const uint64_t readStartInstructions = counter.Read();
    const uint64_t readStart = NowNs();
    sample.result = host.Read(path);
    const uint64_t end = NowNs();
    const uint64_t endInstructions = counter.Read();
    sample.instructions = endInstructions - startInstructions;
    sample.checkInstructions = checkedInstructions - startInstructions;
    sample.readInstructions = endInstructions - readStartInstructions;
    CopyCodecs(sample, before);
    sample.checkMs = MillisecondsBetween(start, checked);
    sample.readMs = MillisecondsBetween(readStart, end);
    sample.ms = MillisecondsBetween(start, end);
    const uint64_t heapAfter = KxHeapBytesInUse();
    // The subtraction is unsigned, so a heap that shrank is reported as 0 instead of wrapping to a
    // huge size.
    sample.modelBytes = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    for (const HostMessage& message : host.Messages()) {
        if (message.kind == HostMessage::kError) ++sample.errors;
        if (message.kind == HostMessage::kWarning) ++sample.warnings;
    }
    if (host.Model() != nullptr) TakeCensus(*host.Model(), sample, arrays);
    return sample;
}

PhaseSample MeasureArrayFloor(const std::vector<uint64_t>& arrays) {
    PhaseSample sample;
    std::vector<void*> blocks;
    blocks.reserve(arrays.size());
    const uint64_t start = NowNs();
    for (uint64_t bytes : arrays) {
        // No block is freed in the loop, so a later allocation cannot reuse pages an earlier one
        // has already touched.
        void* block = HostAllocateArray(bytes, 1);
        if (block == nullptr) {
            sample.result = -1;
            break;
        }
        // Filling the block makes the system supply its pages, which is part of the cost being
        // measured; allocation alone may leave them unmapped.
        std::memset(block, 0x5A, bytes);
        blocks.push_back(block);
    }
    // Keep the stores: the blocks escape to an opaque asm statement.
    for (void* block : blocks) asm volatile("" : : "r"(block) : "memory");
    sample.ms = MillisecondsBetween(start, NowNs());
    sample.arrayBytes = 0;
    for (uint64_t bytes : arrays) sample.arrayBytes += bytes;
    sample.arrays = static_cast<uint32_t>(arrays.size());
    return sample;
}

bool AssimpAvailable() {
#ifdef ORVEL_BENCH_ASSIMP
    return true;
#else
    return false;
#endif
}

// Without Assimp in the build the sample has result -1 and no time, the same result as a failed
// load; AssimpAvailable() tells the two apart.
PhaseSample MeasureAssimp(const std::string& path) {
    PhaseSample sample;
#ifdef ORVEL_BENCH_ASSIMP
    Assimp::Importer importer;
    const uint64_t start = NowNs();
    const aiScene* scene = importer.ReadFile(path, 0);
    sample.ms = MillisecondsBetween(start, NowNs());
    sample.result = scene != nullptr ? 0 : -1;
#else
    (void)path;
    sample.result = -1;
#endif
    return sample;
}

bool OcctAvailable() {
#ifdef ORVEL_BENCH_OCCT
    return true;
#else
    return false;
#endif
}

PhaseSample MeasureOcct(const std::string& path) {
    PhaseSample sample;
#ifdef ORVEL_BENCH_OCCT
    // The reader's progress lines would land in the report.
    Message::DefaultMessenger()->ChangePrinters().Clear();
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("BinXCAF", document);
    RWGltf_CafReader reader;
    reader.SetDocument(document);
    // Document and reader are set up before the clock starts, so ms covers Perform alone.
    const uint64_t start = NowNs();
    const bool read = reader.Perform(TCollection_AsciiString(path.c_str()), Message_ProgressRange());
    sample.ms = MillisecondsBetween(start, NowNs());
    sample.result = read ? 0 : -1;
#else
    (void)path;
    sample.result = -1;
#endif
    return sample;
}

}  // namespace bench
