// Paints the background picture of the Brelmor firmware upgrade window.
//
// The picture shows one unit with its POWER socket, USB socket and SETTINGS button.
// The application paints its own text, buttons, progress bar and a red ring around the
// SETTINGS button on top of this picture, so the areas it uses are kept dark and calm.
// Every shape is computed from constants, so the output is identical on every run.
//
// Usage: QT_QPA_PLATFORM=offscreen paint_background <output.jpg>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QRadialGradient>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// The window of the tool has a fixed size; the picture must match it exactly.
constexpr int kPictureWidth = 665;
constexpr int kPictureHeight = 517;
constexpr int kJpegQuality = 92;

// The application centres its red "press here" ring on this pixel, so the button is
// drawn exactly there.
constexpr QPointF kSettingsButtonCentre(370.0, 233.0);
constexpr qreal kSettingsButtonRadius = 17.0;
// Outer edge of the application's ring (radius 25, pen 25): keep labels outside it.
constexpr qreal kRingOuterRadius = 37.5;
// Labels of the button row sit just below that ring.
constexpr qreal kControlLabelBaseline = kSettingsButtonCentre.y() + kRingOuterRadius + 10.0;

// Light footer bar that carries the application's black status line.
constexpr qreal kFooterTop = 470.0;

// The unit is a rounded box seen slightly from above: a large top face carrying the
// controls, and a narrow front face below it carrying the sockets.
constexpr qreal kUnitLeft = 312.0;
constexpr qreal kUnitRight = 628.0;
constexpr qreal kUnitTop = 128.0;
constexpr qreal kTopFaceBottom = 300.0;
constexpr qreal kUnitBottom = 358.0;
constexpr qreal kUnitCornerRadius = 18.0;

// Sockets sit on the front face, on one line.
constexpr qreal kSocketRowY = 324.0;
constexpr QPointF kUsbSocketCentre(486.0, kSocketRowY);
constexpr QPointF kPowerSocketCentre(574.0, kSocketRowY);
constexpr qreal kSocketLabelBaseline = 350.0;

// Status LED sits on the button row, clear of the application's ring.
constexpr QPointF kStatusLedCentre(452.0, kSettingsButtonCentre.y());

// Label sizes are in pixels so the result does not depend on the screen DPI.
constexpr int kWordmarkPixelSize = 17;
constexpr int kModelPixelSize = 10;
constexpr int kLabelPixelSize = 9;

const QColor kLabelInk(0x46, 0x50, 0x5e);
const QColor kFrontLabelInk(0xdc, 0xe2, 0xea);
const QColor kAccent(0x2f, 0xb8, 0xc6);

struct LabelFonts {
    QString regular_family;
    QString bold_family;
};

