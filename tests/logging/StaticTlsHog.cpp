// SPDX-License-Identifier: Apache-2.0
// A module with initial-exec thread-locals of TEV_HOG_BYTES bytes: each copy
// loaded takes that much of the process's static TLS block for good.

#if defined(__GNUC__)
#define TEV_HOG_EXPORT __attribute__((visibility("default")))
#endif

__attribute__((tls_model("initial-exec"))) thread_local char tevHogBlock[TEV_HOG_BYTES];

extern "C" TEV_HOG_EXPORT char* tevHogTouch() {
    tevHogBlock[0] = 1;
    return tevHogBlock;
}
