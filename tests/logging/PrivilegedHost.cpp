// SPDX-License-Identifier: Apache-2.0
// A host program that logs, for the privileged-host test to install setuid
// or setgid and run as another user. It logs one line on each of two
// channels and prints whether the first was enabled.

#include <tev_core.h>

#include <cstdio>

using namespace TEV::Logging;

// LeakSanitizer cannot stop the threads of a process whose credentials
// differ from its user's, and a privileged process reads no options from
// its environment: the sanitizer builds read this instead.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
    const LogManager::LogIndex existing{1, "TEVT_PRIV"}, fresh{2, "TEVT_PRIV_NEW"};
    for (const LogManager::LogIndex& index : {existing, fresh}) {
        FunctionLogger trace("PrivilegedHost", "main", index);
    }
    std::printf("enabled=%d\n", LogManager::instance().isEnabled(existing) ? 1 : 0);
    return 0;
}
