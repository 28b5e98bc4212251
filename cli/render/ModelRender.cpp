#include "cli/render/ModelRender.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "cli/ModelWalk.h"
#include "cli/render/Clip.h"
#include "cli/render/DrawingThreads.h"
#include "cli/render/Paint.h"

namespace {

constexpr uint16_t kNoStyle = 0xFFFF;
constexpr uint8_t kBackground = 255;  // white

// Face flags of the corner layouts: triangles, fans and strips, without and
// with texture coordinates.
enum class Layout { kTriangles, kFan, kStrip, kNone };
Layout LayoutOf(uint16_t flags) {
    if (flags == 2 || flags == 512) return Layout::kTriangles;
    if (flags == 4 || flags == 1024) return Layout::kFan;
    if (flags == 8 || flags == 2048) return Layout::kStrip;
    return Layout::kNone;
}

// 0 to 1 onto 0 to 255, to the nearest (halves up).
uint8_t Channel(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255 + 0.5); }

// A vertex of the tessellation being drawn, taken through the placement
// into camera space and projected: its place on the picture grid, all that
// most triangles of a large mesh need to be sorted out. A vertex behind the
// near plane or off the guard band has x kCut, one that is not a number x
// kUnusable; their triangles take the slow way (or none). The few triangles
// that are drawn take their corners from camera space again.
struct Vertex {
    int32_t x, y;
};
constexpr int32_t kCut = INT32_MIN;
constexpr int32_t kUnusable = INT32_MIN + 1;

// The vertices a thread projected last, by the low bits of their index,
// each marked with the projection it belongs to (0: none yet). The
// triangles of a mesh use each vertex about six times, mostly close
// together in the mesh's order, so a small table of each thread's holds
// nearly all it asks for again: a table of every vertex would be written
// to fresh memory, a fault for each of its pages, and read back once.
struct CachedVertex {
    uint32_t index, projection;
    Vertex grid;
};
constexpr size_t kCachedVertices = size_t{1} << 12;  // 64 KiB a thread

// Runs of more triangles than this, and tessellations of more vertices,
// are spread over the drawing's threads in chunks of it; their fill in
// bands of kBandRows rows. Chunks and bands several times the threads keep
// them all busy to the end of a phase.
constexpr size_t kShare = 1 << 13;
constexpr size_t kBandRows = 8;
constexpr uint32_t kAhead = 8;  // kept triangles whose corners the fill asks for ahead

// Pictures of at most this many pixels (2048 x 2048) are made beside the
// read, with their PNG's memory.
constexpr size_t kPreparedPixels = size_t{1} << 22;

// Pictures of this many pixels and more are cleared by the threads.
constexpr size_t kSpreadPixels = 1 << 16;

// A box of at most this many pixel centres has its centres tested before
// its triangle is listed for the fill.
constexpr int kTestedCentres = 4;

// A face record as the drawing reads it.
struct Face {
    const uint32_t* indices;
    uint32_t indexCount;
    uint32_t tupleLength;  // 2 + texture sets; the coordinate offset comes last
    Layout layout;
    uint32_t firstTuple;   // where the face's tuples start
    const float* uvs;
    uint32_t uvCount;
    uint32_t uvSlot;       // the tuple entry of the texture's coordinates; 0 for none
    // Colours per corner of the face, in the order of its tuples (after a
    // byte that says whether they have alpha), 3 or 4 bytes each.
    const uint8_t* colours;
    uint32_t colourBytes;
    uint64_t colourCount;
    const Paint* paint;
};

// Where the tuples of the corners of triangle t of a run starting at tuple
// begin start, for a face of the given layout: the sorting out of a large
// run asks it of every triangle and knows the layout beforehand.
template <Layout layout>
[[gnu::always_inline]] inline void CornerTuplesOf(uint32_t tupleLength, uint64_t begin, uint32_t t, uint64_t at[3]) {
    uint64_t c[3];
    if (layout == Layout::kTriangles) c[0] = 3ull * t, c[1] = 3ull * t + 1, c[2] = 3ull * t + 2;
    else if (layout == Layout::kFan) c[0] = 0, c[1] = t + 1ull, c[2] = t + 2ull;
    else if (t % 2 == 0) c[0] = t, c[1] = t + 1ull, c[2] = t + 2ull;
    else c[0] = t + 1ull, c[1] = t, c[2] = t + 2ull;  // every other strip triangle turns back
    for (int k = 0; k < 3; ++k) at[k] = begin + c[k] * tupleLength;
}
void CornerTuples(const Face& face, uint64_t begin, uint32_t t, uint64_t at[3]) {
    if (face.layout == Layout::kTriangles) CornerTuplesOf<Layout::kTriangles>(face.tupleLength, begin, t, at);
    else if (face.layout == Layout::kFan) CornerTuplesOf<Layout::kFan>(face.tupleLength, begin, t, at);
    else CornerTuplesOf<Layout::kStrip>(face.tupleLength, begin, t, at);
}

