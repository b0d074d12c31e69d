/*
 * Converts product types to and from bytes, text codes and streams by looking each one up in the
 * products table. A value without a row comes back as Unknown, or as a placeholder text.
 */
#include "type.h"

#include "products.h"

namespace Device {

bool is_valid(Type t) {
    return t != Invalid && t != Undefined;
}

bool is_known(Type t) {
    return is_valid(t) && t != Unknown;
}

Type to_Type(unsigned char b) {
    // Any byte without a row, Invalid and Undefined among them unless the table holds them, comes
    // back as Unknown.
    auto const row = products.find(b);
    return row == products.end() ? Unknown : row->type;
}

Type to_Type(QString code) {
    // An empty code is refused before the lookup, so it gives Invalid rather than Unknown.
    if (code.isEmpty())
        return Invalid;
    auto const row = products.find(code);
    return row == products.end() ? Unknown : row->type;
}

QString to_QString(Type t) {
    auto const row = products.find(t);
    return row == products.end() ? QStringLiteral("impossible type") : row->code;
}

std::string to_string(Type t) {
    return to_QString(t).toStdString();
}

std::ostream& operator<<(std::ostream& out, Type t) {
    return out << to_string(t);
}

QDebug operator<<(QDebug debug, Type t) {
    QDebugStateSaver const saver(debug);
    debug.noquote() << to_QString(t);
    return debug;
}

} // namespace Device
