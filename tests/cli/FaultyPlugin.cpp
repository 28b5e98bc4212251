// A plug-in module for the batch tests that forwards to the real plug-in but
// takes down the process on request: the format check of a file whose name
// contains "crash" aborts, and of one whose name contains "hang" never
// returns. It shows that one such file ends its own import only. For a name
// with "chatty" it first writes a line of its own to the standard output, as
// a module's default reporters might. A name with "stop-SIGTERM" (SIGINT,
// SIGHUP) sends that signal to the parent process, the batch, and then
// hangs, as a user stopping the batch while files are imported; it waits
// until every "hang" file beside it is hanging, so that the signal always
// finds those children started however busy the machine is. A process that
// hangs writes its pid to "<file>.pid" first, so that a test can see whether
// it outlives the batch.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "boundary/OrvelPlugin.h"

namespace {

PluginFunctionTable g_real{};
void* const* g_realOrdinals = nullptr;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text & 0x7F);
    return out;
}

// True once every file beside `path` whose name contains "hang" has its
// ".pid" file, that is, its child has reached its hang.
bool SiblingsHang(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(path).parent_path(), failure)) {
        const std::string name = entry.path().filename().string();
        if (name.find("hang") != std::string::npos && entry.path().extension() != ".pid" &&
            !fs::exists(entry.path().string() + ".pid", failure))
            return false;
    }
    return true;
}

// The pid is written before anything else happens, so that it is there
// however soon the parent ends. The wait for the siblings is bounded, so a
// batch that never starts them still gets its signal.
[[noreturn]] void Hang(const std::string& path, int signalToParent = 0) {
    if (FILE* file = std::fopen((path + ".pid").c_str(), "w")) {
        std::fprintf(file, "%d\n", static_cast<int>(getpid()));
        std::fclose(file);
    }
    if (signalToParent != 0) {
        for (int tries = 0; tries < 2000 && !SiblingsHang(path); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(getppid(), signalToParent);
    }
    for (;;) pause();
}

int FastCheck(KxInfoFastCheck& record) {
    const std::string path = Narrow(record.filePath.Text());
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.find("crash") != std::string::npos) std::abort();
    if (name.find("hang") != std::string::npos) Hang(path);
    for (auto [text, signal] : {std::pair{"stop-SIGTERM", SIGTERM}, {"stop-SIGINT", SIGINT}, {"stop-SIGHUP", SIGHUP}})
        if (name.find(text) != std::string::npos) Hang(path, signal);
    if (name.find("chatty") != std::string::npos) std::printf("a line of the plug-in's own\n");
    return g_real.fastCheckFormat(record);
}

int LoadFile(KxInfoLoadFile& record) {
    return OrvelEntry<OrvelLoadFileFunction>(g_realOrdinals, kOrvelLoadFile)(record);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int OrvelLoadFunctions(PluginFunctionTable* table) {
    void* real = dlopen(ORVEL_REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (real == nullptr || table == nullptr) return -2;
    g_realOrdinals = static_cast<void* const*>(dlsym(real, kOrvelOrdinalTable));
    int result = OrvelEntry<OrvelLoadFunctionsFunction>(g_realOrdinals, kOrvelLoadFunctions)(&g_real);
    table->fastCheckFormat = FastCheck;
    table->setIoAndProgress = g_real.setIoAndProgress;
    table->readAllProducts = g_real.readAllProducts;
    return result;
}

extern "C" __attribute__((visibility("default"))) void* const orvel30_ordinals[kOrvelOrdinalCount] = {
    nullptr, nullptr, nullptr, reinterpret_cast<void*>(&FastCheck), reinterpret_cast<void*>(&LoadFile),
    nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(&OrvelLoadFunctions),
};