// A triangle ready to fill: where it lies on the picture and what its
// surface carries at its corners.
struct Triangle {
    TriangleSetup setup;
    double uv[3][2];
    double rgba[3][4];
    const Paint* paint;
    double light;
};

// A see-through triangle waits until everything opaque is drawn, then all
// are blended from the farthest to the nearest.
struct Waiting {
    Triangle triangle;
    double depth;  // its corners' mean
};

// The corners of the tessellation's one strip or fan face: all its corner
// tuples less three per triangle of its list faces; 0 when it has none or
// several (whose corners cannot be told apart).
uint64_t StripOrFanCorners(const Kx3DTessData& data) {
    uint64_t listCorners = 0, stripsOrFans = 0;
    uint32_t tupleLength = 2;
    for (const KxFaceRecord* face : data.m_faces) {
        if (face == nullptr) continue;
        tupleLength = 2 + std::min<uint32_t>(face->textureSetCount, 2);
        const Layout layout = LayoutOf(face->faceFlags);
        if (layout == Layout::kStrip || layout == Layout::kFan) ++stripsOrFans;
        else if (layout == Layout::kTriangles)
            for (uint32_t entry : face->triangleCounts) listCorners += 3ull * entry;
    }
    const uint64_t corners = data.m_indices.Size() / tupleLength;
    return stripsOrFans == 1 && corners > listCorners ? corners - listCorners : 0;
}

// A point of a tessellation taken into camera space by an affine map.
[[gnu::always_inline]] inline void MapToCamera(const double linear[3][3], const double offset[3], const float* p,
                                               double out[3]) {
    for (int row = 0; row < 3; ++row)
        out[row] = linear[row][0] * p[0] + linear[row][1] * p[1] + linear[row][2] * p[2] + offset[row];
}

// A triangle the sorting out keeps for the fill: where it lies in its run,
// its corners' vertices and the bands of rows its box touches, 20 bytes. A
// large mesh keeps some 80,000, whose pages cost a fault each to take and
// nearly as much to give back: the fill works out the corners' place, depth
// and light again, asking for their coordinates a few triangles ahead.
struct Kept {
    uint32_t triangle;  // in its run, with kCutTriangle when cut
    uint32_t vertex[3];
    uint16_t firstBand, lastBand;
};
// A corner off the grid: the fill cuts the triangle first. (Runs hold
// fewer triangles than 2^31: each takes two tuple entries at least.)
constexpr uint32_t kCutTriangle = uint32_t{1} << 31;
// Kept triangles in their order: in a room made for them beforehand while
// it lasts, then in a vector of their own.
struct KeptList {
    Kept* room = nullptr;
    uint32_t roomSize = 0, size = 0;
    std::vector<Kept> more;
    void Add(const Kept& kept) {
        if (size < roomSize) room[size] = kept;
        else more.push_back(kept);
        ++size;
    }
    const Kept& operator[](uint32_t index) const { return index < roomSize ? room[index] : more[index - roomSize]; }
    void Clear(Kept* newRoom, uint32_t newRoomSize) {
        room = newRoom;
        roomSize = newRoomSize;
        size = 0;
        more.clear();
    }
};
// Room for this many kept triangles a chunk: a fine mesh's triangles
// mostly reach no pixel centre.
constexpr uint32_t kKeptRoom = kShare / 8;

// The triangles of one chunk of a long run that may draw a pixel, in
// their order, and listed again by the bands of rows their boxes touch.
struct Chunk {
    KeptList kept;
    std::vector<uint32_t> listed;     // indices into kept, by band, in their order within each
    std::vector<uint32_t> bandStart;  // where each band starts in listed, and where the last ends
};

}  // namespace

// What a drawing writes beside the picture, kept from one tessellation to
// the next and released with the drawing (Drawing's comment says when).
struct DrawingMemory {
    std::vector<Chunk> chunks;
    std::unique_ptr<Kept[]> keptRoom;  // kKeptRoom for each of chunks
    size_t keptRoomChunks = 0;
    KeptList small;  // the kept triangles of a short run
    Picture blank;    // made and cleared beside the read; empty once taken
    Picture picture;  // the drawing
    // Working memory made beside the read, as much as the PNG encode takes:
    // while the picture is drawn it holds the threads' cached vertices,
    // done with before the encode takes it again.
    Scratch scratch;
};

