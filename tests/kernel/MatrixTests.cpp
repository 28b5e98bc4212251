// Matrix operations against matrices worked out by hand. Element (row r,
// column c) is m[c * 4 + r].
#include <cmath>

#include "tests/kernel/KernelTestSupport.h"

namespace {

void ExpectMatrixNear(const KxMatrix& actual, const double (&expected)[16]) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected[i], 1e-12) << "element " << i;
}

void ExpectPointNear(const KxPoint& actual, const KxPoint& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

const double kHalfSqrt2 = std::sqrt(0.5);

TEST(Matrix, TranslationRotationScaleComposeAsTRS) {
    // T(1, 2, 3) x R(90 degrees about z) x S(2, 3, 4): the rotation sends x to
    // y and y to -x, so column 0 is (0, 2, 0), column 1 is (-3, 0, 0).
    KxMatrix matrix;
    SetMatrixTranslation(matrix, 1, 2, 3);
    SetMatrixRotation(matrix, kHalfSqrt2, 0, 0, kHalfSqrt2);
    SetMatrixScale(matrix, 2, 3, 4);
    const double expected[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    ExpectMatrixNear(matrix, expected);
    ExpectPointNear(MatrixTranslation(matrix), KxPoint{1, 2, 3});
}

TEST(Matrix, QuaternionRotatesVectorsAboutEachAxis) {
    struct Case {
        const char* axis;
        double x, y, z;          // quaternion axis part (w = cos 45 degrees)
        KxPoint vector, rotated;
    };
    const Case cases[] = {
        {"x", kHalfSqrt2, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {"y", 0, kHalfSqrt2, 0, {0, 0, 1}, {1, 0, 0}},
        {"z", 0, 0, kHalfSqrt2, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        KxMatrix matrix;
        SetMatrixTranslation(matrix, 5, 6, 7);  // a direction ignores translation
        SetMatrixRotation(matrix, kHalfSqrt2, c.x, c.y, c.z);
        ExpectPointNear(TransformVector(matrix, c.vector), c.rotated);
    }
}

TEST(Matrix, MultiplyTakesTheParentFirst) {
    // Parent: translation (10, 0, 0); local: rotation of 90 degrees about z
    // and translation (0, 1, 0). parent x local keeps the rotation and moves
    // the local origin by the parent's translation.
    KxMatrix parent;
    SetMatrixTranslation(parent, 10, 0, 0);
    KxMatrix local;
    SetMatrixTranslation(local, 0, 1, 0);
    SetMatrixRotation(local, kHalfSqrt2, 0, 0, kHalfSqrt2);
    const double parentFirst[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 1, 0, 1};
    ExpectMatrixNear(MultiplyMatrices(parent, local), parentFirst);
    const double localFirst[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 11, 0, 1};
    ExpectMatrixNear(MultiplyMatrices(local, parent), localFirst);
}

TEST(Matrix, NormalizeRemovesScaleAndLeavesZeroColumns) {
    KxMatrix matrix;
    SetMatrixRotation(matrix, kHalfSqrt2, 0, 0, kHalfSqrt2);
    SetMatrixScale(matrix, 2, 0, 5);
    SetMatrixTranslation(matrix, 1, 2, 3);
    NormalizeMatrix(matrix);
    const double expected[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    ExpectMatrixNear(matrix, expected);
}

TEST(Matrix, ValuesAreTakenColumnByColumnAndCopied) {
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = i + 1;
    KxMatrix matrix = MatrixFromValues(values);
    ExpectPointNear(MatrixTranslation(matrix), KxPoint{13, 14, 15});
    ExpectPointNear(TransformVector(matrix, KxPoint{1, 0, 0}), KxPoint{1, 2, 3});
    KxMatrix copy = CopyMatrix(matrix);
    matrix.m[0] = 0;
    EXPECT_EQ(copy.m[0], 1);
    EXPECT_FALSE(copy.IsIdentity());
    EXPECT_TRUE(KxMatrix().IsIdentity());
}

}  // namespace
