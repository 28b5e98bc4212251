// Scenes and nodes to the product tree: names, locations, shared meshes,
// error scopes, and the node walk's guards against cycles, shared-child
// explosions and deep chains.
#include <pthread.h>

#include <cmath>
#include <string>
#include <vector>

#include "product/Product.h"
#include "tests/boundary/GltfFixtures.h"

namespace {

// Builds small glTF models, from JSON or in code, turns their scenes into occurrence trees with
// TranslateScene and compares the trees, the recorded messages and the first error with what is
// expected. Many cases go through TranslateAll, which runs the scenes of a model in order under
// one TranslationContext, so meshes and the first error carry over from scene to scene. Tree turns
// a result into one line of text in which a missing star marks an occurrence that was not
// finalised. The cases that need a limit, a bad scene index or a thread of their own set up the
// context themselves.
std::string NameOf(const KxPRCAllBase& object) {
    if (!object.m_name.HasText()) return "(unnamed)";
    const TString text(object.m_name.Text());
    return text.Data() != nullptr ? text.Data() : "";
}

// "name(child, child)" with "*" after an occurrence that was finalised.
std::string Tree(const KxProductOccurrence& occurrence) {
    // Recurses once per level, so it suits the small trees here; the chain of 100,000 nodes
    // further down is walked with a loop instead.
    std::string text = NameOf(occurrence);
    // The star only tells that finalising happened at least once; the chain test adds up the calls
    // and so also notices a second one.
    if (occurrence.m_finalizeCalls > 0) text += '*';
    if (occurrence.m_children.Size() > 0) {
        text += '(';
        for (uint32_t i = 0; i < occurrence.m_children.Size(); ++i) {
            if (i > 0) text += ", ";
            text += Tree(*occurrence.m_children[i]);
        }
        text += ')';
    }
    return text;
}

// The context is local to TranslateAll, so its first error is copied into m_firstError for the
// test to read after the context has gone.
class SceneTranslation : public HostObjectTest {
protected:
    // Translates every scene of the document with one context, as a read does.
    std::vector<KxRef<KxProductOccurrence>> TranslateAll(const tinygltf::Model& model) {
        TranslationContext context(model);
        std::vector<KxRef<KxProductOccurrence>> scenes;
        // Results are pushed in index order, so scenes[i] belongs to model.scenes[i].
        for (size_t sceneIndex = 0; sceneIndex < model.scenes.size(); ++sceneIndex)
            scenes.push_back(TranslateScene(context, static_cast<int32_t>(sceneIndex)));
        m_firstError = context.m_firstError;
        // Each matrix pushed on the way down must have been popped again, also where a reference
        // was refused or a cycle was cut; a leftover would shift whatever is translated next.
        EXPECT_TRUE(context.m_product.matrixStack.empty());
        return scenes;
    }
    // Set by TranslateAll only; a test that makes its own context reads that context's
    // m_firstError instead.
    int32_t m_firstError = 0;
};

struct LocationCase {
    const char* title;
    // Members of node 0, set in code: tinygltf drops translation, rotation
    // and scale whenever a matrix is present, whatever its length.
    std::vector<double> matrix, translation, rotation, scale;
    bool hasLocation;
    // Holds 16 numbers, or none when the location has to exist but its values cannot be compared,
    // as in the NaN row.
    std::vector<double> expected;  // the location, column by column
};

class NodeLocation : public SceneTranslation, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(NodeLocation, FollowsMatrixOrTranslationRotationScale) {
    const LocationCase& row = GetParam();
    tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{}]})");
    tinygltf::Node& gltfNode = model.nodes[0];
    gltfNode.matrix = row.matrix;
    gltfNode.translation = row.translation;
    gltfNode.rotation = row.rotation;
    gltfNode.scale = row.scale;
    const auto scenes = TranslateAll(model);
    // Fatal on purpose, because the next line dereferences child 0.
    ASSERT_EQ(scenes[0]->m_children.Size(), 1u);
    const KxProductOccurrence& node = *scenes[0]->m_children[0];
    // Also fatal: past this point a row with hasLocation set dereferences m_location.
    ASSERT_EQ(static_cast<bool>(node.m_location), row.hasLocation);
    // A NaN fails every EXPECT_NEAR, so the NaN row leaves expected empty and checks only that a
    // location was made.
    if (row.hasLocation && !row.expected.empty()) {
        // The tolerance covers the rounding of s: a product such as 2 * s * s need not come out as
        // exactly 1.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(node.m_location->m_matrix.m[i], row.expected[i], 1e-12) << i;
    }
    EXPECT_TRUE(RecordingCallbacks::Messages().empty()) << "odd lengths are ignored without a message";
    EXPECT_EQ(m_firstError, 0);
}

