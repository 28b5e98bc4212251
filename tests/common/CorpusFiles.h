// The corpora the tests read as they are installed (../shared/corpus,
// Debian's assimp test models), never edited or copied.
#pragma once

#include <filesystem>
#include <vector>

// Every regular .gltf and .glb file below the folder, sorted; none when the
// folder is absent.
std::vector<std::filesystem::path> GltfFilesIn(const std::filesystem::path& folder);