namespace {

class Renderer {
public:
    Renderer(const Camera& camera, DrawingThreads& threads, DrawingMemory& memory)
        : m_camera(camera), m_threads(threads), m_memory(memory), m_picture(memory.picture), m_allRows{0, camera.height - 1} {
        // A white picture: the one made beside the read when it has the
        // size, else a new one, a large one cleared a band of rows at a time
        // on the threads.
        if (memory.blank.rgb != nullptr && memory.blank.width == camera.width && memory.blank.height == camera.height) {
            m_picture = std::move(memory.blank);
        } else {
            m_picture = Picture(camera.width, camera.height);
            if (static_cast<size_t>(camera.width) * camera.height < kSpreadPixels) m_picture.Clear(m_allRows, kBackground);
            else m_threads.Run(Bands(), [&](size_t band) { m_picture.Clear(BandRows(band), kBackground); });
        }
        memory.scratch.Reset();
        m_cachedVertices = static_cast<CachedVertex*>(
            memory.scratch.Take(threads.Count() * kCachedVertices * sizeof(CachedVertex)));
        m_cacheCleared.assign(threads.Count(), 0);
    }

    void DrawPart(const KxPartDefinition& part, const double* placement);
    // Blends the see-through triangles: the picture is then done.
    void Finish();

private:
    void Project(const Kx3DTessData& data, const double* placement);
    void ToCamera(const float* coordinates, double out[3]) const { MapToCamera(m_linear, m_offset, coordinates, out); }
    void DrawFace(const Kx3DTessData& data, const KxFaceRecord& face, uint32_t& tuple, uint64_t stripCorners,
                  const Paint& paint);
    void DrawRun(const Face& face, uint64_t begin, uint32_t count);
    size_t Bands() const { return (static_cast<size_t>(m_camera.height) + kBandRows - 1) / kBandRows; }
    Rows BandRows(size_t band) const {
        return {static_cast<int>(band * kBandRows), std::min(m_allRows.last, static_cast<int>((band + 1) * kBandRows) - 1)};
    }

    template <Layout layout>
    [[gnu::always_inline]] bool Keep(const Face& face, uint64_t begin, uint32_t t, CachedVertex* cache,
                                     Kept& kept) const;
    // The triangles first to last of the run that Keep keeps, appended to
    // the list in their order.
    template <Layout layout>
    void KeepAll(const Face& face, uint64_t begin, uint32_t first, uint32_t last, KeptList& list) const;
    void KeepAll(const Face& face, uint64_t begin, uint32_t first, uint32_t last, KeptList& list) const;
    void DrawKept(const Face& face, uint64_t begin, const Kept& kept, Rows rows);
    void DrawCutTriangle(const Face& face, const uint64_t at[3], Rows rows);
    void Carried(const Face& face, uint64_t at, double uv[2], double rgba[4]) const;
    void DrawCut(const ClipCorner corners[3], Rows rows, Triangle& triangle);
    void Draw(const Triangle& triangle);
    void Shade(const Triangle& triangle, const double w[3], size_t pixel);
    static double Light(const double* a, const double* b, const double* c);

    // The index and the grid place of the vertex of a corner, through the
    // calling thread's cached vertices; false when its offset is not that
    // of a coordinate triple of the tessellation.
    [[gnu::always_inline]] bool VertexAt(const Face& face, uint64_t at, CachedVertex* cache, uint32_t& index,
                                         Vertex& vertex) const {
        const uint32_t offset = face.indices[at + face.tupleLength - 1];
        index = offset / 3;
        if (offset % 3 != 0 || index >= m_vertexCount) return false;
        CachedVertex& slot = cache[index & (kCachedVertices - 1)];
        if (slot.index != index || slot.projection != m_projection) slot = {index, m_projection, ProjectVertex(index)};
        vertex = slot.grid;
        return true;
    }
    // The same values whichever thread asks.
    Vertex ProjectVertex(uint32_t index) const;
    // The calling thread's cached vertices, cleared on its first call for
    // each drawing: the memory held other things before.
    CachedVertex* ThreadCache() const;

    void SortOut(const Face& face, uint64_t begin, uint32_t first, uint32_t last, size_t bands, Chunk& chunk) const;