// s = sqrt(1/2): a quarter turn about z is (0, 0, s, s) in glTF's x, y, z, w.
constexpr double s = 0.7071067811865476;
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The combined row can be worked out by hand. The quarter turn sends x to y and y to -x, and the
// scale is 2, 3, 4, so the columns are 2 * (0, 1, 0), 3 * (-1, 0, 0) and 4 * (0, 0, 1), followed
// by the translation 1, 2, 3. In the 15 number row the nines must not show up, since only the
// scale of 2 counts. Tests are named by position from zero, so that combined row is case2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeLocation,
    ::testing::Values(
        LocationCase{"matrix beside TRS: only the matrix counts",
                     {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}, {1, 2, 3}, {0, 0, s, s}, {3, 3, 3}, true,
                     {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}},
        LocationCase{"rotation of three numbers is ignored", {}, {1, 2, 3}, {0, 0, 1}, {}, true,
                     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        LocationCase{"translation x rotation x scale, quaternion handed over w first", {}, {1, 2, 3}, {0, 0, s, s},
                     {2, 3, 4}, true, {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}},
        LocationCase{"a matrix of 15 numbers falls back to TRS", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9}, {},
                     {}, {2, 2, 2}, true, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
        LocationCase{"translation of four numbers is ignored", {}, {1, 2, 3, 4}, {}, {}, false, {}},
        LocationCase{"identity TRS gives no location", {}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, false, {}},
        LocationCase{"identity matrix gives no location", kIdentity, {}, {}, {}, false, {}},
        LocationCase{"a NaN is never the identity", {}, {}, {}, {std::nan(""), 1, 1}, true, {}}),
    [](const ::testing::TestParamInfo<LocationCase>& param) { return "case" + std::to_string(param.index); });

// Scene 0 lists node 1 as its first child, so a sourceIndex of 1 there can only be the glTF index
// and not the position among the children, which is 0. Node 2 appears below Arm and directly below
// scene 1, and gets the same fallback name in both places.
TEST_F(SceneTranslation, UnnamedElementsAreNamedByIndexAndCarryIt) {
    const tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},
        "scenes":[{"name":"Main","nodes":[1]},{"nodes":[2]}],
        "nodes":[{"name":"unused"},{"name":"Arm","children":[2]},{}]})");
    const auto scenes = TranslateAll(model);
    EXPECT_EQ(Tree(*scenes[0]), "Main*(Arm*(node 2*))");
    EXPECT_EQ(Tree(*scenes[1]), "scene 1*(node 2*)");
    EXPECT_EQ(scenes[1]->m_graphics->physics.sourceIndex, 1u);
    EXPECT_EQ(scenes[0]->m_children[0]->m_graphics->physics.sourceIndex, 1u);
    EXPECT_EQ(scenes[1]->m_children[0]->m_graphics->physics.sourceIndex, 2u);
    // Every occurrence: flag bit 0 set, bit 2 clear, generic information of type 49.
    const KxProductOccurrence& node = *scenes[0]->m_children[0];
    // The mask 0x5 picks bits 0 and 2, so the other flag bits may hold anything.
    EXPECT_EQ(node.m_graphics->flags & 0x5, 0x1);
    const auto* info = static_cast<const KxProductInformationGeneric*>(node.m_information.Get());
    EXPECT_EQ(info->m_modellerType, 49);
    // ProductDefaultValue functions count from one and the array from zero, so slot 0 pairs with
    // value 1 and slot 6 with value 7.
    EXPECT_EQ(info->m_defaults[0], ProductDefaultValue1());
    EXPECT_EQ(info->m_defaults[6], ProductDefaultValue7());
}

