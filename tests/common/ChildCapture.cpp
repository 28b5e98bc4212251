// Runs a child's body with its standard output and error caught in
// temporary files, on both systems.
#include "tests/common/ChildCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tests/common/ChildMessage.h"

namespace testsys::internal {
namespace {

std::string ReadAll(FILE* file) {
    std::string text;
    // The descriptors made by dup2 share this file's offset, which the child's writes leave at the
    // end.
    std::rewind(file);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

}  // namespace

std::string RunCaptured(const std::function<std::string()>& body) {
    // Text buffered before the redirection must reach the old streams, or it would show up in the
    // capture.
    std::fflush(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) return ChildMessage("", "", "no temporary file for the output");
    // Descriptors 1 and 2 are not restored afterwards, so this belongs in a process that ends
    // after its report.
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::string report;
    try {
        report = body();
    } catch (const std::exception& exception) {
        report = std::string("exception: ") + exception.what();
    } catch (...) {
        report = "exception of another type";
    }
    // Output still buffered by the body would otherwise be missing from the files read next.
    std::fflush(nullptr);
    return ChildMessage(report, ReadAll(out), ReadAll(err));
}

}  // namespace testsys::internal
