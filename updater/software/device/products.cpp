/*
 * Holds the product table as a vector of rows and looks rows up by linear search: by type, by type
 * code byte or by code text. A miss returns end().
 */
#include "products.h"

#include <algorithm>

namespace Device {

Products::Products(std::vector<ProductEntry> rows) : rows(std::move(rows)) {}

Products::const_iterator Products::find(Type t) const {
    return std::find_if(rows.begin(), rows.end(),
                        [t](ProductEntry const& e) { return e.type == t; });
}

Products::const_iterator Products::find(unsigned char b) const {
    // The byte is converted to Type directly, so this finds the row whose type has that value.
    return find(Type(b));
}

Products::const_iterator Products::find(QString code) const {
    return std::find_if(rows.begin(), rows.end(),
                        [&code](ProductEntry const& e) { return e.code == code; });
}

// Each row gives type, code, code name, short name and full name, in ProductEntry's order. If a
// type were listed twice, the first row would hide the second.
Products const products({
    {Type(0), "invalid", "Invalid", "N/A", "N/A"},
    {Type(255), "undefined", "Undefined", "?", "?"},
    {Type(3), "KVAR", "Kvarnel", "Zeno-4", "Zeno-4 Vantix"},
    {Type(4), "MOLT", "Moltra", "Zeno-5", "Brelmor Zeno-5"},
    {Type(43), "GRVL", "Gravel", "R7", "R7 Vantix"},
    {Type(11), "R7X", "R7x", "R7 Workshop", "R7 Workshop"},
    {Type(132), "SKOL", "Skolt", "F3Q", "Brelmor F3Q"},
    {Type(30), "TUVA", "Tuvan", "F5", "Brelmor F5"},
    {Type(140), "QUIL", "Quillon", "P9", "Brelmor P9 Max<br>Brelmor P9"},
    {Type(254), "unknown", "Unknown", "unknown", "unknown"},
});

} // namespace Device
