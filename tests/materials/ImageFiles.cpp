/*
 * Turns pixels into WebP or AVIF bytes, packs such bytes into a complete GLB, and holds a table of
 * edits that damage them. A caller encodes first, may then apply one edit in place, and passes the
 * result on to be packed. The packing never looks at the image bytes, so a damaged image still
 * arrives inside a well-formed container. Several edits use fixed offsets and so depend on the
 * layout the encoders write.
 */
#include "tests/materials/ImageFiles.h"

#include <cstring>

#include <avif/avif.h>
#include <nlohmann/json.hpp>
#include <webp/encode.h>

const char* ExtensionOf(Format format) { return format == Format::kAvif ? "EXT_texture_avif" : "EXT_texture_webp"; }
const char* MimeOf(Format format) { return format == Format::kAvif ? "image/avif" : "image/webp"; }

Bytes Encode(Format format, const std::vector<uint8_t>& rgba, int width, int height) {
    if (format != Format::kAvif) {
        uint8_t* output = nullptr;
        // On failure the encoder returns 0 and output stays null, which makes the range below
        // empty. The stride is width * 4 because the rows are tightly packed RGBA.
        const size_t size = format == Format::kWebpLossless
                                ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                                : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90.0f, &output);
        Bytes bytes(output, output + size);
        WebPFree(output);
        return bytes;
    }
    avifImage* image = avifImageCreate(uint32_t(width), uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    // avifRGBImage has a non-const pixel pointer because it also serves decoding; the conversion
    // to YUV only reads through it.
    rgb.pixels = const_cast<uint8_t*>(rgba.data());
    rgb.rowBytes = uint32_t(width) * 4;
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData output = AVIF_DATA_EMPTY;
    Bytes bytes;
    // The write runs only if the conversion succeeded. Either failure leaves bytes empty, and the
    // three releases below still run.
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK && avifEncoderWrite(encoder, image, &output) == AVIF_RESULT_OK)
        bytes.assign(output.data, output.data + output.size);
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return bytes;
}

Bytes ExtensionGlb(Format format, const Bytes& encoded, const Bytes& png, bool withFallback) {
    Bytes bin;
    nlohmann::json document = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    // Appends one block to the binary chunk and returns the index of its view. Padding comes
    // before the offset is recorded, so each view starts on a multiple of 4: after 36 bytes of
    // positions, a 70-byte PNG would end at 106 and the next view would start at 108.
    auto view = [&](const Bytes& bytes) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        document["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return document["bufferViews"].size() - 1;
    };
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const size_t positions = view(Bytes(reinterpret_cast<const unsigned char*>(triangle),
                                        reinterpret_cast<const unsigned char*>(triangle) + sizeof(triangle)));
    // The bounds are written by hand from the triangle's corners and must change with them.
    document["accessors"].push_back({{"bufferView", positions}, {"componentType", 5126}, {"count", 3},
                                     {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
    // The order of these two pushes fixes the image indices that the texture names below: 0 for
    // the PNG, 1 for the extension's image.
    document["images"].push_back({{"bufferView", view(png)}, {"mimeType", "image/png"}});
    document["images"].push_back({{"bufferView", view(encoded)}, {"mimeType", MimeOf(format)}});
    nlohmann::json texture = {{"extensions", {{ExtensionOf(format), {{"source", 1}}}}}};
    if (withFallback) texture["source"] = 0;
    document["textures"].push_back(texture);
    document["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    document["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}});
    document["nodes"].push_back({{"mesh", 0}});
    document["scenes"].push_back({{"nodes", {0}}});
    document["extensionsUsed"] = {ExtensionOf(format)};
    if (!withFallback) document["extensionsRequired"] = {ExtensionOf(format)};
    // Comes last because the length is final only after every view has been appended.
    document["buffers"].push_back({{"byteLength", bin.size()}});
    const std::string glb = Glb(document.dump(), bin);
    return Bytes(glb.begin(), glb.end());
}

// The edits do not check lengths, so they need real encoder output. In webp-huge-size the two
// 14-bit fields fill 28 bits: three whole bytes and the low half of b[24], whose upper half is
// kept. In avif-huge-size the loop writes 00 FF FF FF twice, which declares 16777215 for both
// width and height.
const std::vector<HostileImageEdit> kHostileImageEdits = {
    {"webp-truncated", Format::kWebpLossless, [](Bytes& b) { b.resize(b.size() / 2); }},
    {"webp-header-only", Format::kWebpLossy, [](Bytes& b) { b.resize(30); }},
    {"webp-bit-flips", Format::kWebpLossy, [](Bytes& b) { for (size_t at = 24; at < b.size(); at += 3) b[at] ^= 0x5A; }},
    // The lossless header's 14-bit width and height minus one, all ones:
    // 16384 x 16384 declared over a body a few bytes long.
    {"webp-huge-size", Format::kWebpLossless, [](Bytes& b) { b[21] = 0xFF; b[22] = 0xFF; b[23] = 0xFF; b[24] |= 0x0F; }},
    {"avif-truncated", Format::kAvif, [](Bytes& b) { b.resize(b.size() * 3 / 4); }},
    // Flips in the boxes that describe the image (a flipped AV1 payload
    // may still decode, to other pixels).
    {"avif-bit-flips", Format::kAvif, [](Bytes& b) { for (size_t at = 24; at < b.size() / 3; at += 7) b[at] ^= 0xA5; }},
    {"avif-huge-size", Format::kAvif, [](Bytes& b) {
         // The image's spatial extent: width and height after "ispe",
         // its version and flags.
         for (size_t at = 0; at + 16 < b.size(); ++at)
             if (std::memcmp(b.data() + at, "ispe", 4) == 0)
                 for (size_t k = 8; k < 16; ++k) b[at + k] = k % 4 == 0 ? 0x00 : 0xFF;
     }},
};
