// The GUI settings file: key tables, whole texts, lookups, text forms, the carried file and the
// process-wide record.

#include "files/resource_bundles.h"
#include "settings/indefinite_article.h"
#include "settings/settings.h"
#include "settings/status_texts.h"
#include "support/message_log.h"
#include "support/stream_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The circle of the carried settings file.
QString const carried_circle = R"({"name": "Settings-button", "center": {"x": 370, "y": 233},)"
                               R"("radius": 25, "pen_width": 25, "color": "#60FF4040"})";

// Text that is not JSON, or JSON that is not an object, gives an empty object, so the factories
// fall back to their defaults.
QJsonObject object_of(QString const& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The position, size and font are fixed, so the label text forms below differ only in id, flags
// and text.
Settings::LabelData label_with(QString id, bool create, bool white, QString text) {
    Settings::LabelData data;
    data.id = id;
    data.position = {37, 32};
    data.size = 12;
    data.font = "Inter";
    data.text = text;
    data.create = create;
    data.white = white;
    return data;
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // The carried settings file is read from these bundles, so carried_file and the tests after it
    // need them registered first.
    void initTestCase() { Files::register_resource_bundles(); }

    void label_keys_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("white");

        // Label defaults: empty texts, position (-1,-1), size -1, and both flags true.
        QTest::newRow("no keys: defaults") << "{}"
                                           << "" << QPoint(-1, -1) << -1 << ""
                                           << "" << true << true;
        QTest::newRow("every key") << R"({"id": "a", "text": "t", "position": {"x": 1, "y": 2},
                                          "size": 12, "font": "Inter", "create": false,
                                          "white": false})"
                                   << "a" << QPoint(1, 2) << 12 << "Inter"
                                   << "t" << false << false;
        // A text key of another type is read as empty rather than converted, so the number 5 does
        // not become "5".
        QTest::newRow("texts of other types") << R"({"id": 5, "text": true, "font": []})"
                                              << "" << QPoint(-1, -1) << -1 << ""
                                              << "" << true << true;
        QTest::newRow("position not an object") << R"({"position": [1, 2]})"
                                                << "" << QPoint(-1, -1) << -1 << ""
                                                << "" << true << true;
        // Each coordinate is read on its own, so a missing y keeps -1 while x is taken.
        QTest::newRow("position x only") << R"({"position": {"x": 37}})"
                                         << "" << QPoint(37, -1) << -1 << ""
                                         << "" << true << true;
        // A coordinate that is present but not a whole number in int range reads as 0, not as the
        // -1 of an absent one. This covers 37.5, the text "37" and 2147483648, while a negative
        // whole number such as -5 is kept.
        QTest::newRow("fractional x") << R"({"position": {"x": 37.5, "y": 32}})"
                                      << "" << QPoint(0, 32) << -1 << ""
                                      << "" << true << true;
        // 37.0 is a whole number, so it reads as 37.
        QTest::newRow("x written 37.0") << R"({"position": {"x": 37.0, "y": 32}})"
                                        << "" << QPoint(37, 32) << -1 << ""
                                        << "" << true << true;
        QTest::newRow("x as text, negative y") << R"({"position": {"x": "37", "y": -5}})"
                                               << "" << QPoint(0, -5) << -1 << ""
                                               << "" << true << true;
        QTest::newRow("x beyond 32 bits") << R"({"position": {"x": 2147483648, "y": 1}})"
                                          << "" << QPoint(0, 1) << -1 << ""
                                          << "" << true << true;
        // A size that is present but is text or fractional reads as 0, while an absent size stays
        // -1.
        QTest::newRow("size as text") << R"({"size": "12"})"
                                      << "" << QPoint(-1, -1) << 0 << ""
                                      << "" << true << true;
        QTest::newRow("fractional size") << R"({"size": 12.5})"
                                         << "" << QPoint(-1, -1) << 0 << ""
                                         << "" << true << true;
        // A present flag is true only for JSON true. The values 1, "true", null and 0 all give
        // false, while an absent flag defaults to true.
        QTest::newRow("booleans written 1 and \"true\"") << R"({"create": 1, "white": "true"})"
                                                         << "" << QPoint(-1, -1) << -1 << ""
                                                         << "" << false << false;
        QTest::newRow("booleans written null and 0") << R"({"create": null, "white": 0})"
                                                     << "" << QPoint(-1, -1) << -1 << ""
                                                     << "" << false << false;
        QTest::newRow("booleans true") << R"({"create": true, "white": true})"
                                       << "" << QPoint(-1, -1) << -1 << ""
                                       << "" << true << true;
    }
    void label_keys() {
        QFETCH(QString, json);
        Settings::LabelData const data = Settings::LabelData_factory(object_of(json));
        QTEST(data.id, "id");
        QTEST(data.position, "position");
        QTEST(data.size, "size");
        QTEST(data.font, "font");
        QTEST(data.text, "text");
        QTEST(data.create, "create");
        QTEST(data.white, "white");
    }

    void circle_keys_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("center");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("pen_width");
        QTest::addColumn<QString>("argb"); // empty: invalid colour

        // Circle defaults differ from label defaults: centre (0,0), radius and pen width 0, and an
        // invalid colour.
        QTest::newRow("no keys: defaults") << "{}"
                                           << "" << QPoint(0, 0) << 0 << 0 << "";
        QTest::newRow("the carried circle")
            << carried_circle << "Settings-button" << QPoint(370, 233) << 25 << 25 << "#60ff4040";
        // Every mistyped key falls back to its default, and a number for the colour leaves it
        // invalid.
        QTest::newRow("mistyped values") << R"({"name": 1, "center": [1, 2], "radius": "25",
                                                "pen_width": 2.5, "color": 255})"
                                         << "" << QPoint(0, 0) << 0 << 0 << "";
        // A centre with only y takes x as 0, the circle default, not -1 as for labels.
        QTest::newRow("centre y only") << R"({"center": {"y": 5}})"
                                       << "" << QPoint(0, 5) << 0 << 0 << "";
        QTest::newRow("unknown colour name") << R"({"color": "bluish"})"
                                             << "" << QPoint(0, 0) << 0 << 0 << "";
        QTest::newRow("empty colour name") << R"({"color": ""})"
                                           << "" << QPoint(0, 0) << 0 << 0 << "";
        // An unknown name, an empty name and five hex digits all leave the colour invalid, so
        // their argb column is empty.
        QTest::newRow("five hex digits") << R"({"color": "#12345"})"
                                         << "" << QPoint(0, 0) << 0 << 0 << "";
        // #RGB doubles each digit, so f becomes ff, and the colour is opaque.
        QTest::newRow("#RGB") << R"({"color": "#f00"})"
                              << "" << QPoint(0, 0) << 0 << 0 << "#ffff0000";
        QTest::newRow("#RRGGBB") << R"({"color": "#00FF80"})"
                                 << "" << QPoint(0, 0) << 0 << 0 << "#ff00ff80";
        // Twelve hex digits give four per channel, and only the high two are kept: ffff becomes ff
        // and 0000 becomes 00.
        QTest::newRow("12 hex digits") << R"({"color": "#ffff00000000"})"
                                       << "" << QPoint(0, 0) << 0 << 0 << "#ffff0000";
        QTest::newRow("SVG keyword") << R"({"color": "steelblue"})"
                                     << "" << QPoint(0, 0) << 0 << 0 << "#ff4682b4";
        QTest::newRow("transparent") << R"({"color": "transparent"})"
                                     << "" << QPoint(0, 0) << 0 << 0 << "#00000000";
    }
    void circle_keys() {
        QFETCH(QString, json);
        QFETCH(QString, argb);
        Settings::CircleData const data = Settings::CircleData_factory(object_of(json));
        QTEST(data.name, "name");
        QTEST(data.center, "center");
        QTEST(data.radius, "radius");
        QTEST(data.pen_width, "pen_width");
        // The colour must be valid exactly when an argb is expected; only then is its name
        // compared.
        QCOMPARE(data.color.isValid(), !argb.isEmpty());
        if (!argb.isEmpty())
            QCOMPARE(data.color.name(QColor::HexArgb), argb);
    }

    void settings_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("circles");
        QTest::addColumn<QStringList>("ids");

        // The GUI is valid after every one of these texts. Unreadable or wrongly shaped text
        // yields no labels or circles rather than an invalid GUI.
        QTest::newRow("empty text") << "" << 0 << QStringList{};
        QTest::newRow("not JSON") << "labels: none" << 0 << QStringList{};
        QTest::newRow("invalid JSON") << R"({"labels": [{"id": "a"},]})" << 0 << QStringList{};
        QTest::newRow("top level an array") << R"([{"id": "a"}])" << 0 << QStringList{};
        QTest::newRow("lists of other types")
            << R"({"labels": {"id": "a"}, "circles": "c"})" << 0 << QStringList{};
        // Elements that are not objects still become entries with all defaults: two labels with
        // empty ids, and one circle from null.
        QTest::newRow("elements that are not objects")
            << R"({"labels": [1, "a"], "circles": [null]})" << 1 << QStringList{"", ""};
        // Duplicate ids are all kept in file order, and unknown top-level keys are ignored.
        QTest::newRow("duplicate ids kept in order")
            << R"({"labels": [{"id": "a"}, {"id": "b"}, {"id": "a"}], "other": 1})" << 0
            << QStringList{"a", "b", "a"};
    }
    void settings_texts() {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        Settings::GUI const gui(text);
        QVERIFY(gui.valid);
        QTEST(int(gui.circles.size()), "circles");
        QStringList found;
        for (Settings::LabelData const& label : gui.labels)
            found << label.id;
        QCOMPARE(found, ids);
    }

    void raw_line_feed_inside_a_string_is_kept() {
        // A line feed written raw inside the string, not as an escape, comes through in the
        // label's text.
        Settings::GUI const gui(QString("{\"labels\": [{\"id\": \"a\", \"text\": \"one\ntwo\"}]}"));
        QCOMPARE(gui.text("a"), QString("one\ntwo"));
    }

    // The first of two labels with id "a" wins. The lookup is case-sensitive, so "A" is found on
    // its own, and create false does not hide a label.
    void lookups() {
        Settings::GUI const gui(QString(R"({"labels": [
            {"id": "a", "text": "first", "create": false},
            {"id": "A", "text": "upper"},
            {"id": "a", "text": "second"}]})"));
        MessageLog log;

        QCOMPARE(gui.text("a"), QString("first"));
        // label() returns a pointer into labels itself, here to the first entry.
        QCOMPARE(gui.label("a"), &gui.labels[0]);
        QCOMPARE(gui.text("A"), QString("upper"));
        QVERIFY(log.lines().isEmpty());

        // A miss gives nullptr or an empty string, and each miss logs one warning, so two misses
        // log two identical lines while the hits above log none.
        QCOMPARE(gui.label("nope"), nullptr);
        QCOMPARE(gui.text("nope"), QString());
        QString const warning = R"(warning: No matching label with id "nope" found)";
        QCOMPARE(log.lines(), (QStringList{warning, warning}));
    }

    void label_text_forms_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("white");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("form");

        // The flags list only the unset ones, with not-white before no-create, and braces stay
        // even when empty. The position prints as (x,y), the font name in quotes and then its
        // size.
        QTest::newRow("both flags set") << true << true << "t"
                                        << "Label '2': (37,32) {} font='Inter':12: 't'";
        QTest::newRow("not created") << false << true << "t"
                                     << "Label '2': (37,32) {no-create} font='Inter':12: 't'";
        QTest::newRow("not white") << true << false << "t"
                                   << "Label '2': (37,32) {not-white} font='Inter':12: 't'";
        QTest::newRow("neither") << false << false << "t"
                                 << "Label '2': (37,32) {not-white no-create} font='Inter':12: 't'";
        // Placeholders in the text are printed as they stand, not filled.
        QTest::newRow("placeholders in the text stay")
            << true << true << "%1 and %2"
            << "Label '2': (37,32) {} font='Inter':12: '%1 and %2'";
    }
    void label_text_forms() {
        QFETCH(bool, create);
        QFETCH(bool, white);
        QFETCH(QString, text);
        QTEST(QString(label_with("2", create, white, text)), "form");
    }

    // A %-number inside the id or circle name also passes through unchanged, just as in the text.
    void placeholder_in_a_name_is_not_filled() {
        QCOMPARE(QString(label_with("a%7", true, true, "t")),
                 QString("Label 'a%7': (37,32) {} font='Inter':12: 't'"));
        Settings::CircleData circle;
        circle.name = "c%4";
        // A default circle prints a zero centre, radius and width.
        QCOMPARE(QString(circle), QString("Circle 'c%4': (0,0), r=0, w=0, color=#ff000000"));
    }

    void circle_text_form() {
        Settings::CircleData const circle = Settings::CircleData_factory(object_of(carried_circle));
        QCOMPARE(QString(circle),
                 QString("Circle 'Settings-button': (370,233), r=25, w=25, color=#60ff4040"));
        // The colour text gives hex 60 for alpha and 40 for green and blue: 96 and 64.
        QCOMPARE(circle.color.alpha(), 96);
        QCOMPARE(circle.color.red(), 255);
        QCOMPARE(circle.color.green(), 64);
        QCOMPARE(circle.color.blue(), 64);
    }

    void GUI_text_forms() {
        // A default-constructed GUI prints "Invalid", while one built from empty text prints only
        // the heading.
        QCOMPARE(QString(Settings::GUI()), QString("GUI settings:\n\tInvalid\n"));
        QCOMPARE(QString(Settings::GUI(QString())), QString("GUI settings:\n"));
        Settings::GUI const gui(QString(R"({"labels": [{"id": "x"}, {"id": "y"}],
                                            "circles": [{"name": "c"}]})"));
        // Circles are listed before labels, each on its own tab-indented line, and labels with no
        // keys show their defaults.
        QCOMPARE(QString(gui), QString("GUI settings:\n"
                                       "\tCircle 'c': (0,0), r=0, w=0, color=#ff000000\n"
                                       "\tLabel 'x': (-1,-1) {} font='':-1: ''\n"
                                       "\tLabel 'y': (-1,-1) {} font='':-1: ''\n"));
    }

    // QDebug quotes the strings, but the three settings types print unquoted. The strings after
    // each are quoted again, so each operator restores quoting once it is done.
    void stream_operators_write_unquoted_and_restore_quoting() {
        Settings::LabelData const label = label_with("a", true, true, "t");
        Settings::CircleData circle;
        circle.name = "c";
        QString out;
        QDebug(&out) << label << QString("q") << circle << QString("r") << Settings::GUI()
                     << QString("s");
        QCOMPARE(out, QString("Label 'a': (37,32) {} font='Inter':12: 't' \"q\" "
                              "Circle 'c': (0,0), r=0, w=0, color=#ff000000 \"r\" "
                              "GUI settings:\n\tInvalid\n \"s\" "));
    }

    void carried_file() {
        // make_GUI reads the whole carried file, from the resource path registered in
        // initTestCase.
        Settings::GUI const gui = Settings::make_GUI(Settings::carried_settings_path);
        QVERIFY(gui.valid);
        QCOMPARE(int(gui.circles.size()), 1);
        QCOMPARE(QString(gui.circles[0]),
                 QString("Circle 'Settings-button': (370,233), r=25, w=25, color=#60ff4040"));

        QStringList ids, created;
        for (Settings::LabelData const& label : gui.labels) {
            ids << label.id;
            if (label.create)
                created << label.id;
            // Every carried label leaves size and font unset and is white.
            QCOMPARE(label.size, -1);
            QCOMPARE(label.font, QString());
            QVERIFY(label.white);
        }
        // All 32 labels, in file order.
        QCOMPARE(ids, (QStringList{"2",
                                   "4",
                                   "5",
                                   "7a",
                                   "7b",
                                   "9",
                                   "8b2",
                                   "status_noDev",
                                   "status_devConn",
                                   "status_devRev",
                                   "status_devRevUnknown",
                                   "status_otherProduct",
                                   "status_blankOTP",
                                   "status_writing",
                                   "status_checking",
                                   "status_verifyFailed",
                                   "status_writeFailed",
                                   "status_writeStalled",
                                   "status_severalDevs",
                                   "status_devUnreadable",
                                   "status_devNoAccess",
                                   "status_stoppedDuringTransfer",
                                   "status_finishingTransfer",
                                   "status_finishingTransferSignal",
                                   "status_devBadSerial",
                                   "status_hostDisk",
                                   "status_restarting",
                                   "status_notBack",
                                   "status_checkNotMade",
                                   "app_name",
                                   "sim_mode",
                                   "debug_mode"}));
        // Only these seven have create true; every other carried label has create false.
        QCOMPARE(created, (QStringList{"2", "4", "5", "7a", "7b", "9", "status_noDev"}));
        // Texts keep their line feeds, leading spaces, HTML and %1-style placeholders raw.
        QCOMPARE(gui.text("7b"),
                 QString("2. Press \"Settings\" while\n    connecting power cable"));
        QCOMPARE(gui.text("4"),
                 QString("<span style=\"font-size:20pt\">\nFirmware version:\n<br>\n%1</span>"));
        QCOMPARE(gui.text("status_devRev"),
                 QString("<span style=\"color:#000000; font-size:9pt\">\n"
                         "Connected to %1 with firmware version %2</span>"));
        // sim_mode sets a position, while 8b2 sets none and keeps (-1,-1). app_name's text is
        // empty.
        QCOMPARE(gui.label("sim_mode")->position, QPoint(480, 407));
        QCOMPARE(gui.label("8b2")->position, QPoint(-1, -1));
        QCOMPARE(gui.text("app_name"), QString());
    }

    // Every name the product table holds, and the edges.
    void product_name_takes_its_article_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        // The article follows the sound of the first letter. The spelled letters R, F and N start
        // with a vowel sound and take "an", while P takes "a". Words follow their first sound: a
        // Zeno, an unknown.
        QTest::newRow("letter code, vowel sound") << "R7"
                                                  << "an R7";
        QTest::newRow("letter code with a word") << "R7 Workshop"
                                                 << "an R7 Workshop";
        QTest::newRow("F") << "F5"
                           << "an F5";
        QTest::newRow("F with letters") << "F3Q"
                                        << "an F3Q";
        QTest::newRow("letter code, consonant sound") << "P9"
                                                      << "a P9";
        QTest::newRow("word, consonant") << "Zeno-5"
                                         << "a Zeno-5";
        QTest::newRow("word, vowel") << "unknown"
                                     << "an unknown";
        QTest::newRow("N/A") << "N/A"
                             << "an N/A";
        // A name not starting with a letter, and an empty one, takes "a", and the space remains
        // even after an empty name.
        QTest::newRow("not a letter") << "?"
                                      << "a ?";
        QTest::newRow("empty") << ""
                               << "a ";
    }
    void product_name_takes_its_article() {
        QFETCH(QString, name);
        QTEST(Settings::with_indefinite_article(name), "spoken");
    }

    // The article comes with the name, so no carried text may put one before it.
    void carried_texts_leave_the_article_to_the_name() {
        // No carried text may hold "a" or "an", a space and a %-number. StatusTexts puts the
        // article in together with the name.
        Settings::GUI const gui = Settings::make_GUI(Settings::carried_settings_path);
        for (Settings::LabelData const& label : gui.labels)
            QVERIFY2(!label.text.contains(QRegularExpression("\\ban? %\\d")), qPrintable(label.id));
        Settings::StatusTexts const texts(gui);
        QVERIFY(texts.connected("R7").contains("Connected to an R7."));
        QVERIFY(texts.revision("Zeno-5", "A3").contains("Connected to a Zeno-5 with firmware"));
        // The unit's product takes an article, while the product this tool upgrades is named after
        // "the" without one.
        QVERIFY(texts.other_product("Zeno-5", "R7 Vantix")
                    .contains("This is a Zeno-5. This tool upgrades the R7 Vantix only."));
    }

    void missing_file_throws() {
        // A missing resource path makes make_GUI throw a QString instead of returning an invalid
        // GUI.
        QVERIFY_EXCEPTION_THROWN(Settings::make_GUI(":resources/none.json"), QString);
    }

    void setup_settings_fills_the_record() {
        Device::FW_Info desired;
        desired.name = "R7 Vantix";
        desired.revision = "B5";
        desired.product_info.type = Device::Type(43);
        Settings::Settings target;

        // The name, type and revision come from desired, and the labels come from the carried
        // file; 32 is its label count from carried_file.
        QVERIFY(Settings::setup_settings(target, Settings::carried_settings_path, desired));

        QCOMPARE(int(target.gui.labels.size()), 32);
        QCOMPARE(target.desired_name, QString("R7 Vantix"));
        QCOMPARE(target.desired_type, Device::Type(43));
        QCOMPARE(target.desired_revision, QString("B5"));
    }

    void unreadable_settings_file_is_reported_on_the_error_stream() {
        Settings::Settings target;
        StreamCapture capture(stderr);

        // An unreadable file returns false with no exception reaching the caller. It prints one
        // line naming the path and the reason, and leaves the GUI invalid.
        QVERIFY(!Settings::setup_settings(target, "/nonexistent/settings_GUI.json", {}));

        QCOMPARE(capture.text(), QString("Cannot read the settings file "
                                         "'/nonexistent/settings_GUI.json' (Couldn't open file: "
                                         "/nonexistent/settings_GUI.json); the program ends.\n"));
        QVERIFY(!target.gui.valid);
    }
};

// These tests build no widgets, so they run without a GUI application.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
