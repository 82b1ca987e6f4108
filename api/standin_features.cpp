// Stand-in: the application API's feature switch, recorded; the two
// voice-session sets are recorded and go on to the bearer selection.
#include "api/standin_features.h"

#include "api/nvs_select.h"
#include "system/util_standin_log.h"

extern "C" {
void API_FeatureSwitch(uint32_t on, uint32_t value_nonzero) {
    STANDIN_Call("API_FeatureSwitch", nullptr, on, value_nonzero);
}
void API_VoiceSessionSet(uint32_t value, uint8_t node, uint8_t sub_address) {
    STANDIN_Call("API_VoiceSessionSet", nullptr, value, static_cast<uint32_t>(node << 8 | sub_address));
    NVS_RequestBearer(value, node, sub_address);
}
void API_VoiceSessionSetB(uint32_t value, uint8_t node, uint8_t sub_address) {
    STANDIN_Call("API_VoiceSessionSetB", nullptr, value, static_cast<uint32_t>(node << 8 | sub_address));
    NVS_RequestBearerExplicit(value, node, sub_address);
}
}
