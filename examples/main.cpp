#include "Demos.h"

#include <iostream>

int main() {
    std::cout << "tev_core example host\n";
    runMathDemo();
    runRegionsDemo();
    runKernelsDemo();
    runLoggingDemo();
    runHalfDemo();
    return 0;
}
