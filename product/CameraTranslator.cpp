// A glTF camera becomes a host view: a camera entity in world space inside
// scene display parameters. glTF cameras look down their node's local -Z
// axis with +Y up.
#include <memory>

#include "attributes/Attributes.h"
#include "construction/Construction.h"
#include "product/Product.h"

namespace {

// x when it is positive, else the default; a NaN is not positive.
double PositiveOr(double x, double fallback) noexcept { return x > 0.0 ? x : fallback; }

constexpr double kDefaultNear = 0.01;
constexpr double kDefaultFar = 12345.0;  // glTF leaves zfar out for an infinite projection

// The six reals of the host's projection: the horizontal and vertical extent
// (field of view in radians, or half the width and height of the view
// volume), the aspect ratio, the clipping planes and a value the host
// reserves (always 0).
struct Projection {
    double horizontal, vertical, aspectRatio, nearPlane, farPlane, reserved;
    bool orthographic;
    bool lastFlag;
};

// Missing or non-positive values take the defaults without a message.
bool ProjectionOf(const tinygltf::Camera& camera, Projection& projection) {
    if (camera.type == "perspective") {
        const tinygltf::PerspectiveCamera& p = camera.perspective;
        projection = {PositiveOr(p.aspectRatio * p.yfov, 1.0),
                      PositiveOr(p.yfov, 1.0),
                      PositiveOr(p.aspectRatio, 1.0),
                      PositiveOr(p.znear, kDefaultNear),
                      PositiveOr(p.zfar, kDefaultFar),
                      0.0,
                      false,
                      false};
        return true;
    }
    if (camera.type == "orthographic") {
        const tinygltf::OrthographicCamera& o = camera.orthographic;
        projection = {PositiveOr(o.xmag, 1.0),
                      PositiveOr(o.ymag, 1.0),
                      1.0,
                      PositiveOr(o.znear, kDefaultNear),
                      PositiveOr(o.zfar, kDefaultFar),
                      0.0,
                      true,
                      false};
        return true;
    }
    return false;
}

}  // namespace

KxRef<KxView> TranslateCamera(TranslationContext& context, int32_t cameraIndex) {
    const std::vector<tinygltf::Camera>& cameras = context.m_oModel.cameras;
    if (cameraIndex < 0 || static_cast<size_t>(cameraIndex) >= cameras.size()) {
        // Skip the view; the node keeps its other content.
        Report(context, kResultInvalidData, u"invalid m_oModel.cameras index %d\n", cameraIndex);
        return {};
    }
    const tinygltf::Camera& camera = cameras[static_cast<size_t>(cameraIndex)];
    ErrorScope scope(context);

    // The node's accumulated matrix: its rotation part (normalised, without
    // translation) turns the camera's axes, its translation places it.
    const KxMatrix& world = TopOfMatrixStack(context);
    KxMatrix orientation = CopyMatrix(world);
    SetMatrixTranslation(orientation, 0.0, 0.0, 0.0);
    NormalizeMatrix(orientation);
    const KxPoint position = MatrixTranslation(world);
    const KxPoint direction = TransformVector(orientation, KxPoint{0.0, 0.0, -1.0});
    const KxPoint up = TransformVector(orientation, KxPoint{0.0, 1.0, 0.0});

    Projection projection{};
    if (!ProjectionOf(camera, projection)) {
        // Skip the view. tinygltf rejects such files itself; only a model built
        // in memory gets here.
        const TString type(camera.type.c_str());
        Report(context, kResultParseFailed, u"invalid camera type in camera %d: %s\n", cameraIndex,
               type.WideText() != nullptr ? type.WideText() : u"");
        return {};
    }
    const KxPoint target{position.x + direction.x, position.y + direction.y, position.z + direction.z};

    KxRef<KxCamera> entity = ConstructOnHostBlock<KxCamera>(
        [&](void* block) {
            return NewCamera(block, position, target, up, projection.horizontal, projection.vertical,
                             projection.aspectRatio, projection.nearPlane, projection.farPlane, projection.reserved,
                             projection.orthographic, projection.lastFlag);
        },
        "NewCamera gave no camera");

    // Held by a guard until the view, its single owner, takes it.
    std::unique_ptr<KxSceneDisplayParameters> parameters(new KxSceneDisplayParameters);
    parameters->m_camera = entity;
    parameters->m_firstFlag = 1;
    parameters->m_secondFlag = 1;

    KxRef<KxView> view(new KxView);
    view->SetName(SharedWideString::FromTString(TString(ElementName(camera.name, "camera", cameraIndex).c_str())));
    EnsureGraphicsRecord(*view).physics.sourceIndex = static_cast<uint32_t>(cameraIndex);
    SetViewFlag(*view, 0);
    SetViewOptions(*view, 0, 0, 0, false, false, false);
    view->m_parameters.Take(parameters.release());

    AddExtrasAttributes(*view, camera.extras_json_string, "extras", u"camera", cameraIndex);
    scope.Close();
    return view;
}
