// Documents from JSON text, parsed as the plug-in's document cache parses
// them, for the tests that translate a model built in code.
#pragma once

#include <string>
#include <string_view>

#include <tiny_gltf.h>

// A parse failure fails the running test.
tinygltf::Model ModelFromJson(std::string_view json);

// The whole model as text, every double exactly (tinygltf's writer, which
// writes each double in its shortest round-trip form) and every extras and
// extensions JSON text the loader kept: two models give the same text only
// when they hold the same values. Images are written by reference, never
// encoded.
std::string ExactModelText(const tinygltf::Model& model);
