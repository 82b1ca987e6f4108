// Least forms, kept on purpose: the trunked list layer's priority, indicator,
// special-target and data-message steps that the provider requests call,
// the status-report service's list request, and the call-back dial string.
// No Part gives these any effect beyond their names (the call-back dial
// string has no configuration field either), so each records its call in
// the stand-ins' call log and the queries answer what a test set (0 / false
// / an empty text otherwise). "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "trunked_app/trkapp_aliases.h"

struct TRKAPP_CallRequest;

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
// The call-back dial string.
const char* TRKAPP_GetCallBackDialString(void);

// ---- tests
struct TRKAPP_ReqLinksAnswers {
    uint8_t priorityOption;
    bool usesPriorityVoice;
    bool forbidsIndicator;
    bool specialTarget;
    const char* callBackDialString;
};
TRKAPP_ReqLinksAnswers* TRKAPP_ReqLinksAnswersForTest(void);
void TRKAPP_ReqLinksResetForTest(void);
}
