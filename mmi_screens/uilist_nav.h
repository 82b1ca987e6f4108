// Stand-in until the MMI screens' list navigation exists: its start, which
// runs the start-up mode selection, and its message entry in the least form
// the "PERS task" needs: the reply family of the control head and the
// location service, and the general application handler's answer to the
// entered mode (0x2C30: the start-up channel indication 0x2814, then the
// signalling link's configuration) and its supervision rows (0x2C2D loads
// the supervision timers' configuration; 0x2C5B, 0x2001, 0x2002 are their
// timers' events); every other message then reaches the list models'
// generic handler.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

typedef void UILIST_NavObserver(OS_Message* msg);

extern "C" {
// Initialises list navigation and runs the start-up mode selection.
void UILIST_NavInit(void);
// Families 0x0400, 0x1C00, 0x2000, 0x2400 and 0x2C00 of the "PERS task".
void UILIST_NavHandleMessage(OS_Message* msg, uint32_t flag);
// 0x2401..0x2404 to the control head's link, 0x2405..0x2407 to the
// location service; other numbers are not the family's.
void UILIST_HandleReplyFamily(OS_Message* msg);
// Tests: called with every message the entry takes (null: none).
void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer);
}
