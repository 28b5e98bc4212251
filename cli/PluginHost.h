// A host for the plug-in module, as the host kernel's own loader drives it.
//
// PluginHost loads liborvel30.so with dlopen, asks OrvelLoadFunctions for the
// function table, installs its callback table (OrvelSetIoAndProgress), and
// runs a file through the three steps of an import: the format check, the
// load-file entry (ordinal 5 of the module's ordinal table, because a host
// does not find it in the function table) and the read into a model file of
// its own (NewModelFile). It records every message and progress call of the
// plug-in, in order, and keeps the records, results and the model so that a
// caller can inspect them. The model is destroyed (DestroyModelFile) before
// the module is unloaded, because some of its objects carry virtual tables
// that live in the module.
//
// The callback table has no user data, so one PluginHost at a time may be
// loaded in a process; loading a second one while another is loaded fails.
//
//     PluginHost host;
//     if (!host.Load(PluginHost::DefaultModulePath())) fail(host.LoadError());
//     ImportResult result = host.Import("robot-arm.gltf");
//     // host.Model(), host.Messages(), host.FastCheckRecord(), ...
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/KxModelFile.h"
#include "host/KxRecords.h"

struct HostMessage {
    enum Kind { kInfo, kError, kWarning } kind;
    std::u16string text;  // formatted with the support library's wide formatter
    std::string Utf8() const;
};
const char* KindName(HostMessage::Kind kind);  // "info", "error", "warning"

struct HostProgress {
    enum Kind { kStart, kTotal, kPosition, kEnd } kind;
    int value;  // phase, count or position; 0 for kEnd
};
const char* KindName(HostProgress::Kind kind);  // "start", "total", "position", "end"

// What one Import did. A step that did not run keeps kNotRun.
struct ImportResult {
    static constexpr int kNotRun = 1;
    int fastCheck = kNotRun;        // result of OrvelFastCheckFormat
    int fastCheckStatus = kNotRun;  // its record's status (the version verdict)
    int loadFile = kNotRun;         // result of OrvelLoadFile
    int read = kNotRun;             // result of OrvelReadAllProducts
    int readStatus = kNotRun;       // the load record's status after the read
    bool readErrors = false;        // an error message arrived during the read

    // The file loaded: the read ran and returned 0.
    bool Loaded() const { return read == 0; }
};

struct ImportOptions {
    // Read also when the format check's status rejects the file (a host
    // would stop there). A failed parse always stops the import.
    bool readRejected = false;
};

class PluginHost {
public:
    PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost();  // destroys the model, then unloads the module

    // The liborvel30.so of this build tree.
    static std::string DefaultModulePath();

    // Loads the module and installs the callback table. False, with
    // LoadError() saying why (dlerror text, a missing entry point, a refused
    // function table), when it cannot be used.
    bool Load(const std::string& modulePath);
    const std::string& LoadError() const { return m_loadError; }
    bool IsLoaded() const { return m_module != nullptr; }

    // The three steps of an import on one file, each on the records this host
    // keeps. FastCheck and Read replace the records (and Read the model) of an
    // earlier file; LoadFile works on the load record of the last Read or
    // prepares a new one.
    int FastCheck(const std::string& path);
    int LoadFile(const std::string& path);
    int Read(const std::string& path);
    // FastCheck, then, when the file parsed and the check did not reject it,
    // LoadFile and Read. Clears the recorded messages and progress first.
    ImportResult Import(const std::string& path, const ImportOptions& options = {});

    const KxInfoFastCheck& FastCheckRecord() const { return *m_fastCheck; }
    const KxInfoLoadFile& LoadRecord() const { return *m_loadRecord; }
    // The model of the last Read, or null before one. Owned by this host.
    KxModelFile* Model() const { return m_model; }

    // Everything the plug-in reported since the last Import or Clear.
    const std::vector<HostMessage>& Messages() const { return m_messages; }
    const std::vector<HostProgress>& Progress() const { return m_progress; }
    void ClearRecorded();
    // Called for every message or progress call as it arrives (after it is
    // recorded), e.g. to print it at once.
    std::function<void(const HostMessage&)> onMessage;
    std::function<void(const HostProgress&)> onProgress;

    // The recording entry points of the callback table (used by the table).
    void Record(HostMessage message);
    void Record(HostProgress progress);

private:
    void DestroyModel() noexcept;
    void Unload();

    void* m_module = nullptr;
    std::string m_loadError;
    PluginFunctionTable m_functions{};
    int (*m_loadFile)(KxInfoLoadFile&) = nullptr;  // ordinal 5
    std::unique_ptr<KxInfoFastCheck> m_fastCheck;
    std::unique_ptr<KxInfoLoadFile> m_loadRecord;
    KxModelFile* m_model = nullptr;
    std::vector<HostMessage> m_messages;
    std::vector<HostProgress> m_progress;
};
