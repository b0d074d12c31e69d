/*
 * Accepts only integral numbers within int's range, so a fractional or out-of-range number takes
 * the fallback instead of reaching the int cast.
 */
#include "json_values.h"

#include <cmath>
#include <limits>

namespace Settings {

bool is_whole_number(QJsonValue const& value) {
    if (!value.isDouble())
        return false;
    double const number = value.toDouble();
    return std::trunc(number) == number && number >= std::numeric_limits<int>::min() &&
           number <= std::numeric_limits<int>::max();
}

int whole_number_or(QJsonValue const& value, int fallback) {
    return is_whole_number(value) ? int(value.toDouble()) : fallback;
}

} // namespace Settings
