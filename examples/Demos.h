// SPDX-License-Identifier: Apache-2.0
#pragma once

// One section of the example host per family of the library.
void runMathDemo();
void runRegionsDemo();
void runKernelsDemo();
// Writes a trace only when TEV_DEMO_LOG is set.
void runLoggingDemo();
void runHalfDemo();
