// Posed primitives: skinning moves positions and turns normals, and skin or
// morph data that breaks a rule is reported while the primitive still
// arrives, unposed where the data was refused.
#include <cmath>
#include <functional>

#include "geometry/Geometry.h"
#include "product/Product.h"
#include "tests/common/GltfModels.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// A quarter turn about z, then a shift of 10 along x.
const Matrix4 kTurnAndShift = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};

class MeshPoseTest : public GeometryTest {
protected:
    // One triangle with normals along x, bound to joint 1 of a two-joint
    // pose whose joint 1 turns and shifts it.
    tinygltf::Primitive SkinnedTriangle() {
        const int positions = m_builder.AddPositions({1, 0, 0, 0, 1, 0, 0, 0, 1});
        const int normals = m_builder.AddFloats({1, 0, 0, 1, 0, 0, 1, 0, 0}, TINYGLTF_TYPE_VEC3, 3);
        const int joints = m_builder.AddData({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, kUnsignedByte, TINYGLTF_TYPE_VEC4, 3);
        const int weights = m_builder.AddFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4, 4);
        return MakePrimitive({{"POSITION", positions}, {"NORMAL", normals}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}});
    }
    MeshPose TwoJointPose() { return MeshPose{{}, {kIdentity4, kTurnAndShift}}; }
};

TEST_F(MeshPoseTest, SkinningMovesPositionsAndTurnsNormals) {
    const tinygltf::Primitive primitive = SkinnedTriangle();
    const MeshPose pose = TwoJointPose();
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive, &pose);
    ASSERT_TRUE(item);
    EXPECT_EQ(ToVector(item->m_tessellation->m_coordinates), (std::vector<float>{10, 1, 0, 9, 0, 0, 10, 0, 1}));
    EXPECT_EQ(ToVector(item->m_tessellation->m_normals), (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
    // The skin's attributes are read, not warned about.
    EXPECT_TRUE(Warnings().empty());
    EXPECT_TRUE(Errors().empty());
}

// Each row breaks the skin data one way: the message and code, and the
// primitive arriving in bind space.
TEST_F(MeshPoseTest, BrokenSkinDataLeavesThePrimitiveUnskinned) {
    struct Row {
        const char* name;
        std::function<void(tinygltf::Model&, tinygltf::Primitive&)> breakIt;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"weights missing", [](tinygltf::Model&, tinygltf::Primitive& p) { p.attributes.erase("WEIGHTS_0"); },
         "invalid skinned primitive: JOINTS_0 and WEIGHTS_0 come in pairs\n"},
        {"no joints at all",
         [](tinygltf::Model&, tinygltf::Primitive& p) {
             p.attributes.erase("WEIGHTS_0");
             p.attributes.erase("JOINTS_0");
         },
         "invalid skinned primitive: no JOINTS_0 and WEIGHTS_0\n"},
        {"joint beyond the skin", [](tinygltf::Model& m, tinygltf::Primitive&) { m.buffers[2].data[1] = 2; },
         "invalid joint in accessor 2: 2 not below the joint count 2\n"},
        {"joints as floats", [](tinygltf::Model& m, tinygltf::Primitive&) { m.accessors[2].componentType = kFloat; },
         "invalid oAccessor.componentType in accessor 2: 5126\n"},
        {"weights not normalised", [](tinygltf::Model& m, tinygltf::Primitive&) {
             m.accessors[3].componentType = kUnsignedByte;
         },
         "invalid oAccessor.normalized in accessor 3: 0 when true (1) expected\n"},
        {"fewer weights than vertices", [](tinygltf::Model& m, tinygltf::Primitive&) { m.accessors[3].count = 2; },
         "invalid vertex count of WEIGHTS_0 in accessor 3: 2 when 3 expected\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        m_builder = ModelBuilder();
        m_context.reset();
        tinygltf::Primitive primitive = SkinnedTriangle();
        row.breakIt(m_builder.model, primitive);
        const MeshPose pose = TwoJointPose();
        KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive, &pose);
        ASSERT_TRUE(item);
        EXPECT_EQ(ToVector(item->m_tessellation->m_coordinates), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
        EXPECT_EQ(FirstError(), kResultInvalidData);
    }
}

// A node's skin that cannot pose its mesh is reported; the mesh then shows
// unskinned (no skinning matrices).
TEST_F(MeshPoseTest, SkinsThatCannotPoseAreReported) {
    struct Row {
        const char* name;
        std::function<void(tinygltf::Model&)> breakIt;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"skin index", [](tinygltf::Model& m) { m.nodes[0].skin = 3; }, "invalid m_oModel.skins index 3\n"},
        {"no joints", [](tinygltf::Model& m) { m.skins[0].joints.clear(); }, "invalid skin 0: no joints\n"},
        {"joint node", [](tinygltf::Model& m) { m.skins[0].joints = {1, 7}; },
         "invalid m_oModel.nodes index 7 in skin 0\n"},
        {"too few inverse bind matrices", [](tinygltf::Model& m) { m.skins[0].joints = {1, 1}; },
         "invalid inverseBindMatrices of skin 0: 1 when 2 expected\n"},
        {"inverse bind matrices as VEC4",
         [](tinygltf::Model& m) { m.accessors[static_cast<size_t>(m.skins[0].inverseBindMatrices)].type = TINYGLTF_TYPE_VEC4; },
         "invalid oAccessor.type in accessor 0: 4 when 36 expected\n"},
        {"singular node", [](tinygltf::Model& m) { m.nodes[0].scale = {0, 1, 1}; },
         "invalid skin 0: the skinned node's world matrix is not invertible\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        m_builder = ModelBuilder();
        m_context.reset();
        const int inverseBind = m_builder.AddFloats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                                    TINYGLTF_TYPE_MAT4, 16);
        m_builder.AddMesh({});
        tinygltf::Skin skin;
        skin.joints = {1};
        skin.inverseBindMatrices = inverseBind;
        m_builder.model.skins.push_back(skin);
        tinygltf::Node skinned, joint;
        skinned.mesh = 0;
        skinned.skin = 0;
        joint.translation = {0, 3, 0};
        m_builder.model.nodes = {skinned, joint};
        // The intact file poses: joint 1 lifts the mesh by 3.
        if (std::string(row.name) == "skin index") {
            const MeshPose intact = NodeMeshPose(Context(), m_builder.model.nodes[0]);
            ASSERT_EQ(intact.jointMatrices.size(), 1u);
            EXPECT_EQ(intact.jointMatrices[0][13], 3.0);
            m_context.reset();
        }
        row.breakIt(m_builder.model);
        const MeshPose pose = NodeMeshPose(Context(), m_builder.model.nodes[0]);
        EXPECT_TRUE(pose.jointMatrices.empty());
        EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
        EXPECT_EQ(FirstError(), kResultInvalidData);
    }
}

