/*
 * Generates glTF test documents whose content depends only on the size parameters, so two runs
 * produce the same input. Each builder first has AddGrid write vertex and index data into the
 * GltfBuilder, then refers to the returned accessor numbers from JSON primitives, and finally
 * fills in nodes and a scene. References between meshes, materials, textures and nodes are array
 * positions, so the order of the pushes is what keeps them valid. Texture images come from hashed
 * pixels that are encoded to PNG and kept in a process-wide cache.
 */
#include "bench/Shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <stb/stb_image_write.h>

namespace bench {

namespace {

using nlohmann::json;

// A small integer hash (lowbias32) for reproducible pixel noise.
uint32_t Hash(uint32_t x) {
    // Xor-shifts and multiplications by odd constants can each be undone in 32 bits, so different
    // inputs give different outputs; 0 maps to 0.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Accessor numbers as returned by the builder, not offsets; several primitives may share one set.
struct GridAccessors {
    int positions, normals, texcoords, indices;
};

// A (columns x rows) grid of quads over [0, extent]^2, z = amplitude *
// sin(0.3 x) cos(0.2 y), with exact normals; 16-bit indices when they fit.
GridAccessors AddGrid(GltfBuilder& builder, uint32_t columns, uint32_t rows, float extent, float amplitude) {
    // A grid needs one more vertex than quads in each direction: 4 x 4 quads have 25 vertices.
    // Both counts must be at least 1 because they are divisors below.
    const uint32_t vertexCount = (columns + 1) * (rows + 1);
    std::vector<float> positions, normals, texcoords;
    positions.reserve(size_t{vertexCount} * 3);
    normals.reserve(size_t{vertexCount} * 3);
    texcoords.reserve(size_t{vertexCount} * 2);
    // Starting from 0 does not widen the bounds: the first vertex has x = 0 and therefore z = 0.
    float minZ = 0, maxZ = 0;
    for (uint32_t row = 0; row <= rows; ++row) {
        for (uint32_t column = 0; column <= columns; ++column) {
            const float u = static_cast<float>(column) / static_cast<float>(columns);
            const float v = static_cast<float>(row) / static_cast<float>(rows);
            const float x = u * extent, y = v * extent;
            const float z = amplitude * std::sin(0.3f * x) * std::cos(0.2f * y);
            // Partial derivatives of z. The normal is (-dzdx, -dzdy, 1) divided by its length,
            // which is at least 1, so the division is always defined.
            const float dzdx = amplitude * 0.3f * std::cos(0.3f * x) * std::cos(0.2f * y);
            const float dzdy = -amplitude * 0.2f * std::sin(0.3f * x) * std::sin(0.2f * y);
            const float length = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0f);
            positions.insert(positions.end(), {x, y, z});
            normals.insert(normals.end(), {-dzdx / length, -dzdy / length, 1.0f / length});
            texcoords.insert(texcoords.end(), {u, v});
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
        }
    }
    GridAccessors grid{};
    // glTF requires min and max on POSITION accessors, which is why only this one passes bounds.
    // In the last column and row u and v are exactly 1, so the upper bound equals the stored
    // extent.
    grid.positions = builder.AddAccessor(builder.AddVectorView(positions, kArrayBuffer), kFloat, vertexCount,
                                         "VEC3", json::array({0.0, 0.0, minZ}),
                                         json::array({extent, extent, maxZ}));
    grid.normals = builder.AddAccessor(builder.AddVectorView(normals, kArrayBuffer), kFloat, vertexCount, "VEC3");
    grid.texcoords =
        builder.AddAccessor(builder.AddVectorView(texcoords, kArrayBuffer), kFloat, vertexCount, "VEC2");

    const size_t indexCount = size_t{columns} * rows * 6;
    // Hands the corners to a callback so that both index widths get the same order and winding.
    auto quadCorners = [&](auto&& emit) {
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t column = 0; column < columns; ++column) {
                // With 4 columns, row 1 and column 2 give a = 7, b = 8, c = 12, d = 13, hence
                // triangles 7 8 13 and 7 13 12. Both run counter-clockwise seen from +z, in
                // agreement with the normals.
                const uint32_t a = row * (columns + 1) + column, b = a + 1, c = a + columns + 1, d = c + 1;
                emit(a), emit(b), emit(d), emit(a), emit(d), emit(c);
            }
        }
    };
    // 65535 vertices use indices up to 65534. Index 65535 is excluded because glTF reserves the
    // largest value of an index type, so a 255 x 255 grid with its 65536 vertices already takes 32
    // bits.
    if (vertexCount <= 65535) {
        std::vector<uint16_t> indices;
        indices.reserve(indexCount);
        quadCorners([&](uint32_t i) { indices.push_back(static_cast<uint16_t>(i)); });
        grid.indices = builder.AddAccessor(builder.AddVectorView(indices, kElementArrayBuffer), kUnsignedShort,
                                           indexCount, "SCALAR");
    } else {
        std::vector<uint32_t> indices;
        indices.reserve(indexCount);
        quadCorners([&](uint32_t i) { indices.push_back(i); });
        grid.indices = builder.AddAccessor(builder.AddVectorView(indices, kElementArrayBuffer), kUnsignedInt,
                                           indexCount, "SCALAR");
    }
    return grid;
}

