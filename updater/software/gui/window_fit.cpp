#include "window_fit.h"

#include <QtGlobal>

#include <algorithm>

namespace window_fit {

namespace {

// Whole pixels, cut off as the window always was; the small addition keeps a product that lands
// exactly on a whole number (room / base * base) from falling just below it.
int scaled(int length, double scale) {
    return int(length * scale + 1e-6);
}

QSize scaled(QSize size, double scale) {
    return QSize(scaled(size.width(), scale), scaled(size.height(), scale));
}

// The largest scale, at most wanted, at which base fits into room.
double fitting_scale(double wanted, QSize base, QSize room) {
    double scale = wanted;
    if (base.width() > 0)
        scale = std::min(scale, double(room.width()) / base.width());
    if (base.height() > 0)
        scale = std::min(scale, double(room.height()) / base.height());
    return std::max(scale, std::min(wanted, smallest_scale));
}

// Where wanted is, moved as little as needed to lie between first and last; first wins when
// they cross (a window at the smallest scale larger than the room keeps its top left visible).
int within(int wanted, int first, int last) {
    return std::max(first, std::min(wanted, last));
}

} // namespace

Fit fit(Wanted const& wanted, QMargins const& frame, QRect const& available) {
    if (available.isEmpty())
        return {wanted.scale, QRect(QPoint(0, qRound(wanted.downward_shift * wanted.scale)),
                                    scaled(wanted.base_size, wanted.scale))};

    QRect const room = available.marginsRemoved(frame);
    double const scale = fitting_scale(wanted.scale, wanted.base_size, room.size());
    QSize const size = scaled(wanted.base_size, scale);
    // As designed, the window itself is centred and shifted down; its frame then only moves it
    // where the frame would leave the available area.
    int const x = within(available.x() + (available.width() - size.width()) / 2, room.left(),
                         room.right() + 1 - size.width());
    int const y = within(available.y() + qRound(wanted.downward_shift * scale), room.top(),
                         room.bottom() + 1 - size.height());
    return {scale, QRect(QPoint(x, y), size)};
}

} // namespace window_fit
