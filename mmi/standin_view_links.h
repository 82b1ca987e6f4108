// Stand-in until the indication requests, typed indications, knob functions, the programmable keys' names, the status bar's refresh and relayout, the screens' one-byte values and the engine's party byte land.
//
// What the radio view accessors, the record update and the override layer
// call in those neighbours. Every definition is weak (the real module
// replaces it when it lands) and records its call in the stand-in call log
// (STANDIN_Count / STANDIN_SetHook).
#pragma once

#include <cstdint>

#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_progkeys.h"

extern "C" {
// The name notice refreshed after an identity report: null when the identity
// changed, else the reported text.
void UIMMI_RefreshNameNotice(const char* text);
// Typed indication on / off for a node.
// The key name of key `key` in a record's key table.
// A status-bar slot re-evaluated; the whole status bar laid out again.
// The screens' one-byte values: the channel report's byte for the menu
// screens, and the setting byte of 0x1CF6.
void GUI_SetChannelMenuByte(uint8_t value);
void UISCR_SetOneByteSetting(uint8_t value);
// The engine's one-byte value of the party report.
void UIMMI_StorePartyReportByte(uint8_t value);
// A selected node (other than 12) is set.
bool UIMMI_HasSelectedNode(void);
}
