#include "tests/common/BackendLoads.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "boundary/GuardedLoading.h"
#include "boundary/JsonBackend.h"

std::string JsonPartOf(const std::string& bytes, bool binary) {
    if (!binary || bytes.size() < 20) return bytes;
    const uint32_t length = uint32_t(uint8_t(bytes[12])) | uint32_t(uint8_t(bytes[13])) << 8 |
                            uint32_t(uint8_t(bytes[14])) << 16 | uint32_t(uint8_t(bytes[15])) << 24;
    return bytes.substr(20, length);
}

BackendOutcome LoadWithBackend(const std::string& bytes, const std::string& path, bool binary, bool choose) {
    GuardState state;
    tinygltf::TinyGLTF loader;
    ConfigureGuardedLoader(loader, state);
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    BackendOutcome outcome;
    tinygltf::Model& model = outcome.parsed;
    state.BeginAttempt(&model, path);
    // tinygltf's binary loader lets a BIN chunk end up to 8 bytes past the
    // container (it compares the chunk's length without its header with
    // what remains): zeros there, the same for both loads, so that the
    // comparison sees the two backends and not that over-read.
    const std::string padded = bytes + std::string(8, '\0');
    const auto* data = reinterpret_cast<const unsigned char*>(padded.data());
    const auto size = static_cast<unsigned int>(bytes.size());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // tinygltf reads some members with at(): its exception is an outcome
    // too, as for the document loader.
    try {
        if (choose) {
            const std::string json = JsonPartOf(bytes, binary);
            outcome.ok = LoadFromMemoryWithFastestBackend(loader, GuardedRapidJsonSetup(loader, state), binary, model,
                                                          outcome.err, outcome.warn, data, size, folder,
                                                          reinterpret_cast<const unsigned char*>(json.data()),
                                                          json.size(), state.Limits().maxJsonDepth);
        } else {
            outcome.ok = binary ? loader.LoadBinaryFromMemory(&model, &outcome.err, &outcome.warn, data, size, folder)
                                : loader.LoadASCIIFromString(&model, &outcome.err, &outcome.warn, padded.data(), size,
                                                             folder);
        }
    } catch (const std::out_of_range& exception) {
        outcome.ok = false;
        outcome.err += exception.what();
    }
    state.EndAttempt(model);
    if (outcome.ok) outcome.model = ExactModelText(model);
    return outcome;
}

std::string HowTheyDiffer(const BackendOutcome& exact, const BackendOutcome& chosen) {
    auto sides = [](const char* what, const std::string& one, const std::string& other) {
        return std::string(what) + " differ:\n  nlohmann: " + one.substr(0, 2000) + "\n  chosen:   " + other.substr(0, 2000);
    };
    if (chosen.ok != exact.ok) return sides("outcomes", exact.ok ? "loaded" : "refused", chosen.ok ? "loaded" : "refused");
    if (chosen.err != exact.err) return sides("errors", exact.err, chosen.err);
    if (chosen.warn != exact.warn) return sides("warnings", exact.warn, chosen.warn);
    if (chosen.model != exact.model) {
        size_t at = 0;
        while (at < chosen.model.size() && at < exact.model.size() && chosen.model[at] == exact.model[at]) ++at;
        const size_t from = at > 200 ? at - 200 : 0;
        return sides("models", exact.model.substr(from, 400), chosen.model.substr(from, 400));
    }
    if (!(chosen.parsed == exact.parsed)) return "models differ in tinygltf's own comparison";
    return "";
}

std::string ExactModelText(const tinygltf::Model& model) {
    // The writer casts an integer accessor's min and max to int, undefined
    // beyond its range: they are written here in hexadecimal instead.
    tinygltf::Model copy = model;
    std::ostringstream text;
    for (tinygltf::Accessor& accessor : copy.accessors) {
        for (const std::vector<double>* values : {&accessor.minValues, &accessor.maxValues})
            for (double value : *values) text << std::hexfloat << value << ' ';
        text << std::defaultfloat << '\n';
        accessor.minValues.clear();
        accessor.maxValues.clear();
    }
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);
    writer.WriteGltfSceneToStream(&copy, text, false, false);
    ForEachJsonText(copy, [&text](std::string& json) { text << '\n' << json; });
    return text.str();
}
