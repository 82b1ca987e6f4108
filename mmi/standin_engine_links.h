// Stand-in for the engine's calls whose module or effect is not given yet
// The engine's calls into neighbours that are not built yet. Each stand-in
// records its calls (name and first argument) so the engine's tests can see
// them; the ones that answer return a neutral value that the tests may set.
// The neighbours that exist (screen manager, screen opening, attachment
// values, radio view records, frame buffer) are called through their own
// headers, included here for the engine's modules.
#pragma once

#include <cstdint>

#include "gui/gui_popup.h"

#include "mmi/uimmi_progkeys.h"

#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"

// The link states, the record update and the override capture are the radio
// view's own.
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_update.h"

#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/standin_record_views.h"
#include "mmi/standin_view_access.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_framebuffer.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_leds.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"

struct OS_Message;

extern "C" {
// ---- recording
uint32_t UIMMI_LinkCount(const char* name);
uint32_t UIMMI_LinkLastArg(const char* name);
void UIMMI_LinkResetForTest(void);
void UIMMI_LinkSetAnswer(const char* name, uint32_t value);

// ---- screens: key repeat and pop-ups
void GUI_ScheduleKeyRepeat(void);

// ---- engine helpers of the attachment values
void UIMMI_EngineLeaveStep(void);
void UIMMI_EngineRestartHook(void);
void UIMMI_EngineStep(void);
void UIMMI_State9Setup(void);

// ---- link states, record update and dispatch, override capture
void UIMMI_SetRecordLinkState(uint8_t node, uint32_t state);
uint8_t UIMMI_DispatchSignal(OS_Message* msg);
uint8_t UIMMI_IsSignalForAllRecords(const OS_Message* msg);

// ---- indications, LEDs, illumination

// ---- keys, knobs, options
void UIMMI_ApplyStoredSettings(void);
void UIMMI_DualViewRefresh(void);
void UIMMI_GroupService(uint16_t number, const OS_Message* msg);
void UIMMI_RequestPers(uint16_t number, uint32_t word12);
uint32_t UIMMI_ReadDb2(uint32_t parameter, uint32_t fallback);

// ---- platform
void UIMMI_MarkRebootPending(void);
void UIMMI_SettingWrite(uint32_t item, uint8_t value);
uint8_t UIMMI_SettingRead(uint32_t item);
}
