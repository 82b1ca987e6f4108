// Stand-in until the audio routing's modem transmit set-up record and
// preamble setter are built: the record is kept and recorded in the
// stand-ins' call log; the preamble goes to the modem's setting word.
#include "drivers/standin_mpt_modemtx.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "system/util_standin_log.h"

namespace {
uint16_t g_setup[9];
}

extern "C" {
void IO_AudioSetModemTxSetup(const uint16_t* record) {
    std::memcpy(g_setup, record, sizeof g_setup);
    STANDIN_Call("IO_AudioSetModemTxSetup", nullptr, record[0], record[7]);
}

void IO_AudioSetModemPreamble(uint16_t bits) {
    STANDIN_Call("IO_AudioSetModemPreamble", nullptr, bits);
    IO_AudioSetModemSetting(bits);
}

const uint16_t* IO_AudioModemTxSetupForTest(void) { return g_setup; }
}
