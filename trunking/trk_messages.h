// Stand-in until the trunking core is built: its handlers of the "CP task"
// messages it owns: the call message 0x102F (served only in call phase 2),
// 0x1030 and the two forms of 0x1857 (body byte 0 = 1: the first, otherwise
// the second).
#pragma once

struct OS_Message;

extern "C" {
void TRK_OnCallMessage102F(const OS_Message* msg);
void TRK_OnMessage1030(const OS_Message* msg);
void TRK_OnMessage1857A(const OS_Message* msg);
void TRK_OnMessage1857B(const OS_Message* msg);
}
