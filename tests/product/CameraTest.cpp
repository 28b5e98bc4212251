// Cameras to views: projection values with their defaults, placement from
// the node's accumulated matrix, rejected types and indices.
#include <string>
#include <vector>

#include "product/Product.h"
#include "tests/boundary/GltfFixtures.h"

namespace {

// Translates small in-memory glTF scenes and checks the cameras and views attached to the
// resulting occurrences. The tests go through CameraTranslation, which translates scene 0 and
// keeps the first error code, and then reach the nodes through m_children. CameraProjection adds a
// table of projection values with their defaults. The remaining tests cover placement under parent
// nodes, the links between a view, its parameters and its camera, one camera used by two nodes,
// and cameras that are refused.
struct ProjectionCase {
    const char* title;
    const char* camera;  // JSON of camera 0
    // Perspective rows hold yfov times aspect ratio, yfov, aspect ratio, near, far and 0;
    // orthographic rows hold xmag, ymag, 1, near, far and 0.
    double values[6];
    bool orthographic;
};

// Node 0 carries camera 0 under an untransformed scene.
std::string SceneWithCamera(const std::string& camera, const std::string& node = R"({"camera":0})") {
    // Both arguments are pasted in unescaped, so each must be a complete JSON object. A
    // replacement node has to name camera 0 itself if it is to carry one.
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)" + node + R"(],"cameras":[)" + camera +
           "]}";
}

class CameraTranslation : public HostObjectTest {
protected:
    // The context ends with this call, so its error code is copied out first. The returned scene
    // has to stand without the model as well: most callers pass a temporary that is destroyed at
    // the end of their statement.
    KxRef<KxProductOccurrence> TranslateFirstScene(const tinygltf::Model& model) {
        TranslationContext context(model);
        KxRef<KxProductOccurrence> scene = TranslateScene(context, 0);
        m_firstError = context.m_firstError;
        return scene;
    }
    // Overwritten by each translation, so a test that loops over rows reads the code of its latest
    // row.
    int32_t m_firstError = 0;
};

class CameraProjection : public CameraTranslation, public ::testing::WithParamInterface<ProjectionCase> {};

// Also requires that defaults are filled in silently, as no message of any kind may be recorded.
TEST_P(CameraProjection, PassesValuesOrTheirDefaults) {
    const ProjectionCase& row = GetParam();
    KxRef<KxProductOccurrence> scene = TranslateFirstScene(ModelFromJson(SceneWithCamera(row.camera)));
    const KxProductOccurrence& node = *scene->m_children[0];
    // Stops the test here if the camera is missing, before element 0 is read.
    ASSERT_EQ(node.m_cameras.Size(), 1u);
    const KxCamera& camera = *node.m_cameras[0];
    // The first value can be a product such as 0.8 * 1.5, which need not round to exactly the
    // literal 1.2, so the comparison allows a few units in the last place.
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(camera.m_values[i], row.values[i]) << "value " << i;
    EXPECT_EQ(camera.m_orthographic, row.orthographic);
    EXPECT_FALSE(camera.m_lastFlag);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
}

// Zero or negative sizes count as missing: yfov -1 becomes 1, znear 0 becomes 0.01 and zfar 0
// becomes 12345. The tests are named by index, since the titles contain spaces and colons that
// GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraProjection,
    ::testing::Values(
        ProjectionCase{"perspective without aspect ratio: first and third are 1",
                       R"({"type":"perspective","perspective":{"yfov":0.8,"znear":0.5,"zfar":50}})",
                       {1.0, 0.8, 1.0, 0.5, 50.0, 0.0}, false},
        ProjectionCase{"perspective with aspect ratio: first is their product",
                       R"({"type":"perspective","perspective":{"yfov":0.8,"aspectRatio":1.5,"znear":0.5,"zfar":50}})",
                       {1.2, 0.8, 1.5, 0.5, 50.0, 0.0}, false},
        ProjectionCase{"infinite perspective: far 12345",
                       R"({"type":"perspective","perspective":{"yfov":0.8,"znear":0.5}})",
                       {1.0, 0.8, 1.0, 0.5, 12345.0, 0.0}, false},
        ProjectionCase{"perspective with zero near and negative yfov",
                       R"({"type":"perspective","perspective":{"yfov":-1,"znear":0}})",
                       {1.0, 1.0, 1.0, 0.01, 12345.0, 0.0}, false},
        ProjectionCase{"orthographic", R"({"type":"orthographic","orthographic":{"xmag":2,"ymag":3,"znear":0.25,"zfar":9}})",
                       {2.0, 3.0, 1.0, 0.25, 9.0, 0.0}, true},
        ProjectionCase{"orthographic with zero magnifications",
                       R"({"type":"orthographic","orthographic":{"xmag":0,"ymag":-2,"znear":0,"zfar":0}})",
                       {1.0, 1.0, 1.0, 0.01, 12345.0, 0.0}, true}),
    [](const ::testing::TestParamInfo<ProjectionCase>& param) { return "case" + std::to_string(param.index); });

