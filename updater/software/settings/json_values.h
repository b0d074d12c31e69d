#pragma once

#include <QJsonValue>

namespace Settings {

// A JSON number without fractional part that fits a signed 32-bit integer.
bool is_whole_number(QJsonValue const& value);

// The value as an int when it is a whole number, else fallback.
int whole_number_or(QJsonValue const& value, int fallback);

} // namespace Settings
