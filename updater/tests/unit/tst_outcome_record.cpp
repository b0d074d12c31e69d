// The --record file: each unit's outcome as one JSON object on one line, appended whole, also
// by several processes at once, and never truncated.

#include "files/record_file.h"
#include "presentation/outcome_record.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using Presentation::Outcome;
using Presentation::Result;

// Needed so that Outcome can be a column type in QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Presentation::Outcome)

namespace {

// These four values end up in each line's tool_version, host, image_revision and image_sha256
// fields, as fields() checks.
Presentation::RecordContext const context{"0.1", "line-3", "B5", QString(64, 'a')};
// The time has 45 milliseconds in UTC, so the line must show them padded to three digits, as
// ".045", followed by a Z suffix.
QDateTime const at(QDate(2026, 12, 13), QTime(7, 55, 12, 45), Qt::UTC);

UnitRecord unit(QString const& product, QString const& before, QString const& after,
                VisitSeconds seconds = {}) {
    // Every unit has the same serial and a timer that was never started; its phase seconds default
    // to zero.
    return UnitRecord{"3276386A3139", product, before, after, QElapsedTimer(), seconds};
}

QJsonValue const null(QJsonValue::Null);

// Returns the fields that come from the outcome and its unit. The five phase timings are nested in
// a "seconds" object, and fields() adds the time and context fields on top.
QJsonObject expected_fields(QJsonValue serial, QJsonValue product, QJsonValue before,
                            QJsonValue after, QString const& result, QString const& reason,
                            QJsonValue exit_code, VisitSeconds seconds) {
    return {{"serial", serial},
            {"product", product},
            {"before", before},
            {"after", after},
            {"result", result},
            {"reason", reason},
            {"exit_code", exit_code},
            {"seconds", QJsonObject{{"judge", seconds.judge},
                                    {"write", seconds.write},
                                    {"restart", seconds.restart},
                                    {"check", seconds.check},
                                    {"total", seconds.total}}}};
}

QByteArray contents_of(QString const& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A line of about 100 to 1100 bytes, so that two writers' lines would tear if they could.
QByteArray line_of(int writer, int index) {
    // The padding is (index × 37) mod 1000 + 100 characters. Index 0 gives 100 and index 30 gives
    // 210. Writer 0 pads with 'a' and writer 1 with 'b', so any mixed bytes show up in the line.
    QJsonObject const object{{"writer", writer},
                             {"index", index},
                             {"padding", QString((index * 37) % 1000 + 100, QChar('a' + writer))}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool append_lines(QString const& path, int writer, int count) {
    // One RecordFile is opened per writer, and all its lines go through it. The first failed open
    // or append ends the loop with false.
    RecordFile file;
    if (!file.open(path))
        return false;
    for (int i = 0; i < count; ++i)
        if (!file.append(line_of(writer, i)))
            return false;
    return true;
}

} // namespace

class OutcomeRecordTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Revisions given as empty strings must become JSON null, as must a missing exit code. A
    // missing unit nulls the serial, product and both revisions. Seconds are rounded to the
    // millisecond: 0.0404 becomes 0.04, 3.0521 becomes 3.052, 1.0549 becomes 1.055 and 4.6947
    // becomes 4.695.
    void fields_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QJsonObject>("unit_fields"); // beside the tool's
        QTest::newRow("verified, seconds to the millisecond")
            << Outcome{Result::done, "verified",
                       unit("R7", "B4", "B5", {0.0404, 3.0521, 0.53, 1.0549, 4.6947}), std::nullopt}
            << expected_fields("3276386A3139", "R7", "B4", "B5", "done", "verified", null,
                               {0.04, 3.052, 0.53, 1.055, 4.695});
        QTest::newRow("failed write, revisions not known")
            << Outcome{Result::failed, "write-exit-74", unit("R7", "", ""), 74}
            << expected_fields("3276386A3139", "R7", null, null, "failed", "write-exit-74", 74, {});
        QTest::newRow("unusable: no unit to name")
            << Outcome{Result::unusable, "several-units", std::nullopt, std::nullopt}
            << expected_fields(null, null, null, null, "unusable", "several-units", null, {});
        QTest::newRow("quotes and a line break in a name stay inside the line")
            << Outcome{Result::refused, "other-product", unit("Zeno \"5\"\nX", "A1", "A1"),
                       std::nullopt}
            << expected_fields("3276386A3139", "Zeno \"5\"\nX", "A1", "A1", "refused",
                               "other-product", null, {});
    }
    void fields() {
        QFETCH(Outcome, outcome);
        QFETCH(QJsonObject, unit_fields);
        QByteArray const line = Presentation::record_line(outcome, context, at);
        // Exactly one newline, and only at the end. The quote-and-line-break row therefore proves
        // that a line break inside a name is escaped in the JSON rather than written raw.
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        QJsonObject expected = unit_fields;
        expected.insert("time", "2026-12-13T07:55:12.045Z");
        expected.insert("tool_version", "0.1");
        expected.insert("host", "line-3");
        expected.insert("image_revision", "B5");
        expected.insert("image_sha256", QString(64, 'a'));
        QCOMPARE(QJsonDocument::fromJson(line).object(), expected);
    }

    void no_unit_is_not_recorded() {
        // No-unit results are never written, while unusable ones are, even though they have no
        // unit to name.
        QVERIFY(!Presentation::is_recorded(Result::no_unit));
        QVERIFY(Presentation::is_recorded(Result::unusable));
    }

    void appends_after_what_is_there() {
        QString const path = dir.filePath("kept.jsonl");
        QFile earlier(path);
        // Content written beforehand must survive: the new lines go after it, and the file is not
        // truncated.
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier\n") == 8);
        earlier.close();
        QVERIFY(append_lines(path, 0, 2));
        QCOMPARE(contents_of(path), "earlier\n" + line_of(0, 0) + line_of(0, 1));
    }

    // Two processes, each with the file open on its own, append at the same time.
    void two_processes_never_tear_a_line() {
        constexpr int lines_each = 200;
        QString const path = dir.filePath("shared.jsonl");
        // The child appends writer 1's lines and leaves through _exit with its result as the
        // status. That skips the test framework's shutdown in the child. Meanwhile the parent
        // appends writer 0's lines into the same file.
        pid_t const child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            _exit(append_lines(path, 1, lines_each) ? 0 : 1);
        bool const appended = append_lines(path, 0, lines_each);
        int status = 0;
        // The child is waited for before the parent's own result is checked, so it is reaped even
        // when that check fails.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(appended);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // A file that ends with a newline splits into an empty last element. Each remaining line
        // must equal, byte for byte, the line rebuilt from its own writer and index, so a torn or
        // interleaved line fails. Only writer 1 adds to from_child, so a sum of 200 out of 400
        // lines means each writer's lines are all there.
        QList<QByteArray> lines = contents_of(path).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray()); // the last line is ended too
        QCOMPARE(lines.size(), 2 * lines_each);
        int from_child = 0;
        for (QByteArray const& line : lines) {
            QJsonObject const object = QJsonDocument::fromJson(line).object();
            QCOMPARE(line + '\n',
                     line_of(object.value("writer").toInt(), object.value("index").toInt()));
            from_child += object.value("writer").toInt();
        }
        QCOMPARE(from_child, lines_each);
    }

    void file_that_cannot_be_appended_to_data() {
        QTest::addColumn<QString>("name");
        // An empty name stands for the temporary folder itself, which cannot be opened as a file.
        QTest::newRow("a folder") << "";
        QTest::newRow("in a missing folder") << "missing/units.jsonl";
    }
    void file_that_cannot_be_appended_to() {
        QFETCH(QString, name);
        RecordFile file;
        // After a failed open, the error text is set and a later append is refused.
        QVERIFY(!file.open(name.isEmpty() ? dir.path() : dir.filePath(name)));
        QVERIFY(!file.error().isEmpty());
        QVERIFY(!file.append("lost\n"));
    }
};

// No GUI application is needed to format or append records.
QTEST_GUILESS_MAIN(OutcomeRecordTest)
#include "tst_outcome_record.moc"
