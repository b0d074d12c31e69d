#pragma once

#include <QElapsedTimer>
#include <QString>

// How long each part of a unit's visit took: reading and judging it, the write, the restart
// after it, the check, and the whole visit until its outcome. 0 for a part that did not happen.
struct VisitSeconds {
    double judge = 0;
    double write = 0;
    double restart = 0;
    double check = 0;
    double total = 0;
};

// One unit's visit, from its first judgement to its outcome.
struct UnitRecord {
    QString serial;
    QString product;
    QString revision_before; // empty: not known
    QString revision_after;
    QElapsedTimer clock;
    VisitSeconds seconds; // told with the outcome

    // "unit: serial=... product=... before=... after=... result=... seconds=n.n"
    QString summary_line(QString const& result) const;
};
