/*
 * Appends one line per recorded outcome to the record file, built from the outcome, the context
 * set beforehand and the current UTC time. `listen` connects each unit's outcome signal to
 * `record`, which can also be called directly. An append that fails is logged and printed as an
 * error line at once rather than retried. `record_context` gathers the context, hashing the image
 * file's contents.
 */
#include "outcome_recorder.h"

#include "presentation/unit_outcomes.h"
#include "report_line.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSysInfo>

#include <utility>

bool OutcomeRecorder::open(QString const& path) {
    return file.open(path);
}

void OutcomeRecorder::listen(Presentation::UnitOutcomes* outcomes) {
    connect(outcomes, &Presentation::UnitOutcomes::outcome, this, &OutcomeRecorder::record);
}

// A record that could not be kept is told at once: the line's audit trail has a gap.
void OutcomeRecorder::record(Presentation::Outcome const& outcome) {
    // Outcomes whose result `is_recorded` rejects are dropped before any line is built.
    if (!Presentation::is_recorded(outcome.result))
        return;
    QByteArray const line =
        Presentation::record_line(outcome, context, QDateTime::currentDateTimeUtc());
    if (file.append(line))
        return;
    QString const message = QStringLiteral("Cannot append to the record file %1: %2. This "
                                           "outcome is not recorded: %3")
                                .arg(file.path(), file.error(), QString::fromUtf8(line.trimmed()));
    qInfo().noquote() << message;
    print_error_line(message);
}

Presentation::RecordContext record_context(QString const& image_path,
                                           QString const& image_revision) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile image(image_path);
    // An image that cannot be opened is not an error here: the hash then covers no data.
    if (image.open(QIODevice::ReadOnly))
        hash.addData(&image);
    return {QStringLiteral(UPDATER_VERSION), QSysInfo::machineHostName(), image_revision,
            QString::fromLatin1(hash.result().toHex())};
}
