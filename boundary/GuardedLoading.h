// Guarded loading: tinygltf as the parser, with its file access and image
// decoding replaced by checked versions so that no input file can crash,
// hang or exhaust the host process.
//
// tinygltf 2.7.0 with its defaults is not safe on hostile input: it recurses
// once per JSON level inside extras and extensions, hands the image decoder a
// pointer computed from an unchecked buffer view, overflows int arithmetic on
// huge images, opens FIFOs (blocking) and directories (a 2^63-byte request),
// truncates the main file's size to 32 bits, lets std::out_of_range escape on
// a GLB buffer of length 0, and looks for relative uris in the process's
// current folder when they are not beside the asset. The guards below close
// each of these through tinygltf's own hooks (FsCallbacks and the image
// loader), a nesting pre-scan of the JSON and an exception catch around the
// load. On every sound file the result is what tinygltf's defaults give: the
// same bytes, the same messages, and images that decode to the same pixels.
//
// Images are not decoded at load: the format check needs no pixel, and the
// pixels of every image held through the read cost more memory than the rest
// of a textured document. The image loader reads the header only (stb's info
// functions), makes the checks tinygltf makes on a decoded image, and keeps
// the image encoded in tinygltf's own way for delayed decoding: `as_is` set,
// width, height, bits and pixel type as tinygltf's 4-channel decoding gives
// them, `component` 4, and the file's bytes in `image` (for an image in a
// buffer view they stay in the buffer and `image` stays empty). The read
// decodes them as tinygltf's own loader would (materials/PictureSource.cpp). A body
// that fails to decode then costs only that image's pictures.
//
// Every refusal is reported through IoAndProgress().error with the file's
// name or the element's index. A refused main file, buffer file or JSON then
// fails the parse as an unreadable file would; a refused image stays
// undecoded (as an image file that is not found does), so the rest of the
// model still loads and the texture translator reports the missing picture.
//
// Use: one GuardState per loader; ConfigureGuardedLoader once, then every
// attempt through GuardedLoadFromFile.
//
//     tinygltf::TinyGLTF loader;
//     GuardState guard;
//     ConfigureGuardedLoader(loader, guard);
//     bool ok = GuardedLoadFromFile(loader, guard, GltfForm::kText, model, err, warn, path);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "boundary/DataUris.h"
#include "boundary/ParserRepairs.h"
#include "boundary/RapidJsonLoader.h"
#include "platform/Platform.h"

struct GuardLimits {
    // The main file and every external buffer or image file: at most
    // INT32_MAX bytes (2 GiB less one byte, as newer tinygltf releases cap
    // external files). Below 2^32, so tinygltf's 32-bit length of the main
    // file cannot truncate; at most INT_MAX, so the int size it hands the
    // image decoder cannot wrap.
    uint64_t maxFileBytes = 0x7FFFFFFFull;
    // Arrays and objects nested in the JSON, counting the root object. glTF
    // itself needs fewer than 10. tinygltf converts extras and extensions
    // recursively: measured, about 600 bytes of stack per level in Debian's
    // build and 2.7 KB with tinygltf compiled under the address sanitizer.
    // 256 levels take about 150 KiB (700 KiB instrumented), inside a 1 MiB
    // host thread stack with room for the host's own frames.
    uint32_t maxJsonDepth = 256;
    // Bytes the decoder may need for one image: width x height x 4 channels
    // x bytes per channel (2 for 16-bit images, 5 for Radiance HDR, which
    // stb decodes to floats first). 1 GiB admits a 16384 x 16384 RGBA
    // texture and keeps every int product inside tinygltf's and stb's image
    // code below 2^31.
    uint64_t maxDecodedImageBytes = 1ull << 30;
    // The parser's error text of one attempt. nlohmann-json quotes the token
    // it stopped at, which may be a string as long as the file: a message
    // and an error text for the host of that size help nobody. A longer text
    // is cut at a character boundary.
    size_t maxErrorTextBytes = 64 * 1024;
};

enum class GltfForm { kText, kBinary };

// The main file's bytes for the parse: the file itself (platform::FileView:
// read on POSIX, mapped on Windows), or a container rebuilt without its BIN
// chunk, whose buffers are then served from memory (DataUris.h).
class ParserBytes {
public:
    const unsigned char* Data() const noexcept { return m_view ? m_view->Data() : m_rebuilt.data(); }
    size_t Size() const noexcept { return m_view ? m_view->Size() : m_rebuilt.size(); }
    explicit operator bool() const noexcept { return m_view != nullptr || !m_rebuilt.empty(); }
    bool WithoutBinChunk() const noexcept { return !m_rebuilt.empty(); }

private:
    friend class GuardState;
    std::unique_ptr<platform::FileView> m_view;
    std::vector<unsigned char> m_rebuilt;
};

// The state the hooks share during one load: the limits, the model being
// loaded (its buffers are parsed before its images, so the image hook can
// check buffer views against them) and where tinygltf is in its lookup of an
// external file. Lives at least as long as the loader it is installed in.
class GuardState {
public:
    explicit GuardState(const GuardLimits& limits = GuardLimits{}) : m_limits(limits) {}
    GuardState(const GuardState&) = delete;
    GuardState& operator=(const GuardState&) = delete;

    const GuardLimits& Limits() const noexcept { return m_limits; }

