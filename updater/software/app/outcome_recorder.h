#pragma once

#include "files/record_file.h"
#include "presentation/outcome_record.h"

#include <QObject>

#include <utility>

namespace Presentation {
class UnitOutcomes;
}

// Keeps the --record file: a line for each unit's outcome, on disk as soon as the outcome is
// settled. Made before anything else listens to the outcomes, so that the line is written before
// the outcome is reported.
class OutcomeRecorder : public QObject {
    Q_OBJECT

public:
    // Opens the file for appending; false, with the reason in error(), when it cannot be.
    bool open(QString const& path);
    QString error() const { return file.error(); }
    // Whether open() had to end a last line that an earlier run left unended.
    bool repaired_last_line() const { return file.repaired_last_line(); }

    void set_context(Presentation::RecordContext told_context) {
        context = std::move(told_context);
    }
    // Each unit's outcomes, one listen per unit served.
    void listen(Presentation::UnitOutcomes* outcomes);
    void record(Presentation::Outcome const& outcome);

private:
    RecordFile file;
    Presentation::RecordContext context;
};

// The tool's version, this computer's name, and the carried image's revision and SHA-256.
Presentation::RecordContext record_context(QString const& image_path,
                                           QString const& image_revision);
