/*
 * Reads whether the worker was transferring before it stops, then ends its thread by force if it
 * outlives the one-second wait.
 */
#include "worker_stop.h"

#include "process_objects.h"
#include "state_machines/sm_a.h"

#include <QDebug>

bool stop_worker_at_once() {
    qInfo() << "Trying to stop sm_A";
    bool const transferring = sm_A->is_transferring();
    sm_A->do_stop();
    if (!sm_A->wait(1000)) {
        qWarning() << "Oops, SM_A not dead yet";
        sm_A->terminate();
        sm_A->wait();
    }
    return transferring;
}
