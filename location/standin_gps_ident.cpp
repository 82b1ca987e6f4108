// Least form: four identification texts, empty unless a test sets them.
#include "location/standin_gps_ident.h"

namespace {
const char* g_texts[GPS_IDENT_TEXTS] = {"", "", "", ""};
}  // namespace

extern "C" {
const char* GPS_GetIdentText(uint32_t index) { return index < GPS_IDENT_TEXTS ? g_texts[index] : ""; }
void GPS_SetIdentTextForTest(uint32_t index, const char* text) {
    if (index < GPS_IDENT_TEXTS) g_texts[index] = text != nullptr ? text : "";
}
}
