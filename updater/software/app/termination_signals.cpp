#include "termination_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only do async-signal-safe work: it writes the signal number into a socket
// that the event loop watches.
int signal_sockets[2] = {-1, -1};

extern "C" void on_termination_signal(int number) {
    unsigned char const byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t const written = ::write(signal_sockets[0], &byte, 1);
}

void quit_on_signal_byte(QCoreApplication* app) {
    unsigned char byte = 0;
    if (::read(signal_sockets[1], &byte, 1) != 1)
        return;
    qInfo() << "Received signal" << int(byte) << "- quitting";
    app->quit();
}

} // namespace

void quit_on_termination_signals(QCoreApplication* app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_sockets) != 0) {
        qWarning() << "No orderly shutdown on signals: socketpair failed";
        return;
    }
    auto* notifier = new QSocketNotifier(signal_sockets[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app,
                     [app] { quit_on_signal_byte(app); });

    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int const number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}