    // Called by GuardedLoadFromFile before each attempt. The main file's
    // JSON is repaired for the parser (ParserRepairs.h) where it needs it;
    // with setAsideIndices its refused index accessors are taken out too.
    // Repairs() says what was changed.
    void BeginAttempt(tinygltf::Model* model, const std::string& mainPath, bool setAsideIndices = false,
                      bool buffersAside = true);
    const ParserRepairs& Repairs() const noexcept { return m_repairs; }
    // The main file's bytes for the parse, its data uris taken out, and for
    // a container read in the binary form (unless BeginAttempt said
    // otherwise) without its BIN chunk where the chunk's buffers can be
    // served from memory and the chunk is larger than the JSON: then only
    // the header, the JSON chunk and the
    // buffers themselves are ever read, each once; and (unless BeginAttempt
    // said otherwise) with its external buffer files left in their files
    // where they can be. Empty when tinygltf's own
    // read through the callbacks should run instead (they report what they
    // refuse): not a regular file within the size limit, bytes that cannot
    // be had, JSON nested too deeply, or a repair that rewrites the text.
    ParserBytes MainFileBytes(const std::string& path, GltfForm form);
    // Called after each attempt: the members of the data uris taken out of
    // the JSON as tinygltf leaves them (DataUris.h).
    void EndAttempt(tinygltf::Model& model) { m_dataUris.PutBack(model); }
    // The buffers the last attempt left in the file (DataUris.h), for the
    // readers: empty in the model, read from the file, which stays open.
    FileBuffers TakeFileBuffers() noexcept { return m_dataUris.TakeFileBuffers(); }
    // Whether the last attempt refused an external buffer file it meant to
    // leave in the file (DataUris.h): its failure must be said again from
    // the file as it is.
    bool ExternalBufferRefused() const noexcept { return m_dataUris.ExternalBufferRefused(); }
    // Whether the last attempt could not open a file it looked for: the main
    // file or an external one was missing, denied or held by another
    // process. Such a failure says nothing about the document and may pass.
    bool FileAccessFailed() const noexcept { return m_fileAccessFailed; }

    // The hook bodies (public for the static trampolines in the .cpp).
    std::string ExpandFilePath(const std::string& joinedPath);
    bool FileExists(const std::string& path);
    bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path);
    bool LoadImageData(tinygltf::Image* image, int imageIndex, std::string* err, std::string* warn,
                       int requiredWidth, int requiredHeight, const unsigned char* bytes, int size);

private:
    bool ReadRegularFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                         const char* role);

    GuardLimits m_limits;
    tinygltf::Model* m_model = nullptr;
    std::string m_mainPath;
    // The folder tinygltf joins uris to (its GetBaseDir of the main path,
    // with the separator it adds) and the folder they really belong to: the
    // same except for a main file in the root folder, where tinygltf's base
    // is empty and would make the uri relative to the current folder, and
    // for a main path that separates with a backslash, whose own separator
    // joins the uri.
    std::string m_tinygltfPrefix;
    std::string m_assetPrefix;
    bool m_verbatimPath = false;
    // tinygltf looks an external file up as ExpandFilePath then FileExists,
    // first beside the asset and then, if not found, in the current folder;
    // the second lookup is refused. A FileExists that said yes is followed by
    // the ReadWholeFile of that path.
    enum class Lookup { kIdle, kAssetFolderAsked, kFallbackNext, kFallbackAsked } m_lookup = Lookup::kIdle;
    std::string m_foundExternal;
    bool m_fileAccessFailed = false;
    bool m_setAsideIndices = false;
    bool m_buffersAside = true;
    ParserRepairs m_repairs;
    // The buffer and image data uris of the main file, decoded before the
    // parse and served by the file callbacks.
    DataUris m_dataUris;
};

// The state of the document cache's loaders: the entry points run one at a
// time, so one parse at a time uses it.
GuardState& DocumentGuard() noexcept;

// Installs the guarded file-system callbacks and image loader (images kept
// encoded); everything else keeps tinygltf's defaults (all section checks).
void ConfigureGuardedLoader(tinygltf::TinyGLTF& loader, GuardState& state);

// The setup of the RapidJSON loader (JsonBackend.h) with the hooks
// ConfigureGuardedLoader installs and the loader's own options.
RapidJsonLoaderSetup GuardedRapidJsonSetup(const tinygltf::TinyGLTF& loader, GuardState& state);

// One load attempt of path in the given form into model, which is emptied
// first (tinygltf leaves a failed attempt's images, materials and scenes in
// place and appends to them). When tinygltf refuses an index accessor for
// want of a buffer view, the attempt is made once more with those indices
// set aside and restored (ParserRepairs.h); only the second attempt's
// messages are kept. A std::exception other than std::bad_alloc
// from tinygltf becomes a failed attempt with its text in err; memory
// exhaustion propagates to the entry point's barrier.
bool GuardedLoadFromFile(tinygltf::TinyGLTF& loader, GuardState& state, GltfForm form,
                         tinygltf::Model& model, std::string& err, std::string& warn,
                         const std::string& path);

// Deepest nesting of JSON arrays and objects in text (strings skipped), or
// limit + 1 as soon as it goes beyond limit. A byte scan, no parse: for text
// that is not JSON the result is meaningless, but then the parser refuses it
// before anything recurses.
uint32_t JsonNestingDepth(const unsigned char* text, size_t size, uint32_t limit) noexcept;