QString first_family_of(const QString& font_file) {
    if (!QFile::exists(font_file)) {
        return QString();
    }
    const int id = QFontDatabase::addApplicationFont(font_file);
    if (id < 0) {
        return QString();
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

// Inter matches the look of the application; the default sans font is good enough when
// it is not installed.
LabelFonts load_label_fonts() {
    const QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    LabelFonts fonts;
    fonts.regular_family = first_family_of("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    fonts.bold_family = first_family_of("/usr/share/fonts/opentype/inter/Inter-Bold.otf");
    if (fonts.regular_family.isEmpty()) {
        fonts.regular_family = fallback;
    }
    if (fonts.bold_family.isEmpty()) {
        fonts.bold_family = fonts.regular_family;
    }
    return fonts;
}

QFont label_font(const LabelFonts& fonts, int pixel_size, bool bold, qreal letter_spacing) {
    QFont font(bold ? fonts.bold_family : fonts.regular_family);
    font.setPixelSize(pixel_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Draws text horizontally centred on centre_x with its baseline at baseline_y.
void draw_centred_label(QPainter& painter, const QString& text, qreal centre_x, qreal baseline_y) {
    const QFontMetricsF metrics(painter.font());
    // Letter spacing is also added after the last letter; leave it out when centring.
    const qreal width = metrics.horizontalAdvance(text) - painter.font().letterSpacing();
    painter.drawText(QPointF(centre_x - width / 2.0, baseline_y), text);
}

QRectF circle_rect(const QPointF& centre, qreal radius) {
    return QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
}

QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// QtGui has no blur, so a soft shadow is built from many faint, growing rounded rects.
void draw_soft_shadow(QPainter& painter, const QRectF& rect, qreal corner_radius, qreal spread,
                      int total_alpha) {
    constexpr int kSteps = 14;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int step = kSteps; step >= 1; --step) {
        const qreal grow = spread * step / kSteps;
        painter.setBrush(QColor(0, 0, 0, total_alpha / kSteps));
        painter.drawRoundedRect(rect.adjusted(-grow, -grow * 0.6, grow, grow), corner_radius + grow,
                                corner_radius + grow);
    }
    painter.restore();
}

void draw_backdrop(QPainter& painter) {
    const QRectF area(0.0, 0.0, kPictureWidth, kFooterTop);

    QLinearGradient base(0.0, 0.0, 0.0, kFooterTop);
    base.setColorAt(0.0, QColor(0x1d, 0x28, 0x38));
    base.setColorAt(1.0, QColor(0x10, 0x17, 0x22));
    painter.fillRect(area, base);

    // A soft light behind the unit lifts it off the background without brightening the
    // text column on the left.
    const QPointF glow_centre((kUnitLeft + kUnitRight) / 2.0, (kUnitTop + kUnitBottom) / 2.0);
    QRadialGradient glow(glow_centre, 290.0);
    glow.setColorAt(0.0, QColor(0x3a, 0x58, 0x7a, 120));
    glow.setColorAt(0.55, QColor(0x2a, 0x40, 0x5a, 50));
    glow.setColorAt(1.0, QColor(0x2a, 0x40, 0x5a, 0));
    painter.fillRect(area, glow);

    // Darker corners keep the eye on the unit and make white text read even better.
    QRadialGradient vignette(QPointF(kPictureWidth * 0.6, kFooterTop * 0.5), kPictureWidth * 0.75);
    vignette.setColorAt(0.6, QColor(0, 0, 0, 0));
    vignette.setColorAt(1.0, QColor(0, 0, 0, 90));
    painter.fillRect(area, vignette);
}

QImage dot_grid_image(const QSize& size) {
    constexpr qreal kDotPitch = 16.0;
    constexpr qreal kDotRadius = 1.1;
    QImage dots(size, QImage::Format_ARGB32_Premultiplied);
    dots.fill(Qt::transparent);
    QPainter painter(&dots);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xa8, 0xc4, 0xe6, 64));
    for (qreal y = kDotPitch / 2.0; y < size.height(); y += kDotPitch) {
        for (qreal x = kDotPitch / 2.0; x < size.width(); x += kDotPitch) {
            painter.drawEllipse(QPointF(x, y), kDotRadius, kDotRadius);
        }
    }
    return dots;
}

// Opaque in the middle of the given size, fading to transparent towards an inscribed ellipse
// around centre.
QImage elliptic_fade_mask(const QSize& size, const QPointF& centre) {
    const qreal half_width = size.width() / 2.0;
    const qreal half_height = size.height() / 2.0;
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.scale(1.0, half_height / half_width);
    QRadialGradient fade(QPointF(0.0, 0.0), half_width);
    fade.setColorAt(0.0, QColor(0, 0, 0, 255));
    fade.setColorAt(0.6, QColor(0, 0, 0, 200));
    fade.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawEllipse(QPointF(0.0, 0.0), half_width, half_width);
    return mask;
}

// A faint dot grid around the unit hints at a workbench mat. It fades out with distance
// from the unit and stays out of the text column and the band above the unit.
void draw_backdrop_pattern(QPainter& painter) {
    constexpr qreal kPatternLeft = 300.0;
    constexpr qreal kPatternTop = 110.0;
    constexpr qreal kPatternBottom = 410.0;
    const QRect area(QPoint(int(kPatternLeft), int(kPatternTop)),
                     QPoint(kPictureWidth - 1, int(kPatternBottom) - 1));
    const QPointF unit_centre((kUnitLeft + kUnitRight) / 2.0 - kPatternLeft,
                              (kUnitTop + kUnitBottom) / 2.0 - kPatternTop);

    QImage pattern = dot_grid_image(area.size());
    QPainter mask_painter(&pattern);
    mask_painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    mask_painter.drawImage(QPoint(0, 0), elliptic_fade_mask(area.size(), unit_centre));
    mask_painter.end();

    painter.drawImage(area.topLeft(), pattern);
}

// The unit stands on an unseen surface; an elliptic shadow under it grounds it.
void draw_floor_shadow(QPainter& painter) {
    const QPointF centre((kUnitLeft + kUnitRight) / 2.0, kUnitBottom + 4.0);
    const qreal half_width = (kUnitRight - kUnitLeft) / 2.0 + 26.0;
    const qreal half_height = 22.0;
    painter.save();
    painter.translate(centre);
    painter.scale(1.0, half_height / half_width);
    QRadialGradient shadow(QPointF(0.0, 0.0), half_width);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 150));
    shadow.setColorAt(0.7, QColor(0, 0, 0, 70));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QPointF(0.0, 0.0), half_width, half_width);
    painter.restore();
}

