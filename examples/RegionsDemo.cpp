// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <iostream>

// The domain of an image carried through a small compositing graph: an input
// rotated a quarter turn, blurred (which needs a margin of the filter radius),
// cropped to the output frame, and merged with a second input.
void runRegionsDemo() {
    using namespace TEV;
    std::cout << "\n== regions ==\n";

    BoundingRegion domain(float2(0, 0), float2(640, 360));
    std::cout << "input domain:           " << domain << "\n";

    float2x2 quarterTurn(0);
    quarterTurn(0, 1) = -1;
    quarterTurn(1, 0) = 1;
    domain.transform(quarterTurn);
    std::cout << "after a quarter turn:   " << domain << "\n";

    const float blurRadius = 8;
    domain.outset(float2(blurRadius, blurRadius));
    std::cout << "outset by the blur:     " << domain << "\n";

    const BoundingRect frame(float2(-200, 0), float2(200, 300));
    domain.intersect(frame);
    std::cout << "cropped to the frame:   " << domain << "\n";

    const BoundingRect overlay(float2(150, 250), float2(400, 420));
    domain.include(overlay);
    std::cout << "merged with an overlay: " << domain << "  area " << domain.boundingRect().area() << "\n";

    BoundingRegion everywhere;
    everywhere.makeEverywhere();
    everywhere.transform(quarterTurn);
    std::cout << "a generator's domain, turned: " << everywhere << "\n";

    BoundingRegion nothing;
    std::cout << "an input with no pixels: " << nothing << ", contains its own kind: " << std::boolalpha
              << nothing.contains(BoundingRegion()) << "\n";

    const IntegerRect tile(int2(-64, 32), size2(128, 128));
    std::cout << "pixel tile: " << tile << "\n";

    try {
        domain.outset(float2(-1, 0));
    } catch (const ExceptionBase& e) {
        std::cout << "invalid outset: " << e << "\n";
    }
    std::cout << "domain unchanged:       " << domain << "\n";
}
