// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_view_links.h"

#include <cstdio>
#include <cstring>

#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_number_display.h"
#include "system/util_text.h"

namespace {

// The largest packed prefix/ident value (prefix 127, ident 8191).
constexpr uint32_t kMptPackedMax = (127u << 13) | 0x1FFFu;

TRKAPP_ViewLinksAnswers g_answers{};

void Note(const char* name, uint32_t a = 0, uint32_t b = 0) { STANDIN_Call(name, nullptr, a, b); }

// An MPT1327 party is shown as the number the user would dial for it in
// the current dialling plan (the number display's digits: "300" for a
// member of the own fleet), or, when the plan has no number for it, in the
// prefix-ident form "001-0300"; other address formats as the value's
// digits.
uint32_t Digits(TRK_PackedAddress address, char* out, uint32_t size) {
    if (size == 0) return 0;
    char text[TRKAPP_DIGITS_MAX + 1] = "";
    if (address.format == TRK_ADDRESS_FORMAT_MPT1327 && address.value <= kMptPackedMax) {
        const TRK_AddressParts parts = TRK_UnpackAddress(address);
        const uint8_t ident_class = TRKAPP_ClassifyIdent(parts.high, parts.low);
        const uint8_t individual = (ident_class & ~TRKAPP_IDENT_OTHER_PREFIX) == TRKAPP_IDENT_GROUP ? 0 : 1;
        TRKAPP_AddressToDigitText(address, individual, text, sizeof text);
        if (text[0] == '\0') {
            std::snprintf(text, sizeof text, "%03u-%04u", static_cast<unsigned>(parts.high),
                          static_cast<unsigned>(parts.low));
        }
    } else {
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(address.value));
    }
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
