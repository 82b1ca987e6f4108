// Stand-in until the channel signalling builder is built: tests set their answers through CP_ScanStandIn(). The receive
// override take hands over the scan support's record.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_scan_records.h"

struct CP_ScanStandInState {
    CP_ChannelSignalling signalling;  // what CP_BuildChannelSignalling writes
};

CP_ScanStandInState& CP_ScanStandIn();
void CP_ScanStandInReset();

extern "C" {
void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination);
void CP_BuildChannelSignalling(uint16_t channel, uint16_t network, CP_ChannelSignalling* record);
}