    const Camera m_camera;
    DrawingThreads& m_threads;
    DrawingMemory& m_memory;
    Picture& m_picture;
    Painter m_painter;
    double m_linear[3][3], m_offset[3];  // the placement and the camera as one map into camera space
    const float* m_coordinates = nullptr;
    size_t m_vertexCount = 0;
    CachedVertex* m_cachedVertices;  // kCachedVertices for each thread
    // Whether each thread's are cleared; written by that thread alone (and
    // by Project while no thread works), hence a byte each.
    mutable std::vector<char> m_cacheCleared;
    uint32_t m_projection = 0;  // the cached vertices' mark for the tessellation being drawn
    const Rows m_allRows;
    std::vector<Waiting> m_waiting;
};

void Renderer::DrawPart(const KxPartDefinition& part, const double* placement) {
    for (const KxRef<KxRepresentationItem>& item : part.m_items) {
        if (!item || !item->m_tessellation) continue;
        const Kx3DTessData& data = *item->m_tessellation;
        const uint16_t itemStyle = item->m_graphics != nullptr ? item->m_graphics->styleIndex : kNoStyle;
        Project(data, placement);
        const uint64_t stripCorners = StripOrFanCorners(data);
        uint32_t tuple = 0;
        for (const KxFaceRecord* face : data.m_faces) {
            if (face == nullptr) continue;
            const uint16_t style = face->styleIndices.IsEmpty() ? itemStyle : face->styleIndices[0];
            DrawFace(data, *face, tuple, stripCorners, m_painter.ForStyle(style));
        }
    }
}

void Renderer::Project(const Kx3DTessData& data, const double* m) {
    // The placement (column-major) and the camera's axes as one affine map
    // from the tessellation's coordinates into camera space.
    const double* axes[3] = {m_camera.right, m_camera.up, m_camera.forward};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m_linear[row][column] = axes[row][0] * m[column * 4] + axes[row][1] * m[column * 4 + 1] +
                                    axes[row][2] * m[column * 4 + 2];
        m_offset[row] = axes[row][0] * (m[12] - m_camera.eye[0]) + axes[row][1] * (m[13] - m_camera.eye[1]) +
                        axes[row][2] * (m[14] - m_camera.eye[2]);
    }
    m_coordinates = data.m_coordinates.Data();
    m_vertexCount = data.m_coordinates.Size() / 3;
    // A new mark for the vertices projected from here on; once the marks
    // run out, the cached vertices are forgotten and they start again.
    if (++m_projection == 0) {
        std::fill(m_cacheCleared.begin(), m_cacheCleared.end(), 0);
        m_projection = 1;
    }
}

CachedVertex* Renderer::ThreadCache() const {
    const size_t worker = DrawingThreads::Worker();
    CachedVertex* cache = m_cachedVertices + worker * kCachedVertices;
    if (m_cacheCleared[worker] == 0) {
        std::fill_n(cache, kCachedVertices, CachedVertex{});
        m_cacheCleared[worker] = 1;
    }
    return cache;
}

Vertex Renderer::ProjectVertex(uint32_t index) const {
    double c[3];
    ToCamera(m_coordinates + 3 * size_t{index}, c);
    RasterCorner corner;
    if (!std::isfinite(c[0] + c[1] + c[2])) return {kUnusable, 0};
    if (!(c[2] >= m_camera.nearPlane) || !Snap(::Project(m_camera, c), corner)) return {kCut, 0};
    return {corner.x, corner.y};
}


