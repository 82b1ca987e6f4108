// Thin aliases onto the dialling code and the configuration caches (see the
// header).
#include "trunked_app/trkapp_aliases.h"

#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/trkapp_netcache.h"

extern "C" {

uint32_t TRKAPP_DialString(const char* text, uint8_t node, uint8_t sub, uint16_t a, uint16_t b, uint16_t c) {
    // Order matters here: node and sub move behind a, b and c, and the remaining arguments are
    // passed as zero.
    return TRKAPP_DialText(text, 0, 0, 0, 0, a, b, c, 0, node, sub);
}

uint32_t TRKAPP_ParseDialString(const char* text, uint8_t flag, TRKAPP_CallRequest* out) {
    // Only the status is returned; anything else the parser yields has to be read from out.
    return TRKAPP_ParseDialCopy(text, flag, out).status;
}

uint16_t TRKAPP_GetConfiguredAudioMode(void) { return TRKAPP_GetCfg012207(); }
uint8_t TRKAPP_HasTextService(void) { return TRKAPP_GetCfg017D00(); }
uint8_t TRKAPP_GetTextCodingIndex(void) { return TRKAPP_GetCfg017D18(); }
}
