/*
 * Reads the whole named file from UPDATER_FIXTURES_DIR, giving empty bytes when the file cannot be
 * opened.
 */
#include "support/recorded_output.h"

#include <QFile>

QByteArray recorded_output(QString const& name) {
    QFile file(QStringLiteral(UPDATER_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
