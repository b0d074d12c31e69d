#include "unit_lister.h"

#include "dfu/run_command.h"
#include "dfu/scan.h"

#include <QRegularExpression>

#include <chrono>

namespace {

// One serial number per unit, told apart by its place on the bus: dfu-util prints a line per
// alternate setting, each with the unit's path and serial number.
QStringList serials_in(QString const& listing) {
    static QRegularExpression const unit_line(
        QStringLiteral("^Found DFU: \\[0483:df11\\].*path=\"([^\"]*)\".*serial=\"([^\"]*)\""));
    QStringList paths;
    QStringList serials;
    for (QString const& line : listing.split(QLatin1Char('\n'))) {
        QRegularExpressionMatch const match = unit_line.match(line);
        if (!match.hasMatch() || paths.contains(match.captured(1)))
            continue;
        paths << match.captured(1);
        serials << match.captured(2);
    }
    return serials;
}

} // namespace

UnitLister::UnitLister(int pause_ms, QObject* parent) : QThread(parent), pause_ms(pause_ms) {}

UnitLister::~UnitLister() {
    stop();
    wait();
}

void UnitLister::stop() {
    {
        std::lock_guard<std::mutex> const lock(mutex);
        stopping = true;
    }
    wake.notify_all();
}

bool UnitLister::pause() {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::milliseconds(pause_ms), [this] { return stopping; });
    return !stopping;
}

void UnitLister::run() {
    do {
        DFU::CommandResult const listing = DFU::run_command(DFU::list, {});
        if (listing.exit_code == 0)
            emit listed(serials_in(listing.output), DFU::access_refused(listing.errors));
    } while (pause());
}
