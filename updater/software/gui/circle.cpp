/*
 * Draws a fixed-size ring widget placed by its centre in the parent's coordinates. It also builds
 * such rings from Circle::Data or from settings entries. The widget is a square twice the radius
 * wide, moved so that its middle lands on data.center; setCenter keeps that placement.
 */
#include "circle.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

Circle::Circle(Data data, QWidget* parent) : QWidget(parent), data(data) {
    setup();
}

void Circle::setup() {
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(2 * data.radius, 2 * data.radius);
    move(data.center.x() - data.radius, data.center.y() - data.radius);
}

void Circle::setCenter(QPoint center) {
    data.center = center;
    // The offset uses the stored radius, so a changed radius also needs setup() to resize the
    // widget.
    move(center.x() - data.radius, center.y() - data.radius);
}

void Circle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(data.color, Qt::SolidPattern), data.pen_width, Qt::SolidLine,
                        Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on this ellipse, so its outer edge meets the widget's edge.
    int const r2 = data.radius - data.pen_width / 2;
    // With radius 20 and pen 4, r2 is 18. The ellipse spans 2 to 38, and the stroke covers 0 to
    // 40.
    painter.drawEllipse(QRect(data.radius - r2, data.radius - r2, 2 * r2, 2 * r2));
}

void add_circles(std::vector<Circle::Data> const& circles, QWidget* parent) {
    // Each widget belongs to parent through Qt's object tree; the pointer is not kept here.
    for (Circle::Data const& data : circles)
        (new Circle(data, parent))->show();
}

void add_circles(std::vector<Settings::CircleData> const& circles, QWidget* parent) {
    std::vector<Circle::Data> converted;
    for (Settings::CircleData const& circle : circles)
        converted.push_back({circle.center, circle.radius, circle.pen_width, circle.color});
    add_circles(converted, parent);
}