json TrianglePrimitive(const GridAccessors& grid, int material) {
    return {{"attributes", {{"POSITION", grid.positions}, {"NORMAL", grid.normals}, {"TEXCOORD_0", grid.texcoords}}},
            {"indices", grid.indices},
            {"mode", 4},
            {"material", material}};
}

// Shade runs from 0.2 to 0.8 in 17 steps; index 8 gives 0.5. The periods 17, 5 and 3 share no
// factor, so a combination of factors first repeats after 255 materials, though the names still
// differ.
json PlainMaterial(uint32_t index) {
    const double shade = 0.2 + 0.6 * static_cast<double>(index % 17) / 16.0;
    return {{"name", "material-" + std::to_string(index)},
            {"pbrMetallicRoughness",
             {{"baseColorFactor", {shade, 1.0 - shade, 0.5, 1.0}},
              {"metallicFactor", static_cast<double>(index % 5) / 4.0},
              {"roughnessFactor", static_cast<double>(index % 3) / 2.0}}}};
}

// Replaces the node and scene lists, so it suits documents with a single node. It refers to mesh 0
// by position, which the caller has to supply.
void SingleNodeScene(GltfBuilder& builder, const char* name) {
    json& document = builder.Document();
    document["nodes"] = json::array({{{"name", name}, {"mesh", 0}}});
    document["scenes"] = json::array({{{"name", "scene"}, {"nodes", {0}}}});
    document["scene"] = 0;
}

}  // namespace

void BuildGeometry(GltfBuilder& builder, uint32_t triangles) {
    // Rounds up to whole quads, then to whole rows. For 1000 triangles: 500 quads, 22 columns, 23
    // rows, so 506 quads and 1012 triangles. A request for 0 still gives one quad.
    const uint32_t quads = std::max<uint32_t>(1, (triangles + 1) / 2);
    const uint32_t columns = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(std::sqrt(quads))));
    const uint32_t rows = (quads + columns - 1) / columns;
    const GridAccessors grid = AddGrid(builder, columns, rows, 100.0f, 2.0f);
    json& document = builder.Document();
    document["materials"] = json::array({PlainMaterial(0)});
    document["meshes"] = json::array({{{"name", "grid"}, {"primitives", {TrianglePrimitive(grid, 0)}}}});
    SingleNodeScene(builder, "grid");
}

