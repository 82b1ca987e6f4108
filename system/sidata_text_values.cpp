// Flavour-7 parameter list accessors: the second value and the text.
#include "system/sidata_text_values.h"

#include <cstring>

#include "system/syserr.h"

namespace {
// A list of another flavour is reported; the caller carries on regardless.
void CheckFlavour(const sidata_ParamList* list, uint32_t code, uint32_t caller) {
    if (list->flavour != sidata_FLAVOUR_STRING_WITH_TWO_INT_16S) SYSERR_Report(code, caller, 0, 0);
}
}  // namespace

extern "C" {

[[gnu::noinline]] void sidata_SetTwoInt16sSecond(sidata_ParamList* list, int16_t value) {
    CheckFlavour(list, sidata_ERR_SET_SECOND_FLAVOUR, SYSERR_CALLER());
    list->two_int16s.second = value;
}

[[gnu::noinline]] void sidata_SetTwoInt16sString(sidata_ParamList* list, const char* text, uint32_t length) {
    CheckFlavour(list, sidata_ERR_SET_TEXT_FLAVOUR, SYSERR_CALLER());
    const uint32_t n = length < sidata_TWO_INT16S_TEXT_MAX ? length : sidata_TWO_INT16S_TEXT_MAX;
    // Copies up to the text's terminator and zero-fills the rest of the
    // n + 1 bytes, so a text of exactly length characters is terminated.
    std::strncpy(list->two_int16s.text, text, n + 1);
    list->two_int16s.text[sidata_TWO_INT16S_TEXT_MAX] = 0;
}

[[gnu::noinline]] const char* sidata_GetTwoInt16sString(const sidata_ParamList* list) {
    CheckFlavour(list, sidata_ERR_GET_TEXT_FLAVOUR, SYSERR_CALLER());
    return list->two_int16s.text;
}

// The flavour-7 names of the typed-list interface.
void sidata_SetSecond(sidata_ParamList* list, int16_t value) { sidata_SetTwoInt16sSecond(list, value); }
void sidata_SetText(sidata_ParamList* list, const char* text, uint32_t length) {
    sidata_SetTwoInt16sString(list, text, length);
}
const char* sidata_GetText(const sidata_ParamList* list) { return sidata_GetTwoInt16sString(list); }

}  // extern "C"
