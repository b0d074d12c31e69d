/*
 * Builds one compact JSON line per outcome. record_line() fills the fixed fields from the context
 * and result, put_unit() adds the unit's fields or nulls, and exit_code is null unless the outcome
 * carries one.
 */
#include "outcome_record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace Presentation {

namespace {

// An empty text is written as null, not as an empty string, so an unknown serial or revision reads
// as null.
QJsonValue text_or_null(QString const& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Milliseconds are what the clocks measure: no more digits than that.
QJsonValue seconds_value(double seconds) {
    // Rounds to three decimals: 1.23456 s becomes 1.235.
    return std::round(seconds * 1000.0) / 1000.0;
}

QJsonObject seconds_object(VisitSeconds const& seconds) {
    return QJsonObject{{"judge", seconds_value(seconds.judge)},
                       {"write", seconds_value(seconds.write)},
                       {"restart", seconds_value(seconds.restart)},
                       {"check", seconds_value(seconds.check)},
                       {"total", seconds_value(seconds.total)}};
}

void put_unit(QJsonObject& record, std::optional<UnitRecord> const& unit) {
    record.insert("serial", text_or_null(unit ? unit->serial : QString()));
    record.insert("product", text_or_null(unit ? unit->product : QString()));
    record.insert("before", text_or_null(unit ? unit->revision_before : QString()));
    record.insert("after", text_or_null(unit ? unit->revision_after : QString()));
    // Without a unit the seconds object is still written, from a default-built VisitSeconds.
    record.insert("seconds", seconds_object(unit ? unit->seconds : VisitSeconds()));
}

} // namespace

QByteArray record_line(Outcome const& outcome, RecordContext const& context, QDateTime const& at) {
    // The time is turned into UTC before formatting, so records from hosts in different time zones
    // line up.
    QJsonObject record{{"time", at.toUTC().toString(Qt::ISODateWithMs)},
                       {"tool_version", context.tool_version},
                       {"host", context.host},
                       {"image_revision", context.image_revision},
                       {"image_sha256", context.image_sha256},
                       {"result", word_of(outcome.result)},
                       {"reason", outcome.reason}};
    put_unit(record, outcome.unit);
    record.insert("exit_code", outcome.exit_code ? QJsonValue(*outcome.exit_code)
                                                 : QJsonValue(QJsonValue::Null));
    // The compact form keeps the whole object on one line; the appended newline ends it.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

bool is_recorded(Result result) {
    // Only no_unit is left out; every other result, failed and unusable included, is recorded.
    return result != Result::no_unit;
}

} // namespace Presentation
