#include "window_labels.h"

#include "font_scaling.h"
#include "install_button.h"
#include "main_window.h"
#include "settings/plain_line.h"
#include "settings/settings.h"
#include "window_scale.h"

#include "device/product_info.h"

#include <QDebug>
#include <QFontMetrics>
#include <QLabel>

namespace {

int const fixed_width_of_revision_labels = 228;

QString const white_style =
    QStringLiteral("QLabel { background-color : rgba(0,0,0,0%); color : rgba(175,175,175,100%); }");
QString const black_style =
    QStringLiteral("QLabel { background-color : rgba(0,0,0,0%); color : black; }");

bool has_fixed_width(QString const& id) {
    return id == QLatin1String("4") || id == QLatin1String("4_hdr");
}

// Entries that are not created are texts for later use, except the button's text and, in
// simulator mode, the simulator label.
bool wanted(Settings::LabelData const& data, MainWindow* window, bool sim_mode) {
    if (data.create)
        return true;
    if (data.id == QLatin1String("8b2") && window->install_button) {
        window->install_button->setText(data.text);
        return false;
    }
    return data.id == QLatin1String("sim_mode") && sim_mode;
}

QString desired_product_name(Settings::Settings const* settings) {
    Device::ProductInfo info;
    info.type = settings->desired_type;
    info.ext = {0xFF, 0xFF, 0xFF};
    info.raw_type = 0;
    return info.product_name_full();
}

QString label_text(Settings::LabelData const& data, Settings::Settings const* settings) {
    if (data.id == QLatin1String("2"))
        return data.text.arg(desired_product_name(settings));
    if (data.id == QLatin1String("4"))
        return data.text.arg(settings->desired_revision);
    return data.text;
}

void align(QLabel* label, QString const& id) {
    if (id == QLatin1String("2") || id == QLatin1String("3"))
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    else if (has_fixed_width(id))
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
}

// A size from the settings is in pixels times the text factor; any other size shrinks with the
// window.
void set_font(QLabel* label, Settings::LabelData const& data, double text_ratio) {
    if (!data.font.isEmpty())
        label->setFont(QFont(data.font));
    if (data.size > 0) {
        QFont font = label->font();
        font.setPixelSize(int(data.size * support::font_factor() * text_ratio));
        label->setFont(font);
    } else if (text_ratio < 1.0) {
        label->setFont(font_scaling::scaled(label->font(), text_ratio));
    }
}

// Wide enough for the whole text (markup included) and one font height per line.
QSize label_size(QLabel* label, Settings::LabelData const& data, double scale) {
    QFontMetrics const metrics(label->font());
    QString const text = label->text();
    int width = metrics.horizontalAdvance(text);
    int const height = metrics.height() * (text.count(QLatin1Char('\n')) + 1);
    if (has_fixed_width(data.id)) {
        width = int(fixed_width_of_revision_labels * scale);
        qInfo() << "Overriding width to " << width << "for text:" << data.text;
    }
    return QSize(width, height);
}

void place(QLabel* label, QPoint position, double scale) {
    if (position.x() > 0 && position.y() > 0)
        label->move(qRound(position.x() * scale), qRound(position.y() * scale));
}

// A label sized for more than the window shows is cut at the window's edges, so that a text
// centred in it is centred in what shows.
void keep_within(QLabel* label, QSize window) {
    QSize const room(window.width() - label->x(), window.height() - label->y());
    if (room.isValid())
        label->resize(label->size().boundedTo(room));
}

void add_label(Settings::LabelData const& data, Settings::Settings const* settings,
               MainWindow* window) {
    QLabel* label = new QLabel(data.text, window);
    label->setObjectName(data.id); // lets a label be found by its settings id
    label->setText(font_scaling::scaled_sizes(label_text(data, settings), window->text_ratio()));
    align(label, data.id);
    if (data.id == QLatin1String("status_noDev")) {
        window->status_label = label;
        label->setAccessibleName(QStringLiteral("Status"));
        label->setAccessibleDescription(Settings::plain_line(label->text()));
    }
    set_font(label, data, window->text_ratio());
    label->resize(label_size(label, data, window->scale));
    label->setStyleSheet(data.white ? white_style : black_style);
    place(label, data.position, window->scale);
    keep_within(label, window->size());
    label->show();
}

} // namespace

void add_labels(Settings::Settings const* settings, MainWindow* window, bool sim_mode) {
    window->show();
    for (Settings::LabelData const& data : settings->gui.labels) {
        if (!wanted(data, window, sim_mode) || data.text.isEmpty())
            continue;
        add_label(data, settings, window);
    }
}
