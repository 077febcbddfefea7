#pragma once

// One section of the example host per family of the library.
void runMathDemo();
void runHalfDemo();
