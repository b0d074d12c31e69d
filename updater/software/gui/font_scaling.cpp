/*
 * Multiplies font sizes by a ratio, both in QFont objects and in font-size declarations inside
 * rich text. All other text is left as it was. A ratio fuzzily equal to 1 returns the input
 * unchanged, and a scaled size never drops below 1.
 */
#include "font_scaling.h"

#include <QRegularExpression>

#include <algorithm>

namespace font_scaling {

namespace {

bool unchanged(double ratio) {
    return qFuzzyCompare(ratio, 1.0);
}

QString scaled_size(double size, QString const& unit, double ratio) {
    double const smaller = size * ratio;
    if (unit == QLatin1String("px"))
        return QString::number(std::max(1, qRound(smaller)));
    // Pixel sizes round to whole pixels, while point sizes keep one decimal. For example, 13pt at
    // ratio 0.5 gives "6.5", and 1pt at 0.5 is raised to "1".
    return QString::number(std::max(1.0, qRound(smaller * 10.0) / 10.0));
}

} // namespace

QFont scaled(QFont font, double ratio) {
    if (unchanged(ratio))
        return font;
    // A font sized in pixels stays in pixels. A font with neither size set positive is returned
    // unchanged.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * ratio)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * ratio));
    return font;
}

QString scaled_sizes(QString const& rich_text, double ratio) {
    if (unchanged(ratio))
        return rich_text;
    static QRegularExpression const size(
        QStringLiteral(R"((font-size\s*:\s*)(\d+(?:\.\d+)?)(\s*)(pt|px))"),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    int copied = 0;
    QRegularExpressionMatchIterator matches = size.globalMatch(rich_text);
    while (matches.hasNext()) {
        QRegularExpressionMatch const match = matches.next();
        QString const unit = match.captured(4).toLower();
        // The text up to the number is copied as written, so the property name, the spacing and
        // the unit are kept; only capture 2 is replaced.
        result += rich_text.mid(copied, match.capturedStart(2) - copied);
        result += scaled_size(match.captured(2).toDouble(), unit, ratio);
        copied = match.capturedEnd(2);
    }
    return result + rich_text.mid(copied);
}

} // namespace font_scaling
