// The over-the-air programming's test console command (CCTM id 197, typed
// 594): activate or roll back a release, read or set the event log level,
// show the two bank markers. "PERS task".
#pragma once

#include "system/sidata.h"

extern "C" {
void OTAP_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
