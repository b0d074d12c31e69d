#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Writes bytes into a file named name in dir, replacing it; returns the file's path.
inline QString write_file(QTemporaryDir const& dir, QString const& name, QByteArray const& bytes) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return file.fileName();
}
