/*
 * Opens a plug-in module, hands it a table of C callbacks and calls its entry points on one file
 * after another. The module's messages and progress come back through free functions, which find
 * the host in g_loadedHost and call Record. A successful Load must come before FastCheck,
 * LoadFile, Read or Import, because the function pointers they use are null until then. Import
 * chains the three steps, and Unload releases the model and the records before it closes the
 * module.
 */
#include "cli/PluginHost.h"

#include <cstdarg>
#include <memory>
#include <utility>

#include "boundary/OrvelPlugin.h"
#include "cli/HostText.h"
#include "platform/Platform.h"
#include "support/TextConversion.h"
#include "support/WideFormat.h"

#ifndef ORVEL_DEFAULT_PLUGIN
#define ORVEL_DEFAULT_PLUGIN "liborvel30.so"
#endif

namespace {

// The callback table has no user data: its functions record into the one
// loaded host.
PluginHost* g_loadedHost = nullptr;

// Calls that arrive while no host is loaded are dropped. A null format still counts as a message,
// with empty text, so its kind is not lost.
void RecordMessage(HostMessage::Kind kind, const char16_t* format, va_list args) {
    if (g_loadedHost == nullptr) return;
    g_loadedHost->Record(HostMessage{kind, format ? FormatWideStringV(format, args) : u""});
}

int Info(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    RecordMessage(HostMessage::kInfo, format, args);
    va_end(args);
    return 0;
}

int Error(const char16_t*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    RecordMessage(HostMessage::kError, format, args);
    va_end(args);
    return 0;
}

int Warning(const char16_t*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    RecordMessage(HostMessage::kWarning, format, args);
    va_end(args);
    return 0;
}

void RecordProgress(HostProgress::Kind kind, int value) {
    if (g_loadedHost != nullptr) g_loadedHost->Record(HostProgress{kind, value});
}

int StatusQuery() { return 0; }
int Print(const char16_t*, ...) { return 0; }
void ChangeIndent(int) {}
void ProgressStart(int phase) { RecordProgress(HostProgress::kStart, phase); }
void ProgressTotal(int count) { RecordProgress(HostProgress::kTotal, count); }
void ProgressPosition(int position) { RecordProgress(HostProgress::kPosition, position); }
void ProgressEnd() { RecordProgress(HostProgress::kEnd, 0); }
void ProgressSpare() {}

// The plug-in keeps a copy, and the host kernel keeps this address: it must
// outlive every loaded module.
const S_io_and_progress kCallbacks = {
    Info,          Error,         Warning,          StatusQuery, Print,       Print,         Print,
    ChangeIndent,  ProgressStart, ProgressTotal,    ProgressPosition,         ProgressEnd,
    ProgressSpare, nullptr};


// Strictly UTF-8: a name in another encoding gives a record without a path,
// never a guess, which would name another file.
SharedWideString WidePath(const std::string& path) {
    std::unique_ptr<char16_t[]> wide(Utf8ToUtf16(path.c_str()));
    return SharedWideString::FromWide(wide.get());
}

}  // namespace

std::string HostMessage::Utf8() const { return Utf8FromWide(text); }

const char* KindName(HostMessage::Kind kind) {
    switch (kind) {
        case HostMessage::kInfo: return "info";
        case HostMessage::kError: return "error";
        case HostMessage::kWarning: return "warning";
    }
    return "?";
}

const char* KindName(HostProgress::Kind kind) {
    switch (kind) {
        case HostProgress::kStart: return "start";
        case HostProgress::kTotal: return "total";
        case HostProgress::kPosition: return "position";
        case HostProgress::kEnd: return "end";
    }
    return "?";
}

// Both records exist from the start, so FastCheckRecord() and LoadRecord() can dereference them
// before the first import.
PluginHost::PluginHost()
    : m_fastCheck(std::make_unique<KxInfoFastCheck>()),
      m_loadRecord(std::make_unique<KxInfoLoadFile>()) {}

PluginHost::~PluginHost() { Unload(); }

std::string PluginHost::DefaultModulePath() { return ORVEL_DEFAULT_PLUGIN; }