void draw_unit_feet(QPainter& painter) {
    constexpr qreal kFootWidth = 34.0;
    constexpr qreal kFootInset = 30.0;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0b, 0x0f, 0x15));
    for (const qreal left : {kUnitLeft + kFootInset, kUnitRight - kFootInset - kFootWidth}) {
        painter.drawRoundedRect(QRectF(left, kUnitBottom - 6.0, kFootWidth, 11.0), 3.0, 3.0);
    }
    painter.restore();
}

void draw_unit_body(QPainter& painter) {
    const QRectF body(kUnitLeft, kUnitTop, kUnitRight - kUnitLeft, kUnitBottom - kUnitTop);
    draw_soft_shadow(painter, body, kUnitCornerRadius, 16.0, 110);
    draw_unit_feet(painter);

    painter.save();
    painter.setPen(Qt::NoPen);

    // The whole box in the darker front colour; the top face is painted over it, which
    // leaves the rounded front corners and the front face visible.
    QLinearGradient front(0.0, kTopFaceBottom, 0.0, kUnitBottom);
    front.setColorAt(0.0, QColor(0x5c, 0x67, 0x76));
    front.setColorAt(0.25, QColor(0x4a, 0x54, 0x62));
    front.setColorAt(1.0, QColor(0x33, 0x3b, 0x47));
    painter.setBrush(front);
    painter.drawRoundedRect(body, kUnitCornerRadius, kUnitCornerRadius);

    // Light falls from the top left, so the top face brightens towards that corner.
    const QRectF top_face(kUnitLeft, kUnitTop, kUnitRight - kUnitLeft, kTopFaceBottom - kUnitTop);
    QLinearGradient top(top_face.topLeft(), top_face.bottomRight());
    top.setColorAt(0.0, QColor(0xf4, 0xf6, 0xf9));
    top.setColorAt(0.55, QColor(0xdf, 0xe4, 0xea));
    top.setColorAt(1.0, QColor(0xc8, 0xcf, 0xd8));
    painter.setBrush(top);
    painter.drawRoundedRect(top_face, kUnitCornerRadius, kUnitCornerRadius);

    // A thin bright rim along the top edge reads as a rounded, polished edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.2));
    painter.drawRoundedRect(top_face.adjusted(1.0, 1.0, -1.0, -1.0), kUnitCornerRadius - 1.0,
                            kUnitCornerRadius - 1.0);
    // The crease between top and front face catches a little light as well.
    painter.setPen(QPen(QColor(0x8a, 0x95, 0xa3), 1.0));
    painter.drawLine(QPointF(kUnitLeft + kUnitCornerRadius, kTopFaceBottom + 0.5),
                     QPointF(kUnitRight - kUnitCornerRadius, kTopFaceBottom + 0.5));
    painter.restore();
}

// A slightly recessed plate groups the controls and gives the top face some depth.
void draw_control_plate(QPainter& painter) {
    const QRectF plate(kUnitLeft + 16.0, kUnitTop + 52.0, 176.0, 111.0);
    painter.save();
    QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
    fill.setColorAt(0.0, QColor(0xcf, 0xd6, 0xdf));
    fill.setColorAt(1.0, QColor(0xe3, 0xe8, 0xee));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(0xb4, 0xbd, 0xc8), 1.0));
    painter.drawRoundedRect(plate, 12.0, 12.0);
    // A bright lower edge makes the plate look sunk into the face.
    painter.setPen(QPen(QColor(255, 255, 255, 190), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(plate.left() + 12.0, plate.bottom() + 1.0),
                     QPointF(plate.right() - 12.0, plate.bottom() + 1.0));
    painter.restore();
}

