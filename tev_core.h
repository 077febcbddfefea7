#pragma once

// Umbrella header of tev_core: includes the whole public interface.

#include "core/Export.h"
#include "core/exceptions/Exceptions.h"
#include "core/math/Vectors.h"
#include "core/math/Matrices.h"
#include "core/math/Half.h"