bool PluginHost::Load(const std::string& modulePath) {
    // Unloading first clears g_loadedHost if this host held it, so a reload passes the check
    // below. A failed reload therefore leaves no module loaded.
    Unload();
    m_loadError.clear();
    if (g_loadedHost != nullptr) {
        m_loadError = "another plug-in host is loaded in this process";
        return false;
    }
    void* module = platform::OpenModule(WideFromUtf8(modulePath).c_str());
    if (module == nullptr) {
        // dlerror names the module; FormatMessageW's text does not.
        // FormatMessageW's text ends with a line end: the reason is one line.
        std::string why = Utf8FromWide(platform::LastErrorText());
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
        m_loadError = why.find(modulePath) != std::string::npos ? why : modulePath + ": " + why;
        return false;
    }
    // Until every check has passed, the handle lives only in this local, so each failure has to
    // close it here; Unload would not see it.
    auto fail = [&](std::string why) {
        platform::CloseModule(module);
        m_loadError = modulePath + ": " + std::move(why);
        return false;
    };
    auto loadFunctions =
        reinterpret_cast<OrvelLoadFunctionsFunction>(platform::FindSymbol(module, "OrvelLoadFunctions"));
    if (loadFunctions == nullptr) return fail("no entry point OrvelLoadFunctions");
    auto loadFile = reinterpret_cast<OrvelLoadFileFunction>(
        platform::FindOrdinal(module, kOrvelOrdinalTable, kOrvelLoadFile));
    if (loadFile == nullptr) return fail("no export at ordinal 5 (OrvelLoadFile)");

    PluginFunctionTable functions{};
    int result = loadFunctions(&functions);
    if (result != 0) return fail("OrvelLoadFunctions returned " + std::to_string(result));
    if (functions.fastCheckFormat == nullptr || functions.setIoAndProgress == nullptr ||
        functions.readAllProducts == nullptr)
        return fail("OrvelLoadFunctions left an entry of the function table empty");

    m_module = module;
    m_functions = std::move(functions);
    m_loadFile = loadFile;
    // Set before the callbacks are installed, so a message sent from within setIoAndProgress is
    // already recorded.
    g_loadedHost = this;
    m_functions.setIoAndProgress(kCallbacks);
    return true;
}

int PluginHost::FastCheck(const std::string& path) {
    m_fastCheck = std::make_unique<KxInfoFastCheck>();
    m_fastCheck->filePath = WidePath(path);
    return m_functions.fastCheckFormat(*m_fastCheck);
}

int PluginHost::LoadFile(const std::string& path) {
    m_loadRecord = std::make_unique<KxInfoLoadFile>();
    m_loadRecord->filePath = WidePath(path);
    return m_loadFile(*m_loadRecord);
}

int PluginHost::Read(const std::string& path) {
    // Keeps the record LoadFile prepared when it is for the same path, and otherwise starts a new
    // one. HasText rejects a record without a path even if both sides compare equal, as they can
    // for an empty path.
    if (Utf8FromWide(m_loadRecord->filePath.Text()) != path || !m_loadRecord->filePath.HasText()) {
        m_loadRecord = std::make_unique<KxInfoLoadFile>();
        m_loadRecord->filePath = WidePath(path);
    }
    DestroyModel();
    // The host owns the model before the read begins, so a read that fails still leaves a model
    // that the next DestroyModel frees.
    m_model = NewModelFile();
    return m_functions.readAllProducts(*m_loadRecord, *m_model);
}

// Returning early leaves the later fields at kNotRun: with fastCheck 0, a status of 3 and
// readRejected false, loadFile, read and readStatus stay 1. The result of LoadFile is noted but
// does not stop the read.
ImportResult PluginHost::Import(const std::string& path, const ImportOptions& options) {
    ClearRecorded();
    ImportResult result;
    result.fastCheck = FastCheck(path);
    result.fastCheckStatus = m_fastCheck->status;
    if (result.fastCheck != 0) return result;
    if (result.fastCheckStatus != 0 && !options.readRejected) return result;
    result.loadFile = LoadFile(path);
    // Only messages from this index on belong to the read: if the earlier steps left 2, the scan
    // starts at m_messages[2] and their errors do not set readErrors.
    size_t messagesBefore = m_messages.size();
    result.read = Read(path);
    result.readStatus = m_loadRecord->status;
    for (size_t i = messagesBefore; i < m_messages.size(); ++i)
        if (m_messages[i].kind == HostMessage::kError) result.readErrors = true;
    return result;
}

void PluginHost::ClearRecorded() {
    m_messages.clear();
    m_progress.clear();
}

void PluginHost::Record(HostMessage message) {
    m_messages.push_back(std::move(message));
    // The callback gets a reference into m_messages, which the next message may invalidate when
    // the vector grows.
    if (onMessage) onMessage(m_messages.back());
}

void PluginHost::Record(HostProgress progress) {
    m_progress.push_back(progress);
    if (onProgress) onProgress(progress);
}

void PluginHost::DestroyModel() noexcept {
    // The pointer is cleared before the destroy call runs, so a repeated call finds null and does
    // nothing.
    if (m_model != nullptr) DestroyModelFile(std::exchange(m_model, nullptr));
}

void PluginHost::Unload() {
    // The model and the records first: they may hold objects whose virtual
    // tables and texts the module made.
    DestroyModel();
    // Replaced rather than emptied, so the record accessors still have an object to return after
    // an unload.
    m_fastCheck.reset(new KxInfoFastCheck);
    m_loadRecord.reset(new KxInfoLoadFile);
    if (m_module == nullptr) return;
    platform::CloseModule(std::exchange(m_module, nullptr));
    m_functions = PluginFunctionTable{};
    m_loadFile = nullptr;
    if (g_loadedHost == this) g_loadedHost = nullptr;
}
