// Guarded loading: checked replacements for tinygltf's file access and image
// decoding, the JSON nesting pre-scan and the exception catch (see the header
// for the faults each one closes).
#include "boundary/GuardedLoading.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include <stb_image.h>

#include "boundary/GlbContainer.h"
#include "boundary/JsonBackend.h"
#include "materials/Materials.h"
#include "platform/Platform.h"
#include "support/IoAndProgress.h"
#include "support/Portability.h"
#include "support/Saturating.h"
#include "support/TString.h"

namespace {

// Reports one refusal through the host's error callback. The text (which
// carries names taken from the file) is always an argument, never a format.
void ReportRefusal(const char* format, ...) ORVEL_PRINTF_FORMAT(1, 2);
void ReportRefusal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    TString converted(text.c_str());
    const char16_t* wide = converted.WideText();
    IoAndProgress().error(nullptr, u"%s", wide != nullptr ? wide : u"(unconvertible text)\n");
}

// The JSON text of a main file for the nesting pre-scan: a container's JSON
// chunk as far as the bytes at hand hold it, the whole file otherwise. The
// pre-scan reads it also in a container the parser would refuse for its
// framing, so that the JSON's nesting is refused by name there too.
void JsonPart(const unsigned char* file, size_t atHand, uint64_t fileSize, const unsigned char*& text, size_t& size) {
    const GlbChunks chunks = ReadGlbChunks(file, atHand, fileSize);
    text = chunks.container ? file + chunks.jsonOffset : file;
    size = chunks.container ? chunks.jsonAtHand : atHand;
}

// The folder tinygltf's file loaders give the parser for the main file (its
// GetBaseDir): the path up to its last separator, or nothing.
std::string TinygltfBaseDir(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// A uri joined to the folder of a verbatim Windows path (\\?\Z:\models\,
// \\?\UNC\server\share\...). The system takes such a path as written: only
// the backslash separates, and nothing resolves "." or "..". So the join does
// what the system does for an ordinary path: '/' separates too, "." and
// empty names go, ".." takes away the folder's last name but never the
// volume's root.
std::string JoinVerbatim(const std::string& folder, const std::string& uri) {
    const size_t prefix = 4;  // the \\?\ itself
    const int rootNames = folder.compare(prefix, 4, "UNC\\") == 0 ? 3 : 1;
    size_t rootEnd = prefix;
    for (int name = 0; name < rootNames && rootEnd < folder.size(); ++name) {
        const size_t next = folder.find('\\', rootEnd);
        rootEnd = next == std::string::npos ? folder.size() : next + 1;
    }
    std::string joined = folder;
    for (size_t at = 0; at <= uri.size();) {
        size_t end = uri.find_first_of("/\\", at);
        if (end == std::string::npos) end = uri.size();
        const std::string_view name(uri.data() + at, end - at);
        if (name == "..") {
            if (joined.size() > rootEnd) {
                joined.pop_back();
                joined.erase(joined.find_last_of('\\') + 1);
            }
        } else if (!name.empty() && name != ".") {
            joined += name;
            if (end < uri.size()) joined += '\\';
        }
        at = end + 1;
    }
    return joined;
}

std::string GuardExpandFilePath(const std::string& path, void* userData) {
    return static_cast<GuardState*>(userData)->ExpandFilePath(path);
}

bool GuardFileExists(const std::string& path, void* userData) {
    return static_cast<GuardState*>(userData)->FileExists(path);
}

bool GuardReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                        void* userData) {
    return static_cast<GuardState*>(userData)->ReadWholeFile(out, err, path);
}

bool GuardLoadImageData(tinygltf::Image* image, const int imageIndex, std::string* err, std::string* warn,
                        int requiredWidth, int requiredHeight, const unsigned char* bytes, int size,
                        void* userData) {
    return static_cast<GuardState*>(userData)->LoadImageData(image, imageIndex, err, warn, requiredWidth,
                                                             requiredHeight, bytes, size);
}

}  // namespace

