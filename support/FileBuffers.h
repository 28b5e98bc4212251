// Buffers whose bytes stay in a file until a reader converts them.
//
// The BIN chunk of a large binary container is most of the file, as an
// external .bin file is all of its file, and each of their bytes is
// converted into host arrays once: held in memory through the read, they
// would sit beside those arrays at the peak. The loader leaves such a buffer
// empty in the parsed model and lists it here with the file it is in (kept
// open) and where its bytes lie there; the accessor readers read each range
// when they convert it, a slice at a time, so that the file is never whole
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class InputFile;
}

class FileBuffers {
public:
    FileBuffers();
    ~FileBuffers();
    FileBuffers(FileBuffers&&) noexcept;
    FileBuffers& operator=(FileBuffers&&) noexcept;

    // Buffer bufferIndex of the model is the size bytes at offset in file.
    void Add(std::shared_ptr<const platform::InputFile> file, size_t bufferIndex, uint64_t offset, uint64_t size);
    // Whether buffer bufferIndex is read from the file; its size in bytes.
    bool Holds(size_t bufferIndex, uint64_t& size) const noexcept;
    // Reads count bytes from start on within buffer bufferIndex, a range the
    // caller checked against the buffer's size. False when the file no
    // longer holds them (it shrank since the parse) or cannot be read. Safe
    // from several threads at once (reads at an offset).
    bool Read(size_t bufferIndex, uint64_t start, void* out, size_t count) const;
    bool Empty() const noexcept { return m_ranges.empty(); }

private:
    struct Range {
        std::shared_ptr<const platform::InputFile> file;
        size_t bufferIndex;
        uint64_t offset;
        uint64_t size;
    };
    const Range* Find(size_t bufferIndex) const noexcept;

    std::vector<Range> m_ranges;
};