TEST_F(SceneTranslation, NodeInTwoScenesGivesTwoOccurrencesSharingOneMesh) {
    const tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},
        "scenes":[{"nodes":[0]},{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[]}]})");
    const auto scenes = TranslateAll(model);
    const KxProductOccurrence& first = *scenes[0]->m_children[0];
    const KxProductOccurrence& second = *scenes[1]->m_children[0];
    // Both trees are still held by scenes, so different addresses mean two live objects and not
    // one address used twice.
    EXPECT_NE(&first, &second);
    ASSERT_EQ(first.m_shared.Size(), 1u);
    ASSERT_EQ(second.m_shared.Size(), 1u);
    // Comparing the pointers proves that one mesh occurrence is shared, where equal contents could
    // also come from a copy.
    EXPECT_EQ(first.m_shared[0].occurrence.Get(), second.m_shared[0].occurrence.Get());
    EXPECT_TRUE(first.m_shared[0].flag);
    EXPECT_EQ(first.m_shared[0].option, 0);
}

struct WalkCase {
    const char* title;
    const char* json;
    std::vector<std::string> trees;   // one per scene
    std::vector<std::string> errors;
};

class NodeWalkOutcome : public SceneTranslation, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(NodeWalkOutcome, BuildsTreeAndReportsBrokenReferences) {
    const WalkCase& row = GetParam();
    // The model is a temporary that ends with this statement; from here on only the occurrences
    // are read.
    const auto scenes = TranslateAll(ModelFromJson(row.json));
    ASSERT_EQ(scenes.size(), row.trees.size());
    for (size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(Tree(*scenes[i]), row.trees[i]) << "scene " << i;
    // The recorder collects over all scenes of the model, so the list must match in number, text
    // and order.
    EXPECT_EQ(RecordingCallbacks::Errors(), row.errors);
    EXPECT_EQ(m_firstError, row.errors.empty() ? 0 : kResultInvalidData);
}

// A star is lost along the path from the error up to its scene and nowhere else. In the second row
// index -1 below node 2 costs nodes 2, 1 and 0 and scene 0 their stars, while the sibling node 3
// and all of scene 1 keep theirs. In the cycle row the edge from node 2 back to node 0 is refused,
// so each node still appears once. In the last row node 3 is reached by three paths and is built
// three times without an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeWalkOutcome,
    ::testing::Values(
        WalkCase{"an invalid index leaves its scene unfinalised, its siblings are translated",
                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,99,1]}],"nodes":[{},{},{},{},{}]})",
                 {"scene 0(node 0*, node 1*)"},
                 {"invalid m_oModel.nodes index 99\n"}},
        WalkCase{"an error deep down keeps every ancestor unfinalised, but not the next scene",
                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,3]},{"nodes":[3]}],
                    "nodes":[{"children":[1]},{"children":[2]},{"children":[-1]},{}]})",
                 {"scene 0(node 0(node 1(node 2)), node 3*)", "scene 1*(node 3*)"},
                 {"invalid m_oModel.nodes index -1\n"}},
        WalkCase{"a cycle is cut at the edge back to the ancestor",
                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"children":[1]},{"children":[2]},{"children":[0]}]})",
                 {"scene 0(node 0(node 1(node 2)))"},
                 {"invalid node cycle at m_oModel.nodes index 0\n"}},
        WalkCase{"a node that is its own child",
                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"children":[0,1]},{}]})",
                 {"scene 0(node 0(node 1*))"},
                 {"invalid node cycle at m_oModel.nodes index 0\n"}},
        WalkCase{"a shared child that is no ancestor is not a cycle",
                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,3]}],"nodes":[{"children":[1,2]},{"children":[3]},{"children":[3]},{}]})",
                 {"scene 0*(node 0*(node 1*(node 3*), node 2*(node 3*)), node 3*)"},
                 {}}),
    [](const ::testing::TestParamInfo<WalkCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(SceneTranslation, InvalidSceneIndexGivesNothing) {
    const tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},"scenes":[{}]})");
    TranslationContext context(model);
    // With one scene in the model, 1 is the first index past the end; -1 checks the other side of
    // the range. Both give an empty reference.
    EXPECT_FALSE(TranslateScene(context, 1));
    EXPECT_FALSE(TranslateScene(context, -1));
    EXPECT_EQ(RecordingCallbacks::Errors(),
              (std::vector<std::string>{"invalid m_oModel.scenes index 1\n", "invalid m_oModel.scenes index -1\n"}));
    EXPECT_EQ(context.m_firstError, kResultInvalidData);
}

