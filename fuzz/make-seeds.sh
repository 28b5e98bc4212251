#!/usr/bin/env bash
# Collects fuzz seeds into a build-time folder (never into the repository):
#   fuzz/make-seeds.sh SEEDS_DIR SIDE_FILES_DIR [COMPRESSED_SEED_WRITER]
# Seeds: the .gltf and .glb files of the validator corpus (../shared), of
# Debian's assimp test models and of samples/, each at most 1 MiB, and the
# compressed and quantized meshes the seed writer (orvel_fuzz_seeds) makes. Side
# files: the buffers and images beside them, which the fuzzer copies next to
# its inputs so that mutated seeds still find their external files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=${1:?seeds folder}
side=${2:?side-files folder}
mkdir -p "$seeds" "$side"
sources=("$root/samples" /usr/share/assimp/models/glTF2 /usr/share/assimp/models/glTF)
[[ -d "$root/../shared/corpus/gltf-validator/base" ]] && sources+=("$root/../shared/corpus/gltf-validator/base")
for source in "${sources[@]}"; do
  [[ -d "$source" ]] || continue
  while IFS= read -r -d '' file; do
    name=$(printf '%s' "${file#"$source"/}" | tr '/ ' '__')
    case "$file" in
      *.gltf|*.glb) cp -f "$file" "$seeds/$(basename "$source")-$name" ;;
      *) cp -n "$file" "$side/$(basename "$file")" 2>/dev/null || true ;;
    esac
  done < <(find "$source" -type f -size -1025k \( -name '*.gltf' -o -name '*.glb' -o -name '*.bin' \
             -o -name '*.png' -o -name '*.jpg' -o -name '*.jpeg' \) -print0)
done
[[ -n "${3:-}" ]] && "$3" "$seeds"
echo "seeds: $(find "$seeds" -type f | wc -l), side files: $(find "$side" -type f | wc -l)"
