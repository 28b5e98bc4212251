// tinygltf's implementation, compiled from the same system header as
// Debian's libtinygltf.so but with the fuzzer's coverage instrumentation and
// the sanitizers. The fuzz target's definitions take precedence over the
// shared library's, so the parser's own code is coverage-guided and its
// memory errors are caught where they happen, not only where they land.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
