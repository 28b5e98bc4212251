// The body of a child of RunInChild, with its standard streams caught; the
// message for the parent (ChildMessage.h). An exception that leaves the body
// becomes the report "exception: <what>".
#pragma once

#include <functional>
#include <string>

namespace testsys::internal {

std::string RunCaptured(const std::function<std::string()>& body);

}  // namespace testsys::internal
