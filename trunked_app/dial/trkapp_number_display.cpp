// Trunked addresses as dialled digits, display texts and dial strings.
#include "trunked_app/dial/trkapp_number_display.h"

extern "C" {

int32_t TRKAPP_PrefixIdentDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }
int32_t TRKAPP_FleetDigits24(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }
int32_t TRKAPP_NumericDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }
int32_t TRKAPP_OwnFleetShortDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) {
    return TRKAPP_NO_DIGITS;
}
int32_t TRKAPP_FleetIndexDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }
int32_t TRKAPP_FleetFullDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }
int32_t TRKAPP_PrefixTableDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, uint8_t*) { return TRKAPP_NO_DIGITS; }

TRKAPP_DigitsAnswer TRKAPP_AddressToDigits(TRK_PackedAddress, uint16_t, uint8_t, uint8_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
    return TRKAPP_DigitsAnswer{false, 0};
}
void TRKAPP_AddressToDigitText(TRK_PackedAddress, uint8_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
void TRKAPP_FormatFleetNumber(TRK_PackedAddress, uint8_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
void TRKAPP_FormatAddressForPlan(uint16_t, uint16_t, uint8_t, uint16_t, uint8_t, uint8_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
void TRKAPP_FormatOwnFleetAddress(uint16_t, uint16_t, uint8_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
void TRKAPP_FormatOwnAddress(char*, uint32_t, char*, uint32_t, char*, uint32_t) {}
void TRKAPP_BuildDialStringFromAddress(uint16_t, uint16_t, uint8_t, uint32_t, uint16_t, uint8_t, char* out,
                                       uint32_t size) {
    if (size != 0) out[0] = '\0';
}
uint16_t TRKAPP_ParseShortNumber(const char*) { return 0; }
void TRKAPP_FormatDecimalValue(TRK_PackedAddress, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
TRKAPP_FleetMember TRKAPP_IdentToFleetMember(uint16_t) { return TRKAPP_FleetMember{0, 0}; }
uint32_t TRKAPP_FleetMemberToValue(uint16_t, uint16_t, uint16_t) { return 0; }
uint8_t TRKAPP_ClassifyIdent(uint16_t, uint16_t) { return TRKAPP_IDENT_NONE; }
TRKAPP_ClassDigits TRKAPP_PrefixIdentDigitsOf(TRK_PackedAddress address, uint8_t*) {
    return TRKAPP_ClassDigits{TRKAPP_IDENT_NONE, address};
}

}  // extern "C"
