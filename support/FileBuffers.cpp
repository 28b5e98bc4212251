// Buffers read from their files when they are converted (see the header).
#include "support/FileBuffers.h"

#include "platform/Platform.h"

FileBuffers::FileBuffers() = default;
FileBuffers::~FileBuffers() = default;
FileBuffers::FileBuffers(FileBuffers&&) noexcept = default;
FileBuffers& FileBuffers::operator=(FileBuffers&&) noexcept = default;

void FileBuffers::Add(std::shared_ptr<const platform::InputFile> file, size_t bufferIndex, uint64_t offset,
                      uint64_t size) {
    m_ranges.push_back({std::move(file), bufferIndex, offset, size});
}

// A linear search in the order of the Add calls: if an index was added twice, the first range
// wins.
const FileBuffers::Range* FileBuffers::Find(size_t bufferIndex) const noexcept {
    for (const Range& range : m_ranges)
        if (range.bufferIndex == bufferIndex) return &range;
    return nullptr;
}

bool FileBuffers::Holds(size_t bufferIndex, uint64_t& size) const noexcept {
    const Range* range = Find(bufferIndex);
    // When the buffer is not listed, size keeps the caller's value.
    if (range != nullptr) size = range->size;
    return range != nullptr;
}

bool FileBuffers::Read(size_t bufferIndex, uint64_t start, void* out, size_t count) const {
    const Range* range = Find(bufferIndex);
    // Testing start first keeps the subtraction from wrapping, and start + count is never formed,
    // so it cannot overflow. With size 100 and start 90, a count of 10 passes and 20 fails.
    if (range == nullptr || start > range->size || count > range->size - start) return false;
    return range->file->ReadAt(range->offset + start, out, count);
}
