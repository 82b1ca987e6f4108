// Stand-in until the key input by state, the option level and start flag, the information records, the screens' refresh after a call-view change, the list navigation's event registration and the port manager's change callback land
// The engine's calls into those parts, each recorded in the stand-in call
// log (util_standin_log.h); the ones that answer give the neutral answer of
// a radio with nothing of theirs in use.
#pragma once

#include <cstdint>

#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"

struct OS_Message;

extern "C" {
// List navigation of the "PERS task": registration of the two engine
// events it posts to the engine task, and its service of 0x803B.
void PERS_RegisterListEvents(uint16_t event_a, uint16_t event_b, uint32_t task_id);
void PERS_ServiceListEvent(const OS_Message* msg);
// The start-notice flag the key-23 start notice sets.
void UIMMI_SetStartNoticeFlag(void);
// The board's own start condition (the start completes at once).
uint8_t HAL_IsStartCondition(void);
// The screens' refresh after a call-view change.
void UIMMI_RefreshScreens(void);
// A port-change callback of the serial port manager that sends 0x1C09.
void UIMMI_RegisterPortChange(void);
}