void BuildNodes(GltfBuilder& builder, uint32_t nodes, uint32_t meshes, uint32_t maxDepth) {
    json& document = builder.Document();
    document["meshes"] = json::array();
    document["materials"] = json::array();
    // Mesh i uses material i, so both arrays must grow together in this loop.
    for (uint32_t meshIndex = 0; meshIndex < meshes; ++meshIndex) {
        const uint32_t side = 4 + meshIndex % 5;  // 32 to 128 triangles
        const GridAccessors grid = AddGrid(builder, side, side, 1.0f, 0.1f);
        document["meshes"].push_back({{"name", "mesh-" + std::to_string(meshIndex)},
                                      {"primitives", {TrianglePrimitive(grid, static_cast<int>(meshIndex))}}});
        document["materials"].push_back(PlainMaterial(meshIndex));
    }

    const uint32_t chainPattern[] = {1000, 250, 50, 10, 2};
    json nodeArray = json::array();
    json roots = json::array();
    uint32_t nodeIndex = 0;
    // Chains are added until the node count is used up, the last one being cut short: 1500 nodes
    // with maxDepth 1000 give 1000, 250, 50, 10, 2 and 188. maxDepth must be at least 1, or
    // nodeIndex would not advance.
    for (uint32_t chain = 0; nodeIndex < nodes; ++chain) {
        const uint32_t length = std::min({chainPattern[chain % 5], maxDepth, nodes - nodeIndex});
        roots.push_back(nodeIndex);
        for (uint32_t depth = 0; depth < length; ++depth, ++nodeIndex) {
            json node = {{"name", "node-" + std::to_string(nodeIndex)}, {"mesh", nodeIndex % meshes}};
            // The child is the node pushed next, so a chain occupies consecutive indices and no
            // node has two parents. The last node gets no key at all, since glTF does not allow an
            // empty children array.
            if (depth + 1 < length) node["children"] = {nodeIndex + 1};
            const double step = 0.001 * static_cast<double>(nodeIndex % 7);
            switch (nodeIndex % 3) {
            case 0:
                node["translation"] = {0.01, step, 0.0};
                break;
            case 1: {
                // A unit quaternion about z holding half the angle: node 10 has half = 0.05 and
                // turns by 0.1 radians.
                const double half = 0.005 * static_cast<double>(nodeIndex % 11);
                // The nodes reaching this case (1, 4, 7, 10, ...) alternate between odd and even,
                // so the two factors nearly cancel and even a chain of 1000 nodes keeps its size.
                const double scale = nodeIndex % 2 == 0 ? 1.0005 : 0.9995;
                node["translation"] = {step, 0.0, 0.01};
                node["rotation"] = {0.0, 0.0, std::sin(half), std::cos(half)};
                node["scale"] = {scale, scale, scale};
                break;
            }
            default:
                // glTF matrices are stored by columns, so the translation is in elements 12 to 14.
                // A node may have a matrix or separate transform properties, not both.
                node["matrix"] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, step, 0.01, 0.0, 1.0};
                break;
            }
            nodeArray.push_back(std::move(node));
        }
    }
    document["nodes"] = std::move(nodeArray);
    document["scenes"] = json::array({{{"name", "forest"}, {"nodes", std::move(roots)}}});
    document["scene"] = 0;
}

void BuildMaterials(GltfBuilder& builder, uint32_t materials) {
    // One flat quad shared by all primitives, so the vertex data stays the same size however many
    // materials are requested.
    const GridAccessors grid = AddGrid(builder, 1, 1, 1.0f, 0.0f);
    json& document = builder.Document();
    json materialArray = json::array();
    json primitives = json::array();
    for (uint32_t materialIndex = 0; materialIndex < materials; ++materialIndex) {
        json material = PlainMaterial(materialIndex);
        material["emissiveFactor"] = {0.1 * (materialIndex % 4), 0.0, 0.05 * (materialIndex % 3)};
        material["doubleSided"] = materialIndex % 2 == 0;
        switch (materialIndex % 3) {
        case 0: material["alphaMode"] = "OPAQUE"; break;
        case 1: material["alphaMode"] = "MASK"; material["alphaCutoff"] = 0.25; break;
        default:
            material["alphaMode"] = "BLEND";
            // Overwrites the opaque alpha of 1.0 that PlainMaterial set.
            material["pbrMetallicRoughness"]["baseColorFactor"][3] = 0.5;
            break;
        }
        // Indexing creates the extensions object on first use, so materials with neither extension
        // have no such key. Material 0 gets both, as does every twentieth after it.
        if (materialIndex % 4 == 0)
            material["extensions"]["KHR_materials_clearcoat"] = {{"clearcoatFactor", 0.5},
                                                                 {"clearcoatRoughnessFactor", 0.1}};
        if (materialIndex % 5 == 0)
            material["extensions"]["KHR_materials_specular"] = {{"specularFactor", 0.7},
                                                                {"specularColorFactor", {1.0, 0.9, 0.8}}};
        materialArray.push_back(std::move(material));
        primitives.push_back(TrianglePrimitive(grid, static_cast<int>(materialIndex)));
    }
    document["materials"] = std::move(materialArray);
    document["meshes"] = json::array({{{"name", "patches"}, {"primitives", std::move(primitives)}}});
    document["extensionsUsed"] = {"KHR_materials_clearcoat", "KHR_materials_specular"};
    SingleNodeScene(builder, "patches");
}

