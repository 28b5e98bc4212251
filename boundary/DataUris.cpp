// Data uris taken out of the JSON before the parse and served from memory.
#include "boundary/DataUris.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "boundary/GlbContainer.h"
#include "platform/Platform.h"
#include "support/Base64.h"

namespace {

// The data uri headers tinygltf decodes, with the media type it gives an
// image decoded from each.
struct DataUriHeader {
    std::string_view prefix;
    const char* mimeType;
};
constexpr DataUriHeader kHeaders[] = {
    {"data:application/octet-stream;base64,", ""}, {"data:image/jpeg;base64,", "image/jpeg"},
    {"data:image/png;base64,", "image/png"},       {"data:image/bmp;base64,", "image/bmp"},
    {"data:image/gif;base64,", "image/gif"},       {"data:text/plain;base64,", "text/plain"},
    {"data:application/gltf-buffer;base64,", ""},
};

// A NUL written as a JSON escape: how a placeholder begins in the text.
constexpr char kNul[] = "\\u0000";

// What the scan learnt about one element of "buffers" or "images".
struct ElementFacts {
    size_t uriMembers = 0;
    bool uriIsString = false;
    size_t uriBegin = 0, uriEnd = 0;  // the string's characters, quotes excluded
    size_t lengthMembers = 0;
    bool lengthKnown = false;
    uint64_t byteLength = 0;
    bool unsure = false;  // escapes in a member name or in the uri
    bool escapedName = false;  // escapes in a member name
    size_t objectBegin = 0;  // the element's '{'; 0 for an element that is no object
    size_t lengthBegin = 0, lengthEnd = 0;  // a bare byteLength's characters
    bool viewMember = false;  // a "bufferView" member
};

struct ScanResult {
    std::vector<ElementFacts> buffers;
    std::vector<ElementFacts> images;
    bool bufferNotObject = false;  // a "buffers" element that is no object
};

bool IsBlank(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool EndsBareValue(unsigned char c) noexcept {
    return IsBlank(c) || c == ',' || c == '}' || c == ']' || c == ':' || c == '"' || c == '{' || c == '[';
}

// A byteLength given as plain decimal digits (what every writer emits);
// anything else is left for the parser to judge.
bool PlainUnsigned(const unsigned char* text, size_t size, uint64_t& value) noexcept {
    if (size == 0 || size > 19) return false;
    value = 0;
    for (size_t at = 0; at < size; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// One pass over the JSON text that follows its structure (strings skipped
// with memchr) and records the "uri" and "byteLength" members of the
// elements of the root's "buffers" and "images". False when the text is not
// JSON it can follow, names "buffers" or "images" twice, or has a root
// member whose name holds escapes.
class JsonScan {
public:
    JsonScan(const unsigned char* text, size_t size) : m_text(text), m_size(size) {}

    bool Run(ScanResult& result) {
        m_result = &result;
        size_t at = 0;
        while (at < m_size) {
            const unsigned char c = m_text[at];
            if (IsBlank(c)) {
                ++at;
            } else if (c == '{' || c == '[') {
                BareOrNestedValue(nullptr, 0);
                if (InBuffersList()) {
                    if (c == '[') m_result->bufferNotObject = true;
                    else if (ElementFacts* element = ListElement()) element->objectBegin = at;
                }
                m_stack.push_back({c == '{', 0, 0, 0, true});
                ++at;
            } else if (c == '}' || c == ']') {
                if (m_stack.empty()) return false;
                m_stack.pop_back();
                ++at;
            } else if (c == ',') {
                if (m_stack.empty()) return false;
                Frame& top = m_stack.back();
                if (top.object)
                    top.expectKey = true;
                else
                    ++top.index;
                ++at;
            } else if (c == ':') {
                if (m_stack.empty() || !m_stack.back().object) return false;
                m_stack.back().expectKey = false;
                ++at;
            } else if (c == '"') {
                size_t end = 0;
                bool escaped = false;
                if (!StringEnd(at + 1, end, escaped)) return false;
                if (!String(at + 1, end, escaped)) return false;
                at = end + 1;
            } else {
                const size_t begin = at;
                while (at < m_size && !EndsBareValue(m_text[at])) ++at;
                if (at == begin) return false;
                BareOrNestedValue(m_text + begin, at - begin);
            }
        }
        return m_stack.empty();
    }

private:
    struct Frame {
        bool object;
        size_t index;  // arrays: the element being read
        size_t keyBegin, keyEnd;  // objects: the current member's name
        bool expectKey;
    };

    std::string_view Key(const Frame& frame) const noexcept {
        return {reinterpret_cast<const char*>(m_text) + frame.keyBegin, frame.keyEnd - frame.keyBegin};
    }

    // Whether the value being read is an element of the root's "buffers".
    bool InBuffersList() const noexcept {
        return m_stack.size() == 2 && m_stack[0].object && !m_stack[1].object && Key(m_stack[0]) == "buffers";
    }

    // The facts of the element whose member is being read: the stack is the
    // root, the "buffers" or "images" array and the element.
    ElementFacts* Element() {
        if (m_stack.size() != 3 || !m_stack[2].object) return nullptr;
        return ListElement();
    }

    // The facts of the element the root's "buffers" or "images" array is at.
    ElementFacts* ListElement() {
        if (m_stack.size() < 2 || !m_stack[0].object || m_stack[1].object) return nullptr;
        const std::string_view list = Key(m_stack[0]);
        std::vector<ElementFacts>* elements = list == "buffers" ? &m_result->buffers
                                              : list == "images" ? &m_result->images
                                                                 : nullptr;
        if (elements == nullptr) return nullptr;
        const size_t index = m_stack[1].index;
        if (elements->size() <= index) elements->resize(index + 1);
        return &(*elements)[index];
    }

    // Finds the closing quote of the string starting at begin; notes
    // whether it holds escapes.
    bool StringEnd(size_t begin, size_t& end, bool& escaped) const noexcept {
        size_t at = begin;
        for (;;) {
            const void* quote = std::memchr(m_text + at, '"', m_size - at);
            if (quote == nullptr) return false;
            const size_t quoteAt = static_cast<size_t>(static_cast<const unsigned char*>(quote) - m_text);
            if (std::memchr(m_text + at, '\\', quoteAt - at) == nullptr) {
                end = quoteAt;
                return true;
            }
            // Escapes before the quote: walk them, so that \" and \\ count.
            escaped = true;
            while (at < quoteAt) at += m_text[at] == '\\' ? 2 : 1;
            if (at == quoteAt) {
                end = quoteAt;
                return true;
            }
            at = quoteAt + 1;  // the quote was escaped
            if (at > m_size) return false;
        }
    }

    bool String(size_t begin, size_t end, bool escaped) {
        if (m_stack.empty()) return true;  // a document that is one string
        if (InBuffersList()) m_result->bufferNotObject = true;
        Frame& top = m_stack.back();
        if (top.object && top.expectKey) {
            top.keyBegin = begin;
            top.keyEnd = end;
            if (m_stack.size() == 1) {
                // An escaped root member may spell "buffers" or "images" a
                // second time, and the parser keeps only one of the two.
                if (escaped) return false;
                const std::string_view key = Key(top);
                if ((key == "buffers" && m_buffersSeen++) || (key == "images" && m_imagesSeen++)) return false;
            }
            if (ElementFacts* element = Element(); element != nullptr && escaped)
                element->unsure = element->escapedName = true;
            return true;
        }
        ElementFacts* element = Element();
        if (element != nullptr && Key(m_stack.back()) == "uri") {
            ++element->uriMembers;
            element->uriIsString = true;
            element->uriBegin = begin;
            element->uriEnd = end;
            if (escaped) element->unsure = true;
        } else if (element != nullptr && Key(m_stack.back()) == "byteLength") {
            ++element->lengthMembers;
            element->lengthKnown = false;
        } else if (element != nullptr && Key(m_stack.back()) == "bufferView") {
            element->viewMember = true;
        }
        return true;
    }

    // A number, literal, object or array as a member's value (bare: text
    // null for an object or array).
    void BareOrNestedValue(const unsigned char* bare, size_t size) {
        if (bare != nullptr && InBuffersList()) m_result->bufferNotObject = true;
        if (m_stack.empty() || !m_stack.back().object || m_stack.back().expectKey) return;
        ElementFacts* element = Element();
        if (element == nullptr) return;
        const std::string_view key = Key(m_stack.back());
        if (key == "uri") {
            ++element->uriMembers;
            element->uriIsString = false;
        } else if (key == "byteLength") {
            ++element->lengthMembers;
            element->lengthKnown = bare != nullptr && PlainUnsigned(bare, size, element->byteLength);
            if (element->lengthKnown) {
                element->lengthBegin = static_cast<size_t>(bare - m_text);
                element->lengthEnd = element->lengthBegin + size;
            }
        } else if (key == "bufferView") {
            element->viewMember = true;
        }
    }

    const unsigned char* m_text;
    size_t m_size;
    ScanResult* m_result = nullptr;
    std::vector<Frame> m_stack;
    size_t m_buffersSeen = 0;
    size_t m_imagesSeen = 0;
};

// The JSON text of a main file: the first chunk of a container, the whole
// file otherwise. False for a container the parser refuses before it reads
// the JSON.
bool JsonText(unsigned char* file, size_t atHand, uint64_t fileSize, unsigned char*& text, size_t& size) noexcept {
    const GlbChunks chunks = ReadGlbChunks(file, atHand, fileSize);
    text = file;
    size = atHand;
    if (!chunks.container) return true;
    text = file + chunks.jsonOffset;
    size = chunks.jsonAtHand;
    return chunks.framed && chunks.jsonAtHand == chunks.jsonDeclared;
}

// Whether tinygltf's url decoding of a uri reads the character as a zero
// digit: it takes '0', and anything that is not a hex digit, as 0.
bool ZeroDigitWhenDecoded(char c) noexcept {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c == '0' || !hex;
}

// Whether some string of the text could hold a NUL once tinygltf url-decodes
// it as a uri: a '%' and two characters it reads as zero digits ("%00",
// "%zz"), a '%' followed by an escape (which may stand for anything), or a
// '%' written as an escape itself.
bool MayUrlDecodeToNul(std::string_view text) noexcept {
    if (text.find("\\u0025") != std::string_view::npos) return true;
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (text.size() - at < 3) return true;
        const char first = text[at + 1];
        const char second = text[at + 2];
        // A quote ends the string before two characters follow: tinygltf
        // then keeps the '%' as it is.
        if (first == '"' || second == '"') continue;
        if (first == '\\' || second == '\\') return true;
        if (ZeroDigitWhenDecoded(first) && ZeroDigitWhenDecoded(second)) return true;
    }
    return false;
}

// A placeholder is a NUL and a number: a text that could make a NUL of its
// own, written as an escape or through the url decoding tinygltf applies to
// every uri, could forge one.
bool MayForgePlaceholder(std::string_view text) noexcept {
    return text.find(kNul) != std::string_view::npos || MayUrlDecodeToNul(text);
}

// The entry a placeholder name stands for, when it is one of the entries:
// a NUL and the entry's number in decimal, without leading zeros.
bool EntryNamed(const std::string& path, size_t entries, size_t& entry) noexcept {
    if (path.size() < 2 || path[0] != '\0' || (path[1] == '0' && path.size() > 2)) return false;
    entry = 0;
    for (size_t at = 1; at < path.size(); ++at) {
        if (path[at] < '0' || path[at] > '9') return false;
        entry = entry * 10 + size_t(path[at] - '0');
        // The number only grows with more digits: once beyond the entries
        // it stays there, and it never gets near wrapping.
        if (entry >= entries) return false;
    }
    return true;
}

// The header of a data uri tinygltf decodes, or null.
const DataUriHeader* HeaderOf(std::string_view uri) noexcept {
    for (const DataUriHeader& header : kHeaders)
        if (uri.substr(0, header.prefix.size()) == header.prefix) return &header;
    return nullptr;
}

// Decodes the uri as tinygltf would, when the decoding ends at the end of
// the string (after at most two '=' of padding). Other endings, which
// tinygltf silently cuts off, are left to tinygltf.
bool DecodeWhole(std::string_view uri, const DataUriHeader& header, std::vector<unsigned char>& bytes) {
    const std::string_view payload = uri.substr(header.prefix.size());
    const size_t decoded = DecodeBase64(payload.data(), payload.size(), bytes);
    const std::string_view rest = payload.substr(decoded);
    if (rest.size() > 2 || rest.find_first_not_of('=') != std::string_view::npos) return false;
    return !bytes.empty();
}

// Whether the text holds a string that starts with "data: and (when
// wanted) a "uri" string: one pass over its quotes, ended once both are seen.
void FindUriMentions(std::string_view text, bool wantUriMember, bool& dataUri, bool& uriMember) noexcept {
    dataUri = uriMember = false;
    for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
        const std::string_view rest = text.substr(at);
        dataUri = dataUri || rest.starts_with("\"data:");
        uriMember = uriMember || (wantUriMember && rest.starts_with("\"uri\""));
        if (dataUri && (uriMember || !wantUriMember)) return;
    }
}

}  // namespace

// What the scan learnt, for the member functions.
struct DataUris::Scan : ScanResult {};

std::string DataUris::Placeholder(size_t entry) { return std::string(1, '\0') + std::to_string(entry); }

void DataUris::TakeOut(unsigned char* file, size_t atHand, uint64_t fileSize, bool bufferFiles) {
    unsigned char* text = nullptr;
    size_t size = 0;
    if (!JsonText(file, atHand, fileSize, text, size)) return;
    // Most files have neither a data uri nor a buffer file: one pass, and no
    // scan.
    const std::string_view whole(reinterpret_cast<const char*>(text), size);
    bool dataUri = false;
    bool uriMember = false;
    FindUriMentions(whole, bufferFiles, dataUri, uriMember);
    if (!dataUri && !uriMember) return;
    Scan scan;
    if (!JsonScan(text, size).Run(scan)) return;
    if (dataUri && !MayForgePlaceholder(whole)) TakeOutDataUris(text, scan);
    if (uriMember) LeaveBufferFilesInFiles(text, size, scan);
}

void DataUris::TakeOutDataUris(unsigned char* text, const Scan& scan) {
    auto takeOut = [&](bool image, size_t index, const ElementFacts& facts) {
        if (facts.uriMembers != 1 || !facts.uriIsString || facts.unsure) return;
        const std::string_view uri(reinterpret_cast<const char*>(text) + facts.uriBegin, facts.uriEnd - facts.uriBegin);
        const DataUriHeader* header = HeaderOf(uri);
        if (header == nullptr) return;
        if (!image && (facts.lengthMembers != 1 || !facts.lengthKnown)) return;
        Entry entry;
        entry.image = image;
        entry.index = index;
        if (!DecodeWhole(uri, *header, entry.bytes)) return;
        if (!image && entry.bytes.size() != facts.byteLength) return;  // tinygltf's size check refuses it
        if (image)
            entry.mimeType = header->mimeType;
        else
            entry.uri.assign(uri);

        // The quoted placeholder, then blanks up to the old closing quote.
        const std::string quoted = "\"" + std::string(kNul) + std::to_string(m_entries.size()) + "\"";
        const size_t span = facts.uriEnd + 1 - (facts.uriBegin - 1);
        if (quoted.size() > span) return;
        unsigned char* at = text + facts.uriBegin - 1;
        std::memcpy(at, quoted.data(), quoted.size());
        std::memset(at + quoted.size(), ' ', span - quoted.size());
        m_entries.push_back(std::move(entry));
    };
    for (size_t index = 0; index < scan.buffers.size(); ++index) takeOut(false, index, scan.buffers[index]);
    for (size_t index = 0; index < scan.images.size(); ++index) takeOut(true, index, scan.images[index]);
}

// Whether the buffers the chunk serves may stay in the file through the
// read: only the accessor readers reach them then. An image in a buffer
// view is decoded from the buffer's bytes during the parse, and compressed
// geometry from them at the read's start; a name written with escapes may
// spell either (the placeholders of data uris already taken out excepted:
// the text held no "\u0000" of its own).
bool MayStayInFile(std::string_view json, const ScanResult& scan, bool placeholdersWritten) noexcept {
    for (const ElementFacts& image : scan.images)
        if (image.viewMember || image.escapedName) return false;
    for (const char* name : {"_meshopt_compression", "KHR_draco_mesh_compression"})
        if (json.find(name) != std::string_view::npos) return false;
    for (size_t at = json.find("\\u"); at != std::string_view::npos; at = json.find("\\u", at + 2))
        if (!placeholdersWritten || json.compare(at, 6, kNul) != 0) return false;
    return true;
}

bool DataUris::TakeOutBinChunk(const unsigned char* file, const GlbChunks& chunks,
                               const std::shared_ptr<const platform::InputFile>& source, uint64_t fileSize,
                               std::vector<unsigned char>& parserBytes) {
    // A chunk that runs past the file is left to the caller, which refuses it.
    if (!chunks.framed || chunks.binLength == 0 || chunks.BinChunkRunsPast(fileSize)) return false;
    const unsigned char* text = file + chunks.jsonOffset;
    const size_t size = chunks.jsonDeclared;
    const std::string_view whole(reinterpret_cast<const char*>(text), size);
    // Placeholders already in the text are those of TakeOut, which checked
    // the text before it wrote them.
    if (m_entries.empty() && MayForgePlaceholder(whole)) return false;
    ScanResult scan;
    if (!JsonScan(text, size).Run(scan) || scan.bufferNotObject) return false;

    // The buffers the parser fills from the chunk: those whose uri is
    // missing. A uri that is not a string, or empty, also leaves the buffer
    // to the chunk, with messages of the parser's own: left to it.
    std::vector<size_t> takers;
    for (size_t index = 0; index < scan.buffers.size(); ++index) {
        const ElementFacts& facts = scan.buffers[index];
        if (facts.objectBegin == 0 || facts.escapedName) return false;
        if (facts.uriMembers == 1 && facts.uriIsString && facts.uriEnd > facts.uriBegin) continue;
        if (facts.uriMembers != 0 || facts.lengthMembers != 1 || !facts.lengthKnown) return false;
        // 0 bytes and more than the chunk are the parser's to refuse.
        if (facts.byteLength == 0 || facts.byteLength > chunks.binLength) return false;
        takers.push_back(index);
    }
    if (takers.empty()) return false;

    // Left in the file, a buffer is served to the parser as one byte, its
    // byteLength written as 1 in the same number of characters.
    const bool leftInFile = MayStayInFile(whole, scan, !m_entries.empty());
    std::vector<Entry> entries;
    std::string json;
    size_t copied = 0;
    for (size_t index : takers) {
        const ElementFacts& facts = scan.buffers[index];
        Entry entry;
        entry.index = index;
        if (leftInFile) {
            entry.bytes.assign(1, 0);
            entry.fileOffset = chunks.binOffset;
            entry.fileLength = facts.byteLength;
            entry.file = source;
        } else {
            entry.bytes.resize(static_cast<size_t>(facts.byteLength));
            if (!source->ReadAt(chunks.binOffset, entry.bytes.data(), entry.bytes.size())) return false;
        }
        json.append(reinterpret_cast<const char*>(text) + copied, facts.objectBegin + 1 - copied);
        json += "\"uri\":\"" + std::string(kNul) + std::to_string(m_entries.size() + entries.size()) + "\",";
        copied = facts.objectBegin + 1;
        if (leftInFile) {
            json.append(reinterpret_cast<const char*>(text) + copied, facts.lengthBegin - copied);
            json += '1';
            json.append(facts.lengthEnd - facts.lengthBegin - 1, ' ');
            copied = facts.lengthEnd;
        }
        entries.push_back(std::move(entry));
    }
    json.append(reinterpret_cast<const char*>(text) + copied, size - copied);
    while ((json.size() - size) % 4 != 0) json += ' ';
    if (uint64_t(chunks.jsonOffset) + json.size() > UINT32_MAX) return false;

    parserBytes.assign(file, file + chunks.jsonOffset);
    parserBytes.insert(parserBytes.end(), json.begin(), json.end());
    // The container ends with the JSON chunk.
    WriteGlbLengths(parserBytes.data(), static_cast<uint32_t>(parserBytes.size()), static_cast<uint32_t>(json.size()));
    for (Entry& entry : entries) m_entries.push_back(std::move(entry));
    return true;
}

void DataUris::LeaveBufferFilesInFiles(unsigned char* text, size_t size, const Scan& scan) {
    const std::string_view whole(reinterpret_cast<const char*>(text), size);
    if (scan.bufferNotObject || !MayStayInFile(whole, scan, !m_entries.empty())) return;
    auto takenOut = [&](size_t index) {
        for (const Entry& entry : m_entries)
            if (!entry.image && entry.index == index) return true;
        return false;
    };
    for (size_t index = 0; index < scan.buffers.size() && m_external.size() < kExternalBuffersInFiles; ++index) {
        const ElementFacts& facts = scan.buffers[index];
        if (facts.objectBegin == 0 || facts.unsure || facts.uriMembers != 1 || !facts.uriIsString ||
            facts.uriEnd == facts.uriBegin || facts.lengthMembers != 1 || !facts.lengthKnown ||
            facts.byteLength < kExternalBufferBytes || takenOut(index))
            continue;
        // tinygltf decodes what it takes for a data uri; the rest names a file.
        if (whole.compare(facts.uriBegin, 5, "data:") == 0) continue;
        text[facts.lengthBegin] = '1';
        std::memset(text + facts.lengthBegin + 1, ' ', facts.lengthEnd - facts.lengthBegin - 1);
        m_external.push_back({index, facts.byteLength, nullptr});
    }
}

bool DataUris::LeavesExternalBufferInFile(size_t bufferIndex) const noexcept {
    for (const ExternalBuffer& external : m_external)
        if (external.index == bufferIndex) return true;
    return false;
}

bool DataUris::ServeExternalBuffer(size_t bufferIndex, const std::string& path, uint64_t maxBytes,
                                   std::vector<unsigned char>& out) {
    for (ExternalBuffer& external : m_external) {
        if (external.index != bufferIndex) continue;
        auto file = std::make_shared<const platform::InputFile>(path.c_str());
        platform::FileKind kind = platform::FileKind::kOther;
        uint64_t size = 0;
        if (file->IsOpen() && file->Describe(kind, size) && kind == platform::FileKind::kRegular &&
            size == external.length && size <= maxBytes) {
            external.file = std::move(file);
            out.assign(1, 0);
            return true;
        }
        break;
    }
    m_externalRefused = true;
    return false;
}

bool DataUris::Names(const std::string& path) const noexcept {
    size_t entry = 0;
    return EntryNamed(path, m_entries.size(), entry);
}

bool DataUris::Serve(const std::string& path, std::vector<unsigned char>& out) {
    size_t index = 0;
    if (!EntryNamed(path, m_entries.size(), index)) return false;
    Entry& entry = m_entries[index];
    if (entry.bytes.empty()) return false;
    out.swap(entry.bytes);
    entry.bytes.clear();
    entry.bytes.shrink_to_fit();
    return true;
}

void DataUris::PutBack(tinygltf::Model& model) {
    for (Entry& entry : m_entries) {
        if (entry.image) {
            if (entry.index >= model.images.size()) continue;
            model.images[entry.index].uri.clear();
            model.images[entry.index].mimeType = entry.mimeType;
        } else if (entry.index < model.buffers.size()) {
            tinygltf::Buffer& buffer = model.buffers[entry.index];
            buffer.uri = std::move(entry.uri);
            if (entry.fileLength == 0) continue;
            buffer.data = std::vector<unsigned char>();
            m_fileBuffers.Add(entry.file, entry.index, entry.fileOffset, entry.fileLength);
        }
    }
    for (ExternalBuffer& external : m_external) {
        if (external.file == nullptr || external.index >= model.buffers.size()) continue;
        model.buffers[external.index].data = std::vector<unsigned char>();
        m_fileBuffers.Add(std::move(external.file), external.index, 0, external.length);
    }
}

FileBuffers DataUris::TakeFileBuffers() noexcept { return std::exchange(m_fileBuffers, FileBuffers()); }

void DataUris::Clear() noexcept {
    m_entries.clear();
    m_external.clear();
    m_externalRefused = false;
    m_fileBuffers = FileBuffers();
}