// The turn maps (x, y, z) to (z, y, -x), which gives the position. The camera sits on the child
// while the rotation sits on the parent, so using the child's own matrix alone would fail.
TEST_F(CameraTranslation, PlacedByTheAccumulatedMatrix) {
    // Parent turned a quarter about y: the child's translation (1, 2, 3)
    // lands at (3, 2, -1), and -z looks along -x.
    const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"rotation":[0,0.7071067811865476,0,0.7071067811865476],"children":[1]},
                 {"translation":[1,2,3],"camera":0}],
        "cameras":[{"type":"orthographic","orthographic":{"xmag":1,"ymag":1,"znear":1,"zfar":2}}]})";
    KxRef<KxProductOccurrence> scene = TranslateFirstScene(ModelFromJson(json));
    const KxCamera& camera = *scene->m_children[0]->m_children[0]->m_cameras[0];
    // Rows are position, target and up. The target is a point one unit ahead, (3, 2, -1) + (-1, 0,
    // 0) = (2, 2, -1), whereas up is a direction and does not get the translation added.
    const double expected[3][3] = {{3, 2, -1}, {2, 2, -1}, {0, 1, 0}};
    const KxPoint* points[3] = {&camera.m_position, &camera.m_target, &camera.m_up};
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(points[p]->x, expected[p][0], 1e-12) << p;
        EXPECT_NEAR(points[p]->y, expected[p][1], 1e-12) << p;
        EXPECT_NEAR(points[p]->z, expected[p][2], 1e-12) << p;
    }
}

// Without rotation or scale the numbers come through exactly, so plain equality is used. The
// target lies one unit along -z: 3 - 1 = 2.
TEST_F(CameraTranslation, UnscaledParentPutsCameraAtNodeTranslation) {
    const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
        "nodes":[{"children":[1]},{"translation":[1,2,3],"camera":0}],
        "cameras":[{"name":"Eye","type":"perspective","perspective":{"yfov":1,"znear":1}}]})";
    KxRef<KxProductOccurrence> scene = TranslateFirstScene(ModelFromJson(json));
    const KxProductOccurrence& node = *scene->m_children[0]->m_children[0];
    ASSERT_EQ(node.m_views.Size(), 1u);
    const KxView& view = *node.m_views[0];
    const KxCamera& camera = *node.m_cameras[0];
    EXPECT_EQ(camera.m_position.x, 1.0);
    EXPECT_EQ(camera.m_position.y, 2.0);
    EXPECT_EQ(camera.m_position.z, 3.0);
    EXPECT_EQ(camera.m_target.z, 2.0);
    // The view owns its parameters alone; they hold the camera.
    ASSERT_TRUE(view.m_parameters);
    EXPECT_EQ(view.m_parameters->m_refCount, -1);
    // The parameters refer to the same camera object that the node lists, not to a copy.
    EXPECT_EQ(view.m_parameters->m_camera.Get(), &camera);
    EXPECT_EQ(view.m_parameters->m_firstFlag, 1);
    EXPECT_EQ(view.m_parameters->m_secondFlag, 1);
    EXPECT_EQ(view.m_parameters->m_minusOne, -1);
    // The std::string on the right makes this compare characters rather than pointers.
    EXPECT_EQ(TString(view.m_name.Text()).Data(), std::string("Eye"));
    // The node carrying the camera has index 1, so this 0 is not the node's index.
    EXPECT_EQ(view.m_graphics->physics.sourceIndex, 0u);
    EXPECT_EQ(view.m_one, 1);
    EXPECT_EQ(view.m_viewFlag, 0);
}

