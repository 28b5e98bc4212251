// Differential fuzz target of the JSON backend choice (boundary/JsonBackend.h).
// Every input is taken as a main file (a binary container when it starts
// with "glTF", else JSON text). Where the scan lets RapidJSON read it, the
// target aborts unless
// - both JSON libraries accept the text and hold the same values: the same
//   member names, strings of the same bytes, integers as integers of the same
//   value and sign class, other numbers as the same double, bit for bit;
// - the plug-in's choice gives the outcome, the messages and the model
//   (every double exactly, the kept JSON texts byte for byte) that the
//   nlohmann loader alone gives.
// Where the scan refuses, the choice must still give nlohmann's result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "boundary/RapidJsonLoader.h"
// RapidJSON's inline functions are shared with the loader's object file: the
// same default flags in every file that includes it.
#define RAPIDJSON_PARSE_DEFAULT_FLAGS ORVEL_RAPIDJSON_PARSE_FLAGS
#include <rapidjson/document.h>

#include "boundary/GuardedLoading.h"
#include "boundary/JsonBackend.h"
#include "tests/common/BackendLoads.h"

namespace {

[[noreturn]] void Differ(const char* what) {
    std::fprintf(stderr, "JSON backends differ: %s\n", what);
    std::abort();
}

void ExpectSameValue(const nlohmann::json& exact, const rapidjson::Value& fast) {
    switch (exact.type()) {
    case nlohmann::json::value_t::object: {
        if (!fast.IsObject() || fast.MemberCount() != exact.size()) Differ("object members");
        for (auto member = fast.MemberBegin(); member != fast.MemberEnd(); ++member) {
            const auto found = exact.find(std::string(member->name.GetString(), member->name.GetStringLength()));
            if (found == exact.end()) Differ("member name");
            ExpectSameValue(*found, member->value);
        }
        return;
    }
    case nlohmann::json::value_t::array:
        if (!fast.IsArray() || fast.Size() != exact.size()) Differ("array length");
        for (rapidjson::SizeType index = 0; index < fast.Size(); ++index) ExpectSameValue(exact[index], fast[index]);
        return;
    case nlohmann::json::value_t::string: {
        const std::string& text = exact.get_ref<const std::string&>();
        if (!fast.IsString() || fast.GetStringLength() != text.size() || std::strlen(fast.GetString()) != text.size() ||
            std::memcmp(fast.GetString(), text.data(), text.size()) != 0)
            Differ("string");
        return;
    }
    case nlohmann::json::value_t::boolean:
        if (!fast.IsBool() || fast.GetBool() != exact.get<bool>()) Differ("boolean");
        return;
    case nlohmann::json::value_t::null:
        if (!fast.IsNull()) Differ("null");
        return;
    case nlohmann::json::value_t::number_integer:
        if (fast.IsDouble() || !fast.IsInt64() || fast.GetInt64() != exact.get<int64_t>() || fast.IsUint64() != (exact.get<int64_t>() >= 0))
            Differ("signed integer");
        return;
    case nlohmann::json::value_t::number_unsigned:
        if (fast.IsDouble() || !fast.IsUint64() || fast.GetUint64() != exact.get<uint64_t>()) Differ("unsigned integer");
        return;
    case nlohmann::json::value_t::number_float: {
        const double value = exact.get<double>();
        const double other = fast.IsDouble() ? fast.GetDouble() : 0.0;
        if (!fast.IsDouble() || std::memcmp(&value, &other, sizeof value) != 0) Differ("double");
        return;
    }
    default:
        Differ("value type");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool binary = bytes.compare(0, 4, "glTF") == 0;
    const std::string json = JsonPartOf(bytes, binary);
    // Deeper texts never reach a parser (GuardedLoading.h), and nlohmann's
    // recursion would overflow the stack here.
    constexpr uint32_t kDepthLimit = 256;
    if (JsonNestingDepth(reinterpret_cast<const unsigned char*>(json.data()), json.size(), kDepthLimit) > kDepthLimit)
        return 0;
    if (RapidJsonReadsAlike(reinterpret_cast<const unsigned char*>(json.data()), json.size(), kDepthLimit)) {
        const nlohmann::json exact = nlohmann::json::parse(json, nullptr, false);
        if (exact.is_discarded()) Differ("the scan let through a text nlohmann refuses");
        rapidjson::Document fast;
        fast.Parse(json.data(), json.size());
        if (fast.HasParseError()) Differ("the scan let through a text RapidJSON refuses");
        ExpectSameValue(exact, fast);
    }
    const BackendOutcome exact = LoadWithBackend(bytes, "/nonexistent/fuzz.gltf", binary, false);
    const BackendOutcome chosen = LoadWithBackend(bytes, "/nonexistent/fuzz.gltf", binary, true);
    const std::string difference = HowTheyDiffer(exact, chosen);
    if (!difference.empty()) Differ(difference.c_str());
    return 0;
}
