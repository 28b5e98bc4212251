// Data uris of buffers and images, decoded by the module instead of by
// tinygltf.
//
// tinygltf decodes base64 at about 74 MB/s (an alphabet search and a
// push_back per character) after copying the uri text several times, which
// makes an embedded buffer cost far more than the same bytes in a .bin
// file. Before the parse, TakeOut finds every buffer and image uri that
// tinygltf would decode, decodes it (support/Base64.h: the same bytes) and
// overwrites its JSON string with a short placeholder name, padded with
// blanks so that every offset in the text, and with it every parser message,
// stays where it was. The guarded file callbacks serve the placeholder names
// from memory (Serve), so tinygltf takes the bytes as those of an external
// file. PutBack then gives the model what tinygltf itself would have left: a
// buffer keeps its data uri text as its uri, an image gets no uri and the
// media type its data uri names.
//
// A uri that tinygltf would refuse (an unknown media type, nothing that
// decodes, a buffer whose decoded size differs from its byteLength), or one
// that the scan cannot be sure of (escapes in the string or in the member
// names, a member given twice, an escaped root member name), stays in the
// text for tinygltf, which then answers exactly as it always has.
//
// The BIN chunk of a container takes the same way (TakeOutBinChunk): the
// parser would copy the chunk out of the file's bytes into each buffer that
// has no uri, so that the chunk is held twice through the parse. Instead
// such a buffer gets a placeholder uri and its bytes are read from the file
// into the vector the parser then keeps, and the parser is handed only the
// container's header and JSON chunk.
//
// A buffer in an external file takes a way of its own
// (TakeOut, bufferFiles): the parser would read the whole file into the
// buffer. Where only the accessor readers need the buffer's bytes, its
// byteLength is written as 1 in place, the guarded read of its file serves
// one byte once the file is seen to be a regular file of exactly byteLength
// bytes (ServeExternalBuffer), and after the parse the buffer is empty in
// the model and read from its file, kept open, when it is converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "boundary/GlbContainer.h"
#include "support/FileBuffers.h"

namespace platform {
class InputFile;
}

class DataUris {
public:
    // Decodes and takes out the data uris of the main file (JSON text, or a
    // binary container's JSON chunk), overwriting their strings in place:
    // the first atHand bytes of a file of fileSize bytes. A file that is not
    // JSON the scan understands is left alone. With bufferFiles, then also
    // leaves its external buffer files in their files where it can (see
    // LeavesExternalBufferInFile).
    void TakeOut(unsigned char* file, size_t atHand, uint64_t fileSize, bool bufferFiles);
    // For a framed container (chunks) whose first chunks.JsonEnd() bytes
    // are at file, data uris already taken out: gives every buffer without
    // a uri a placeholder uri inserted into its JSON object, reads its bytes
    // from source, and writes into parserBytes the container for the parser
    // (the header and the JSON chunk with the placeholders, no BIN chunk;
    // the JSON grows by a multiple of 4 bytes, so the chunk's alignment
    // stays as it was). Only when every buffer the chunk serves is sure to be
    // accepted by the parser as it stands (one object of plain members, a
    // single byteLength from 1 to the chunk's length in plain digits) and
    // its bytes are in the file; otherwise false and nothing is changed. A
    // parse of the rebuilt container that fails must be repeated on the
    // file as it is: the parser's messages cite positions in the JSON.
    //
    // Where nothing but the accessor readers needs those bytes (no image in
    // a buffer view, no compressed geometry), they stay in the file: the
    // parser is served one byte for each such buffer, its byteLength
    // rewritten as 1 in place, and after the parse the buffer is empty in
    // the model and listed with its range of the file (TakeFileBuffers),
    // source kept open for the read.
    bool TakeOutBinChunk(const unsigned char* file, const GlbChunks& chunks,
                         const std::shared_ptr<const platform::InputFile>& source, uint64_t fileSize,
                         std::vector<unsigned char>& parserBytes);
    // Buffer files left in their files: every buffer of at least
    // kExternalBufferBytes in an external file, named by a plain uri (no
    // escapes, no data uri) and one byteLength in plain digits, gets that
    // byteLength written as 1 in the same number of characters, where
    // nothing but the accessor readers needs the bytes (no image in a
    // buffer view, no compressed geometry). The text's offsets, and with
    // them the parser's messages, stay as they were. At most
    // kExternalBuffersInFiles buffers, each file held open through the read.
    static constexpr uint64_t kExternalBufferBytes = 64 * 1024;
    static constexpr size_t kExternalBuffersInFiles = 64;
    // Whether buffer bufferIndex is left in its file.
    bool LeavesExternalBufferInFile(size_t bufferIndex) const noexcept;
    // The read of such a buffer's file, found at path: one byte in out when
    // the file is a regular file of the buffer's byteLength (at most
    // maxBytes), kept open for the read. Anything else is refused quietly,
    // and the attempt must be repeated with the text as it is
    // (ExternalBufferRefused) so that the parser says what it would say.
    bool ServeExternalBuffer(size_t bufferIndex, const std::string& path, uint64_t maxBytes,
                             std::vector<unsigned char>& out);
    bool ExternalBufferRefused() const noexcept { return m_externalRefused; }
    // Whether the path (as tinygltf joins and our ExpandFilePath returns it)
    // names a data uri taken out.
    bool Names(const std::string& path) const noexcept;
    // Hands over the decoded bytes of the data uri the path names (once).
    bool Serve(const std::string& path, std::vector<unsigned char>& out);
    // After a parse: the uri and media type members as tinygltf leaves them,
    // and the buffers left in the file emptied.
    void PutBack(tinygltf::Model& model);
    // The buffers left in the file by the last parse.
    FileBuffers TakeFileBuffers() noexcept;
    // Forgets everything taken out.
    void Clear() noexcept;

    // The name a taken-out uri becomes: a NUL (written "\u0000" in the
    // JSON) and the entry's number. No uri of a file can name it: the scan
    // takes nothing out of a text that holds "\u0000" itself or a '%' that
    // tinygltf's url decoding could turn into a NUL ("%00", "%zz").
    static std::string Placeholder(size_t entry);

private:
    struct Entry {
        bool image = false;
        size_t index = 0;               // in the buffer or image list
        std::vector<unsigned char> bytes;
        std::string uri;                // a buffer's data uri text (none for the BIN chunk)
        std::string mimeType;           // an image's media type, as tinygltf sets it
        uint64_t fileOffset = 0;        // a buffer left in the file: its range there
        uint64_t fileLength = 0;
        std::shared_ptr<const platform::InputFile> file;
    };
    struct Scan;  // what the JSON scan learnt (DataUris.cpp)
    void TakeOutDataUris(unsigned char* text, const Scan& scan);
    void LeaveBufferFilesInFiles(unsigned char* text, size_t size, const Scan& scan);

    // A buffer left in its external file.
    struct ExternalBuffer {
        size_t index = 0;
        uint64_t length = 0;
        std::shared_ptr<const platform::InputFile> file;  // once served
    };
    std::vector<Entry> m_entries;
    std::vector<ExternalBuffer> m_external;
    bool m_externalRefused = false;
    FileBuffers m_fileBuffers;
};
