// Stand-in until the trunked list layer, the data-terminal protocol, the dialling entry, the location service and the API's voice-session listeners are built.
// The provider requests call into them; each definition is weak and
// records its call in the stand-ins' call log (STANDIN_Count sees it), and
// the queries answer what a test has set (all 0 / false at the reset,
// dialling answers 11, the text service is present with coding index 0).
// "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

struct TRKAPP_CallRequest;

typedef void TRKAPP_SessionListener(uint32_t event, uint32_t unit);

extern "C" {
// ---- the trunked list layer
uint8_t TRKAPP_ListPriorityOption(void);
bool TRKAPP_ListUsesPriorityVoice(void);
void TRKAPP_ListRecordModification(const TRKAPP_CallRequest* request);
void TRKAPP_ListPreemptStep(void);
void TRKAPP_ListOnPriorityVoiceResult(uint32_t result);
bool TRKAPP_ListForbidsIndicator(void);
bool TRKAPP_ListIsSpecialTarget(const TRK_PackedAddress* target);
void TRKAPP_ListTakeDataMessage(const uint8_t* record);
// The status-report service's list request (terminal group lists).
void TRKAPP_RequestStatusReportList(uint32_t kind, const TRKAPP_CallRequest* request);
// ---- configuration caches of the trunked application
uint16_t TRKAPP_GetConfiguredAudioMode(void);  // 0x012207
uint8_t TRKAPP_HasTextService(void);           // 0x017D00
uint8_t TRKAPP_GetTextCodingIndex(void);       // 0x017D18
const char* TRKAPP_GetCallBackDialString(void);
// ---- the dialling code: dials a text for a requester (11 accepted);
// parses a text into a request (2: a complete request).
uint32_t TRKAPP_DialString(const char* text, uint8_t node, uint8_t sub, uint16_t a, uint16_t b, uint16_t c);
uint32_t TRKAPP_ParseDialString(const char* text, uint8_t flag, TRKAPP_CallRequest* out);
// ---- the application API's voice-session listeners
void API_AddSessionListener(TRKAPP_SessionListener* listener);
void API_RemoveSessionListener(TRKAPP_SessionListener* listener);

// ---- tests
struct TRKAPP_ReqLinksAnswers {
    uint8_t priorityOption;
    bool usesPriorityVoice;
    bool forbidsIndicator;
    bool specialTarget;
    uint16_t audioMode;
    uint8_t textService;
    uint8_t codingIndex;
    uint32_t dialResult;
    uint32_t parseResult;
    const char* callBackDialString;
};
TRKAPP_ReqLinksAnswers* TRKAPP_ReqLinksAnswersForTest(void);
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void);
// The last dialled text (empty before any).
const char* TRKAPP_LastDialledStringForTest(void);
void TRKAPP_ReqLinksResetForTest(void);
}
