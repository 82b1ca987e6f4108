// Address index of the editable directory and the party name lookups.
#include "mmi_screens/lists/uilist_dir_index.h"

extern "C" {

void UILIST_DirRebuildIndex(void) {}
bool UILIST_DirIndexReady(void) { return false; }
bool UILIST_FindCodeEntry(const char*, char*, uint32_t, uint16_t*, uint8_t) { return false; }
bool UILIST_FindNumberEntry(uint32_t, uint16_t, char*, uint32_t, uint16_t*) { return false; }
bool UILIST_FindTextEntry(const char*, uint16_t, char*, uint32_t, uint16_t*) { return false; }
bool UILIST_FindTrunkedEntry(uint16_t, uint16_t, uint32_t, uint8_t, UILIST_TrunkedMatch* out) {
    if (out != nullptr) *out = UILIST_TrunkedMatch{0xFFFF, 0xFF};
    return false;
}
bool UILIST_FindPartyName(UILIST_PartyAddress, uint8_t, uint32_t, const char*, uint8_t, uint8_t, uint8_t,
                          uint32_t*, uint8_t*, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return false;
}
bool UILIST_FindCodeName(const char*, uint8_t, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return false;
}
bool UILIST_FindNumberName(uint32_t, uint16_t, uint8_t, char* buffer, uint32_t size, uint8_t*, uint16_t*) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return false;
}
bool UILIST_FindKind5Name(uint16_t, uint16_t, char* buffer, uint32_t size, uint32_t*) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return false;
}
uint32_t UILIST_LookupKind6Name(uint32_t, uint16_t, char* buffer, uint32_t size, uint8_t* length) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    if (length != nullptr) *length = 0;
    return 0;
}
bool UILIST_FormatCodeName(const char*, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return false;
}
void UILIST_DirIndexFinishForTest(void) {}
void UILIST_DirIndexResetForTest(void) {}
}
