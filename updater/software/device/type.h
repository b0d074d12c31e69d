#pragma once

#include <QDebug>
#include <QString>

#include <cstdint>
#include <ostream>
#include <string>

namespace Device {

// One-byte product type code, as stored in the OTP record and in firmware information blocks.
enum Type : uint8_t {
    Invalid = 0,
    Unknown = 254,   // any code the product table does not hold
    Undefined = 255, // an erased byte
};

bool is_valid(Type t); // neither Invalid nor Undefined
bool is_known(Type t); // valid and not Unknown

Type to_Type(unsigned char b); // the row's type, or Unknown
Type to_Type(QString code);    // Invalid for an empty code; Unknown for a code without row

QString to_QString(Type t); // the row's code, or "impossible type"
std::string to_string(Type t);

std::ostream& operator<<(std::ostream& out, Type t);
QDebug operator<<(QDebug debug, Type t);

} // namespace Device
