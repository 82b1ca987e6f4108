// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_view_links.h"

#include <cstdio>
#include <cstring>

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {

TRKAPP_ViewLinksAnswers g_answers{};

void Note(const char* name, uint32_t a = 0, uint32_t b = 0) { STANDIN_Call(name, nullptr, a, b); }

uint32_t Digits(TRK_PackedAddress address, char* out, uint32_t size) {
    if (size == 0) return 0;
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(address.value));
    return UTIL_StrCopyBounded(out, text, size) < size ? static_cast<uint32_t>(std::strlen(out)) : size - 1;
}

}  // namespace

extern "C" {

__attribute__((weak)) void TRKAPP_ListRaiseCallCounter(uint32_t counter) {
    Note("TRKAPP_ListRaiseCallCounter", counter);
}
__attribute__((weak)) void TRKAPP_ListDataStep(void) { Note("TRKAPP_ListDataStep"); }
__attribute__((weak)) uint8_t TRKAPP_ListAlertCheck(uint8_t value) {
    Note("TRKAPP_ListAlertCheck", value);
    return g_answers.alertCheck;
}
__attribute__((weak)) void TRKAPP_ListCallStep(uint32_t value) { Note("TRKAPP_ListCallStep", value); }
__attribute__((weak)) void TRKAPP_ListRecordEndState(uint32_t state) { Note("TRKAPP_ListRecordEndState", state); }
__attribute__((weak)) uint8_t TRKAPP_ListLookupAddress(TRK_PackedAddress address, uint8_t* pair) {
    Note("TRKAPP_ListLookupAddress", address.format, address.value);
    pair[0] = g_answers.listPair[0];
    pair[1] = g_answers.listPair[1];
    return g_answers.listFound;
}
__attribute__((weak)) void TRKAPP_ListNetworkValues(uint8_t* a, uint32_t* b, uint8_t* c) {
    *a = 0;
    *b = 0;
    *c = 0;
}
__attribute__((weak)) uint32_t TRKAPP_ListNetworkServiceValue(void) { return 0; }
__attribute__((weak)) uint32_t TRKAPP_FormatPartyAddress(TRK_PackedAddress address, char* out, uint32_t size) {
    if (g_answers.formatFails != 0) {
        if (size != 0) out[0] = '\0';
        return 0;
    }
    return Digits(address, out, size);
}
__attribute__((weak)) uint8_t TRKAPP_LookupCodeplugPair(TRK_PackedAddress address, uint8_t* pair) {
    Note("TRKAPP_LookupCodeplugPair", address.format, address.value);
    pair[0] = g_answers.codeplugPair[0];
    pair[1] = g_answers.codeplugPair[1];
    return g_answers.codeplugFound;
}

TRKAPP_ViewLinksAnswers* TRKAPP_ViewLinksAnswersForTest(void) { return &g_answers; }
void TRKAPP_ViewLinksResetForTest(void) { g_answers = TRKAPP_ViewLinksAnswers{}; }
}
