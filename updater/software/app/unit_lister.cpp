/*
 * Lists attached units on its own thread in a loop. Each pass runs dfu-util's listing, and a
 * listing that exits with 0 is emitted as its serial numbers together with whether access was
 * refused. A failed listing emits nothing, and the loop goes on after the pause.
 */
#include "unit_lister.h"

#include "dfu/run_command.h"
#include "dfu/scan.h"
#include "dfu/unit_listing.h"

#include <chrono>

namespace {

QStringList serials_in(QString const& listing) {
    QStringList serials;
    for (DFU::ListedUnit const& unit : DFU::listed_units(listing))
        serials << unit.serial;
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
    // The predicate ends the wait at once when stop() came first, so no wake is lost.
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
