// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <iostream>

// Prints small vector and matrix results to standard output, then throws two library exceptions
// and prints each through its common base class. Nothing is checked, so the output has to be read.
void runMathDemo() {
    using namespace TEV;
    std::cout << "\n== vectors and matrices ==\n";
    const float3 a(1, 2.5f, -3), b(0, 1, 0);
    std::cout << "a = " << a << ", b = " << b << "\n";
    std::cout << "a + b = " << (a + b) << ", 2 * a = " << (2 * a) << "\n";
    // By hand: dot is 2.5 and cross is (3, 0, 1).
    std::cout << "dot(a, b) = " << dot(a, b) << ", cross(a, b) = " << cross(a, b) << "\n";
    float3 n = a;
    normalize(n);
    std::cout << "normalize(a) = " << n << ", norm = " << norm(n) << "\n";
    std::cout << "int2(7, -7) % int2(2, 2) = " << (int2(7, -7) % int2(2, 2)) << "\n";
    std::cout << "nextPowerOfTwo(1000) = " << nextPowerOfTwo(1000) << "\n";

    // A quarter turn: (1, 0) goes to (0, 1), and two turns give minus the identity.
    float2x2 rotation(0);
    rotation(0, 1) = -1;
    rotation(1, 0) = 1;
    std::cout << "rotation = " << rotation << "\n";
    std::cout << "rotation * (1, 0) = " << (rotation * float2(1, 0)) << "\n";
    std::cout << "rotation * rotation = " << (rotation * rotation) << "\n";

    std::cout << "\n== exceptions ==\n";
    try {
        throw ParameterException("MathDemo.cpp", __LINE__, "radius >= 0");
    } catch (const ExceptionBase& e) {
        std::cout << "caught: " << e << "\n";
    }
    try {
        // A literal 7u keeps this argument fixed, while __LINE__ above changes when code moves.
        throw ResourceException("MathDemo.cpp", 7u, "out of scratch memory");
    } catch (const ExceptionBase& e) {
        std::cout << "caught: " << e << "\n";
    }
}