// Lit from the viewer's direction: a face square to the view axis shows its
// colour in full, one seen edge-on a quarter of it. (One direction for the
// whole picture, also in perspective, so that the triangles of a flat face
// share one shade.)
double Renderer::Light(const double* a, const double* b, const double* c) {
    double u[3], v[3], n[3];
    for (int axis = 0; axis < 3; ++axis) {
        u[axis] = b[axis] - a[axis];
        v[axis] = c[axis] - a[axis];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double facing = length > 0 && std::isfinite(length) ? std::fabs(n[2]) / length : 1;
    return 0.25 + 0.75 * facing;
}

void Renderer::DrawFace(const Kx3DTessData& data, const KxFaceRecord& record, uint32_t& tuple, uint64_t stripCorners,
                        const Paint& paint) {
    const uint32_t sets = std::min<uint32_t>(record.textureSetCount, 2);
    Face face{};
    face.indices = data.m_indices.Data();
    face.indexCount = data.m_indices.Size();
    face.tupleLength = 2 + sets;
    face.layout = LayoutOf(record.faceFlags);
    face.firstTuple = tuple;
    face.uvs = data.m_textureCoordinates.Data();
    face.uvCount = data.m_textureCoordinates.Size();
    // The texture's coordinate set, the face's last when it has fewer.
    face.uvSlot = paint.texture != nullptr && sets > 0 ? 1 + std::min(paint.textureSet, sets - 1) : 0;
    if (record.colours.Size() > 1) {
        face.colours = record.colours.Data() + 1;
        face.colourBytes = record.colours[0] == 1 ? 4 : 3;
        face.colourCount = (record.colours.Size() - 1) / face.colourBytes;
    }
    face.paint = &paint;

    for (uint32_t entry : record.triangleCounts) {
        // A list's entry counts its triangles; a strip's or a fan's holds
        // corners / 3, so its corners are those the tessellation's list
        // faces leave (the plug-in writes one face per tessellation), or,
        // beside other strips and fans, three per entry.
        const bool list = face.layout == Layout::kTriangles;
        const uint64_t corners = list ? 3ull * entry : stripCorners != 0 ? stripCorners : 3ull * entry;
        const uint32_t count = list ? entry : static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, corners >= 3 ? corners - 2 : 0));
        const uint64_t begin = tuple;
        tuple = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, begin + corners * face.tupleLength));
        // The corners of each triangle are read where they are needed, so a
        // run of a million triangles costs no array of its own.
        if (face.layout == Layout::kNone || count == 0 || begin + corners * face.tupleLength > face.indexCount) continue;
        DrawRun(face, begin, count);
    }
}

void Renderer::DrawRun(const Face& face, uint64_t begin, uint32_t count) {
    if (count <= kShare) {
        m_memory.small.Clear(nullptr, 0);
        KeepAll(face, begin, 0, count, m_memory.small);
        for (uint32_t index = 0; index < m_memory.small.size; ++index)
            DrawKept(face, begin, m_memory.small[index], m_allRows);
        return;
    }
    // Most triangles of a large mesh reach no pixel centre: the threads sort
    // them out, each a chunk of the run, and list the others by the bands of
    // kBandRows rows their boxes touch. The threads then fill the bands,
    // each taking its triangles chunk by chunk in their order; a
    // see-through face's go to the waiting list here, in their order. Either
    // way the picture is the one a single thread draws.
    const size_t chunks = (count + kShare - 1) / kShare;
    const size_t bands = Bands();
    if (m_memory.chunks.size() < chunks) m_memory.chunks.resize(chunks);
    // Room for the share of the triangles of a fine mesh that reach a pixel,
    // one block made here for all chunks. (Grown on the threads, the lists
    // would be mapped from the system and unmapped again one by one, each
    // stalling every thread; a hundred blocks made here cost a third of a
    // millisecond.) Its pages are touched only where triangles are kept.
    if (m_memory.keptRoomChunks < chunks) {
        m_memory.keptRoom.reset(new Kept[chunks * kKeptRoom]);
        m_memory.keptRoomChunks = chunks;
    }
    for (size_t chunk = 0; chunk < chunks; ++chunk)
        m_memory.chunks[chunk].kept.Clear(&m_memory.keptRoom[chunk * kKeptRoom], kKeptRoom);
    m_threads.Run(chunks, [&](size_t chunk) {
        SortOut(face, begin, static_cast<uint32_t>(chunk * kShare),
                static_cast<uint32_t>(std::min<size_t>(count, (chunk + 1) * kShare)), bands, m_memory.chunks[chunk]);
    });
    if (face.paint->blended) {
        // Each triangle once, in the run's order, on the whole picture.
        for (size_t chunk = 0; chunk < chunks; ++chunk)
            for (uint32_t index = 0; index < m_memory.chunks[chunk].kept.size; ++index)
                DrawKept(face, begin, m_memory.chunks[chunk].kept[index], m_allRows);
        return;
    }
    m_threads.Run(bands, [&](size_t band) {
        const Rows rows = BandRows(band);
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            const Chunk& listing = m_memory.chunks[chunk];
            const uint32_t end = listing.bandStart[band + 1];
            for (uint32_t index = listing.bandStart[band]; index < end; ++index) {
                // The corners of a triangle a few ahead asked for from memory
                // while this one is drawn: they lie all over the mesh.
                if (index + kAhead < end) {
                    const Kept& ahead = listing.kept[listing.listed[index + kAhead]];
                    for (int k = 0; k < 3; ++k) __builtin_prefetch(m_coordinates + 3 * size_t{ahead.vertex[k]});
                }
                DrawKept(face, begin, listing.kept[listing.listed[index]], rows);
            }
        }
    });
}

