// Paints the application's icon: a microcontroller chip with an upward arrow on it, for the
// desktop menu. Every shape is laid out on a 256-unit grid and scaled to the size asked for,
// so each size is the same drawing; small sizes get fewer, wider pins to stay readable.
//
// Usage: paint_icon <size> <output.png>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr qreal kGrid = 256.0;
constexpr int kSmallestSize = 16;
constexpr int kLargestSize = 1024;

// The chip body leaves room on every side for its pins.
constexpr qreal kBodyInset = 44.0;
constexpr qreal kBodyCornerRadius = 22.0;
constexpr qreal kPinLength = 30.0; // pins stop short of the icon's edge
constexpr qreal kPinTuck = 6.0;    // and reach under the body, so no gap shows when scaled

const QColor kBodyTop(0x34, 0x3e, 0x4c);
const QColor kBodyBottom(0x1a, 0x20, 0x29);
const QColor kBodyEdge(0x0c, 0x10, 0x15);
const QColor kPin(0xc9, 0xd1, 0xdb);
const QColor kPinEdge(0x6d, 0x78, 0x86);
const QColor kArrowTop(0x6e, 0xf0, 0xa0);
const QColor kArrowBottom(0x1f, 0xb4, 0x62);

struct PinLayout {
    int per_side;
    qreal width;
};

// Below 48 pixels four thin pins per side blur into a grey band.
PinLayout pin_layout(int size) {
    return size < 48 ? PinLayout{3, 22.0} : PinLayout{4, 16.0};
}

QRectF body_rect() {
    return QRectF(kBodyInset, kBodyInset, kGrid - 2 * kBodyInset, kGrid - 2 * kBodyInset);
}

// One pin pointing up from the body's top edge, centred on x; the others are this one rotated.
QRectF top_pin(qreal centre_x, qreal width) {
    return QRectF(centre_x - width / 2.0, kBodyInset - kPinLength, width, kPinLength + kPinTuck);
}

void draw_pins(QPainter& painter, PinLayout const& layout) {
    QRectF const body = body_rect();
    qreal const pitch = body.width() / layout.per_side;
    painter.save();
    painter.setPen(QPen(kPinEdge, 2.0));
    painter.setBrush(kPin);
    for (int side = 0; side < 4; ++side) {
        painter.save();
        painter.translate(kGrid / 2.0, kGrid / 2.0);
        painter.rotate(90.0 * side);
        painter.translate(-kGrid / 2.0, -kGrid / 2.0);
        for (int pin = 0; pin < layout.per_side; ++pin) {
            qreal const centre_x = body.left() + pitch * (pin + 0.5);
            painter.drawRoundedRect(top_pin(centre_x, layout.width), 3.0, 3.0);
        }
        painter.restore();
    }
    painter.restore();
}

void draw_body(QPainter& painter) {
    QRectF const body = body_rect();
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0.0, kBodyTop);
    fill.setColorAt(1.0, kBodyBottom);
    painter.save();
    painter.setPen(QPen(kBodyEdge, 4.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, kBodyCornerRadius, kBodyCornerRadius);
    // The notch that marks pin 1, as on a real package.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x55, 0x61, 0x70));
    painter.drawEllipse(QPointF(body.left() + 22.0, body.top() + 22.0), 7.0, 7.0);
    painter.restore();
}

// A broad arrow pointing up, centred on the chip: the firmware going onto the unit.
QPainterPath arrow_path() {
    constexpr qreal kCentreX = kGrid / 2.0;
    constexpr qreal kTipY = 70.0;
    constexpr qreal kHeadBaseY = 132.0;
    constexpr qreal kHeadHalfWidth = 54.0;
    constexpr qreal kShaftHalfWidth = 22.0;
    constexpr qreal kShaftBottomY = 188.0;
    QPainterPath path;
    path.moveTo(kCentreX, kTipY);
    path.lineTo(kCentreX + kHeadHalfWidth, kHeadBaseY);
    path.lineTo(kCentreX + kShaftHalfWidth, kHeadBaseY);
    path.lineTo(kCentreX + kShaftHalfWidth, kShaftBottomY);
    path.lineTo(kCentreX - kShaftHalfWidth, kShaftBottomY);
    path.lineTo(kCentreX - kShaftHalfWidth, kHeadBaseY);
    path.lineTo(kCentreX - kHeadHalfWidth, kHeadBaseY);
    path.closeSubpath();
    return path;
}

void draw_arrow(QPainter& painter) {
    QPainterPath const arrow = arrow_path();
    QLinearGradient fill(0.0, 70.0, 0.0, 188.0);
    fill.setColorAt(0.0, kArrowTop);
    fill.setColorAt(1.0, kArrowBottom);
    painter.save();
    painter.setPen(QPen(QColor(0x0d, 0x4d, 0x2a), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPath(arrow);
    painter.restore();
}

QImage paint_icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kGrid, size / kGrid);
    draw_pins(painter, pin_layout(size));
    draw_body(painter);
    draw_arrow(painter);
    painter.end();
    return image;
}

int parse_size(char const* text) {
    bool ok = false;
    int const size = QString::fromLocal8Bit(text).toInt(&ok);
    return ok && size >= kSmallestSize && size <= kLargestSize ? size : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Runs during the build, usually without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int const size = argc == 3 ? parse_size(argv[1]) : 0;
    if (size == 0) {
        std::fprintf(stderr, "usage: %s <size %d..%d> <output.png>\n", argv[0], kSmallestSize,
                     kLargestSize);
        return 2;
    }
    if (!paint_icon(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "error: could not save the icon to '%s'\n", argv[2]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
