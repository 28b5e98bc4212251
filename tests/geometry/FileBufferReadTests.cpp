// Accessors whose buffers stay in the file read exactly as from memory: the
// same values and the same refusals, across the slices the readers read the
// file in, and a file that shrank since the parse ends in a message.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"
#include "platform/Platform.h"
#include "support/FileBuffers.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kUnsignedShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUnsignedInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;

template <class T>
std::vector<uint8_t> VectorBytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Writes every buffer of the model into one file, each at an odd offset,
// empties them in the model and lists them as read from that file.
FileBuffers MoveBuffersToFile(tinygltf::Model& model, const std::string& path) {
    std::vector<uint8_t> bytes(7, 0x55);
    std::vector<uint64_t> offsets;
    for (const tinygltf::Buffer& buffer : model.buffers) {
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), buffer.data.begin(), buffer.data.end());
        bytes.push_back(0x55);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const auto source = std::make_shared<const platform::InputFile>(path.c_str());
    FileBuffers buffers;
    for (size_t bufferIndex = 0; bufferIndex < model.buffers.size(); ++bufferIndex) {
        buffers.Add(source, bufferIndex, offsets[bufferIndex], model.buffers[bufferIndex].data.size());
        model.buffers[bufferIndex].data = std::vector<unsigned char>();
    }
    return buffers;
}

// A sparse VEC3 accessor over base: UNSIGNED_SHORT indices and float values,
// each part in a buffer of its own.
int SparsePositions(ModelBuilder& builder, const std::vector<float>& base, std::vector<uint8_t> indices,
                    std::vector<uint8_t> values) {
    const int accessor = builder.AddData(VectorBytes(base), kFloat, TINYGLTF_TYPE_VEC3, base.size() / 3);
    auto& sparse = builder.model.accessors[static_cast<size_t>(accessor)].sparse;
    sparse.isSparse = true;
    sparse.count = static_cast<int>(indices.size() / 2);
    sparse.indices.componentType = kUnsignedShort;
    sparse.indices.bufferView = builder.AddView(builder.AddBuffer(std::move(indices)), 0);
    sparse.values.bufferView = builder.AddView(builder.AddBuffer(std::move(values)), 0);
    return accessor;
}

struct Reading {
    bool ok;
    std::vector<float> floats;
    std::vector<uint32_t> indices;
    std::vector<std::string> errors;
};

class FileBufferReadTest : public GeometryTest {
protected:
    ScratchFolder m_folder{"orvel-file-buffers"};
};

