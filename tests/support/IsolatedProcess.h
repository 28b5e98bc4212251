// Runs a test body in a child process, so that module-wide state (catalogue,
// ring, counters, loaded library) starts as at load for every case.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct IsolatedRun {
    std::vector<std::string> values;  // what the body recorded, in order
    std::string out;                  // the child's standard output
    std::string err;                  // the child's standard error
    bool completed = false;           // the body returned without an exception
    std::string failure;              // why not, when it did not
};

// The body records observations; the test asserts on them in the parent,
// where gtest reports failures.
IsolatedRun RunIsolated(const std::function<void(std::vector<std::string>& values)>& body);

// UTF-8 form of UTF-16 text for comparisons; "<null>" for null.
std::string U8(const char16_t* text);
