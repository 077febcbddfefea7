// SPDX-License-Identifier: Apache-2.0
// Built where processes fork: the library's one function run at load.

#include "logging/Registry.h"
#include "platform/System.h"

namespace TEV {
namespace Logging {

// Constructs nothing: it only hands the three handlers to the C library,
// which drops them when the library is unloaded.
__attribute__((constructor)) void registerForkHandlersAtLoad() {
    detail::registerForkHandlers(&prepareFork, &afterForkInParent, &afterForkInChild);
}

} // namespace Logging
} // namespace TEV
