// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Umbrella header of tev_core: includes the whole public interface.

/// \namespace TEV
/// The whole interface of tev_core, apart from the SimpleTimer stopwatch and
/// the macros. Anything in TEV::detail is internal: it serves the inline code
/// of the headers and may change in any release.

#include <tev_core/Export.h>
#include <tev_core/Version.h>
#include <tev_core/exceptions/Exceptions.h>
#include <tev_core/math/Vectors.h>
#include <tev_core/math/Matrices.h>
#include <tev_core/math/region_2d/BoundingRegionBase.h>
#include <tev_core/math/region_2d/BoundingRect.h>
#include <tev_core/math/region_2d/BoundingRegion.h>
#include <tev_core/math/region_2d/IntegerRect.h>
#include <tev_core/math/Float4Kernels.h>
#include <tev_core/platform/Platform.h>
#include <tev_core/platform/HostHooks.h>
#include <tev_core/logging/LogStream.h>
#include <tev_core/logging/LogManager.h>
#include <tev_core/logging/ScopedLogging.h>
#include <tev_core/math/Half.h>
