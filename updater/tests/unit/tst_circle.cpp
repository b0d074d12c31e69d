// Circle markers: where they sit and what they paint.

#include "gui/circle.h"
#include "settings/circle_data.h"

#include <QImage>
#include <QtTest>

#include <cmath>

namespace {

// Pen width equals the radius here; the pixel rows of paints_a_translucent_ring expect paint from
// 5 px to 20 px from the centre and none at 27 px, so changing either number changes which rows
// hold.
Settings::CircleData carried_circle() {
    Settings::CircleData data;
    data.name = "Settings-button";
    data.center = {370, 233};
    data.radius = 25;
    data.pen_width = 25;
    // Read as ARGB, the alpha 0x60 is 96, so over white each channel becomes c·96/255 +
    // 255·159/255: red stays 255, and 0x40 (64) gives about 24 + 159 = 183, the translucent_red
    // below.
    data.color = QColor("#60FF4040");
    return data;
}

// A white window of the main window's size with the carried marker on it.
class Canvas {
public:
    // The marker becomes a child of widget, so grab() renders it over the white background without
    // the widget ever being shown.
    Canvas() {
        widget.resize(665, 517);
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget.setPalette(palette);
        add_circles(std::vector<Settings::CircleData>{carried_circle()}, &widget);
    }
    QImage image() { return widget.grab().toImage(); }
    QWidget widget;
};

// #60FF4040 (alpha 96) over white.
QColor const translucent_red(255, 183, 183);

// Alpha is ignored and each channel may be off by 2, which absorbs rounding of the blend, e.g.
// 183.2 stored as 183 or 184.
bool close_to(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

class CircleTest : public QObject {
    Q_OBJECT

private slots:
    // The rect is the circle's bounding square: top-left is the centre minus the radius and the
    // side is twice the radius, e.g. (370−25, 233−25, 50, 50); at the origin the corner goes
    // negative.
    void geometry_data() {
        QTest::addColumn<QPoint>("center");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("the carried marker") << QPoint(370, 233) << 25 << QRect(345, 208, 50, 50);
        QTest::newRow("at the origin") << QPoint(0, 0) << 10 << QRect(-10, -10, 20, 20);
    }
    void geometry() {
        QFETCH(QPoint, center);
        QFETCH(int, radius);
        QWidget parent;
        Circle circle({center, radius, 5, Qt::red}, &parent);
        QTEST(circle.geometry(), "rect");
        QCOMPARE(circle.sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
        QCOMPARE(circle.minimumSize(), circle.maximumSize());
    }

    void set_center_moves_the_widget() {
        QWidget parent;
        Circle circle({{370, 233}, 25, 25, Qt::red}, &parent);
        // setCenter moves the geometry to (100−25, 50−25) and updates data.center too, so the
        // stored settings follow the widget.
        circle.setCenter({100, 50});
        QCOMPARE(circle.geometry(), QRect(75, 25, 50, 50));
        QCOMPARE(circle.data.center, QPoint(100, 50));
    }

    void settings_circles_become_shown_markers() {
        QWidget parent;
        // The same entry twice yields two children: add_circles does not merge duplicates.
        add_circles(std::vector<Settings::CircleData>{carried_circle(), carried_circle()}, &parent);
        QList<Circle*> const circles = parent.findChildren<Circle*>();
        QCOMPARE(circles.size(), 2);
        Circle const* first = circles.first();
        QVERIFY(!first->isHidden());
        QCOMPARE(first->data.center, QPoint(370, 233));
        QCOMPARE(first->data.radius, 25);
        QCOMPARE(first->data.pen_width, 25);
        QCOMPARE(first->data.color, QColor("#60FF4040"));
    }

    void paints_a_translucent_ring_data() {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("painted");
        // Distances from the centre (370,233): 5, 12, 20 and about 14.1 for (380,243) are painted;
        // the corner (346,209) lies inside the 50×50 rect but about 33.9 out, past the radius;
        // (397,233) is 27 out and past the rect's right edge at 394.
        QTest::newRow("5 right of the centre") << QPoint(375, 233) << true;
        QTest::newRow("12 above the centre") << QPoint(370, 221) << true;
        QTest::newRow("20 left of the centre") << QPoint(350, 233) << true;
        QTest::newRow("diagonal, 14 out") << QPoint(380, 243) << true;
        QTest::newRow("corner of the widget") << QPoint(346, 209) << false;
        QTest::newRow("just outside, right") << QPoint(397, 233) << false;
        QTest::newRow("far away") << QPoint(100, 100) << false;
    }
    void paints_a_translucent_ring() {
        QFETCH(QPoint, pixel);
        QFETCH(bool, painted);
        Canvas canvas;
        QColor const color = canvas.image().pixelColor(pixel);
        QVERIFY2(close_to(color, painted ? translucent_red : QColor(Qt::white)),
                 qPrintable(color.name()));
    }
};

QTEST_MAIN(CircleTest)
#include "tst_circle.moc"
