/*
 * Reduces markup to one plain line. Tags are removed before entities are decoded, so an encoded
 * "&lt;b&gt;" survives as the text "<b>" instead of being removed as a tag.
 */
#include "plain_line.h"

#include <QRegularExpression>

namespace Settings {

namespace {

QString decoded_entities(QString text) {
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Last, so that "&amp;lt;" stays "&lt;".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

QString plain_line(QString const& html) {
    static QRegularExpression const line_break(QStringLiteral("<br\\s*/?>"),
                                               QRegularExpression::CaseInsensitiveOption);
    static QRegularExpression const tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Breaks become spaces before tags are stripped, so "a<br>b" reads "a b", not "ab".
    text.replace(line_break, QStringLiteral(" "));
    text.remove(tag);
    return decoded_entities(text).simplified();
}

} // namespace Settings
