// The last party (name and number of the party of the last suitable call,
// for the call-back item of the list screen, node 325) and the screen
// actions of the list and detail screens: builders of the code-built menu
// nodes 320..351, their pop-up callbacks, the detail call menu 353, the
// result notice of list requests and the opening of a detail record.
// Everything runs in the "UIMMI_ENGINE task"; no lock is taken.
#pragma once

#include <cstdint>

#include "mmi/api_call_record.h"

struct Pw_Window;

inline constexpr uint32_t UIMMI_PARTY_NAME_MAX = 44;
inline constexpr uint32_t UIMMI_PARTY_NUMBER_MAX = 114;
inline constexpr uint32_t UIMMI_PARTY_KIND_NONE = 0;
inline constexpr uint32_t UIMMI_PARTY_KIND_NUMBER = 2;
inline constexpr uint32_t UIMMI_PARTY_KIND_TEXT = 8;

struct UIMMI_LastParty {
    char name[45];
    char number_text[115];
    uint16_t id_a;
    uint16_t id_b;
    uint16_t flags;
    uint16_t channel;
    uint32_t kind;
};

extern "C" {
// ---- last party
void UIMMI_UpdateLastPartyText(const API_CallRecord* record);  // 0x1C13
void UIMMI_SetLastParty(uint32_t kind, const char* name, uint32_t number, uint16_t channel,
                        const char* number_text);
uint8_t UIMMI_HasLastParty(void);
// Writes the number text of the last party.
void UIMMI_FormatPartyNumber(uint32_t number);
const UIMMI_LastParty* UIMMI_GetLastParty(void);

// ---- screen actions
void UIMMI_RegisterListQuestionBuilders(void);  // nodes 346, 350
void UIMMI_RegisterLastPartyBuilder(void);      // node 343
// The third table (323, 342, 347, 348, 321, 339, 327, 340, 324), for the
// list screens to register.
void UIMMI_RegisterListActionBuilders(void);
void UIMMI_ShowListResultNotice(uint32_t type);
void UIMMI_OpenDetailRecord(const uint8_t* record);
uint32_t UIMMI_FillInfoLinesPopup(Pw_Window* window, int32_t step, uint32_t reset);

void UIMMI_LastPartyResetForTest(void);
}