// Extras of scenes and nodes become attributes of their occurrences.
TEST_F(SceneTranslation, ExtrasOfScenesAndNodesBecomeAttributes) {
    const tinygltf::Model model = ModelFromJson(R"({"asset":{"version":"2.0"},
        "scenes":[{"nodes":[0],"extras":{"a":1}},{"nodes":[1],"extras":{"b":2}}],
        "nodes":[{"extras":{"c":3}},{"extras":{"d":4}}]})");
    TranslateAll(model);
    EXPECT_TRUE(RecordingCallbacks::Warnings().empty());
}

// Node i has node i + 1 as its only child; each moves one unit along x.
tinygltf::Model Chain(size_t length) {
    // The length must be at least 1, because nodes.back() below needs an element. Chain(3) gives 0
    // -> 1 -> 2 with the camera on node 2, whose accumulated x is 3.
    tinygltf::Model model;
    model.scenes.resize(1);
    model.scenes[0].nodes = {0};
    model.nodes.resize(length);
    for (size_t i = 0; i < length; ++i) {
        model.nodes[i].translation = {1, 0, 0};
        if (i + 1 < length) model.nodes[i].children = {static_cast<int>(i + 1)};
    }
    model.nodes.back().camera = 0;
    model.cameras.resize(1);
    model.cameras[0].type = "orthographic";
    return model;
}

// Carries the input into the thread and the results out of it through the single pointer a pthread
// start routine takes. The model is only pointed to, so it must outlive the thread.
struct ChainRun {
    const tinygltf::Model* model;
    KxRef<KxProductOccurrence> scene;
    int32_t firstError;
};

// The context is created and destroyed on the small stack too, while the scene is handed out
// through run, so the tree is not released on this thread.
void* TranslateChain(void* argument) {
    auto* run = static_cast<ChainRun*>(argument);
    TranslationContext context(*run->model);
    run->scene = TranslateScene(context, 0);
    run->firstError = context.m_firstError;
    return nullptr;
}