void Renderer::SortOut(const Face& face, uint64_t begin, uint32_t first, uint32_t last, size_t bands, Chunk& chunk) const {
    // Added to a local copy: the chunks lie side by side, and their sizes
    // kept in place would share cache lines that other threads write.
    KeptList list = std::move(chunk.kept);
    KeepAll(face, begin, first, last, list);
    chunk.kept = std::move(list);
    // Counted per band, then placed: each band's triangles in their order.
    chunk.bandStart.assign(bands + 1, 0);
    for (uint32_t index = 0; index < chunk.kept.size; ++index)
        for (size_t band = chunk.kept[index].firstBand; band <= chunk.kept[index].lastBand; ++band)
            ++chunk.bandStart[band + 1];
    for (size_t band = 0; band < bands; ++band) chunk.bandStart[band + 1] += chunk.bandStart[band];
    chunk.listed.resize(chunk.bandStart[bands]);
    std::vector<uint32_t> next(chunk.bandStart.begin(), chunk.bandStart.end() - 1);
    for (uint32_t index = 0; index < chunk.kept.size; ++index)
        for (size_t band = chunk.kept[index].firstBand; band <= chunk.kept[index].lastBand; ++band)
            chunk.listed[next[band]++] = index;
}

void Renderer::KeepAll(const Face& face, uint64_t begin, uint32_t first, uint32_t last, KeptList& list) const {
    if (face.layout == Layout::kTriangles) KeepAll<Layout::kTriangles>(face, begin, first, last, list);
    else if (face.layout == Layout::kFan) KeepAll<Layout::kFan>(face, begin, first, last, list);
    else KeepAll<Layout::kStrip>(face, begin, first, last, list);
}

template <Layout layout>
void Renderer::KeepAll(const Face& face, uint64_t begin, uint32_t first, uint32_t last, KeptList& list) const {
    CachedVertex* const cache = ThreadCache();
    Kept kept;
    for (uint32_t t = first; t < last; ++t)
        if (Keep<layout>(face, begin, t, cache, kept)) list.Add(kept);
}

// Whether triangle t of the run may draw a pixel: false when a corner is
// unusable, or when all three are on the grid and it covers no pixel
// centre, has no area or turns its back where its style is single-sided.
// Reads the tessellation and writes only the calling thread's cached
// vertices, so threads may ask it.
template <Layout layout>
inline bool Renderer::Keep(const Face& face, uint64_t begin, uint32_t t, CachedVertex* cache, Kept& kept) const {
    uint64_t at[3];
    CornerTuplesOf<layout>(face.tupleLength, begin, t, at);
    Vertex v[3];
    for (int k = 0; k < 3; ++k)
        if (!VertexAt(face, at[k], cache, kept.vertex[k], v[k])) return false;
    // A corner cut or unusable has the least x of all, below any on the
    // grid: one test on the box's left end finds both.
    if (std::min({v[0].x, v[1].x, v[2].x}) <= kUnusable) {
        if (v[0].x == kUnusable || v[1].x == kUnusable || v[2].x == kUnusable) return false;
        kept.triangle = t | kCutTriangle;
        kept.firstBand = 0;
        kept.lastBand = static_cast<uint16_t>(m_allRows.last / kBandRows);
        return true;
    }
    int x0, x1, y0, y1;
    if (!BoxOfCentres(v[0], v[1], v[2], m_camera.width, m_allRows, x0, x1, y0, y1)) return false;
    // A small box's centres are tested as the fill tests them, in integers.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) <= kTestedCentres) {
        if (!CoversACentre(v[0], v[1], v[2], face.paint->singleSided, x0, x1, y0, y1)) return false;
    } else {
        const int64_t area = Edge(v[0], v[1], v[2].x, v[2].y);
        if (!(area > 0 || (area < 0 && !face.paint->singleSided))) return false;
    }
    kept.triangle = t;
    kept.firstBand = static_cast<uint16_t>(y0 / kBandRows);
    kept.lastBand = static_cast<uint16_t>(y1 / kBandRows);
    return true;
}

