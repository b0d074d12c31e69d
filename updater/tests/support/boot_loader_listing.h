#pragma once

#include <QString>
#include <QStringList>

namespace fixtures {

// The "Found DFU" lines that dfu-util prints for one STM32 boot loader in DFU mode, as the
// simulator and the emulated unit show their first unit (devnum 5, path 1-1).
QStringList boot_loader_listing(QString const& serial = QStringLiteral("3276386A3139"));

} // namespace fixtures
