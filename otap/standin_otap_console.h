// Stand-in until the over-the-air programming console command exists
// (subsystem 20, Over-the-air programming): command id 197 of the test
// console's "PERS task" table in its least form, answered like the table's
// not-implemented answer.
// "PERS task".
#pragma once

#include "system/sidata.h"

extern "C" {
void OTAP_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
