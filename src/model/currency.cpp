// Conversion of doubles into the fixed-point Currency type.
#include "model/currency.h"

#include <cmath>

namespace orvik {

Currency::Currency(double value) : raw_(static_cast<std::int64_t>(std::nearbyint(value * kScale))) {}

}  // namespace orvik
