// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <iomanip>
#include <iostream>

namespace {

// Runs the float4 array kernels in place and prints what they leave behind. Homogenize and its SSE
// form work on equal arrays, so their printed rows can be compared. One SupportsSSE() result then
// chooses between SSE and portable kernels for normalizing and translating.
void print(const char* title, const TEV::float4* first, const TEV::float4* last) {
    std::cout << title << ":";
    for (const TEV::float4* p = first; p != last; ++p)
        std::cout << " " << *p;
    std::cout << "\n";
}

} // namespace

void runKernelsDemo() {
    using namespace TEV;
    std::cout << "\n== batch float4 kernels ==\n";
    const bool sse = SupportsSSE();
    std::cout << "SupportsSSE() = " << std::boolalpha << sse << "\n" << std::setprecision(9);

    // The SSE forms need 16-byte aligned elements; float4 alone has the
    // alignment of float.
    alignas(16) float4 points[3] = {{2, 4, 6, 2}, {21, 0, 0, 7}, {41, 0, 0, 41}};
    // Copied before the first kernel overwrites points, so both forms start from equal input.
    alignas(16) float4 copy[3] = {points[0], points[1], points[2]};
    Homogenize(points, points + 3);
    print("Homogenize   ", points, points + 3);
    HomogenizeSSE(copy, copy + 3); // portable code where SSE is missing
    print("HomogenizeSSE", copy, copy + 3);

    // The first has length 5, so its unit vector is (0.6, 0, 0.8); the second is only 2^-12 long.
    alignas(16) float4 directions[2] = {{3, 0, 4, 0}, {0x1p-12f, 0, 0, 0}};
    alignas(16) float4 fast[2] = {directions[0], directions[1]};
    if (sse) {
        NormalizeSSE(directions, directions + 2);
        NormalizeFastSSE(fast, fast + 2);
        print("NormalizeSSE    ", directions, directions + 2);
        print("NormalizeFastSSE", fast, fast + 2);
    } else {
        Normalize(directions, directions + 2);
        print("Normalize", directions, directions + 2);
    }

    float4x4 move; // identity, then a translation by (5, 6, 7)
    move(0, 3) = 5;
    move(1, 3) = 6;
    move(2, 3) = 7;
    // With w = 1 the translation applies in full: (1, 2, 3) moves to (6, 8, 10).
    alignas(16) float4 corner[1] = {{1, 2, 3, 1}};
    if (sse) {
        TransformSSE(move, corner, corner + 1);
    } else {
        Transform(move, corner, corner + 1);
    }
    print("translated", corner, corner + 1);
    // The precision sticks to std::cout, so the default of 6 is put back for later output.
    std::cout << std::setprecision(6);
}
