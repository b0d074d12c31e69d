// dfu-util's output cut into lines and its progress bars read from them: recorded runs of the
// carried dfu-util 0.11 against the emulated unit, the 0.9 form, and lines torn or made up.

#include "dfu/output_lines.h"
#include "dfu/progress_line.h"
#include "support/recorded_output.h"

#include <QtTest>

#include <optional>

using DFU::Progress;

// Registering the optional lets an absent result be a value in a data column.
Q_DECLARE_METATYPE(std::optional<Progress>)

namespace {

// File names of the recorded runs that recorded_output loads.
QString const write_fixture = QStringLiteral("dfu_util_write_progress.txt");
QString const read_back_fixture = QStringLiteral("dfu_util_read_back_progress.txt");

// Builds the expected result for one line, so each data row reads like the parse it expects.
std::optional<Progress> bar(Progress::Stage stage, int percent, qint64 bytes) {
    return Progress{stage, percent, bytes};
}

// A single splitter sees the chunks in order, so a line torn between chunks is joined again.
// finish() then supplies any last line that has no ending.
QStringList lines_of(QList<QByteArray> const& chunks) {
    DFU::OutputLines lines;
    QStringList all;
    for (QByteArray const& chunk : chunks)
        all += lines.add(chunk);
    return all + lines.finish();
}

// Keeps only the lines that parse, in their order; all other output lines drop out.
QList<Progress> progress_in(QStringList const& lines) {
    QList<Progress> steps;
    for (QString const& line : lines)
        if (std::optional<Progress> const step = DFU::parse_progress(line))
            steps.append(*step);
    return steps;
}

// One chunk per byte: every line arrives torn at every place.
QList<QByteArray> byte_by_byte(QByteArray const& bytes) {
    QList<QByteArray> chunks;
    for (char const byte : bytes)
        chunks.append(QByteArray(1, byte));
    return chunks;
}

} // namespace

