#include "unit_record.h"

namespace {

// One word each, so that a script can split the line at spaces.
QString word(QString const& text) {
    QString const simple = text.simplified();
    return simple.isEmpty() ? QStringLiteral("unknown") : QString(simple).replace(' ', '_');
}

} // namespace

QString UnitRecord::summary_line(QString const& result) const {
    return QStringLiteral("unit: serial=%1 product=%2 before=%3 after=%4 result=%5 seconds=%6")
        .arg(word(serial), word(product), word(revision_before), word(revision_after), result)
        .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1);
}