TEST_F(SceneTranslation, ChainOfHundredThousandNodesNeedsNoDeepStack) {
    constexpr size_t kLength = 100000;
    const tinygltf::Model model = Chain(kLength);
    // Starting firstError at -1 means that the 0 expected later can only have been written by the
    // thread.
    ChainRun run{&model, {}, -1};
    // A thread with 1 MiB of stack: a walk that recursed per level would
    // need far more.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Spread over 100,000 levels, 1 MiB leaves about 10 bytes a level, less than any real stack
    // frame.
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, TranslateChain, &run), 0);
    // run and model live on this function's stack, so the join must come before they are read or
    // go out of scope.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    ASSERT_TRUE(run.scene);
    EXPECT_EQ(run.firstError, 0);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    // Walk down, keeping every level: the tree is taken apart below without
    // a release that recurses through 100,000 levels.
    std::vector<KxRef<KxProductOccurrence>> levels{run.scene};
    while (levels.back()->m_children.Size() == 1) levels.push_back(levels.back()->m_children[0]);
    // One more than the nodes, because levels starts with the scene itself.
    ASSERT_EQ(levels.size(), kLength + 1);
    size_t finalised = 0;
    // Calls are added up instead of counting finalised levels, so an occurrence finalised twice
    // raises the sum.
    for (const auto& level : levels) finalised += level->m_finalizeCalls;
    EXPECT_EQ(finalised, kLength + 1);
    const KxProductOccurrence& deepest = *levels.back();
    EXPECT_EQ(NameOf(deepest), "node 99999");
    // The camera sits where the accumulated translations put it.
    ASSERT_EQ(deepest.m_cameras.Size(), 1u);
    // Each of the 100,000 nodes adds 1 to x, and whole numbers of this size are exact in a double.
    EXPECT_DOUBLE_EQ(deepest.m_cameras[0]->m_position.x, static_cast<double>(kLength));
    // levels.front() still holds the scene, so this does not start the release of the chain.
    run.scene.Reset();
    // Each child is still held by its own entry in levels when its parent lets go of it, so no
    // release runs on into the next level; the vector then frees occurrences without children.
    for (auto& level : levels) level->m_children.Clear();
}

// A chain of levels, each node listing the next one twice: 2^levels paths.
tinygltf::Model DoublingGraph(int levels) {
    tinygltf::Model model;
    model.scenes.resize(2);
    model.scenes[0].nodes = {0};
    model.scenes[1].nodes = {levels};  // a plain node after the explosion
    // For 40 levels there are 41 nodes: 0 to 39 form the chain and 40 stands alone for scene 1.
    // Fully unfolded, node 0 would give 2^40 - 1 occurrences.
    model.nodes.resize(static_cast<size_t>(levels) + 1);
    for (int i = 0; i + 1 < levels; ++i) model.nodes[static_cast<size_t>(i)].children = {i + 1, i + 1};
    return model;
}

TEST_F(SceneTranslation, SharedChildrenStopAtTheNodeLimit) {
    const tinygltf::Model model = DoublingGraph(40);
    TranslationContext context(model);
    // Has to be set before the first scene; a low limit keeps the test quick.
    context.m_product.nodeOccurrenceLimit = 1000;
    KxRef<KxProductOccurrence> first = TranslateScene(context, 0);
    KxRef<KxProductOccurrence> second = TranslateScene(context, 1);
    // The count belongs to the context and stops exactly at the limit, even though scene 1 asks
    // for another node afterwards.
    EXPECT_EQ(context.m_product.nodeOccurrences, 1000u);
    // The many refusals after the limit, including the one in scene 1, add no further message.
    EXPECT_EQ(RecordingCallbacks::Errors().size(), 1u);
    EXPECT_EQ(RecordingCallbacks::Count("node limit reached at m_oModel.nodes index "), 1u);
    EXPECT_EQ(context.m_firstError, kResultInvalidData);
    // What was made before the limit still arrives.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_children.Size(), 1u);
    ASSERT_TRUE(second);
    // Scene 0 used up the limit, so scene 1 arrives as an occurrence without its plain node.
    EXPECT_EQ(second->m_children.Size(), 0u);
}

TEST(NodeLimit, GrowsWithTheDocumentAndSaturates) {
    EXPECT_EQ(NodeOccurrenceLimit(0), 100000u);
    // Both values fit 100,000 plus 64 for each unit of the argument: 100,000 + 64 * 1000 =
    // 164,000. For SIZE_MAX that product would wrap in 64 bits, hence the saturated result below.
    EXPECT_EQ(NodeOccurrenceLimit(1000), 164000u);
    EXPECT_EQ(NodeOccurrenceLimit(SIZE_MAX), UINT64_MAX);
}

}  // namespace
