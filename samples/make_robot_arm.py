#!/usr/bin/env python3
"""Writes the bundled sample model, a small robot arm, in both glTF forms.

    samples/make_robot_arm.py [OUTPUT_DIR]     (default: the folder of this script)

Outputs robot-arm.gltf with its external robot-arm.bin and checker.png, and
robot-arm.glb carrying the same buffer and the PNG in a buffer view. The
output is deterministic, so the committed files are exactly what this script
writes; re-run it after a change and commit the results together.

What the model exercises:
- two scenes; the second lists the "Shoulder" node of the first again, so the
  node and everything below it appear twice;
- the mesh "arm-link" is used by two nodes (upper arm and forearm), so one
  part definition is shared by several occurrences;
- a transform hierarchy mixing translation, rotation (quaternion), scale and
  a full 16-number matrix;
- a perspective camera on its own node;
- two materials: one with a base-colour texture (an 8x8 checker PNG) and a
  sampler, one with a plain colour, single-sided and slightly transparent.
"""

import json
import math
import os
import struct
import sys
import zlib

ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963
FLOAT = 5126
UNSIGNED_SHORT = 5123


def checker_png(size=8, cell=2):
    """An RGB PNG of size x size pixels, cells of two colours."""
    dark, light = (40, 40, 48), (230, 200, 60)
    rows = b""
    for y in range(size):
        row = bytearray([0])  # filter type None
        for x in range(size):
            row += bytes(dark if ((x // cell) + (y // cell)) % 2 == 0 else light)
        rows += bytes(row)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def box(sx, sy, sz):
    """A box centred on the origin: 24 vertices (4 per face, so each face has
    its own normal and texture coordinates) and 36 indices."""
    faces = [  # normal, u axis, v axis
        ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
        ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
        ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
        ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
        ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
        ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    ]
    half = (sx / 2, sy / 2, sz / 2)
    positions, normals, uvs, indices = [], [], [], []
    for normal, u, v in faces:
        base = len(positions)
        for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            positions.append(tuple(half[i] * (normal[i] + cu * u[i] + cv * v[i]) for i in range(3)))
            normals.append(normal)
            uvs.append(((cu + 1) / 2, (1 - cv) / 2))
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return positions, normals, uvs, indices


class BufferBuilder:
    """Packs data into one buffer, each view aligned to 4 bytes."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, payload, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        view = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(payload)}
        if target is not None:
            view["target"] = target
        self.data += payload
        self.views.append(view)
        return len(self.views) - 1

    def vec_accessor(self, tuples, kind, with_bounds=False):
        width = len(tuples[0])
        payload = b"".join(struct.pack("<%df" % width, *t) for t in tuples)
        accessor = {"bufferView": self.view(payload, ARRAY_BUFFER), "componentType": FLOAT,
                    "count": len(tuples), "type": kind}
        if with_bounds:
            accessor["min"] = [min(t[i] for t in tuples) for i in range(width)]
            accessor["max"] = [max(t[i] for t in tuples) for i in range(width)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def index_accessor(self, indices):
        payload = struct.pack("<%dH" % len(indices), *indices)
        self.accessors.append({"bufferView": self.view(payload, ELEMENT_ARRAY_BUFFER),
                               "componentType": UNSIGNED_SHORT, "count": len(indices),
                               "type": "SCALAR"})
        return len(self.accessors) - 1


def quaternion(axis, degrees):
    """(x, y, z, w) of a rotation about a unit axis, rounded for a readable file."""
    half = math.radians(degrees) / 2
    s = math.sin(half)
    return [round(axis[0] * s, 6), round(axis[1] * s, 6), round(axis[2] * s, 6),
            round(math.cos(half), 6)]


def build(png):
    buffer = BufferBuilder()

    def mesh(name, dims, material, textured):
        positions, normals, uvs, indices = box(*dims)
        attributes = {"POSITION": buffer.vec_accessor(positions, "VEC3", with_bounds=True),
                      "NORMAL": buffer.vec_accessor(normals, "VEC3")}
        if textured:
            attributes["TEXCOORD_0"] = buffer.vec_accessor(uvs, "VEC2")
        return {"name": name, "primitives": [{"attributes": attributes,
                                              "indices": buffer.index_accessor(indices),
                                              "material": material, "mode": 4}]}

    meshes = [mesh("base-block", (1.2, 0.4, 1.2), 0, True),
              mesh("arm-link", (0.25, 1.0, 0.25), 1, False)]

    document = {
        "asset": {"version": "2.0", "generator": "orvel30 samples/make_robot_arm.py",
                  "copyright": "orvel30 developers, CC0"},
        "scene": 0,
        "scenes": [{"name": "Workcell", "nodes": [0, 6]},
                   {"name": "Arm only", "nodes": [1]}],
        "nodes": [
            {"name": "Base", "mesh": 0, "translation": [0, 0.2, 0], "children": [1]},
            {"name": "Shoulder", "translation": [0, 0.2, 0],
             "rotation": quaternion((0, 1, 0), 30), "children": [2, 3]},
            {"name": "UpperArm", "mesh": 1, "translation": [0, 0.5, 0]},
            {"name": "Elbow", "translation": [0, 1.0, 0],
             "rotation": quaternion((0, 0, 1), -45), "children": [4]},
            {"name": "Forearm", "mesh": 1, "translation": [0, 0.5, 0],
             "scale": [0.8, 1.0, 0.8], "children": [5]},
            {"name": "Tool", "matrix": [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0.55, 0, 1]},
            {"name": "Overview camera", "camera": 0, "translation": [2.5, 1.5, 3.5],
             "rotation": quaternion((0, 1, 0), 35)},
        ],
        "meshes": meshes,
        "cameras": [{"name": "overview", "type": "perspective",
                     "perspective": {"yfov": 0.8, "aspectRatio": 1.5, "znear": 0.1, "zfar": 100}}],
        "materials": [
            {"name": "checker-steel",
             "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                      "metallicFactor": 0.9, "roughnessFactor": 0.35}},
            {"name": "link-blue", "doubleSided": False, "alphaMode": "BLEND",
             "pbrMetallicRoughness": {"baseColorFactor": [0.1, 0.3, 0.8, 0.75],
                                      "metallicFactor": 0.2, "roughnessFactor": 0.6}},
        ],
        "textures": [{"sampler": 0, "source": 0}],
        "samplers": [{"name": "checker-sampler", "magFilter": 9728, "minFilter": 9728,
                      "wrapS": 33071, "wrapT": 10497}],
    }
    return document, buffer


def write_gltf(directory, png):
    document, buffer = build(png)
    document["bufferViews"] = buffer.views
    document["accessors"] = buffer.accessors
    document["buffers"] = [{"uri": "robot-arm.bin", "byteLength": len(buffer.data)}]
    document["images"] = [{"name": "checker", "uri": "checker.png"}]
    with open(os.path.join(directory, "robot-arm.gltf"), "w", encoding="utf-8") as out:
        json.dump(document, out, indent=1)
        out.write("\n")
    with open(os.path.join(directory, "robot-arm.bin"), "wb") as out:
        out.write(buffer.data)
    with open(os.path.join(directory, "checker.png"), "wb") as out:
        out.write(png)


def write_glb(directory, png):
    document, buffer = build(png)
    image_view = buffer.view(png)
    while len(buffer.data) % 4:
        buffer.data.append(0)
    document["bufferViews"] = buffer.views
    document["accessors"] = buffer.accessors
    document["buffers"] = [{"byteLength": len(buffer.data)}]
    document["images"] = [{"name": "checker", "bufferView": image_view, "mimeType": "image/png"}]
    text = json.dumps(document, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    binary = bytes(buffer.data)
    total = 12 + 8 + len(text) + 8 + len(binary)
    with open(os.path.join(directory, "robot-arm.glb"), "wb") as out:
        out.write(struct.pack("<4sII", b"glTF", 2, total))
        out.write(struct.pack("<I4s", len(text), b"JSON") + text)
        out.write(struct.pack("<I4s", len(binary), b"BIN\0") + binary)


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(directory, exist_ok=True)
    png = checker_png()
    write_gltf(directory, png)
    write_glb(directory, png)


if __name__ == "__main__":
    main()
