// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/region_2d/IntegerRect.h>

#include <sstream>

namespace TEV {

// Formats in a stream of its own, so the flags of a caller's stream, such as hex, do not reach the
// numbers.
std::string IntegerRect::toString() const {
    std::ostringstream os;
    if (isEmpty()) {
        os << "Empty";
    } else {
        os << "[o=" << offset_ << ", s=" << size_ << "]";
    }
    return os.str();
}

std::ostream& operator<<(std::ostream& stream, const IntegerRect& rect) { return stream << rect.toString(); }

} // namespace TEV
