/*
 * Runs a callable in a child process and carries its outcome back as a single string of fields.
 * The lambda writes the completed flag, the failure text and then the recorded values with
 * PutField, and the code after it takes them out with TakeField in the same order, so both halves
 * must change together. An exception in the body becomes failure text, and the values recorded
 * before it still travel.
 */
#include "IsolatedProcess.h"

#include <exception>

#include "support/TextConversion.h"
#include "tests/common/ChildMessage.h"
#include "tests/common/TestPlatform.h"

using testsys::internal::PutField;
using testsys::internal::TakeField;

IsolatedRun RunIsolated(const std::function<void(std::vector<std::string>& values)>& body) {
    // The child's report: completed flag, failure, values...
    testsys::ChildRun child = testsys::RunInChild([&] {
        std::vector<std::string> values;
        std::string failure;
        bool completed = false;
        try {
            body(values);
            completed = true;
        } catch (const std::exception& exception) {
            failure = std::string("exception: ") + exception.what();
        } catch (...) {
            failure = "exception of another type";
        }
        std::string report;
        PutField(report, completed ? "1" : "0");
        PutField(report, failure);
        for (const std::string& value : values) PutField(report, value);
        return report;
    });
    IsolatedRun run;
    run.out = child.out;
    run.err = child.err;
    size_t position = 0;
    std::string flag;
    // The flag must be taken before the failure text, since both reads share one position. On this
    // path completed stays false and values stays empty, though out and err are already filled.
    if (!child.exited || !TakeField(child.report, position, flag) || !TakeField(child.report, position, run.failure)) {
        run.failure = "the child died (" + child.ending + ")";
        return run;
    }
    run.completed = flag == "1";
    std::string value;
    while (position < child.report.size() && TakeField(child.report, position, value)) run.values.push_back(value);
    return run;
}

std::string U8(const char16_t* text) {
    if (text == nullptr)
        return "<null>";
    char* bytes = Utf16ToUtf8(text);
    std::string result = bytes != nullptr ? bytes : "<not convertible>";
    delete[] bytes;
    return result;
}
