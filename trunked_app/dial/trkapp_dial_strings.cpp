// The dial-string parser (skeleton: every form is still invalid).
#include "trunked_app/dial/trkapp_dial_strings.h"

namespace {
TRKAPP_CallRequest g_request;
uint8_t g_plan;
uint8_t g_trusted;
uint8_t g_range_check = 1;
char g_expanded[TRKAPP_EXPANDED_TEXT_BYTES];
}  // namespace

extern "C" {
const TRKAPP_CodeRow TRKAPP_ServiceCodeTable[TRKAPP_SERVICE_CODE_ROWS] = {};
const TRKAPP_CodeRow TRKAPP_HashCodeTable[TRKAPP_HASH_CODE_ROWS] = {};
const TRKAPP_CodeRow TRKAPP_PrefixTable[TRKAPP_PREFIX_ROWS] = {};
const TRKAPP_NumberTableEntry TRKAPP_NumberTableIndex[TRKAPP_NUMBER_TABLES] = {};

TRKAPP_DialResult TRKAPP_ParseDial(const char*, uint8_t, TRKAPP_CallRequest*) { return {0, 0}; }
TRKAPP_DialResult TRKAPP_ParseCodes(const char*, uint8_t) { return {0, 0}; }
uint8_t TRKAPP_ElementLength(const uint8_t*) { return 0; }
bool TRKAPP_MatchCodeRow(const uint8_t**, const TRKAPP_CodeRow*, uint32_t, uint32_t*) { return false; }
TRKAPP_DialResult TRKAPP_MatchNumber(const uint8_t**, uint8_t) { return {0, 0}; }
TRKAPP_DialResult TRKAPP_ParseNumberElement(const uint8_t**) { return {0, 0}; }
TRKAPP_DialResult TRKAPP_ParseWholeNumber(const uint8_t**) { return {0, 0}; }
TRKAPP_DialResult TRKAPP_ParseAfterPrefix(const uint8_t**) { return {0, 0}; }
TRKAPP_DialResult TRKAPP_DialDispatcherRecall(void) { return {0, 0}; }
TRKAPP_CallRequest* TRKAPP_GetWorkingRequest(void) { return &g_request; }
uint8_t TRKAPP_GetDialPlan(void) { return g_plan; }
uint8_t TRKAPP_IsDialTrusted(void) { return g_trusted; }
uint8_t TRKAPP_GetRangeCheckFlag(void) { return g_range_check; }
const char* TRKAPP_GetExpandedText(void) { return g_expanded; }
void TRKAPP_ClearExpandedText(void) { g_expanded[0] = '\0'; }
void TRKAPP_DialStringsResetForTest(void) {}
}
