// Module loading, the system's error texts, the message box and registered
// window messages on POSIX.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Internal.h"
#include "platform/Platform.h"

namespace platform {
using internal::Utf8ToWide;
using internal::WideToUtf8;

namespace {

// dlerror() forgets its text once read, so the text of the last failure of
// this layer is kept here for LastErrorText. A plain array: the unload hook
// may run after the library's static objects are gone.
char g_lastLoaderError[512];

void KeepLoaderError(const char* text) {
    std::snprintf(g_lastLoaderError, sizeof g_lastLoaderError, "%s",
                  text != nullptr ? text : "unknown dynamic loader error");
}

// Registered messages: the name of message 0xC000 + index is at index. Never
// destroyed, for the same reason.
std::vector<std::u16string>& RegisteredNames() {
    static auto* names = new std::vector<std::u16string>;
    return *names;
}
constexpr unsigned kFirstRegisteredMessage = 0xC000;

int g_broadcastCount = 0;
unsigned g_lastBroadcast = 0;

}  // namespace

void* LoadModule(const char16_t* path) {
    std::string name = WideToUtf8(path);
    if (name.empty()) {
        // dlopen of "" would hand back the main program.
        KeepLoaderError("empty module path");
        return nullptr;
    }
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        KeepLoaderError(dlerror());
    else
        g_lastLoaderError[0] = 0;
    return module;
}

void* FindSymbol(void* module, const char* name) {
    dlerror();
    void* symbol = module != nullptr ? dlsym(module, name) : nullptr;
    if (symbol == nullptr)
        KeepLoaderError(dlerror());
    return symbol;
}

void FreeModule(void* module) {
    if (module != nullptr)
        dlclose(module);
}

std::u16string LastErrorText() {
    if (g_lastLoaderError[0] != 0)
        return Utf8ToWide(g_lastLoaderError);
    return Utf8ToWide(std::strerror(errno));
}

void ShowMessageBox(const char16_t* caption, const char16_t* text) {
    std::string line = WideToUtf8(caption) + ": " + WideToUtf8(text) + "\n";
    WriteStandardError(line.c_str());
}

unsigned RegisterWindowMessage(const char16_t* name) {
    std::u16string wanted = name != nullptr ? name : u"";
    std::vector<std::u16string>& names = RegisteredNames();
    for (size_t index = 0; index < names.size(); ++index)
        if (names[index] == wanted)
            return kFirstRegisteredMessage + static_cast<unsigned>(index);
    names.push_back(wanted);
    return kFirstRegisteredMessage + static_cast<unsigned>(names.size() - 1);
}

void BroadcastWindowMessage(unsigned message) {
    ++g_broadcastCount;
    g_lastBroadcast = message;
    const char* logPath = std::getenv("ORVEL_BROADCAST_LOG");
    if (logPath == nullptr || *logPath == 0)
        return;
    std::vector<std::u16string>& names = RegisteredNames();
    size_t index = message - kFirstRegisteredMessage;
    std::string name = message >= kFirstRegisteredMessage && index < names.size()
                           ? WideToUtf8(names[index].c_str())
                           : std::string("unregistered");
    if (FILE* log = std::fopen(logPath, "a")) {
        std::fprintf(log, "%s %u\n", name.c_str(), message);
        std::fclose(log);
    }
}

int BroadcastCount() noexcept { return g_broadcastCount; }
unsigned LastBroadcastMessage() noexcept { return g_lastBroadcast; }

}  // namespace platform
