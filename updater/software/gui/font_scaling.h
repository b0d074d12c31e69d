#pragma once

#include <QFont>
#include <QString>

// Text drawn smaller, by the ratio by which the window was made smaller to fit its screen.
namespace font_scaling {

// font with its size, in points or pixels, times ratio; unchanged at ratio 1.
QFont scaled(QFont font, double ratio);

// rich_text with the size of every "font-size: N pt" or "N px" in it times ratio; unchanged at
// ratio 1. Points keep a decimal, pixels are whole.
QString scaled_sizes(QString const& rich_text, double ratio);

} // namespace font_scaling
