// 4x4 matrices of the host. Elements are stored column by column, as glTF
// writes them: 0, 5, 10 and 15 are the diagonal, 12, 13 and 14 the
// translation.
#pragma once

#include "host/KxExport.h"

struct KxPoint {
    double x, y, z;
};

KX_HOST_BEGIN

class KX_KERNEL_API KxMatrix {
public:
    KxMatrix() noexcept : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    KxMatrix(const KxMatrix&) = default;
    KxMatrix& operator=(const KxMatrix&) = default;
    virtual ~KxMatrix() = default;

    // Every element equal to the identity's (a NaN makes it not the identity).
    bool IsIdentity() const noexcept {
        for (int i = 0; i < 16; ++i)
            if (!(m[i] == ((i % 5 == 0) ? 1.0 : 0.0))) return false;
        return true;
    }

    double m[16];
};

KX_KERNEL_API KxMatrix MatrixFromValues(const double values[16]);
KX_KERNEL_API KxMatrix CopyMatrix(const KxMatrix& matrix);
// parent x local: the parent's accumulated matrix first.
KX_KERNEL_API KxMatrix MultiplyMatrices(const KxMatrix& first, const KxMatrix& second);
KX_KERNEL_API void SetMatrixTranslation(KxMatrix& matrix, double x, double y, double z);
// Replaces the rotation part with the unit quaternion (w, x, y, z).
KX_KERNEL_API void SetMatrixRotation(KxMatrix& matrix, double w, double x, double y, double z);
// Scales the rotation part's columns, so translation x rotation x scale
// results when called after the other two.
KX_KERNEL_API void SetMatrixScale(KxMatrix& matrix, double x, double y, double z);
// Rescales the rotation part's columns to unit length.
KX_KERNEL_API void NormalizeMatrix(KxMatrix& matrix);
KX_KERNEL_API KxPoint MatrixTranslation(const KxMatrix& matrix);
// The rotation part applied to a direction.
KX_KERNEL_API KxPoint TransformVector(const KxMatrix& matrix, const KxPoint& vector);

KX_HOST_END
