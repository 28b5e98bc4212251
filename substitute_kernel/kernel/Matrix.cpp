// Matrix operations. Element (row r, column c) is m[c * 4 + r].
#include <cmath>

#include "substitute_kernel/kernel/KernelInternal.h"

namespace {

// Columns are contiguous, so rows 0 to 2 of column 3 are m[12], m[13] and m[14], where the
// translation is kept.
double& At(KxMatrix& matrix, int row, int column) { return matrix.m[column * 4 + row]; }
double At(const KxMatrix& matrix, int row, int column) { return matrix.m[column * 4 + row]; }

}  // namespace

KxMatrix MatrixFromValues(const double values[16]) {
    KX_JOURNAL("MatrixFromValues");
    KxMatrix matrix;
    // The values are taken over in storage order, so the caller must pass them column by column.
    for (int i = 0; i < 16; ++i) matrix.m[i] = values[i];
    return matrix;
}

KxMatrix CopyMatrix(const KxMatrix& matrix) {
    KX_JOURNAL("CopyMatrix");
    return matrix;
}

KxMatrix MultiplyMatrices(const KxMatrix& first, const KxMatrix& second) {
    KX_JOURNAL("MultiplyMatrices");
    // The sums go into a separate matrix because both operands are still being read. Applied to a
    // column vector, the product acts as second first and then first.
    KxMatrix product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += At(first, row, k) * At(second, k, column);
            At(product, row, column) = sum;
        }
    return product;
}

void SetMatrixTranslation(KxMatrix& matrix, double x, double y, double z) {
    KX_JOURNAL("SetMatrixTranslation", x, y, z);
    // Replaces the old translation instead of adding to it; the other elements stay.
    matrix.m[12] = x;
    matrix.m[13] = y;
    matrix.m[14] = z;
}

// The rotation matrix of a unit quaternion; the quaternion is taken as given,
// without normalising it.
void SetMatrixRotation(KxMatrix& matrix, double w, double x, double y, double z) {
    KX_JOURNAL("SetMatrixRotation", w, x, y, z);
    // Overwrites the whole upper 3x3 block, so a scale set earlier is lost and SetMatrixScale has
    // to come afterwards. For w = z = sqrt(0.5), a quarter turn about z, the first column becomes
    // (0, 1, 0).
    At(matrix, 0, 0) = 1 - 2 * (y * y + z * z);
    At(matrix, 0, 1) = 2 * (x * y - z * w);
    At(matrix, 0, 2) = 2 * (x * z + y * w);
    At(matrix, 1, 0) = 2 * (x * y + z * w);
    At(matrix, 1, 1) = 1 - 2 * (x * x + z * z);
    At(matrix, 1, 2) = 2 * (y * z - x * w);
    At(matrix, 2, 0) = 2 * (x * z - y * w);
    At(matrix, 2, 1) = 2 * (y * z + x * w);
    At(matrix, 2, 2) = 1 - 2 * (x * x + y * y);
}

void SetMatrixScale(KxMatrix& matrix, double x, double y, double z) {
    KX_JOURNAL("SetMatrixScale", x, y, z);
    const double scale[3] = {x, y, z};
    // Multiplies whole columns, so the scale acts before the rotation already in the matrix. Calls
    // accumulate: scaling by 2 and then by 3 gives 6. The translation is not scaled.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) At(matrix, row, column) *= scale[column];
}

// A zero column has no direction to keep and stays zero.
void NormalizeMatrix(KxMatrix& matrix) {
    KX_JOURNAL("NormalizeMatrix");
    for (int column = 0; column < 3; ++column) {
        // The length of a column is its scale factor: (3, 0, 4) has length 5 and becomes (0.6, 0,
        // 0.8). Directions and the translation are kept.
        double length = std::sqrt(At(matrix, 0, column) * At(matrix, 0, column) +
                                  At(matrix, 1, column) * At(matrix, 1, column) +
                                  At(matrix, 2, column) * At(matrix, 2, column));
        if (length == 0) continue;
        for (int row = 0; row < 3; ++row) At(matrix, row, column) /= length;
    }
}

KxPoint MatrixTranslation(const KxMatrix& matrix) {
    KX_JOURNAL("MatrixTranslation");
    return KxPoint{matrix.m[12], matrix.m[13], matrix.m[14]};
}

KxPoint TransformVector(const KxMatrix& matrix, const KxPoint& vector) {
    KX_JOURNAL("TransformVector", vector.x, vector.y, vector.z);
    const double in[3] = {vector.x, vector.y, vector.z};
    double out[3];
    // Column 3 is left out, so the translation has no effect: this is for directions, not for
    // positions.
    for (int row = 0; row < 3; ++row)
        out[row] = At(matrix, row, 0) * in[0] + At(matrix, row, 1) * in[1] + At(matrix, row, 2) * in[2];
    return KxPoint{out[0], out[1], out[2]};
}
