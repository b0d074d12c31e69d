// The simulator's directories as an installed package gives them: relative to the program, so
// that they are found wherever the installed tree is and whatever the working directory is.
//
// Built with its own copy of the simulator set-up, configured with relative directories (see
// CMakeLists.txt).

#include "dfu/simulator.h"
#include "files/program_relative_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString beside_program(QString const& relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + relative);
}

} // namespace

class ProgramRelativePathsTest : public QObject {
    Q_OBJECT

    QTemporaryDir elsewhere;
    QString original_dir = QDir::currentPath();

private slots:
    // The working directory must play no part: start from a directory far from the program.
    void init() {
        QVERIFY(elsewhere.isValid());
        QVERIFY(QDir::setCurrent(elsewhere.path()));
    }
    void cleanup() { QDir::setCurrent(original_dir); }

    void absolute_path_is_kept() {
        QCOMPARE(Files::relative_to_program("/opt/brelmor/simulator"),
                 QStringLiteral("/opt/brelmor/simulator"));
    }

    void relative_path_is_taken_from_the_program_directory() {
        QString const resolved = Files::relative_to_program("../share/brelmor-updater");
        QVERIFY(QDir::isAbsolutePath(resolved));
        QCOMPARE(resolved, beside_program("../share/brelmor-updater"));
        QVERIFY(!resolved.contains(".."));
    }

    void script_is_found_beside_the_program() {
        QCOMPARE(simulator::dfu_util_path("dfu-util_simulator.sh"),
                 beside_program(UPDATER_SIMULATOR_DIR "/dfu-util_simulator.sh"));
    }

    void script_is_told_the_images_directory_beside_the_program() {
        qunsetenv("DFU_UTIL_SIMULATOR_IMAGES");
        simulator::setup_for_simulated_dfu_util(simulator::normal_progress);
        QString const told = QString::fromLocal8Bit(qgetenv("DFU_UTIL_SIMULATOR_IMAGES"));
        QCOMPARE(told, beside_program(UPDATER_SIMULATOR_IMAGES_DIR));
        QVERIFY(QDir::isAbsolutePath(told));
    }
};

QTEST_GUILESS_MAIN(ProgramRelativePathsTest)
#include "tst_program_relative_paths.moc"