// Tests for cutting dfu-util's raw output into lines and for reading a single bar line or "done"
// line into a stage, a percent and a byte count.
class ProgressLineTest : public QObject {
    Q_OBJECT

private slots:
    // complete_before_end is how many of the lines add() has handed out before finish(); the rest
    // are still held.
    void splits_output_into_lines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("complete_before_end");
        QTest::newRow("one line") << QList<QByteArray>{"a\n"} << QStringList{"a"} << 1;
        QTest::newRow("line split across reads")
            << QList<QByteArray>{"Down", "load ", "done.\n"} << QStringList{"Download done."} << 1;
        // A \r\n ends one line, not two, even when the \r and the \n arrive in separate reads.
        QTest::newRow("\\r\\n ends one line")
            << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{"a", "b"} << 2;
        QTest::newRow("\\r\\n split across reads")
            << QList<QByteArray>{"a\r", "\nb\n"} << QStringList{"a", "b"} << 2;
        // A lone \r also ends a line, so each redraw of a bar becomes a line of its own.
        QTest::newRow("lone \\r between redraws")
            << QList<QByteArray>{"text\n\rbar 1\rbar 2", "\rbar 3\n"}
            << QStringList{"text", "bar 1", "bar 2", "bar 3"} << 4;
        // A last line with no ending is held across reads (b then c make bc) and is handed out
        // only by finish().
        QTest::newRow("trailing partial line")
            << QList<QByteArray>{"a\nb", "c"} << QStringList{"a", "bc"} << 1;
        QTest::newRow("bar left without its end")
            << QList<QByteArray>{"\rUpload\t[", "==="} << QStringList{"Upload\t[==="} << 0;
        // Empty lines, including those from \n\n and \r\r\n, are dropped rather than handed out as
        // empty strings.
        QTest::newRow("empty reads and lines")
            << QList<QByteArray>{"", "\n\n", "a", "", "\r\r\n"} << QStringList{"a"} << 1;
        // NUL bytes stay in the line. The length 4 given in the row keeps the literal from
        // stopping at the first NUL.
        QTest::newRow("NUL bytes in a line") << QList<QByteArray>{QByteArray("\0a\0\n", 4)}
                                             << QStringList{QString::fromUtf8("\0a\0", 3)} << 1;
        QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{} << 0;
        // A UTF-8 character split across reads comes out whole, so bytes are decoded only once the
        // line is complete.
        QTest::newRow("UTF-8 character split across reads")
            << QList<QByteArray>{"caf\xc3", "\xa9\n"} << QStringList{QString::fromUtf8("café")}
            << 1;
    }
    void splits_output_into_lines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(int, complete_before_end);
        DFU::OutputLines splitter;
        QStringList complete;
        for (QByteArray const& chunk : chunks)
            complete += splitter.add(chunk);
        // unended() shows the held text without taking it; finish() hands it out and clears it, so
        // a second finish() gives nothing.
        QCOMPARE(complete, lines.mid(0, complete_before_end));
        QCOMPARE(splitter.unended(), lines.mid(complete_before_end).join(QString()));
        QCOMPARE(complete + splitter.finish(), lines);
        QCOMPARE(splitter.finish(), QStringList{}); // nothing is told twice
    }

    void parses_one_line_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<Progress>>("progress");
        // As the carried dfu-util 0.11 printed them (fixtures).
        QTest::newRow("erase, first")
            << "Erase   \t[                         ]   0%            0 bytes"
            << bar(Progress::erase, 0, 0);
        // A bar line gives its stage from the label, plus its percent and byte count. The tab and
        // the padding spaces carry no meaning.
        QTest::newRow("erase, part-way")
            << "Erase   \t[=====                    ]  22%        16384 bytes"
            << bar(Progress::erase, 22, 16384);
        // A "done." line after a known label, with any spaces between them, reads as 100 % with
        // bytes -1, meaning no count.
        QTest::newRow("erase, done") << "Erase    done." << bar(Progress::erase, 100, -1);
        QTest::newRow("download, full")
            << "Download\t[=========================] 100%        73800 bytes"
            << bar(Progress::download, 100, 73800);
        QTest::newRow("download, done") << "Download done." << bar(Progress::download, 100, -1);
        QTest::newRow("upload, part-way")
            << "Upload\t[======                   ]  27%         2048 bytes"
            << bar(Progress::upload, 27, 2048);
        QTest::newRow("upload, done") << "Upload done." << bar(Progress::upload, 100, -1);
        // 0.9: no erase bar, erasing happens inside the download bar, in the same form.
        QTest::newRow("0.9 download while erasing")
            << "Download\t[==                       ]   9%        16384 bytes"
            << bar(Progress::download, 9, 16384);
        // A count wider than its padding, here 16 digits, is still read in full.
        QTest::newRow("more bytes than the padding holds")
            << "Download\t[=========================] 100% 1234567890123456 bytes"
            << bar(Progress::download, 100, 1234567890123456);

        // Every line that is not a whole bar line or a whole done line gives this absent result,
        // so a torn line yields nothing rather than a partial value.
        std::optional<Progress> const none;
        // Torn by a read or by the end of the run.
        QTest::newRow("cut in the bar") << "Download\t[======" << none;
        QTest::newRow("cut after the bar") << "Download\t[======                   ]" << none;
        QTest::newRow("cut after the percent")
            << "Download\t[======                   ]  24%" << none;
        QTest::newRow("cut in the byte count")
            << "Download\t[======                   ]  24%        184" << none;
        QTest::newRow("cut in the word bytes")
            << "Download\t[======                   ]  24%        18432 byt" << none;
        QTest::newRow("cut in the label") << "Downl" << none;
        QTest::newRow("cut in done") << "Download don" << none;
        // Two redraws run together form no bar; separating them is the splitter's job.
        QTest::newRow("two redraws run together")
            << "Download\t[=                        ]   5%         4096 bytesDownload\t[==      "
               "                 ]   8%         6144 bytes"
            << none;
        // Numbers that dfu-util never prints.
        QTest::newRow("percent over 100")
            << "Download\t[=========================] 101%        73800 bytes" << none;
        // The percent must be 0 to 100 in at most three digits, and negatives are refused.
        QTest::newRow("percent of four digits")
            << "Download\t[=========================] 0100%        73800 bytes" << none;
        QTest::newRow("negative percent")
            << "Download\t[                         ]  -5%         4096 bytes" << none;
        // A negative byte count is refused, and a count past qint64 is refused rather than
        // wrapped.
        QTest::newRow("negative bytes")
            << "Download\t[                         ]   5%           -1 bytes" << none;
        QTest::newRow("byte count past qint64")
            << "Download\t[=========================] 100% 99999999999999999999 bytes" << none;
        // Only ASCII digits count.
        QTest::newRow("non-ASCII digit")
            << QString::fromUtf8("Upload\t[                         ]   \u0665%            0 bytes")
            << none;
        // Bars of another shape.
        QTest::newRow("bar 24 wide")
            << "Download\t[=====                   ]  22%        16384 bytes" << none;
        // The bar must be exactly 25 characters between its brackets: = marks followed by spaces,
        // then a space before the percent.
        QTest::newRow("bar 26 wide")
            << "Download\t[=====                     ]  22%        16384 bytes" << none;
        QTest::newRow("gap in the bar")
            << "Download\t[== ==                    ]  22%        16384 bytes" << none;
        QTest::newRow("other mark in the bar")
            << "Download\t[#####                    ]  22%        16384 bytes" << none;
        QTest::newRow("no space before the percent")
            << "Download\t[=====                    ]22%        16384 bytes" << none;
        // Other labels and other lines.
        QTest::newRow("unknown label")
            << "Verify  \t[=====                    ]  22%        16384 bytes" << none;
        // The label must start the line, and nothing may follow "bytes".
        QTest::newRow("space before the label")
            << " Upload\t[======                   ]  27%         2048 bytes" << none;
        QTest::newRow("text after bytes")
            << "Upload\t[======                   ]  27%         2048 bytes left" << none;
        // A done line needs a known stage label and the full stop.
        QTest::newRow("done without a label") << " done." << none;
        QTest::newRow("done of another word") << "Erasing done." << none;
        QTest::newRow("done without its stop") << "Upload done" << none;
        // dfu-util's other lines give nothing.
        QTest::newRow("element line")
            << "Downloading element to address = 0x08000000, size = 73800" << none;
        QTest::newRow("success line") << "File downloaded successfully" << none;
        QTest::newRow("empty") << "" << none;
        // Neither a bar of 100000 marks nor a gap of 100000 spaces gives a result.
        QTest::newRow("very long bar")
            << "Download\t[" + QString(100000, '=') + "] 100%        73800 bytes" << none;
        QTest::newRow("very long spacing")
            << "Download\t[=========================] 100%" + QString(100000, ' ') + "1 bytes"
            << none;
    }
    void parses_one_line() {
        QFETCH(QString, line);
        QFETCH(std::optional<Progress>, progress);
        std::optional<Progress> const parsed = DFU::parse_progress(line);
        QCOMPARE(parsed.has_value(), progress.has_value());
        // When nothing is expected, only absence is checked, since there are no fields to compare.
        if (!progress)
            return;
        QCOMPARE(parsed->stage, progress->stage);
        QCOMPARE(parsed->percent, progress->percent);
        QCOMPARE(parsed->bytes, progress->bytes);
    }

    // A whole run: the stages in order, each from 0 up to 100 without going back, each told
    // done, its last bar counting every byte.
    void follows_a_whole_run_data() {
        // bars_per_stage counts the bar lines in each stage; each stage also has one done line
        // after its bars.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<int>>("stages");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("bars_per_stage");
        // The recorded 0.11 write has an erase stage and then a download stage, with 26 bars each,
        // and each ends counting 73800 bytes.
        QTest::newRow("0.11 write (recorded)")
            << recorded_output(write_fixture) << QList<int>{Progress::erase, Progress::download}
            << qint64(73800) << 26;
        // The recorded read-back has a single upload stage of 5 bars that ends at 7380 bytes.
        QTest::newRow("0.11 read-back (recorded)")
            << recorded_output(read_back_fixture) << QList<int>{Progress::upload} << qint64(7380)
            << 5;
        // In the 0.9 form only a download stage appears, with 4 bars at 0, 40, 80 and 100
        // separated by \r. The address line and the success line give nothing.
        QTest::newRow("0.9 write (erasing inside the download bar)")
            << QByteArray("Downloading to address = 0x08000000, size = 40960\n"
                          "\rDownload\t[                         ]   0%            0 bytes"
                          "\rDownload\t[==========               ]  40%        16384 bytes"
                          "\rDownload\t[====================     ]  80%        32768 bytes"
                          "\rDownload\t[=========================] 100%        40960 bytes\n"
                          "Download done.\nFile downloaded successfully\n")
            << QList<int>{Progress::download} << qint64(40960) << 4;
    }
    void follows_a_whole_run() {
        QFETCH(QByteArray, output);
        QFETCH(QList<int>, stages);
        QFETCH(qint64, bytes);
        QFETCH(int, bars_per_stage);
        QVERIFY(!output.isEmpty());

        QList<Progress> const steps = progress_in(lines_of({output}));
        // Torn at every byte, the output gives the same lines.
        QCOMPARE(lines_of(byte_by_byte(output)), lines_of({output}));

        // Each stage gives its bars plus one done line: the 0.9 run gives 1 × (4 + 1) = 5 steps
        // and the 0.11 write gives 2 × 27 = 54.
        QCOMPARE(steps.size(), stages.size() * (bars_per_stage + 1));
        for (int s = 0; s < stages.size(); ++s) {
            // Stage s takes the steps starting at s × (bars_per_stage + 1), so the stages must
            // come in the listed order and must not interleave.
            QList<Progress> const stage = steps.mid(s * (bars_per_stage + 1), bars_per_stage + 1);
            for (Progress const& step : stage)
                QCOMPARE(int(step.stage), stages[s]);
            // Each stage starts at 0 and its percent never goes down.
            QCOMPARE(stage.first().percent, 0);
            for (int i = 1; i < stage.size(); ++i)
                QVERIFY2(stage[i].percent >= stage[i - 1].percent,
                         qPrintable(QStringLiteral("step %1 of stage %2").arg(i).arg(s)));
            // The last bar, at index bars_per_stage − 1, stands at 100 % with the full byte count;
            // the done line after it reads 100 with -1.
            QCOMPARE(stage[bars_per_stage - 1].percent, 100);
            QCOMPARE(stage[bars_per_stage - 1].bytes, bytes);
            QCOMPARE(stage.last().percent, 100); // done
            QCOMPARE(stage.last().bytes, qint64(-1));
        }
    }
};

// A guiless main is enough, since only text is parsed.
QTEST_GUILESS_MAIN(ProgressLineTest)
#include "tst_progress_line.moc"
