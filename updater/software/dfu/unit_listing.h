#pragma once

#include <QString>

#include <vector>

namespace DFU {

// One STM32 boot loader in DFU mode as a "dfu-util -l" listing shows it.
struct ListedUnit {
    QString path;   // its place on the bus, as dfu-util prints it
    QString serial; // as printed, whatever it is: only data until it is judged usable
};

// Every suitable unit of the listing (the lines DfuUtilParser takes as candidates), once each,
// in listing order: told apart by bus path and serial number, since dfu-util prints a line per
// alternate setting. Two units that report the same serial number are two entries.
std::vector<ListedUnit> listed_units(QString const& listing);

} // namespace DFU
