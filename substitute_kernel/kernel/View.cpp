// Cameras, scene display parameters and view settings.
#include "substitute_kernel/kernel/KernelInternal.h"

// The camera is constructed in the caller's block, so the block has to be large enough and
// suitably aligned for a KxCamera and has to outlive it; the camera must not be passed to delete.
KxCamera* NewCamera(void* block, const KxPoint& position, const KxPoint& target, const KxPoint& up, double first,
                    double second, double third, double nearPlane, double farPlane, double sixth,
                    bool orthographic, bool lastFlag) {
    KX_JOURNAL("NewCamera", orthographic, lastFlag);
    auto* camera = new (kx::RequireBlock(block, "camera needs a block")) KxCamera();
    camera->m_position = position;
    camera->m_target = target;
    camera->m_up = up;
    // The order here fixes the slots of m_values: nearPlane lands in 3 and farPlane in 4, between
    // third and sixth.
    const double values[6] = {first, second, third, nearPlane, farPlane, sixth};
    for (int i = 0; i < 6; ++i) camera->m_values[i] = values[i];
    camera->m_orthographic = orthographic;
    camera->m_lastFlag = lastFlag;
    return camera;
}

// The copy shares the camera and takes the flags and lists as they are.
KxSceneDisplayParameters* CopySceneDisplayParameters(const KxSceneDisplayParameters& parameters) {
    KX_JOURNAL("CopySceneDisplayParameters");
    // Unlike a camera, the copy has storage of its own from new, which the caller has to release.
    return new KxSceneDisplayParameters(parameters);
}

void SetViewFlag(KxView& view, int32_t flag) {
    KX_JOURNAL("SetViewFlag", flag);
    // The whole value is replaced, not combined with the earlier one.
    view.m_viewFlag = flag;
}

void SetViewOptions(KxView& view, int32_t first, int32_t second, int32_t third, bool fourth, bool fifth,
                    bool sixth) {
    KX_JOURNAL("SetViewOptions", first, second, third, fourth, fifth, sixth);
    // Integers and booleans go to separate arrays, each counted from 0, so fourth is
    // m_optionFlags[0].
    view.m_options[0] = first;
    view.m_options[1] = second;
    view.m_options[2] = third;
    view.m_optionFlags[0] = fourth;
    view.m_optionFlags[1] = fifth;
    view.m_optionFlags[2] = sixth;
}
