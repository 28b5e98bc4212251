// TLogger and the library's global logger.
#include "support/TLogger.h"

#include <string>

#include "platform/Platform.h"

TLogger::TLogger(int32_t mode, const TStr* baseName, const TStr* fileName, int32_t setting, bool append)
    : m_mode(mode), m_stream(stdout), m_setting(setting) {
    if (mode != kModeFile || baseName == nullptr)
        return;
    std::u16string path;
    if (fileName != nullptr) {
        const char16_t* wide = fileName->WideText();
        path = wide != nullptr ? wide : u"";
    } else {
        const char16_t* wide = baseName->WideText();
        path = std::u16string(wide != nullptr ? wide : u"") + u".txt";
    }
    // A file that cannot be opened leaves the logger on the standard output.
    if (FILE* file = platform::OpenFile(path.c_str(), append ? "ab+" : "wb+"))
        m_stream = file;
}

TLogger::~TLogger() {
    if (m_stream != stdout)
        std::fclose(m_stream);
    m_stream = stdout;
}

namespace {
// Constructed at load and destroyed at unload; it writes to the standard
// output. Nothing in the plug-in writes through it.
TLogger g_globalLogger(3, nullptr, nullptr, 1, false);
}  // namespace

TLogger& GlobalLogger() {
    return g_globalLogger;
}
