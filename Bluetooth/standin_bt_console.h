// Stand-in until the Bluetooth console command exists (subsystem 21,
// Bluetooth integration): command id 194 of the test console's "CP task"
// table in its least form, answered like the table's not-implemented
// answer; its command line is shown as the flavour's name, because the
// table's own answer stops the radio on a command line.
// "CP task".
#pragma once

#include "system/sidata.h"

extern "C" {
void BT_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
