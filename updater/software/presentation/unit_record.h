#pragma once

#include <QElapsedTimer>
#include <QString>

// One unit's visit, from its first judgement to its outcome.
struct UnitRecord {
    QString serial;
    QString product;
    QString revision_before; // empty: not known
    QString revision_after;
    QElapsedTimer clock;

    // "unit: serial=... product=... before=... after=... result=... seconds=n.n"
    QString summary_line(QString const& result) const;
};
