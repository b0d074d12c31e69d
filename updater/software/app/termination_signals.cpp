#include "termination_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// The handler may only do async-signal-safe work: it writes the signal number into a socket
// that the event loop watches.
int signal_sockets[2] = {-1, -1};

extern "C" void on_termination_signal(int number) {
    unsigned char const byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t const written = ::write(signal_sockets[0], &byte, 1);
}

// The signal's number, or 0 when none could be read.
int signal_read() {
    unsigned char byte = 0;
    if (::read(signal_sockets[1], &byte, 1) != 1)
        return 0;
    return int(byte);
}

} // namespace

void quit_on_termination_signals(QCoreApplication* app) {
    on_termination_signals(app, [app](int) { app->quit(); });
}

void on_termination_signals(QCoreApplication* app, std::function<void(int)> handler) {
    // Closed on exec, so that no dfu-util holds them; the handler's end never blocks: with the
    // loop slow to read, a signal more is dropped rather than the thread it interrupted stopped.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_sockets) != 0 ||
        ::fcntl(signal_sockets[0], F_SETFL, O_NONBLOCK) != 0) {
        qWarning() << "No orderly shutdown on signals: socketpair failed";
        return;
    }
    auto* notifier = new QSocketNotifier(signal_sockets[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [handler = std::move(handler)] {
        int const number = signal_read();
        if (number == 0)
            return;
        qInfo() << "Received signal" << number << "- quitting";
        handler(number);
    });

    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int const number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}
