#include "progress_line.h"

#include <QStringView>

namespace DFU {

namespace {

// dfu-util prints "\r%s\t[%s] %3llu%% %12llu bytes": the bar is 25 wide, the numbers padded.
constexpr int bar_width = 25;
// A bar line is about 60 characters; anything much longer is not one.
constexpr int longest_line = 200;
// qint64 holds any 18-digit count.
constexpr int most_byte_digits = 18;

struct Label {
    QStringView text;
    Progress::Stage stage;
};

// The label without its padding ("Erase   " is padded to the width of "Download").
std::optional<Progress::Stage> stage_of(QStringView label) {
    static constexpr Label labels[] = {{u"Erase", Progress::erase},
                                       {u"Download", Progress::download},
                                       {u"Upload", Progress::upload}};
    while (label.endsWith(u' '))
        label.chop(1);
    for (Label const& known : labels)
        if (label == known.text)
            return known.stage;
    return std::nullopt;
}

// Reads the text left to right; every step fails rather than reading past the end.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool at_end() const { return at_ >= text_.size(); }

    bool take(QStringView expected) {
        if (!text_.mid(at_).startsWith(expected))
            return false;
        at_ += expected.size();
        return true;
    }

    // At least one space.
    bool take_spaces() {
        qsizetype const from = at_;
        while (!at_end() && text_[at_] == u' ')
            ++at_;
        return at_ > from;
    }

    // A bar of '=' then ' ' only, full width.
    bool take_bar() {
        if (text_.size() - at_ < bar_width)
            return false;
        QStringView const bar = text_.mid(at_, bar_width);
        qsizetype filled = 0;
        while (filled < bar_width && bar[filled] == u'=')
            ++filled;
        for (qsizetype i = filled; i < bar_width; ++i)
            if (bar[i] != u' ')
                return false;
        at_ += bar_width;
        return true;
    }

    // Decimal digits, at least one and at most most_digits.
    std::optional<qint64> take_number(int most_digits) {
        qint64 value = 0;
        int digits = 0;
        while (!at_end() && text_[at_] >= u'0' && text_[at_] <= u'9') {
            if (++digits > most_digits)
                return std::nullopt;
            value = value * 10 + (text_[at_].unicode() - u'0');
            ++at_;
        }
        if (digits == 0)
            return std::nullopt;
        return value;
    }

    QStringView rest() const { return text_.mid(at_); }

private:
    QStringView text_;
    qsizetype at_ = 0;
};

std::optional<Progress> parse_bar(Progress::Stage stage, QStringView after_tab) {
    Reader reader(after_tab);
    if (!reader.take(u"[") || !reader.take_bar() || !reader.take(u"]") || !reader.take_spaces())
        return std::nullopt;
    std::optional<qint64> const percent = reader.take_number(3);
    if (!percent || *percent > 100 || !reader.take(u"%") || !reader.take_spaces())
        return std::nullopt;
    std::optional<qint64> const bytes = reader.take_number(most_byte_digits);
    if (!bytes || !reader.take(u" bytes") || !reader.at_end())
        return std::nullopt;
    return Progress{stage, int(*percent), *bytes};
}

std::optional<Progress> parse_done(QStringView line) {
    if (!line.endsWith(u" done."))
        return std::nullopt;
    std::optional<Progress::Stage> const stage = stage_of(line.chopped(6));
    if (!stage)
        return std::nullopt;
    return Progress{*stage, 100, -1};
}

} // namespace

std::optional<Progress> parse_progress(QString const& line) {
    if (line.size() > longest_line)
        return std::nullopt;
    QStringView const text(line);
    qsizetype const tab = text.indexOf(u'\t');
    if (tab < 0)
        return parse_done(text);
    std::optional<Progress::Stage> const stage = stage_of(text.left(tab));
    if (!stage)
        return std::nullopt;
    return parse_bar(*stage, text.mid(tab + 1));
}

} // namespace DFU
