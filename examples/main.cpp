#include "Demos.h"

#include <iostream>

int main() {
    std::cout << "tev_core example host\n";
    runMathDemo();
    runHalfDemo();
    return 0;
}
