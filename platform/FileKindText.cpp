// The words for a kind of file, the same on every system.
#include "platform/Platform.h"

namespace platform {

const char* FileKindText(FileKind kind) {
    switch (kind) {
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharacterDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    case FileKind::kOther: break;
    }
    return "a file of another kind";
}

}  // namespace platform
