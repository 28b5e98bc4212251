// Documents from JSON text, parsed as the plug-in's document cache parses
// them, for the tests that translate a model built in code.
#pragma once

#include <string_view>

#include <tiny_gltf.h>

// A parse failure fails the running test.
tinygltf::Model ModelFromJson(std::string_view json);
