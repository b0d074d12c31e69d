/*
 * Builds four DFU listing lines for one unit, alt settings 3 down to 0. Every line carries the
 * same serial; only alt and name differ.
 */
#include "boot_loader_listing.h"

namespace fixtures {

QStringList boot_loader_listing(QString const& serial) {
    QString const line = QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=5, cfg=1, "
                                        "intf=0, path=\"1-1\", alt=%1, name=\"%2\", serial=\"%3\"");
    return {
        line.arg(3).arg("@Device Feature/0xFFFF0000/01*004 e").arg(serial),
        line.arg(2).arg("@OTP Memory /0x1FFF7800/01*512 e,01*016 e").arg(serial),
        line.arg(1).arg("@Option Bytes  /0x1FFFC000/01*016 e").arg(serial),
        line.arg(0).arg("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg").arg(serial),
    };
}

} // namespace fixtures
