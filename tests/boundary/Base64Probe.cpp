// The base64 probe (see the header).
#include "tests/boundary/Base64Probe.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {
// Never reset, so tests take the difference of two readings.
std::atomic<size_t> g_calls{0};
}  // namespace

size_t TinygltfBase64Calls() noexcept { return g_calls.load(); }
bool TinygltfBase64CallsCounted() noexcept { return true; }

namespace tinygltf {

__attribute__((visibility("default"))) std::string base64_decode(std::string const& encoded) {
    using Decode = std::string (*)(std::string const&);
    // Looked up once, on the first call. RTLD_NEXT skips this definition, which would otherwise
    // call itself without end; the mangled name must match the __cxx11 string signature, or the
    // result is null.
    static const Decode next = reinterpret_cast<Decode>(
        dlsym(RTLD_NEXT, "_ZN8tinygltf13base64_decodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    if (next == nullptr) std::abort();
    ++g_calls;
    return next(encoded);
}

}  // namespace tinygltf