void Renderer::DrawKept(const Face& face, uint64_t begin, const Kept& kept, Rows rows) {
    uint64_t at[3];
    CornerTuples(face, begin, kept.triangle & ~kCutTriangle, at);
    if ((kept.triangle & kCutTriangle) != 0) {
        DrawCutTriangle(face, at, rows);
        return;
    }
    // Its corners from camera space again, as the sorting out projected
    // them (all on the grid), with their depth and light.
    double camera[3][3];
    RasterCorner grid[3];
    for (int k = 0; k < 3; ++k) {
        ToCamera(m_coordinates + 3 * size_t{kept.vertex[k]}, camera[k]);
        if (!Snap(::Project(m_camera, camera[k]), grid[k])) return;
    }
    Triangle triangle;
    triangle.paint = face.paint;
    TriangleSetup& setup = triangle.setup;
    if (!BoxOfCentres(grid[0], grid[1], grid[2], m_camera.width, rows, setup.x0, setup.x1, setup.y0, setup.y1)) return;
    triangle.light = Light(camera[0], camera[1], camera[2]);
    if (!SetUpEdges(grid, face.paint->singleSided, setup)) return;
    for (int k = 0; k < 3; ++k) Carried(face, at[k], triangle.uv[k], triangle.rgba[k]);
    Draw(triangle);
}

void Renderer::DrawCutTriangle(const Face& face, const uint64_t at[3], Rows rows) {
    Triangle triangle;
    triangle.paint = face.paint;
    ClipCorner whole[3];
    for (int k = 0; k < 3; ++k) {
        ToCamera(m_coordinates + (face.indices[at[k] + face.tupleLength - 1]), whole[k].camera);
        Carried(face, at[k], whole[k].uv, whole[k].rgba);
    }
    triangle.light = Light(whole[0].camera, whole[1].camera, whole[2].camera);
    DrawCut(whole, rows, triangle);
}

// What the surface carries at the corner whose tuple starts at index at:
// its texture coordinates (0, 0 without) and its colour (white without).
void Renderer::Carried(const Face& face, uint64_t at, double uv[2], double rgba[4]) const {
    uv[0] = uv[1] = 0;
    if (face.uvSlot != 0) {
        const uint32_t uvOffset = face.indices[at + face.uvSlot];
        if (uvOffset < face.uvCount && face.uvCount - uvOffset >= 2) {
            uv[0] = face.uvs[uvOffset];
            uv[1] = face.uvs[uvOffset + 1];
        }
    }
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1;
    if (face.colourCount == 0) return;  // (and the division is not made)
    const uint64_t corner = (at - face.firstTuple) / face.tupleLength;
    if (corner < face.colourCount)
        for (uint32_t k = 0; k < face.colourBytes; ++k) rgba[k] = face.colours[corner * face.colourBytes + k] / 255.0;
}

// The part of the triangle the camera can draw, as a fan of triangles.
void Renderer::DrawCut(const ClipCorner corners[3], Rows rows, Triangle& triangle) {
    ClipCorner polygon[kMaxClipCorners];
    const int count = ClipToView(m_camera, corners, polygon);
    RasterCorner grid[kMaxClipCorners];
    for (int k = 0; k < count; ++k)
        if (!Snap(::Project(m_camera, polygon[k].camera), grid[k])) return;
    for (int k = 1; k + 1 < count; ++k) {
        const int fan[3] = {0, k, k + 1};
        const RasterCorner piece[3] = {grid[0], grid[k], grid[k + 1]};
        if (!SetUpTriangle(piece, m_camera.width, rows, triangle.paint->singleSided, triangle.setup)) continue;
        for (int corner = 0; corner < 3; ++corner) {
            std::copy(polygon[fan[corner]].uv, polygon[fan[corner]].uv + 2, triangle.uv[corner]);
            std::copy(polygon[fan[corner]].rgba, polygon[fan[corner]].rgba + 4, triangle.rgba[corner]);
        }
        Draw(triangle);
    }
}

void Renderer::Draw(const Triangle& triangle) {
    if (triangle.paint->blended) {
        const RasterCorner* c = triangle.setup.corner;
        m_waiting.push_back({triangle, (c[0].depth + c[1].depth + c[2].depth) / 3});
        return;
    }
    FillTriangle(m_picture, triangle.setup, true,
                 [&](const double w[3], size_t pixel) { Shade(triangle, w, pixel); });
}

