#pragma once

// The few places where Qt 5.15 and Qt 6 offer no form that both accept. Everything else in the
// program uses what both versions have.

#include <QDebug>
#include <QStringList>

namespace qt_compat {

// A string list written to QDebug as Qt 5 writes it, ("a", "b"), where Qt 6 writes
// QList("a", "b"): the log's lines stay the same in both builds.
struct Listed {
    QStringList const& list;
};

inline QDebug operator<<(QDebug debug, Listed const& listed) {
    bool const spaces = debug.autoInsertSpaces();
    debug.nospace() << '(';
    for (int i = 0; i < listed.list.size(); ++i)
        debug << (i ? ", " : "") << listed.list[i];
    debug << ')';
    debug.setAutoInsertSpaces(spaces);
    return debug.maybeSpace();
}

inline Listed listed(QStringList const& list) {
    return Listed{list};
}

} // namespace qt_compat
