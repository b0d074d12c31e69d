/*
 * Drives the flow state machine synchronously from text steps. Each step is dispatched on its
 * first word, either to a call on the flow or to a signal emitted on the worker object. settle
 * then drains posted events, so the next step sees the result. connect_unit fills the worker's
 * device information before it announces the connection.
 */
#include "flow_script.h"

#include "state_machines/sm_a.h"
#include "state_machines/sm_b.h"

#include <QCoreApplication>

void FlowScript::run(QStringList const& steps) {
    for (QString const& each : steps)
        step(each);
}

void FlowScript::step(QString const& step) {
    QStringList const words = step.split(' ');
    if (words[0] == "DevConn")
        connect_unit(words[1].toInt(), words[2] == "-" ? QString() : words[2]);
    else if (words[0] == "click")
        flow.do_download_for(flow.device_serial);
    else if (words[0] == "FwDownloadFailed")
        emit worker.sig_FwDownloadFailed(words[1].toInt());
    else if (words[0] == "UnitProblem")
        emit worker.sig_UnitProblem(words[1].toInt());
    else if (words[0] == "Progress") // "Progress <transfer> <percent>"
        emit worker.sig_Progress(words[1].toInt(), words[2].toInt(), words[2].toInt() * 74, 7380);
    else if (words[0] == "FwCheckNotMade")
        emit worker.sig_FwCheckNotMade("cannot store 7380 bytes");
    else
        QMetaObject::invokeMethod(&worker, ("sig_" + words[0].toLatin1()).constData(),
                                  Qt::DirectConnection);
    settle();
}

void FlowScript::connect_unit(int type, QString const& revision, QString const& serial) {
    DFU::DeviceInfo& info = worker.device_info;
    // Reset first so that no field of an earlier connection survives into this one.
    info = DFU::DeviceInfo();
    info.valid = true;
    info.device_type = Device::Type(type);
    info.FW_revision = revision;
    // Type 0 marks the OTP area blank; any other type leaves it written.
    info.OTP_info.blank = type == 0;
    // The type fills the low byte under set upper bits, e.g. type 43 gives 0xFFFFFF2B.
    info.OTP_info.product_info = Device::make_ProductInfo(0xFFFFFF00u | uint(type));
    worker.current_serial = serial;
    emit worker.sig_DevConn();
}

void FlowScript::settle() {
    // Twenty rounds also deliver events posted while earlier ones were handled, down to that depth
    // of chaining.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::sendPostedEvents();
}
