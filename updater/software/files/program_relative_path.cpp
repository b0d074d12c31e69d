/*
 * Turns a relative path into a normalised one under the program's directory.
 */
#include "program_relative_path.h"

#include <QCoreApplication>
#include <QDir>

namespace Files {

QString relative_to_program(QString const& path) {
    if (QDir::isAbsolutePath(path))
        return path;
    // For example, directory /opt/x/bin and path ../sim give /opt/x/sim.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/") + path);
}

} // namespace Files