// The placement is stored in the camera object itself, so two nodes cannot share one: the first
// stays at the origin while the second is moved to z = 5.
TEST_F(CameraTranslation, TwoNodesWithOneCameraGetTwoCameraEntities) {
    const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,1]}],
        "nodes":[{"camera":0},{"camera":0,"translation":[0,0,5]}],
        "cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":1}}]})";
    KxRef<KxProductOccurrence> scene = TranslateFirstScene(ModelFromJson(json));
    const KxProductOccurrence& first = *scene->m_children[0];
    const KxProductOccurrence& second = *scene->m_children[1];
    EXPECT_NE(first.m_views[0].Get(), second.m_views[0].Get());
    EXPECT_NE(first.m_cameras[0].Get(), second.m_cameras[0].Get());
    // A camera without a name gives its view a name made from the camera's index.
    EXPECT_EQ(TString(first.m_views[0]->m_name.Text()).Data(), std::string("camera 0"));
    EXPECT_EQ(second.m_cameras[0]->m_position.z, 5.0);
}

// A refused camera is an error that also holds back finalising, both for its node and for the
// scene above it, though the scene and node are still returned.
TEST_F(CameraTranslation, RejectedCameraLeavesNodeWithoutViewAndUnfinalised) {
    struct Row {
        const char* title;
        int cameraIndex;
        const char* type;
        std::string error;
        int32_t code;
    };
    // Type names are matched case-sensitively. The "%s%n" row requires the type to appear
    // literally in the message; if it were used as a printf format, it would read arguments that
    // do not exist.
    const Row rows[] = {
        {"type in other letter case", 0, "Perspective", "invalid camera type in camera 0: Perspective\n",
         kResultParseFailed},
        {"type with a format directive", 0, "%s%n", "invalid camera type in camera 0: %s%n\n", kResultParseFailed},
        {"index beyond the cameras", 3, "perspective", "invalid m_oModel.cameras index 3\n", kResultInvalidData},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Recorded messages outlive a row, and the comparison below expects exactly one error, so
        // earlier ones must go first.
        RecordingCallbacks::Clear();
        // tinygltf refuses other types itself: only a model built in code
        // carries one.
        tinygltf::Model model = ModelFromJson(SceneWithCamera(R"({"type":"perspective","perspective":{"yfov":1,"znear":1}})"));
        model.cameras[0].type = row.type;
        // The document has one camera, so index 3 is out of range. That row keeps a valid type,
        // which leaves the index as its sole error.
        model.nodes[0].camera = row.cameraIndex;
        KxRef<KxProductOccurrence> scene = TranslateFirstScene(model);
        const KxProductOccurrence& node = *scene->m_children[0];
        EXPECT_EQ(node.m_views.Size(), 0u);
        EXPECT_EQ(node.m_finalizeCalls, 0);
        EXPECT_EQ(scene->m_finalizeCalls, 0);
        EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{row.error});
        EXPECT_EQ(m_firstError, row.code);
    }
}

// A camera's extras become attributes of its view, without a warning.
TEST_F(CameraTranslation, CameraExtrasGiveNoWarning) {
    // Two nodes use the camera, so its extras are met twice in one translation.
    const std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,1]}],
        "nodes":[{"camera":0},{"camera":0}],
        "cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":1},"extras":{"x":1}}]})";
    KxRef<KxProductOccurrence> scene = TranslateFirstScene(ModelFromJson(json));
    EXPECT_TRUE(RecordingCallbacks::Warnings().empty());
    // Shows the normal case beside the refused cameras above: the scene is finalised exactly once.
    EXPECT_EQ(scene->m_finalizeCalls, 1);
}

}  // namespace
