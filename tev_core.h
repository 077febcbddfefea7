#pragma once

// Umbrella header of tev_core: includes the whole public interface.

#include "core/Export.h"
#include "core/exceptions/Exceptions.h"
#include "core/math/Vectors.h"
#include "core/math/Matrices.h"
#include "core/math/region_2d/BoundingRegionBase.h"
#include "core/math/region_2d/BoundingRect.h"
#include "core/math/region_2d/BoundingRegion.h"
#include "core/math/region_2d/IntegerRect.h"
#include "core/math/Float4Kernels.h"
#include "core/platform/Platform.h"
#include "core/platform/HostHooks.h"
#include "core/logging/LogStream.h"
#include "core/logging/LogManager.h"
#include "core/logging/ScopedLogging.h"
#include "core/math/Half.h"