uint32_t JsonNestingDepth(const unsigned char* text, size_t size, uint32_t limit) noexcept {
    uint32_t depth = 0;
    uint32_t deepest = 0;
    for (size_t at = 0; at < size; ++at) {
        const unsigned char c = text[at];
        if (c == '"') {
            // Skip the string: to its next quote that no backslash escapes.
            // Strings may be most of the file (data uris), hence memchr.
            for (;;) {
                const void* quote = std::memchr(text + at + 1, '"', size - at - 1);
                if (quote == nullptr) return deepest;
                const size_t quoteAt = static_cast<size_t>(static_cast<const unsigned char*>(quote) - text);
                const void* escape = std::memchr(text + at + 1, '\\', quoteAt - at - 1);
                if (escape == nullptr) {
                    at = quoteAt;
                    break;
                }
                // The escaped character cannot end the string.
                at = static_cast<size_t>(static_cast<const unsigned char*>(escape) - text) + 1;
                if (at + 1 >= size) return deepest;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return limit + 1;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

void GuardState::BeginAttempt(tinygltf::Model* model, const std::string& mainPath, bool setAsideIndices,
                              bool buffersAside) {
    m_model = model;
    m_setAsideIndices = setAsideIndices;
    m_buffersAside = buffersAside;
    m_repairs = ParserRepairs();
    m_mainPath = mainPath;
    m_lookup = Lookup::kIdle;
    m_foundExternal.clear();
    m_fileAccessFailed = false;
    m_dataUris.Clear();

    // As tinygltf's GetBaseDir and JoinPath build the uris' paths.
    size_t separator = mainPath.find_last_of("/\\");
    std::string base = separator == std::string::npos ? std::string() : mainPath.substr(0, separator);
    m_tinygltfPrefix = base.empty() || base.back() == '/' ? base : base + "/";
    // The asset's folder with the separator the main path uses there
    // (tinygltf always adds '/'), and the root folder itself for a file in
    // it, where tinygltf's base is empty.
    m_assetPrefix = m_tinygltfPrefix;
    if (separator != std::string::npos && (separator == 0 || mainPath[separator] == '\\'))
        m_assetPrefix = mainPath.substr(0, separator + 1);
    m_verbatimPath = mainPath.compare(0, 4, "\\\\?\\") == 0 && m_assetPrefix.back() == '\\';
}

std::string GuardState::ExpandFilePath(const std::string& joinedPath) {
    // A data uri taken out of the JSON: its placeholder, whatever folder
    // tinygltf joined it to.
    if (const size_t nul = joinedPath.find('\0'); nul != std::string::npos) {
        std::string placeholder = joinedPath.substr(nul);
        if (m_dataUris.Names(placeholder)) {
            m_lookup = Lookup::kIdle;
            return placeholder;
        }
    }
    if (m_lookup == Lookup::kFallbackNext) {
        // tinygltf's second place for a uri not beside the asset: the current
        // folder, which has nothing to do with the asset. An empty path is
        // never found, so tinygltf reports the uri as not found.
        m_lookup = Lookup::kFallbackAsked;
        return std::string();
    }
    m_lookup = Lookup::kAssetFolderAsked;
    if (joinedPath.compare(0, m_tinygltfPrefix.size(), m_tinygltfPrefix) != 0) return joinedPath;
    std::string uri = joinedPath.substr(m_tinygltfPrefix.size());
    if (m_verbatimPath) return JoinVerbatim(m_assetPrefix, uri);
    // A uri that starts with '/' is joined onto the asset's folder, as
    // tinygltf does whenever that folder is named in the main path; for an
    // asset in the current folder that takes an explicit "./".
    if (m_assetPrefix.empty() && !uri.empty() && uri[0] == '/') return "./" + uri;
    return m_assetPrefix + uri;
}

bool GuardState::FileExists(const std::string& path) {
    if (m_dataUris.Names(path)) return true;
    Lookup step = m_lookup;
    m_lookup = Lookup::kIdle;
    if (step == Lookup::kFallbackAsked || path.empty()) return false;
    // Never opened here: opening a FIFO would block already. A directory, a
    // device or a file this process may not read "exists", so that the read
    // refuses it by name and says why, instead of "File not found". No file
    // name holds a NUL (a uri's "%00" decodes to one): the system would take
    // the name cut at it for another file.
    bool exists = path.find('\0') == std::string::npos && platform::Exists(path.c_str());
    if (exists) {
        m_foundExternal = path;
    } else if (step == Lookup::kAssetFolderAsked) {
        m_lookup = Lookup::kFallbackNext;
        m_fileAccessFailed = true;
    }
    return exists;
}

bool GuardState::ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path) {
    if (m_dataUris.Names(path)) return m_dataUris.Serve(path, *out);
    if (!m_foundExternal.empty() && path == m_foundExternal) {
        m_foundExternal.clear();
        // The parser reads a buffer's file before it keeps the buffer: the
        // buffers kept so far number the one being read. Images come after
        // every buffer.
        const size_t buffer = m_model != nullptr ? m_model->buffers.size() : SIZE_MAX;
        if (m_dataUris.LeavesExternalBufferInFile(buffer))
            return m_dataUris.ServeExternalBuffer(buffer, path, m_limits.maxFileBytes, *out);
        return ReadRegularFile(out, err, path, "external file");
    }
    // The main file: tinygltf reads it without looking it up first.
    if (!ReadRegularFile(out, err, path, "file")) return false;
    const unsigned char* text = nullptr;
    size_t size = 0;
    JsonPart(out->data(), out->size(), out->size(), text, size);
    uint32_t limit = m_limits.maxJsonDepth;
    if (JsonNestingDepth(text, size, limit) > limit) {
        ReportRefusal("refused file %s: its JSON nests arrays and objects deeper than %u levels\n", path.c_str(),
                      limit);
        if (err) *err += "JSON nested too deeply\n";
        out->clear();
        return false;
    }
    if (ReadGlbChunks(out->data(), out->size(), out->size()).BinChunkRunsPast(out->size())) {
        if (err) *err += GlbChunks::kBinChunkPastTheFile;
        out->clear();
        return false;
    }
    m_dataUris.TakeOut(out->data(), out->size(), out->size(), false);
    if (m_setAsideIndices || NeedsFallbackRepair(out->data(), out->size()))
        m_repairs = RepairForParser(*out, m_setAsideIndices);
    return true;
}

ParserBytes GuardState::MainFileBytes(const std::string& path, GltfForm form) {
    ParserBytes bytes;
    // Shared with the buffers left in the file, which read it after the parse.
    const auto source = std::make_shared<const platform::InputFile>(path.c_str());
    const platform::InputFile& file = *source;
    platform::FileKind kind = platform::FileKind::kOther;
    uint64_t size = 0;
    if (!file.Describe(kind, size) || kind != platform::FileKind::kRegular || size == 0 ||
        size > m_limits.maxFileBytes)
        return bytes;
    // The first bytes of the file, checked and with their data uris taken
    // out as the parser will see them; false when the parse must take
    // tinygltf's own read.
    auto prepare = [&](unsigned char* data, size_t atHand) {
        const unsigned char* text = nullptr;
        size_t length = 0;
        JsonPart(data, atHand, size, text, length);
        if (JsonNestingDepth(text, length, m_limits.maxJsonDepth) > m_limits.maxJsonDepth) return false;
        // The repairs rewrite the whole text: they take the ordinary read.
        if (m_setAsideIndices || NeedsFallbackRepair(text, length)) return false;
        m_dataUris.TakeOut(data, atHand, size, m_buffersAside);
        return true;
    };

    // A container whose BIN chunk the parser would copy: its header and
    // JSON chunk alone, the chunk's buffers read into their own vectors.
    unsigned char header[GlbChunks::kHeaderBytes + GlbChunks::kChunkHeaderBytes];
    if (form == GltfForm::kBinary && m_buffersAside && size > sizeof header &&
        file.ReadAt(0, header, sizeof header)) {
        const GlbChunks first = ReadGlbChunks(header, sizeof header, size);
        const uint64_t framing = GlbBytesToFraming(first);
        // Only where the chunk outweighs the JSON: the placeholders are NUL
        // escapes, which keep the JSON from the fast parser (JsonBackend.h),
        // so a JSON-heavy file keeps its chunk with the parser and its fast
        // parse, and a mesh-heavy one saves the chunk's copy.
        const bool binOutweighsJson =
            first.declaredLength > first.JsonEnd() && first.declaredLength - first.JsonEnd() > first.jsonDeclared;
        if (first.container && framing < size && binOutweighsJson) {
            platform::FileView head(file, static_cast<size_t>(framing));
            const GlbChunks chunks = ReadGlbChunks(head.Data(), head.Size(), size);
            if (head.Data() == nullptr || !prepare(head.Data(), head.Size())) return bytes;
            if (m_dataUris.TakeOutBinChunk(head.Data(), chunks, source, size, bytes.m_rebuilt)) return bytes;
            m_dataUris.Clear();
        }
    }

    bytes.m_view = std::make_unique<platform::FileView>(file, static_cast<size_t>(size));
    if (bytes.m_view->Data() == nullptr || !prepare(bytes.m_view->Data(), bytes.m_view->Size())) bytes.m_view.reset();
    return bytes;
}

bool GuardState::ReadRegularFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                                 const char* role) {
    // A FIFO opens at once instead of waiting for a writer, and Describe
    // then tells what the name really is.
    platform::InputFile file(path.c_str());
    platform::FileKind kind = platform::FileKind::kOther;
    uint64_t size = 0;
    if (!file.IsOpen() || !file.Describe(kind, size)) {
        m_fileAccessFailed = true;
        // The main file keeps tinygltf's own text. For an external file
        // tinygltf writes "File read error : <path> : " before this text,
        // which then says why (access denied, in use, ...).
        const bool external = std::strcmp(role, "external file") == 0;
        if (err) *err += external ? file.ErrorText() + "\n" : "File open error : " + path + "\n";
        return false;
    }
    if (kind != platform::FileKind::kRegular) {
        ReportRefusal("refused %s %s: %s, not a regular file\n", role, path.c_str(), platform::FileKindText(kind));
        if (err) *err += "not a regular file\n";
        return false;
    }
    if (size > m_limits.maxFileBytes) {
        ReportRefusal("refused %s %s: %llu bytes, more than the limit of %llu\n", role, path.c_str(),
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(m_limits.maxFileBytes));
        if (err) *err += "file too large\n";
        return false;
    }
    if (size == 0) {
        if (err) *err += "File is empty : " + path + "\n";  // tinygltf's own text
        return false;
    }
    out->resize(static_cast<size_t>(size));
    if (!file.ReadExactly(out->data(), out->size())) {
        out->clear();
        if (err) *err += "File read error : " + path + "\n";
        return false;
    }
    return true;
}

bool GuardState::LoadImageData(tinygltf::Image* image, int imageIndex, std::string* err, std::string* warn,
                               int requiredWidth, int requiredHeight, const unsigned char* bytes, int size) {
    // Every refusal below keeps the image undecoded and the load going, as
    // for an image file that is not found: the texture translator then
    // reports the missing picture and the rest of the model still loads.
    if (image->bufferView >= 0) {
        // tinygltf computed bytes as &buffer.data[byteOffset] and size as
        // int(byteLength) from the view without comparing them to the
        // buffer; nothing has read through the pointer yet. The view and
        // buffer indices themselves were checked by tinygltf.
        const tinygltf::BufferView* view = nullptr;
        const tinygltf::Buffer* buffer = nullptr;
        if (m_model != nullptr && size_t(image->bufferView) < m_model->bufferViews.size()) {
            view = &m_model->bufferViews[size_t(image->bufferView)];
            if (view->buffer >= 0 && size_t(view->buffer) < m_model->buffers.size())
                buffer = &m_model->buffers[size_t(view->buffer)];
        }
        if (buffer == nullptr) {
            ReportRefusal("image %d: its buffer view %d cannot be checked against a buffer\n", imageIndex,
                          image->bufferView);
            return true;
        }
        size_t bufferSize = buffer->data.size();
        if (view->byteOffset > bufferSize || view->byteLength > bufferSize - view->byteOffset ||
            view->byteLength > size_t(INT_MAX) || bytes != buffer->data.data() + view->byteOffset) {
            ReportRefusal("image %d: buffer view %d (offset %zu, length %zu) lies beyond buffer %d of %zu bytes\n",
                          imageIndex, image->bufferView, view->byteOffset, view->byteLength, view->buffer,
                          bufferSize);
            return true;
        }
    }

    const std::string quotedName = "] name = \"" + image->name + "\"";
    int width = 0;
    int height = 0;
    int channels = 0;
    const bool stbFormat = size > 0 && stbi_info_from_memory(bytes, size, &width, &height, &channels);
    // WebP and AVIF images (EXT_texture_webp, EXT_texture_avif) decode
    // through their own libraries, always to 8-bit RGBA.
    const bool otherFormat = !stbFormat && size > 0 &&
                             (ReadWebpHeader(bytes, size_t(size), width, height) ||
                              ReadAvifHeader(bytes, size_t(size), width, height));
    const char* otherName = stbFormat || otherFormat || size <= 0 ? nullptr
                            : HasWebpSignature(bytes, size_t(size)) ? "WebP"
                            : HasAvifSignature(bytes, size_t(size)) ? "AVIF"
                                                                    : nullptr;
    if (otherName != nullptr) {
        // Kept undecoded, as a missing image is: a texture that shows it
        // through its extension falls back to its source.
        ReportRefusal("image %d: %s image whose header does not read; left undecoded\n", imageIndex, otherName);
        return true;
    }
    if (!stbFormat && !otherFormat) {
        // No library reads the header, so none could decode the image
        // either: tinygltf's own failure, with its own message.
        if (err) *err += "Unknown image format. STB cannot decode image data for image[" + std::to_string(imageIndex) + quotedName + ".\n";
        return false;
    }
    // The checks tinygltf makes on the decoded image, made on the header.
    if (width < 1 || height < 1) {
        if (err) *err += "Invalid image data for image[" + std::to_string(imageIndex) + quotedName + "\n";
        return false;
    }
    if (requiredWidth > 0 && requiredWidth != width) {
        if (err) *err += "Image width mismatch for image[" + std::to_string(imageIndex) + quotedName + "\n";
        return false;
    }
    if (requiredHeight > 0 && requiredHeight != height) {
        if (err) *err += "Image height mismatch. for image[" + std::to_string(imageIndex) + quotedName + "\n";
        return false;
    }
    // stb decodes Radiance HDR to floats and converts them to 8 bits
    // afterwards: 4 + 1 bytes per channel at the peak.
    const bool hdr = stbFormat && stbi_is_hdr_from_memory(bytes, size) != 0;
    const bool sixteenBits = stbFormat && !hdr && stbi_is_16_bit_from_memory(bytes, size) != 0;
    const uint64_t bytesPerChannel = hdr ? 5 : sixteenBits ? 2 : 1;
    // Always 4 channels: tinygltf asks stb for RGBA whatever the file has.
    const uint64_t needed = SaturatingMultiply(SaturatingMultiply(uint64_t(width), uint64_t(height)), 4 * bytesPerChannel);
    if (needed > m_limits.maxDecodedImageBytes) {
        ReportRefusal("image %d: %d x %d pixels at %d bits per channel need %llu bytes to decode, more "
                      "than the limit of %llu; left undecoded\n",
                      imageIndex, width, height, hdr ? 32 : sixteenBits ? 16 : 8, static_cast<unsigned long long>(needed),
                      static_cast<unsigned long long>(m_limits.maxDecodedImageBytes));
        return true;
    }

    // Kept encoded: the facts tinygltf's decoding (4 channels) would give,
    // and the file's bytes for the read to decode when it needs the pixels.
    // An image in a buffer view keeps its bytes there.
    image->width = width;
    image->height = height;
    image->component = 4;
    image->bits = sixteenBits ? 16 : 8;
    image->pixel_type = sixteenBits ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->as_is = true;
    if (image->bufferView < 0) image->image.assign(bytes, bytes + size);
    (void)warn;
    return true;
}

GuardState& DocumentGuard() noexcept {
    static GuardState guard;
    return guard;
}

namespace {

tinygltf::FsCallbacks GuardedCallbacks(GuardState& state) {
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = &GuardFileExists;
    callbacks.ExpandFilePath = &GuardExpandFilePath;
    callbacks.ReadWholeFile = &GuardReadWholeFile;
    callbacks.WriteWholeFile = &tinygltf::WriteWholeFile;  // the loader never writes
    callbacks.user_data = &state;
    return callbacks;
}

}  // namespace

void ConfigureGuardedLoader(tinygltf::TinyGLTF& loader, GuardState& state) {
    loader.SetFsCallbacks(GuardedCallbacks(state));
    loader.SetImageLoader(&GuardLoadImageData, &state);
}

RapidJsonLoaderSetup GuardedRapidJsonSetup(const tinygltf::TinyGLTF& loader, GuardState& state) {
    RapidJsonLoaderSetup setup;
    setup.files = GuardedCallbacks(state);
    setup.loadImage = &GuardLoadImageData;
    setup.imageUserData = &state;
    setup.keepExtensionJson = loader.GetStoreOriginalJSONForExtrasAndExtensions();
    return setup;
}

namespace {

// Cuts text to at most limit bytes, back to the start of a UTF-8 sequence,
// and says so.
void CutText(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "... (cut)\n";
}

}  // namespace

namespace {

bool LoadAttempt(tinygltf::TinyGLTF& loader, GuardState& state, GltfForm form, tinygltf::Model& model,
                 std::string& err, std::string& warn, const std::string& path, bool setAsideIndices,
                 bool buffersAside, bool& rewritten) {
    model = tinygltf::Model();
    state.BeginAttempt(&model, path, setAsideIndices, buffersAside);
    rewritten = false;
    try {
        // The main file's bytes held here when they can be (the parser
        // reads them where they are), else read by tinygltf through the
        // guarded callbacks, which report what they refuse. Both hand the
        // parser the same bytes and folder.
        bool loaded = false;
        if (const ParserBytes view = state.MainFileBytes(path, form)) {
            rewritten = view.WithoutBinChunk();
            const unsigned char* text = nullptr;
            size_t length = 0;
            JsonPart(view.Data(), view.Size(), view.Size(), text, length);
            if (form == GltfForm::kBinary &&
                ReadGlbChunks(view.Data(), view.Size(), view.Size()).BinChunkRunsPast(view.Size())) {
                err += GlbChunks::kBinChunkPastTheFile;
            } else {
                loaded = LoadFromMemoryWithFastestBackend(loader, GuardedRapidJsonSetup(loader, state),
                                                          form == GltfForm::kBinary, model, err, warn, view.Data(),
                                                          static_cast<unsigned int>(view.Size()), TinygltfBaseDir(path),
                                                          text, length, state.Limits().maxJsonDepth);
            }
        } else {
            loaded = form == GltfForm::kText ? loader.LoadASCIIFromFile(&model, &err, &warn, path)
                                             : loader.LoadBinaryFromFile(&model, &err, &warn, path);
        }
        rewritten = rewritten || state.ExternalBufferRefused();
        state.EndAttempt(model);
        return loaded;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& exception) {
        // tinygltf reads some members with at() (a GLB buffer of length 0
        // beside a BIN chunk): a malformed file, not a failure of the host.
        err += std::string("the parser stopped on malformed data (") + exception.what() + ")\n";
    }
    return false;
}

}  // namespace

bool GuardedLoadFromFile(tinygltf::TinyGLTF& loader, GuardState& state, GltfForm form, tinygltf::Model& model,
                         std::string& err, std::string& warn, const std::string& path) {
    std::string firstErr;
    std::string firstWarn;
    bool rewritten = false;
    bool loaded = LoadAttempt(loader, state, form, model, firstErr, firstWarn, path, false, true, rewritten);
    // A container parsed without its BIN chunk has JSON that differs from
    // the file's, and an external buffer file refused quietly left the
    // parser a byteLength that is not the file's: a failure is said from
    // the file as it is.
    if (!loaded && rewritten && !IsIndexViewRefusal(firstErr)) {
        firstErr.clear();
        firstWarn.clear();
        loaded = LoadAttempt(loader, state, form, model, firstErr, firstWarn, path, false, false, rewritten);
    }
    // Only a file tinygltf refused for an index accessor without a buffer
    // view is read twice; every other file is parsed exactly as before.
    if (!loaded && IsIndexViewRefusal(firstErr)) {
        loaded = LoadAttempt(loader, state, form, model, err, warn, path, true, false, rewritten);
    } else {
        err += firstErr;
        warn += firstWarn;
    }
    if (loaded) RestoreAfterParse(model, state.Repairs());
    CutText(err, state.Limits().maxErrorTextBytes);
    return loaded;
}
