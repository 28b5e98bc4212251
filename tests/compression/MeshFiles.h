// Small glTF files written by the tests: one mesh stored plainly or in one of
// the compressed forms, beside hand-made variants for the rejection tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/PluginHost.h"

using Bytes = std::vector<unsigned char>;

std::string Base64(const Bytes& bytes);
template <class T>
void AppendRaw(Bytes& bytes, const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const unsigned char*>(values.data());
    bytes.insert(bytes.end(), first, first + values.size() * sizeof(T));
}

// A binary container: the JSON chunk padded with blanks, then the BIN chunk
// padded with zeros (left out when bin is empty).
std::string Glb(std::string json, Bytes bin);

// A fresh folder under the build tree for the running test.
std::filesystem::path TestFolder();
std::string WriteTestFile(const std::string& name, const std::string& bytes);

// Everything one import gave, as the model dump describes it (full arrays).
struct Imported {
    ImportResult result;
    nlohmann::ordered_json dump;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};
Imported ImportFile(const std::string& path);
