#include "unit_listing.h"

#include "dfu_util_parser.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace DFU {

namespace {

// A text field of a listing line: `name="..."`; empty when the line has none.
QString field_of(QString const& line, QRegularExpression const& field) {
    return field.match(line).captured(1);
}

} // namespace

std::vector<ListedUnit> listed_units(QString const& listing) {
    static QRegularExpression const candidate(DfuUtilParser::prefix_RE);
    static QRegularExpression const path(QStringLiteral("path=\"([^\"]*)\""));
    // The last field: everything up to the line's last quote, quotes inside included, so that a
    // serial number cannot pass for a shorter one.
    static QRegularExpression const serial(QStringLiteral("serial=\"(.*)\"\\s*$"));
    std::vector<ListedUnit> units;
    for (QString const& line : listing.split(QLatin1Char('\n')).filter(candidate)) {
        ListedUnit const unit{field_of(line, path), field_of(line, serial)};
        bool const known = std::any_of(units.begin(), units.end(), [&](ListedUnit const& seen) {
            return seen.path == unit.path && seen.serial == unit.serial;
        });
        if (!known)
            units.push_back(unit);
    }
    return units;
}

} // namespace DFU
