// One main file held in memory, loaded by tinygltf's nlohmann loader alone
// or by the plug-in's choice of backend (boundary/JsonBackend.h), with the
// document loader's hooks and options: the tests and the differential fuzz
// target compare the two.
#pragma once

#include <string>

#include <tiny_gltf.h>

struct BackendOutcome {
    bool ok = false;
    std::string err;
    std::string warn;
    // ExactModelText of the loaded model; empty when the load failed.
    std::string model;
    tinygltf::Model parsed;
};

// The JSON part of a main file: a binary container's first chunk (clipped
// to the file), else the whole file.
std::string JsonPartOf(const std::string& bytes, bool binary);

// bytes as the main file named path (whose folder holds its external files).
BackendOutcome LoadWithBackend(const std::string& bytes, const std::string& path, bool binary, bool choose);

// Empty when the two loads gave the same outcome, messages and model (its
// exact text and tinygltf's own comparison); else what differs, with both
// sides.
std::string HowTheyDiffer(const BackendOutcome& exact, const BackendOutcome& chosen);

// The whole model as text, every double exactly (tinygltf's writer, which
// writes each double in its shortest round-trip form) and every extras and
// extensions JSON text the loader kept: two models give the same text only
// when they hold the same values. Images are written by reference, never
// encoded.
std::string ExactModelText(const tinygltf::Model& model);
