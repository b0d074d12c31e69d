/*
 * Registers the bundled regular and bold font files with Qt's font database and makes the regular
 * family the application default at 11 points. setup_fonts drives the path: load_brelmor_fonts
 * loads both files once and stores the regular family in the shared brelmor_font_name, then
 * set_default_font applies it. A failure leaves the name empty and only warns.
 */
#include "fonts.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>

namespace support {

QString brelmor_font_name;

namespace {
int const default_point_size = 11;
bool brelmor_fonts_loaded = false;
} // namespace

QString load_font(QString path) {
    int const id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        qWarning() << "Unable to load font from " << path;
    QStringList const families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QString load_brelmor_fonts() {
    static QString const regular = QStringLiteral(":resources/BrelmorSans-Regular.otf");
    static QString const bold = QStringLiteral(":resources/BrelmorSans-Bold.otf");
    if (!brelmor_fonts_loaded) {
        // Set before loading, so a failed load is not retried on later calls; the name then stays
        // empty.
        brelmor_fonts_loaded = true;
        brelmor_font_name = load_font(regular);
        load_font(bold);
    }
    return brelmor_font_name;
}

void set_default_font(QString family) {
    if (!family.isEmpty())
        QApplication::setFont(QFont(family, default_point_size));
}

void setup_fonts() {
    brelmor_font_name = load_brelmor_fonts();
    if (brelmor_font_name.isEmpty()) {
        qWarning() << "Unable to load/set the Brelmor font as default";
        return;
    }
    set_default_font(brelmor_font_name);
    qInfo() << "Load/set default font:" << brelmor_font_name;
}

} // namespace support
