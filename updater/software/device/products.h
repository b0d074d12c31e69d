#pragma once

#include "type.h"

#include <QString>

#include <vector>

namespace Device {

struct ProductEntry {
    Type type;
    QString code;
    QString code_name;
    QString short_name;
    QString full_name; // may hold "<br>": it is put into rich-text labels
};

// The product table; every lookup takes the first matching row.
class Products {
public:
    using const_iterator = std::vector<ProductEntry>::const_iterator;

    explicit Products(std::vector<ProductEntry> rows);

    const_iterator find(Type t) const;
    const_iterator find(unsigned char b) const;
    const_iterator find(QString code) const; // exact, case-sensitive
    const_iterator begin() const { return rows.begin(); }
    const_iterator end() const { return rows.end(); }

private:
    std::vector<ProductEntry> rows;
};

extern Products const products;

} // namespace Device
