#pragma once

// The DNP/Citizen media status of a printer. Until the status commands are
// built, a query learns nothing and the probe goes on to its other sources.

#include "supply_reading.h"

#include <string>

namespace tv::host {

// Whether a printer's name and driver name a DNP or Citizen model.
bool IsDnpCitizenName(const std::string &text);

// Fills the reading from the printer's status commands; false when nothing
// was learnt.
bool QueryDnpSupply(const std::string &printerName, SupplyReading &reading);

} // namespace tv::host
