// Least form: the trunking core's two handlers of message 0x1857 in the
// "CP task" (body byte 0 = 1: the first, otherwise the second). The test
// console's frequency commands post it (1 for commands 10 and 23 in state 2,
// 0 for command 12), but the trunking core acts on neither form.
// 0x102F and 0x1030 go to the paced signalling (trunking/core/trk_paced.h).
#pragma once

struct OS_Message;

extern "C" {
void TRK_OnMessage1857A(const OS_Message* msg);
void TRK_OnMessage1857B(const OS_Message* msg);
}
