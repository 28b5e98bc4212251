// Views: the camera entity, the scene display parameters that hold it and
// the view attached to an occurrence.
#pragma once

#include <cstdint>

#include "host/KxMatrix.h"
#include "host/KxNamed.h"

KX_HOST_BEGIN

class KX_KERNEL_API KxCamera : public KxMemoryManageableObject {
public:
    KxPoint m_position, m_target, m_up;
    double m_values[6];  // the projection's six reals
    bool m_orthographic;
    bool m_lastFlag;
};
KX_KERNEL_API KxCamera* NewCamera(void* block, const KxPoint& position, const KxPoint& target, const KxPoint& up,
                                  double first, double second, double third, double nearPlane, double farPlane,
                                  double sixth, bool orthographic, bool lastFlag);

class KxSceneDisplayParameters;
KX_KERNEL_API KxSceneDisplayParameters* CopySceneDisplayParameters(const KxSceneDisplayParameters& parameters);

KX_HOST_END

// Scene display parameters, whose virtual table the plug-in provides.
class KxSceneDisplayParameters : public KxPRCBase {
public:
    uint32_t TypeId() const noexcept override { return kTypeSceneDisplayParameters; }
    bool IsA(uint32_t type) const noexcept override {
        return type == kTypeSceneDisplayParameters || KxPRCBase::IsA(type);
    }
    KxMemoryManageableObject* Copy() const override { return CopySceneDisplayParameters(*this); }

    KxRef<KxCamera> m_camera;
    uint8_t m_firstFlag = 0;
    uint8_t m_secondFlag = 0;
    KxTArray<void*> m_lights;
    KxTArray<double> m_planes;
    int32_t m_minusOne = -1;
};

// A view, whose virtual table the plug-in provides.
class KxView : public KxStep {
public:
    KxOwned<KxSceneDisplayParameters> m_parameters;
    uint16_t m_one = 1;
    int32_t m_viewFlag = 0;
    int32_t m_options[3] = {0, 0, 0};
    bool m_optionFlags[3] = {false, false, false};
};

KX_HOST_BEGIN
KX_KERNEL_API void SetViewFlag(KxView& view, int32_t flag);
KX_KERNEL_API void SetViewOptions(KxView& view, int32_t first, int32_t second, int32_t third, bool fourth,
                                  bool fifth, bool sixth);
KX_HOST_END
