// Stand-in for what the status handlers, the switch and the dual view still call without a module that answers
// What the UI message switch, the status handlers, the call view and the
// dual view call in those neighbours. Every definition is weak and records
// its call in the stand-in call log (name, message and up to two values),
// so the module that lands with the real function replaces it at link
// time, and tests follow the calls with STANDIN_Count / STANDIN_SetHook.
#pragma once

#include <cstdint>

#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_progkeys.h"

#include "mmi/uimmi_dial.h"

#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_iolines.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_notices.h"
#include "mmi/uimmi_patterns.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_uifunctions.h"

struct OS_Message;
struct API_CallRecord;

inline constexpr uint32_t UIMMI_DIAL_TEXT_MAX = 137;

extern "C" {
// ---- indications, typed and slot indications, feature pairs, notices
void UIMMI_IndicationSwitchService(uint8_t on);
void UIMMI_IndicationMessageService(const OS_Message* msg);
// The party line and the two talker steps of the call indications.
void UIMMI_PartyLineUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
void UIMMI_TalkerStep1(void);
void UIMMI_TalkerStep2(void);
// One-time notice 0 of the current record.

// ---- status bar, pop-ups
void GUI_ResetStatusElements(uint32_t value);

// ---- alert states, alert patterns, feature states, state triggers
void UIMMI_RefreshStateTriggers(void);

// ---- knobs, keys, key timing, UI functions
void UIMMI_RefreshKeyFunctions(void);


// ---- engine steps and settings of the neighbours
void UIMMI_HandleSettingsValue(uint32_t a, uint32_t b, uint8_t index);  // 0x1D42
void UIMMI_SetCallViewValue(uint16_t value);
void UIMMI_RefreshRecordView(uint8_t index);

// ---- display-mode service, remote display, last party

// ---- the screens' services
uint32_t UISCR_CallDisplayStep(uint32_t value);
uint32_t UISCR_GetListValue(uint32_t argument);
void UISCR_OpenList(uint32_t list, const OS_Message* msg);
void UISCR_SetHeldFlag(uint8_t held);
void UISCR_RefreshScreen(void);

// ---- defined by the other stand-ins of the MMI's neighbours (not here)
void UIMMI_RestartBacklightTimer(uint8_t value);
void UIMMI_IlluminationKeyPressed(void);
void UIMMI_IlluminationKeyReleased(void);
void UIMMI_EngineLeaveStep(void);
bool UIMMI_IsScreenEnabled(uint32_t screen);
}