// Each row builds one accessor; it is read from memory, then with the same
// buffers in a file, and both readings must agree. The big rows cross the
// readers' 1 MiB slices with strides that do not divide it; the refusals
// must name the same byte.
TEST_F(FileBufferReadTest, AccessorsReadFromTheFileAsFromMemory) {
    struct Row {
        const char* name;
        bool indices;  // read with the index reader, else the VEC3 or texture coordinate reader
        std::function<int(ModelBuilder&)> build;
    };
    auto floats = [](size_t count, size_t components) {
        std::vector<float> values(count * components);
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000) * 0.5f - 7.0f;
        return values;
    };
    const std::vector<Row> rows = {
        {"tight positions over three slices", false,
         [&](ModelBuilder& b) {
             const std::vector<float> values = floats(200000, 3);
             return b.AddData(VectorBytes(values), kFloat, TINYGLTF_TYPE_VEC3, 200000);
         }},
        {"interleaved positions, stride 28, 12 bytes into the view", false,
         [&](ModelBuilder& b) {
             std::vector<uint8_t> bytes(28 * 100000 + 12);
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
             for (size_t i = 0; i < bytes.size(); i += 4) bytes[i + 3] = 0x3F;  // finite floats
             const int view = b.AddView(b.AddBuffer(bytes), 0, 28);
             return b.AddAccessor(view, kFloat, TINYGLTF_TYPE_VEC3, 100000, 12);
         }},
        {"normalized UNSIGNED_SHORT texture coordinates", false,
         [&](ModelBuilder& b) {
             std::vector<uint16_t> values(2 * 300000);
             for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 31);
             return b.AddData(VectorBytes(values), kUnsignedShort, TINYGLTF_TYPE_VEC2, 300000, true);
         }},
        {"UNSIGNED_INT indices", true,
         [&](ModelBuilder& b) {
             std::vector<uint32_t> values(300001);
             for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>((i * 2654435761u) % 5000);
             return b.AddData(VectorBytes(values), kUnsignedInt, TINYGLTF_TYPE_SCALAR, values.size());
         }},
        {"one element more than the buffer holds", false,
         [&](ModelBuilder& b) {
             return b.AddData(VectorBytes(floats(1000, 3)), kFloat, TINYGLTF_TYPE_VEC3, 1001);
         }},
        {"sparse positions with both parts in the file", false,
         [&](ModelBuilder& b) {
             return SparsePositions(b, floats(90000, 3), BytesOf<uint16_t>({1, 5000, 60000}),
                                    BytesOf<float>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
         }},
        {"sparse values past their buffer", false,
         [&](ModelBuilder& b) {
             return SparsePositions(b, floats(10, 3), BytesOf<uint16_t>({1, 2}), BytesOf<float>({1, 2, 3, 4, 5}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        const int accessor = row.build(builder);
        auto read = [&](const FileBuffers* fileBuffers) {
            RecordingCallbacks::Clear();
            TranslationContext context(builder.model);
            context.m_fileBuffers = fileBuffers;
            Reading reading;
            if (row.indices) {
                KxTArray<uint32_t> target;
                reading.ok = ReadIndexAccessor(context, accessor, target);
                reading.indices = ToVector(target);
            } else {
                KxTArray<float> target;
                const int type = builder.model.accessors[static_cast<size_t>(accessor)].type;
                reading.ok = type == TINYGLTF_TYPE_VEC2 ? ReadTexCoordAccessor(context, accessor, target)
                                                        : ReadVec3Accessor(context, accessor, target);
                reading.floats = ToVector(target);
            }
            reading.errors = Errors();
            return reading;
        };
        const Reading inMemory = read(nullptr);
        const FileBuffers inFile = MoveBuffersToFile(builder.model, m_folder / "buffers.bin");
        const Reading fromFile = read(&inFile);
        EXPECT_EQ(fromFile.ok, inMemory.ok);
        EXPECT_EQ(fromFile.errors, inMemory.errors);
        EXPECT_TRUE(fromFile.floats == inMemory.floats) << "values differ";
        EXPECT_TRUE(fromFile.indices == inMemory.indices) << "indices differ";
    }
}

// Accessors large enough to be read in several worker ranges, each range in
// slices: tight floats and UNSIGNED_INT indices go from the file straight
// into the target, the interleaved and 16-bit ones through a slice. Every
// element must hold its own value, from memory and from the file alike.
TEST_F(FileBufferReadTest, LargeAccessorsHoldEveryElementAcrossWorkerRanges) {
    constexpr size_t kCount = 1100003;
    struct Row {
        const char* name;
        int componentType;
        size_t stride;  // 0: tight
    };
    const std::vector<Row> rows = {
        {"tight float positions", kFloat, 0},
        {"float positions, stride 20", kFloat, 20},
        {"UNSIGNED_INT indices", kUnsignedInt, 0},
        {"UNSIGNED_SHORT indices", kUnsignedShort, 0},
    };
    auto valueOf = [](size_t item) { return static_cast<uint32_t>((item * 2654435761u) % 60000); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        const bool positions = row.componentType == kFloat;
        const size_t components = positions ? 3 : 1;
        const size_t size = positions ? 4 : row.componentType == kUnsignedInt ? 4 : 2;
        const size_t stride = row.stride != 0 ? row.stride : components * size;
        std::vector<uint8_t> bytes(stride * kCount, 0xAB);
        for (size_t element = 0; element < kCount; ++element)
            for (size_t c = 0; c < components; ++c) {
                const uint32_t value = valueOf(element * components + c);
                uint8_t* at = bytes.data() + element * stride + c * size;
                if (positions) {
                    const float f = static_cast<float>(value);
                    std::memcpy(at, &f, 4);
                } else if (size == 4) {
                    std::memcpy(at, &value, 4);
                } else {
                    const uint16_t half = static_cast<uint16_t>(value);
                    std::memcpy(at, &half, 2);
                }
            }
        const int view = builder.AddView(builder.AddBuffer(std::move(bytes)), 0, row.stride);
        const int accessor = builder.AddAccessor(view, row.componentType, positions ? TINYGLTF_TYPE_VEC3 : kScalar, kCount);
        auto check = [&](const FileBuffers* fileBuffers) {
            RecordingCallbacks::Clear();
            TranslationContext context(builder.model);
            context.m_fileBuffers = fileBuffers;
            std::vector<double> values;
            if (positions) {
                KxTArray<float> target;
                EXPECT_TRUE(ReadVec3Accessor(context, accessor, target));
                values.assign(target.begin(), target.end());
            } else {
                KxTArray<uint32_t> target;
                EXPECT_TRUE(ReadIndexAccessor(context, accessor, target));
                values.assign(target.begin(), target.end());
            }
            EXPECT_TRUE(Errors().empty());
            ASSERT_EQ(values.size(), kCount * components);
            size_t wrong = 0;
            for (size_t item = 0; item < values.size(); ++item) {
                const uint32_t expected = positions ? valueOf(item) : valueOf(item) & (size == 4 ? 0xFFFFFFFFu : 0xFFFFu);
                if (values[item] != static_cast<double>(expected) && wrong++ == 0)
                    ADD_FAILURE() << "item " << item << " is " << values[item] << ", not " << expected;
            }
            EXPECT_EQ(wrong, 0u);
        };
        {
            SCOPED_TRACE("from memory");
            check(nullptr);
        }
        const FileBuffers inFile = MoveBuffersToFile(builder.model, m_folder / "large.bin");
        SCOPED_TRACE("from the file");
        check(&inFile);
    }
}

// The file shrank between the parse and the read: the accessor is refused
// with a message, nothing is read past what the file holds.
TEST_F(FileBufferReadTest, AFileThatShrankEndsInAMessage) {
    const int accessor = m_builder.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string path = m_folder / "buffers.bin";
    const FileBuffers inFile = MoveBuffersToFile(m_builder.model, path);
    if (!testsys::ResizeFile(path, 20))
        GTEST_SKIP() << "this system refuses to shrink a file that another handle holds open";
    Context().m_fileBuffers = &inFile;
    KxTArray<float> target;
    EXPECT_FALSE(ReadVec3Accessor(Context(), accessor, target));
    EXPECT_EQ(target.Size(), 0u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"buffer 0: its bytes could not be read from the file\n"});
    EXPECT_EQ(FirstError(), kResultInvalidData);
}

}  // namespace
