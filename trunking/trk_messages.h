// Stand-in until the trunking core handles message 0x1857: its two handlers
// in the "CP task" (body byte 0 = 1: the first, otherwise the second).
// 0x102F and 0x1030 go to the paced signalling (trunking/core/trk_paced.h).
#pragma once

struct OS_Message;

extern "C" {
void TRK_OnMessage1857A(const OS_Message* msg);
void TRK_OnMessage1857B(const OS_Message* msg);
}
