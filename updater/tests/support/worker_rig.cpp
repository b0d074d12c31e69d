/*
 * Builds the fixture for the device worker tests: construction writes the desired image into the
 * rig's own temporary directory, and make_worker() creates an SM_A on files in that directory with
 * its signals recorded by the rig's log.
 */
#include "worker_rig.h"

#include "support/byte_fixtures.h"

#include <QFile>

QByteArray flash_image(uint8_t type, QByteArray const& revision) {
    fixtures::FwBlock block;
    block.type = type;
    block.revision = revision;
    return fixtures::placed(block.bytes(), 428, 3000);
}

WorkerRig::WorkerRig() : desired_bin(dir.filePath("firmware.bin")) {
    QFile file(desired_bin);
    // If the open fails, no desired image is written and no error is reported.
    if (file.open(QIODevice::WriteOnly))
        file.write(flash_image(43, "B5"));
}

// Replacing an earlier worker destroys it; the new one gets interval_ms for both its rescan delay
// and its poll interval, and it is watched before it is returned, so its first signals are logged.
SM_A& WorkerRig::make_worker(int interval_ms) {
    worker = std::make_unique<SM_A>(dir.filePath("firmware.dfu"), desired_bin,
                                    dir.filePath("uploaded_FW.bin"), nullptr);
    worker->rescan_delay_ms = interval_ms;
    worker->poll_interval_ms = interval_ms;
    log.watch(*worker);
    return *worker;
}
