#pragma once

#include "settings/circle_data.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <vector>

// A translucent ring over the background picture that points at a control of the unit.
class Circle : public QWidget {
    Q_OBJECT

public:
    struct Data {
        QPoint center; // in the parent's coordinates
        int radius = 0;
        int pen_width = 0;
        QColor color;
    };

    Circle(Data data, QWidget* parent);

    // Sizes the widget to the ring and centres it on data.center.
    void setup();
    void setCenter(QPoint center);

    Data data;

protected:
    void paintEvent(QPaintEvent* event) override;
};

void add_circles(std::vector<Circle::Data> const& circles, QWidget* parent);
void add_circles(std::vector<Settings::CircleData> const& circles, QWidget* parent);
