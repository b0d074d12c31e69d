/*
 * A push button that logs each click and, after Qt's own painting, strokes a rounded focus ring
 * over its edge while it has focus and is enabled.
 */
#include "install_button.h"

#include <QDebug>
#include <QPainter>

namespace {
QColor const focus_colour(0xFF, 0xB0, 0x00);
int const focus_width = 3;
} // namespace

InstallButton::InstallButton(QWidget* parent) : QPushButton(parent) {
    setFlat(false);
    setEnabled(true);
    setMinimumHeight(30);
    setObjectName(QStringLiteral("GUI_8"));
    setAccessibleName(QStringLiteral("Start the upgrade"));
    setAccessibleDescription(QStringLiteral(
        "Writes the firmware this tool carries to the connected unit, then checks it"));
    connect(this, &QPushButton::clicked, [] { qInfo() << "Install clicked"; });
}

void InstallButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus() || !isEnabled())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focus_colour, focus_width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen width inward, so the 3-pixel stroke, centred on the path, lies wholly within
    // the button: 1.5 on each side.
    qreal const inset = focus_width / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
