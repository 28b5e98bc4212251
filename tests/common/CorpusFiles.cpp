/*
 * Collects model files recursively in a repeatable order; a file system error ends the walk early
 * instead of throwing.
 */
#include "tests/common/CorpusFiles.h"

#include <algorithm>
#include <system_error>

std::vector<std::filesystem::path> GltfFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The comparison is case-sensitive, so a file ending in .GLTF is left out.
        const std::filesystem::path extension = it->path().extension();
        if (it->is_regular_file(error) && (extension == ".gltf" || extension == ".glb")) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