void draw_wordmark(QPainter& painter, const LabelFonts& fonts) {
    painter.save();
    painter.setPen(QColor(0x2a, 0x33, 0x40));
    painter.setFont(label_font(fonts, kWordmarkPixelSize, true, 3.2));
    painter.drawText(QPointF(kUnitLeft + 22.0, kUnitTop + 36.0), QStringLiteral("BRELMOR"));

    // The model name is right aligned with the face's grille below it.
    painter.setPen(kLabelInk);
    painter.setFont(label_font(fonts, kModelPixelSize, false, 1.6));
    const QString model = QStringLiteral("R7 VANTIX");
    const QFontMetricsF metrics(painter.font());
    const qreal width = metrics.horizontalAdvance(model) - painter.font().letterSpacing();
    painter.drawText(QPointF(kUnitRight - 24.0 - width, kUnitTop + 35.0), model);

    // A short accent line under the wordmark, the product family's colour.
    painter.setPen(QPen(kAccent, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(kUnitLeft + 23.0, kUnitTop + 45.0),
                     QPointF(kUnitLeft + 47.0, kUnitTop + 45.0));
    painter.restore();
}

// Ventilation slots on the right of the top face balance the controls on the left.
void draw_vent_grille(QPainter& painter) {
    constexpr int kSlotCount = 7;
    constexpr qreal kSlotWidth = 96.0;
    constexpr qreal kSlotHeight = 4.0;
    constexpr qreal kSlotPitch = 12.0;
    const qreal left = kUnitRight - 24.0 - kSlotWidth;
    const qreal first_top =
        kSettingsButtonCentre.y() - (kSlotCount - 1) * kSlotPitch / 2.0 - kSlotHeight / 2.0;
    painter.save();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const QRectF slot_rect(left, first_top + slot * kSlotPitch, kSlotWidth, kSlotHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x4a, 0x54, 0x61));
        painter.drawRoundedRect(slot_rect, kSlotHeight / 2.0, kSlotHeight / 2.0);
        // Light catches the lower lip of each slot.
        painter.setPen(QPen(QColor(255, 255, 255, 170), 1.0));
        painter.drawLine(QPointF(slot_rect.left() + 2.5, slot_rect.bottom() + 0.8),
                         QPointF(slot_rect.right() - 2.5, slot_rect.bottom() + 0.8));
    }
    painter.restore();
}

void draw_settings_button(QPainter& painter, const LabelFonts& fonts) {
    const QPointF centre = kSettingsButtonCentre;
    painter.save();
    painter.setPen(Qt::NoPen);

    // Recessed collar the button sits in.
    QLinearGradient collar(centre.x(), centre.y() - 24.0, centre.x(), centre.y() + 24.0);
    collar.setColorAt(0.0, QColor(0x9c, 0xa6, 0xb3));
    collar.setColorAt(1.0, QColor(0xf4, 0xf6, 0xf9));
    painter.setBrush(collar);
    painter.drawEllipse(circle_rect(centre, kSettingsButtonRadius + 5.0));
    painter.setBrush(QColor(0x1c, 0x22, 0x2b));
    painter.drawEllipse(circle_rect(centre, kSettingsButtonRadius + 2.0));

    // The cap: dark and slightly domed, lit from the top left.
    QRadialGradient cap(centre + QPointF(-6.0, -7.0), kSettingsButtonRadius * 1.4);
    cap.setColorAt(0.0, QColor(0x6b, 0x77, 0x87));
    cap.setColorAt(0.5, QColor(0x3c, 0x45, 0x52));
    cap.setColorAt(1.0, QColor(0x22, 0x28, 0x31));
    painter.setBrush(cap);
    painter.drawEllipse(circle_rect(centre, kSettingsButtonRadius));

    // Gloss on the upper half of the cap.
    QLinearGradient gloss(centre.x(), centre.y() - kSettingsButtonRadius, centre.x(), centre.y());
    gloss.setColorAt(0.0, QColor(255, 255, 255, 80));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setBrush(gloss);
    painter.drawEllipse(QRectF(centre.x() - 11.0, centre.y() - 15.0, 22.0, 13.0));

    // A small ring on the cap marks it as a push button.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x9a, 0xa5, 0xb3), 1.4));
    painter.drawEllipse(circle_rect(centre, 5.0));

    // The label stays below the application's ring so it is never covered.
    painter.setPen(kLabelInk);
    painter.setFont(label_font(fonts, kLabelPixelSize, true, 1.4));
    draw_centred_label(painter, QStringLiteral("SETTINGS"), centre.x(), kControlLabelBaseline);
    painter.restore();
}