// Morph targets: base plus the weighted targets, positions and normals
// (made unit again); a target of another length is reported and left out,
// the others apply.
TEST_F(MeshPoseTest, MorphTargetsAddTheirWeightedDeltas) {
    const int positions = m_builder.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const int normals = m_builder.AddFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3, 3);
    const int lift = m_builder.AddPositions({0, 0, 1, 0, 0, 1, 0, 0, 1});
    const int tilt = m_builder.AddFloats({1, 0, 0, 1, 0, 0, 1, 0, 0}, TINYGLTF_TYPE_VEC3, 3);
    const int shortTarget = m_builder.AddPositions({5, 5, 5});
    tinygltf::Primitive primitive = MakePrimitive({{"POSITION", positions}, {"NORMAL", normals}});
    primitive.targets = {{{"POSITION", lift}, {"NORMAL", tilt}}, {{"POSITION", shortTarget}}};
    const MeshPose pose{{0.5, 1.0}, {}};
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive, &pose);
    ASSERT_TRUE(item);
    EXPECT_EQ(ToVector(item->m_tessellation->m_coordinates),
              (std::vector<float>{0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f}));
    // (0, 0, 1) + 0.5 (1, 0, 0), made unit.
    const float x = static_cast<float>(0.5 / std::sqrt(1.25)), z = static_cast<float>(1.0 / std::sqrt(1.25));
    EXPECT_EQ(ToVector(item->m_tessellation->m_normals), (std::vector<float>{x, 0, z, x, 0, z, x, 0, z}));
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"invalid vertex count of POSITION target in accessor 4: 1 when 3 expected\n"});

    // Fewer weights than targets: the target without one stays at 0, so
    // the short target is never read.
    RecordingCallbacks::Clear();
    const MeshPose fewer{{0.5}, {}};
    item = TranslatePrimitive(Context(), primitive, &fewer);
    ASSERT_TRUE(item);
    EXPECT_EQ(ToVector(item->m_tessellation->m_coordinates),
              (std::vector<float>{0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f}));
    EXPECT_TRUE(Errors().empty());
}

// Weights that are not one per target are warned about once per mesh and
// per node, whether or not the node is reached; counts that agree, and
// nodes without weights of their own, say nothing.
TEST(MorphWeights, CountsOtherThanTheTargetsAreWarnedAboutOnce) {
    const RecordingCallbacks recording;
    const tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},
      "meshes":[{"weights":[1,2,3],"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0},{"POSITION":0}]}]},
        {"weights":[0.5],"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0}]}]},
        {"weights":[1],"primitives":[{"attributes":{"POSITION":0}}]}],
      "nodes":[{"mesh":0,"weights":[1]},{"mesh":1,"weights":[1]},{"mesh":1},{"mesh":1,"weights":[1,1]}]})");
    CheckMorphWeights(model);
    const std::string consequence = "; a target without a weight stays at 0, a weight without a target is left out\n";
    EXPECT_EQ(RecordingCallbacks::Warnings(),
              (std::vector<std::string>{"mesh 0: 3 morph weights for 2 morph targets" + consequence,
                                        "mesh 2: 1 morph weights for 0 morph targets" + consequence,
                                        "node 0: 1 morph weights for the 2 morph targets of mesh 0" + consequence,
                                        "node 3: 2 morph weights for the 1 morph targets of mesh 1" + consequence}));
}

}  // namespace
