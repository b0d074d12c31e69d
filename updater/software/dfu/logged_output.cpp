/*
 * Normalises the line breaks of command output to \n and wraps the output in double quotes for the
 * log.
 */
#include "logged_output.h"

namespace DFU {

QString logged_output(QString const& output) {
    QString text = output;
    // "\r\n" is replaced first, so that it becomes one break rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace DFU
