// Stand-in of the PERS-hosted DMR client module (see the header).
#include "pers/standin_dmr_client.h"

#include "system/os_ptr32.h"
#include "system/util_standin_log.h"

namespace {

// Registers three hooks with the DMR services and records what they are called with.
// PERS_DmrClientStart must run first, since it hands over the hooks. Indications and results are
// copied into static records and logged; a transmit start is only logged.
DMR_SvcIndication g_indication{};
DMR_SvcResult g_result{};

void OnIndication(const DMR_SvcIndication* indication) {
    g_indication = *indication;
    STANDIN_Call("PERS_DmrIndication", nullptr, indication->kind, indication->first);
}

void OnResult(const DMR_SvcResult* result) {
    g_result = *result;
    STANDIN_Call("PERS_DmrResult", nullptr, result->result, result->address);
}

void OnTxStart(uint8_t permission) { STANDIN_Call("PERS_DmrTxStart", nullptr, permission); }

}  // namespace

extern "C" {

void PERS_DmrClientStart(void) {
    DMR_SvcClientRecord record{};
    // Hooks travel as 32-bit words at fixed positions; the words not set here stay zero from the
    // initialisation.
    record.word[3] = OS_FnToU32(OnIndication);
    record.word[4] = OS_FnToU32(OnResult);
    record.word[6] = OS_FnToU32(OnTxStart);
    DMR_SvcPostClientRecord(&record);
}

const DMR_SvcIndication* PERS_DmrClientLastIndication(void) { return &g_indication; }
const DMR_SvcResult* PERS_DmrClientLastResult(void) { return &g_result; }

void PERS_DmrClientResetForTest(void) {
    g_indication = DMR_SvcIndication{};
    g_result = DMR_SvcResult{};
}
}
