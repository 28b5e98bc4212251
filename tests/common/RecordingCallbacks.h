// A callback table for tests that keeps every message and progress call, so a
// test can assert the exact texts a translator reported, in order.
#pragma once

#include <string>
#include <vector>

#include "support/IoAndProgress.h"

struct RecordedMessage {
    enum Kind { kInfo, kError, kWarning } kind;
    std::string text;  // formatted, as UTF-8
    bool operator==(const RecordedMessage&) const = default;
};

struct RecordedProgress {
    enum Kind { kStart, kTotal, kPosition, kEnd } kind;
    int value;
    bool operator==(const RecordedProgress&) const = default;
};

// The process has one recorder; Install() clears it and puts its table in
// force as the module-wide copy (IoAndProgress()), Uninstall() restores the
// defaults.
class RecordingCallbacks {
public:
    RecordingCallbacks() { Install(); }
    ~RecordingCallbacks() { Uninstall(); }
    RecordingCallbacks(const RecordingCallbacks&) = delete;
    RecordingCallbacks& operator=(const RecordingCallbacks&) = delete;

    static const S_io_and_progress& Table();
    static void Install();
    static void Uninstall();

    static std::vector<RecordedMessage>& Messages();
    static std::vector<RecordedProgress>& Progress();
    static void Clear();

    // Texts of one kind, in order.
    static std::vector<std::string> Texts(RecordedMessage::Kind kind);
    static std::vector<std::string> Errors() { return Texts(RecordedMessage::kError); }
    static std::vector<std::string> Warnings() { return Texts(RecordedMessage::kWarning); }
    static std::vector<std::string> Infos() { return Texts(RecordedMessage::kInfo); }
    // How many messages of any kind contain the text.
    static size_t Count(const std::string& fragment);
};