void BuildTextures(GltfBuilder& builder, uint32_t images, uint32_t side) {
    const GridAccessors grid = AddGrid(builder, 16, 16, 1.0f, 0.05f);
    json& document = builder.Document();
    document["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    json imageArray = json::array(), textureArray = json::array(), materialArray = json::array();
    json primitives = json::array();
    for (uint32_t imageIndex = 0; imageIndex < images; ++imageIndex) {
        const std::vector<uint8_t>& png = TexturePng(imageIndex, side);
        const int view = builder.AddVectorView(png, 0);
        imageArray.push_back({{"name", "image-" + std::to_string(imageIndex)}, {"bufferView", view},
                              {"mimeType", "image/png"}});
        // Texture i shows image i, so the indices computed for the materials below select images
        // too.
        textureArray.push_back({{"sampler", 0}, {"source", imageIndex}});
    }
    for (uint32_t materialIndex = 0; materialIndex < images; ++materialIndex) {
        // Wraps around the image list: with 4 images, material 3 uses 3, 0, 1 and 2. With fewer
        // than 4, some slots share an image.
        auto texture = [&](uint32_t offset) { return json{{"index", (materialIndex + offset) % images}}; };
        json material = PlainMaterial(materialIndex);
        material["pbrMetallicRoughness"]["baseColorTexture"] = texture(0);
        material["pbrMetallicRoughness"]["metallicRoughnessTexture"] = texture(1);
        material["normalTexture"] = texture(2);
        material["emissiveTexture"] = texture(3);
        // The glTF default factor is black and multiplies the texture, so without this line the
        // emissive texture would have no effect.
        material["emissiveFactor"] = {1.0, 1.0, 1.0};
        materialArray.push_back(std::move(material));
        primitives.push_back(TrianglePrimitive(grid, static_cast<int>(materialIndex)));
    }
    document["images"] = std::move(imageArray);
    document["textures"] = std::move(textureArray);
    document["materials"] = std::move(materialArray);
    document["meshes"] = json::array({{{"name", "textured"}, {"primitives", std::move(primitives)}}});
    SingleNodeScene(builder, "textured");
}

std::vector<uint8_t> TexturePixels(uint32_t index, uint32_t side, int& components) {
    components = index % 4 == 3 ? 4 : 3;
    std::vector<uint8_t> pixels(size_t{side} * side * components);
    // Spreads 0 to 255 over the side; the lower limit of 1 avoids dividing by zero for a one-pixel
    // image.
    const double scale = 255.0 / std::max<uint32_t>(1, side - 1);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* pixel = &pixels[(size_t{y} * side + x) * components];
            // The factor 8 leaves room for the image index, so images 0 to 7 of one size never
            // share a seed.
            const uint32_t noise = Hash((y * side + x) * 8 + index);
            const double gradients[3] = {x * scale, y * scale, (x + y) * scale * 0.5 + 37.0 * index};
            for (int channel = 0; channel < 3; ++channel) {
                // Red takes noise bits 0 and 1, green bit 2, blue bit 4. The mask makes sums above
                // 255 wrap: in image 3 at side 256 the last pixel's blue is 255 + 111 = 366 before
                // noise, which becomes 110.
                const int value = (static_cast<int>(gradients[channel]) + static_cast<int>((noise >> (channel * 2)) & (channel == 0 ? 3 : 1)))
                                  & 0xFF;
                pixel[channel] = static_cast<uint8_t>(value);
            }
            if (components == 4) pixel[3] = static_cast<uint8_t>(128 + (x * 127) / std::max<uint32_t>(1, side - 1));
        }
    }
    return pixels;
}

const std::vector<uint8_t>& TexturePng(uint32_t index, uint32_t side) {
    static std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> encoded;
    // Inserts an empty vector that the encoder then fills in place. Map entries do not move on
    // later insertions, so references handed out earlier stay valid.
    auto [entry, inserted] = encoded.try_emplace({index, side});
    if (!inserted) return entry->second;
    int components = 0;
    const std::vector<uint8_t> pixels = TexturePixels(index, side, components);
    // stb takes a plain function pointer, so the lambda captures nothing and receives the output
    // vector through context. Appending also works if the data arrives in several pieces.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    const int sideInt = static_cast<int>(side);
    if (stbi_write_png_to_func(append, &entry->second, sideInt, sideInt, components, pixels.data(),
                               sideInt * components) == 0)
        throw std::runtime_error("PNG encoding failed");
    return entry->second;
}

}  // namespace bench