void draw_status_led(QPainter& painter, const LabelFonts& fonts) {
    const QPointF centre = kStatusLedCentre;
    painter.save();
    painter.setPen(Qt::NoPen);

    QRadialGradient halo(centre, 14.0);
    halo.setColorAt(0.0, QColor(0x4c, 0xe0, 0x8a, 150));
    halo.setColorAt(1.0, QColor(0x4c, 0xe0, 0x8a, 0));
    painter.setBrush(halo);
    painter.drawEllipse(circle_rect(centre, 14.0));

    painter.setBrush(QColor(0x1c, 0x22, 0x2b));
    painter.drawEllipse(circle_rect(centre, 5.5));
    QRadialGradient lens(centre + QPointF(-1.2, -1.5), 5.0);
    lens.setColorAt(0.0, QColor(0xe6, 0xff, 0xee));
    lens.setColorAt(0.45, QColor(0x52, 0xe3, 0x8f));
    lens.setColorAt(1.0, QColor(0x1f, 0x9a, 0x55));
    painter.setBrush(lens);
    painter.drawEllipse(circle_rect(centre, 4.2));

    painter.setPen(kLabelInk);
    painter.setFont(label_font(fonts, kLabelPixelSize, true, 1.4));
    draw_centred_label(painter, QStringLiteral("STATUS"), centre.x(), kControlLabelBaseline);
    painter.restore();
}

// Outline of a Micro-B receptacle: flat top, chamfered lower corners.
QPainterPath micro_b_outline(const QPointF& centre, qreal width, qreal height, qreal chamfer) {
    const qreal left = centre.x() - width / 2.0;
    const qreal right = centre.x() + width / 2.0;
    const qreal top = centre.y() - height / 2.0;
    const qreal bottom = centre.y() + height / 2.0;
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(right, top);
    path.lineTo(right, bottom - chamfer);
    path.lineTo(right - chamfer, bottom);
    path.lineTo(left + chamfer, bottom);
    path.lineTo(left, bottom - chamfer);
    path.closeSubpath();
    return path;
}

void draw_socket_label(QPainter& painter, const LabelFonts& fonts, const QString& text,
                       qreal centre_x) {
    painter.setPen(kFrontLabelInk);
    painter.setFont(label_font(fonts, kLabelPixelSize, true, 1.4));
    draw_centred_label(painter, text, centre_x, kSocketLabelBaseline);
}

void draw_usb_socket(QPainter& painter, const LabelFonts& fonts) {
    const QPointF centre = kUsbSocketCentre;
    painter.save();

    // Metal shell with rounded joins so the small outline does not look jagged.
    QLinearGradient shell(centre.x(), centre.y() - 7.0, centre.x(), centre.y() + 7.0);
    shell.setColorAt(0.0, QColor(0xf0, 0xf3, 0xf6));
    shell.setColorAt(1.0, QColor(0x9d, 0xa6, 0xb1));
    painter.setBrush(shell);
    painter.setPen(QPen(QColor(0x1f, 0x25, 0x2d), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(micro_b_outline(centre, 30.0, 12.0, 3.5));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x12, 0x16, 0x1c));
    painter.drawPath(micro_b_outline(centre + QPointF(0.0, 0.3), 25.0, 7.6, 2.4));

    // The contact tongue near the top of the opening.
    painter.setBrush(QColor(0x59, 0x63, 0x70));
    painter.drawRoundedRect(QRectF(centre.x() - 9.0, centre.y() - 3.0, 18.0, 2.6), 1.0, 1.0);

    draw_socket_label(painter, fonts, QStringLiteral("USB"), centre.x());
    painter.restore();
}