// The style's colour times the corners' colours times the texel, lit; a
// see-through surface mixes it into the pixel at its opacity.
void Renderer::Shade(const Triangle& triangle, const double w[3], size_t pixel) {
    const Paint& paint = *triangle.paint;
    double colour[4] = {paint.colour[0], paint.colour[1], paint.colour[2], paint.opacity};
    for (int k = 0; k < 4; ++k)
        colour[k] *= w[0] * triangle.rgba[0][k] + w[1] * triangle.rgba[1][k] + w[2] * triangle.rgba[2][k];
    if (paint.texture != nullptr) {
        double texel[4];
        SampleTexture(*paint.texture, w[0] * triangle.uv[0][0] + w[1] * triangle.uv[1][0] + w[2] * triangle.uv[2][0],
                      w[0] * triangle.uv[0][1] + w[1] * triangle.uv[1][1] + w[2] * triangle.uv[2][1], texel);
        for (int k = 0; k < 4; ++k) colour[k] *= texel[k];
    }
    uint8_t* rgb = &m_picture.rgb[pixel * 3];
    for (int k = 0; k < 3; ++k) {
        const double lit = colour[k] * triangle.light;
        rgb[k] = paint.blended ? Channel(lit * colour[3] + rgb[k] / 255.0 * (1 - colour[3])) : Channel(lit);
    }
}

void Renderer::Finish() {
    // Farthest first; triangles at one depth keep the order they came in.
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.depth > b.depth; });
    for (const Waiting& waiting : m_waiting)
        FillTriangle(m_picture, waiting.triangle.setup, false,
                     [&](const double w[3], size_t pixel) { Shade(waiting.triangle, w, pixel); });
}

// A view number: decimal digits, at most nine.
bool ParseViewNumber(const std::string& text, size_t& number) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    number = std::stoul(text);
    return true;
}

}  // namespace

bool IsViewOption(const std::string& view) {
    size_t number = 0;
    return IsViewName(view) || ParseViewNumber(view, number);
}

std::string ChooseCamera(const KxModelFile& model, const RenderOptions& options, DrawingThreads& threads, Camera& camera) {
    const TaskSpread spread = [&](size_t count, const std::function<void(size_t)>& task) { threads.Run(count, task); };
    if (IsViewName(options.view)) {
        camera = FittedCamera(WorldBoundingBox(model, spread), options.view, options.width, options.height);
        return "";
    }
    const ModelWalk walk(model);
    const std::vector<const KxView*>& views = walk.Views();
    size_t number = 0;
    if (!ParseViewNumber(options.view, number)) {
        // Without a choice: the first view, when its camera can draw.
        const KxCamera* first = views.empty() ? nullptr : ViewCamera(*views[0]);
        if (first == nullptr || !FileCamera(*first, options.width, options.height, camera))
            camera = FittedCamera(WorldBoundingBox(model, spread), "iso", options.width, options.height);
        return "";
    }
    const std::string asked = "--view " + options.view + ": ";
    if (number >= views.size())
        return asked + (views.empty() ? std::string("the model has no views")
                                      : "the model has views 0 to " + std::to_string(views.size() - 1));
    const KxCamera* entity = ViewCamera(*views[number]);
    if (entity == nullptr) return asked + "view " + std::to_string(number) + " has no camera";
    if (!FileCamera(*entity, options.width, options.height, camera))
        return asked + "the camera of view " + std::to_string(number) + " has no direction or frame to draw";
    return "";
}

Drawing::Drawing(int width, int height) : m_memory(std::make_unique<DrawingMemory>()) {
    m_threads.Start();
    // A larger picture is made as the drawing starts: made beside the read,
    // its memory and its PNG's would add to the read's peak. Without the
    // thread or the memory the drawing makes its picture itself too.
    if (static_cast<size_t>(width) * static_cast<size_t>(height) > kPreparedPixels) return;
    try {
        m_preparer = std::thread([this, width, height] {
            try {
                Picture blank(width, height);
                blank.Clear({0, height - 1}, kBackground);
                m_memory->blank = std::move(blank);
                m_memory->scratch.Make(PngScratchNeed(width, height, m_threads.Count()));
            } catch (const std::bad_alloc&) {
            }
        });
    } catch (const std::system_error&) {
    }
}

Drawing::~Drawing() {
    if (m_preparer.joinable()) m_preparer.join();
}

std::string Drawing::ToPng(const KxModelFile& model, const RenderOptions& options, std::vector<uint8_t>& png) {
    if (m_preparer.joinable()) m_preparer.join();
    Camera camera;
    const std::string problem = ChooseCamera(model, options, m_threads, camera);
    if (!problem.empty()) return problem;
    {
        Renderer renderer(camera, m_threads, *m_memory);
        ForEachPlacedPart(model, [&](const KxPartDefinition& part, const double* placement) { renderer.DrawPart(part, placement); });
        renderer.Finish();
    }
    png = EncodePng(m_memory->picture, m_threads, m_memory->scratch);
    return "";
}
