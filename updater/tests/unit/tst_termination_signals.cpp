// The socket pair that carries a termination signal from its handler into the event loop.

#include "app/termination_signals.h"

#include <QDir>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QSet<int> open_sockets() {
    QSet<int> found;
    for (QString const& entry : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System)) {
        struct stat status {};
        int const descriptor = entry.toInt();
        if (::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode))
            found << descriptor;
    }
    return found;
}

} // namespace

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private slots:
    // Never inherited by a dfu-util, and the end the handler writes into (made first) never
    // blocks the thread that the signal interrupted, however slow the loop is to read.
    void signal_reaches_the_loop_through_sockets_no_child_inherits() {
        QSet<int> const before = open_sockets();
        int received = 0;
        on_termination_signals(QCoreApplication::instance(),
                               [&](int number) { received = number; });
        QList<int> made = (open_sockets() - before).values();
        std::sort(made.begin(), made.end());

        QCOMPARE(made.size(), 2);
        for (int const descriptor : made)
            QVERIFY(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
        QVERIFY(::fcntl(made.front(), F_GETFL) & O_NONBLOCK);
        ::raise(SIGHUP);
        QTRY_COMPARE(received, SIGHUP);

        for (int const number : {SIGINT, SIGTERM, SIGHUP})
            std::signal(number, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_termination_signals.moc"
