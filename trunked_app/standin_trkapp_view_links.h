// Least forms, kept on purpose: the trunked list layer's call steps, its
// address privacy lookup and network values, the address text of a party
// and the codeplug's privacy pair, as the call views and the alerts call
// them. Nothing gives them an effect beyond their names.
// The call views and the alerts call into these. Each definition is weak
// and records its call (STANDIN_Call with its name and up to two values);
// the queries answer what a test set (TRKAPP_ViewLinksAnswersForTest, all
// 0 at the reset). The address text gives an MPT1327 party as the number
// the user would dial for it (the number display's digits, else the
// prefix-ident form "001-0300"), any other address as its value's digits.
// "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

extern "C" {
// ---- the trunked list layer
void TRKAPP_ListRaiseCallCounter(uint32_t counter);
void TRKAPP_ListDataStep(void);
// 1 when the alert channels should start for the value byte.
uint8_t TRKAPP_ListAlertCheck(uint8_t value);
void TRKAPP_ListCallStep(uint32_t value);
void TRKAPP_ListRecordEndState(uint32_t state);
// The list layer's privacy defaults of an address (1 found, pair in out).
uint8_t TRKAPP_ListLookupAddress(TRK_PackedAddress address, uint8_t* pair);
// The three values of the network view and the value the data services
// hear of.
void TRKAPP_ListNetworkValues(uint8_t* a, uint32_t* b, uint8_t* c);
uint32_t TRKAPP_ListNetworkServiceValue(void);
// The address as text (the list layer's address formatting); 0: none.
uint32_t TRKAPP_FormatPartyAddress(TRK_PackedAddress address, char* out, uint32_t size);
// 1 when the codeplug has the address; its privacy pair in pair[2].
uint8_t TRKAPP_LookupCodeplugPair(TRK_PackedAddress address, uint8_t* pair);

// ---- tests
struct TRKAPP_ViewLinksAnswers {
    uint8_t alertCheck;
    uint8_t formatFails;    // the address formatting produces nothing
    uint8_t codeplugFound;  // with codeplugPair
    uint8_t codeplugPair[2];
    uint8_t listFound;      // with listPair
    uint8_t listPair[2];
    uint8_t terminalDataCall;
};
TRKAPP_ViewLinksAnswers* TRKAPP_ViewLinksAnswersForTest(void);
void TRKAPP_ViewLinksResetForTest(void);
}