void draw_power_socket(QPainter& painter, const LabelFonts& fonts) {
    const QPointF centre = kPowerSocketCentre;
    painter.save();
    painter.setPen(Qt::NoPen);

    // Dark bezel, chrome ring, dark opening and the centre pin of a DC barrel jack.
    painter.setBrush(QColor(0x1f, 0x25, 0x2d));
    painter.drawEllipse(circle_rect(centre, 12.5));
    QLinearGradient chrome(centre.x(), centre.y() - 11.0, centre.x(), centre.y() + 11.0);
    chrome.setColorAt(0.0, QColor(0xf2, 0xf4, 0xf7));
    chrome.setColorAt(0.5, QColor(0xa9, 0xb2, 0xbd));
    chrome.setColorAt(1.0, QColor(0xe0, 0xe5, 0xeb));
    painter.setBrush(chrome);
    painter.drawEllipse(circle_rect(centre, 11.0));
    painter.setBrush(QColor(0x12, 0x16, 0x1c));
    painter.drawEllipse(circle_rect(centre, 7.5));
    QRadialGradient pin(centre + QPointF(-0.8, -0.8), 3.0);
    pin.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    pin.setColorAt(1.0, QColor(0x9d, 0xa6, 0xb1));
    painter.setBrush(pin);
    painter.drawEllipse(circle_rect(centre, 2.6));

    draw_socket_label(painter, fonts, QStringLiteral("POWER"), centre.x());
    painter.restore();
}

// A slim light bar on the left of the front face gives the unit its family look.
void draw_front_light_bar(QPainter& painter) {
    const QRectF bar(kUnitLeft + 30.0, kSocketRowY - 1.5, 98.0, 3.0);
    painter.save();
    painter.setPen(Qt::NoPen);

    // The glow is a circle squashed to an ellipse so it fades out evenly on all sides.
    const qreal glow_half_width = bar.width() / 2.0 + 16.0;
    const qreal glow_half_height = 9.0;
    painter.save();
    painter.translate(bar.center());
    painter.scale(1.0, glow_half_height / glow_half_width);
    QRadialGradient glow(QPointF(0.0, 0.0), glow_half_width);
    glow.setColorAt(0.0, with_alpha(kAccent, 110));
    glow.setColorAt(1.0, with_alpha(kAccent, 0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0.0, 0.0), glow_half_width, glow_half_width);
    painter.restore();

    painter.setBrush(kAccent.lighter(130));
    painter.drawRoundedRect(bar, 1.5, 1.5);
    painter.restore();
}

// The application writes its status line in small black text here.
void draw_footer(QPainter& painter) {
    const QRectF footer(0.0, kFooterTop, kPictureWidth, kPictureHeight - kFooterTop);
    QLinearGradient fill(footer.topLeft(), footer.bottomLeft());
    fill.setColorAt(0.0, QColor(0xee, 0xf1, 0xf5));
    fill.setColorAt(1.0, QColor(0xdd, 0xe2, 0xe8));
    painter.fillRect(footer, fill);

    // A soft shade above the bar separates it from the dark area.
    QLinearGradient shade(0.0, kFooterTop - 8.0, 0.0, kFooterTop);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 70));
    painter.fillRect(QRectF(0.0, kFooterTop - 8.0, kPictureWidth, 8.0), shade);

    painter.fillRect(QRectF(0.0, kFooterTop, kPictureWidth, 1.0), QColor(0xb9, 0xc2, 0xcd));
    painter.fillRect(QRectF(0.0, kFooterTop + 1.0, kPictureWidth, 1.0), QColor(255, 255, 255));
}

QImage paint_background() {
    const LabelFonts fonts = load_label_fonts();

    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    draw_backdrop(painter);
    draw_backdrop_pattern(painter);
    draw_floor_shadow(painter);
    draw_unit_body(painter);
    draw_control_plate(painter);
    draw_wordmark(painter, fonts);
    draw_vent_grille(painter);
    draw_settings_button(painter, fonts);
    draw_status_led(painter, fonts);
    draw_front_light_bar(painter);
    draw_usb_socket(painter, fonts);
    draw_power_socket(painter, fonts);
    draw_footer(painter);

    painter.end();
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    // The tool runs during the build, usually without a display; text rendering still needs
    // a platform plugin, so default to the offscreen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);

    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.jpg>\n", argv[0]);
        std::fprintf(stderr, "error: expected exactly one argument, the output JPEG path\n");
        return 2;
    }

    const QString output_path = QString::fromLocal8Bit(argv[1]);
    const QImage image = paint_background();
    if (!image.save(output_path, "JPG", kJpegQuality)) {
        std::fprintf(stderr, "error: could not save the background picture to '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
