// SPDX-License-Identifier: Apache-2.0
// The peer passes built with -mavx2, into namespace peers_avx2.
#include "Float4KernelsPeers.cpp"
