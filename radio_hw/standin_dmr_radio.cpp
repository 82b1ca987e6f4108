// Stand-in until the radio hardware's DMR side is built: records the calls,
// answers the built-in busy threshold and never blocks a transmission.
#include "radio_hw/standin_dmr_radio.h"

#include "system/util_standin_log.h"

namespace {
int16_t g_last_level = 0;
IOTXRX_DmrSetupDone* g_setup_done = nullptr;
uint32_t g_access_mode = 0;
bool g_auto_answer = true;
}

extern "C" {

void IOTXRX_PostLevelInput(uint16_t slot_code, int16_t level) {
    g_last_level = level;
    STANDIN_Call("IOTXRX_PostLevelInput", nullptr, slot_code, static_cast<uint32_t>(static_cast<int32_t>(level)));
}
int16_t IOTXRX_GetBusyThreshold(void) { return IOTXRX_DEFAULT_BUSY_THRESHOLD; }
uint32_t IOTXRX_IsTransmitBlocked(void) { return 0; }
uint32_t IOTXRX_GetChannelAccessMode(void) { return g_access_mode; }
void IOTXRX_SetChannelAccessModeForTest(uint32_t mode) { g_access_mode = mode; }

void IOTXRX_StartDmrSetup(IOTXRX_SequenceObject* /*sequence*/, IOTXRX_SequenceObject* /*synth*/,
                          const uint32_t values[5], IOTXRX_DmrSetupDone* done) {
    g_setup_done = done;
    STANDIN_Call("IOTXRX_StartDmrSetup", nullptr, values[0], values[1]);
    if (g_auto_answer && done != nullptr) {
        const IOTXRX_DmrSetupAnswer ok{1, 0};
        done(&ok);
    }
}
void IOTXRX_ContinueDmrSetup(IOTXRX_SequenceObject* /*sequence*/, IOTXRX_SequenceObject* /*synth*/,
                             const uint32_t values[5], IOTXRX_DmrSetupDone* done) {
    g_setup_done = done;
    STANDIN_Call("IOTXRX_ContinueDmrSetup", nullptr, values[2], values[3]);
    if (g_auto_answer && done != nullptr) {
        const IOTXRX_DmrSetupAnswer ok{8, 0};
        done(&ok);
    }
}
void DSP_SetDmrRoute(uint16_t input, uint16_t output) { STANDIN_Call("DSP_SetDmrRoute", nullptr, input, output); }
void DSP_SetDmrAudioPath(uint32_t receive) { STANDIN_Call("DSP_SetDmrAudioPath", nullptr, receive); }

int16_t IOTXRX_StandinLastLevel(void) { return g_last_level; }
IOTXRX_DmrSetupDone* IOTXRX_StandinSetupDone(void) { return g_setup_done; }
void IOTXRX_StandinSetAutoAnswer(uint8_t on) { g_auto_answer = on != 0; }
}
