// Process-private temporary files that vanish when closed.
#include "support/TemporaryFile.h"

#include <string>

#include "platform/Platform.h"

namespace {

// EACCES and EEXIST usually mean a name race with another process; a few new
// names settle it, while a folder that refuses every name must not make the
// caller spin forever.
constexpr int kMaxAttempts = 8;

void ReportOpenFailure(platform::OpenError error, const std::string& name) {
    std::string report;
    switch (error) {
    case platform::OpenError::NotFound:
        report = "_sopen() File or path not found " + name + "\n";
        break;
    case platform::OpenError::AccessDenied:
        report = "_sopen() Given path is a directory, or file " + name +
                 " is read-only, but an open-for-writing operation was attempted\n";
        break;
    case platform::OpenError::Exists:
        report = "_sopen() _O_CREAT and _O_EXCL flags were specified, but filename " + name +
                 " already exists\n";
        break;
    case platform::OpenError::InvalidArgument:
        report = "_sopen() Invalid oflag or shflag argument for " + name + "\n";
        break;
    case platform::OpenError::TooManyFiles:
        report = "_sopen() No more file handles available for " + name + "\n";
        break;
    default:
        report = "_sopen() Unknown error on " + name + "\n";
        break;
    }
    platform::WriteStandardError(report.c_str());
}

}  // namespace

FILE* CreateTemporaryFile() {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::string folder = platform::TemporaryFolder();
        // The unique-name service creates the file; it is deleted at once and
        // created again exclusively, with the delete-on-close marking.
        std::string name = platform::CreateUniqueFile(folder, "tkx");
        if (!name.empty())
            platform::RemoveFile(name);
        else
            name = folder + "tkx.tm~";
        platform::OpenError error = platform::OpenError::None;
        int descriptor = platform::OpenDeleteOnClose(name, &error);
        if (descriptor < 0 && error == platform::OpenError::Exists) {
            platform::RemoveFile(name);
            descriptor = platform::OpenDeleteOnClose(name, &error);
        }
        if (descriptor >= 0)
            return platform::StreamFromDescriptor(descriptor, "w+b");
        ReportOpenFailure(error, name);
        if (error != platform::OpenError::AccessDenied && error != platform::OpenError::Exists)
            break;
    }
    // Written to standard error rather than dropped: without a temporary file
    // the message catalogue falls back to its default texts, and this line is
    // the only hint why.
    platform::WriteStandardError(
        "Can't create temporary file! check your temp variable or your disk access\n");
    return nullptr;
}
