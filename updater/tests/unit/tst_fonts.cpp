// The program fonts: loading once and becoming the application's default.

#include "files/resource_bundles.h"
#include "gui/fonts.h"
#include "support/message_log.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtTest>

class FontsTest : public QObject {
    Q_OBJECT

private slots:
    // Registers the bundles so that the ":resources/..." paths used in these tests resolve.
    void initTestCase() { Files::register_resource_bundles(); }

    void a_missing_font_file_gives_no_family() {
        MessageLog log;
        // A missing file yields an empty family and exactly one warning.
        QCOMPARE(support::load_font(":resources/none.otf"), QString());
        QCOMPARE(log.lines(),
                 QStringList{R"(warning: Unable to load font from  ":resources/none.otf")"});
    }

    void an_empty_family_keeps_the_default_font() {
        QFont const before = QApplication::font();
        // Setting an empty family must leave the application font unchanged.
        support::set_default_font(QString());
        QCOMPARE(QApplication::font(), before);
    }

    void fonts_load_once() {
        QString const first = support::load_brelmor_fonts();
        // A second call must return the same family without loading the fonts again.
        QString const second = support::load_brelmor_fonts();
        QCOMPARE(first, QString("Inter"));
        QCOMPARE(second, first);
        QCOMPARE(support::brelmor_font_name, first);
        // The failed load above took no id; the two program fonts took ids 0 and 1.
        QVERIFY(!QFontDatabase::applicationFontFamilies(1).isEmpty());
        QVERIFY(QFontDatabase::applicationFontFamilies(2).isEmpty());
    }

    void setup_makes_the_program_font_the_default() {
        MessageLog log;
        // Makes the program family the application default at point size 11 and logs one info
        // line.
        support::setup_fonts();
        QCOMPARE(QApplication::font().family(), QString("Inter"));
        QCOMPARE(QApplication::font().pointSize(), 11);
        QCOMPARE(log.lines(), QStringList{R"(info: Load/set default font: "Inter")"});
    }
};

QTEST_MAIN(FontsTest)
#include "tst_fonts.moc"
