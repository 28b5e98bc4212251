// The measured phases of one file. Each runs once per call, inside the forked
// child of RunForked (Measure.h), and times only its own work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/Measure.h"

class PluginHost;

namespace bench {

// tinygltf alone: a TinyGLTF loader with default settings, LoadBinaryFromFile
// for .glb and LoadASCIIFromFile otherwise. The floor the plug-in builds on.
PhaseSample MeasureTinygltf(const std::string& path);

// The plug-in through its module: format check, load-file entry and read
// (which reuses the document parsed by the check), on a host loaded before
// the fork. Then a census of the host model: arrays holds the byte size of
// every non-empty tessellation array and PNG block, for the array floor.
PhaseSample MeasurePlugin(PluginHost& host, const std::string& path, std::vector<uint64_t>& arrays);

// Writing the host's arrays once: allocate each of the sizes fresh from the
// host heap and fill it.
PhaseSample MeasureArrayFloor(const std::vector<uint64_t>& arrays);

// Assimp::Importer::ReadFile without post-processing, where assimp is built
// in (AssimpAvailable()).
bool AssimpAvailable();
PhaseSample MeasureAssimp(const std::string& path);

// Open CASCADE's glTF reader, RWGltf_CafReader::Perform into a fresh XCAF
// document with the reader's defaults, where Open CASCADE is built in
// (OcctAvailable()).
bool OcctAvailable();
PhaseSample MeasureOcct(const std::string& path);

}  // namespace bench
