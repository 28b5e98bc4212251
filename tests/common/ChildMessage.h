// The message a child of RunInChild sends its parent: length-prefixed
// fields, shared by both bodies.
#pragma once

#include <string>

namespace testsys::internal {

inline void PutField(std::string& message, const std::string& field) {
    message += std::to_string(field.size()) + ":" + field;
}

inline bool TakeField(const std::string& message, size_t& position, std::string& field) {
    size_t colon = message.find(':', position);
    if (colon == std::string::npos || colon == position) return false;
    size_t length = std::stoul(message.substr(position, colon - position));
    field = message.substr(colon + 1, length);
    position = colon + 1 + length;
    return field.size() == length;
}

// report, out, err in this order; false when the message is cut short.
inline bool ParseChildMessage(const std::string& message, std::string& report, std::string& out,
                              std::string& err) {
    size_t position = 0;
    return TakeField(message, position, report) && TakeField(message, position, out) &&
           TakeField(message, position, err);
}

// Fills a ChildRun-like result from the child's message once the child has
// ended; ending is already set when it ended abnormally.
template <typename Run>
void FinishChildRun(Run& run, const std::string& message) {
    bool parsed = ParseChildMessage(message, run.report, run.out, run.err);
    if (run.ending.empty() && !parsed) run.ending = "no report";
    run.exited = run.ending.empty();
}

inline std::string ChildMessage(const std::string& report, const std::string& out, const std::string& err) {
    std::string message;
    PutField(message, report);
    PutField(message, out);
    PutField(message, err);
    return message;
}

}  // namespace testsys::internal
