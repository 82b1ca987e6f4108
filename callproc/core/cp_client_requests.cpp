// The client request sets (see the header).
#include "callproc/core/cp_client_requests.h"

#include <cstring>

#include "callproc/audio/cp_audio_outputs.h"
#include "mmi/uimmi_audio.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {

// Gathers audio output requests and two flags from up to three requesters, each in its own slot of
// g_sets, found by key. A message or a direct call changes one slot; then the used slots are
// combined afresh, the combination is classified into a supply demand, and that demand is posted,
// demand 1 being run first. Waiting confirmations go out only when the demand is 0.
// CP_InitClientRequestSets must run first: until then output requests are ignored and nothing is
// applied.
constexpr uint32_t kOutputs = 5;  // outputs 0..4
constexpr uint16_t kOutput2 = 1u << 2;

CP_ClientRequestSet g_sets[CP_CLIENT_REQUEST_SETS];
bool g_initialised;

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg + 1); }

}  // namespace

extern "C" {

void CP_InitClientRequestSets(void) {
    std::memset(g_sets, 0, sizeof g_sets);
    g_initialised = true;
}

// The search for the key comes before the search for a free slot, so a key never gets two. Keys 5,
// 9, 5 give slots 0, 1, 0; a fourth distinct key is a fatal stop.
uint32_t CP_FindClientRequestSet(uint8_t key) {
    for (uint32_t i = 0; i < CP_CLIENT_REQUEST_SETS; ++i) {
        if (g_sets[i].used && g_sets[i].key == key) return i;
    }
    for (uint32_t i = 0; i < CP_CLIENT_REQUEST_SETS; ++i) {
        if (!g_sets[i].used) {
            g_sets[i] = CP_ClientRequestSet{1, key, 0, 0, 0, 0};
            return i;
        }
    }
    SYSERR_Fatal(key, CP_CLIENT_REQUEST_SETS, SYSERR_HERE());
}

void CP_HandleClientRequestMsg(const OS_Message* msg) {
    const uint8_t* b = Body(msg);
    uint32_t output;
    std::memcpy(&output, b + 4, sizeof output);
    CP_SetClientRequest(b[2], output, b[8], b[9]);
}

void CP_SetClientRequest(uint8_t key, uint32_t output, uint8_t on, uint8_t wait) {
    if (!g_initialised) return;
    // Outputs are 0..4; a wider number would shift past the 16-bit sets.
    const uint16_t bit = output < kOutputs ? static_cast<uint16_t>(1u << output) : 0;
    // A new key takes a slot here even when its request is a clear or names an output above 4.
    CP_ClientRequestSet& s = g_sets[CP_FindClientRequestSet(key)];
    if (on != 0) {
        s.requested |= bit;
        if (wait != 0) s.pending |= bit;
    } else {
        s.requested &= static_cast<uint16_t>(~bit);
        // Clearing the wait as well keeps pending a subset of requested.
        s.pending &= static_cast<uint16_t>(~bit);
    }
    const CP_CombinedRequestSet c = CP_CombineClientRequestSets();
    // The engine hears of all requesters together: outputs 0x04 give false, 0x05 give true, even
    // when this call was a clear.
    UIMMI_NoteAudioRequest((c.outputs & ~kOutput2) != 0, on != 0);
    CP_ApplyClientRequestSet();
}

void CP_SetClientFlagA(uint8_t value, uint8_t key) {
    g_sets[CP_FindClientRequestSet(key)].flagA = value;
    CP_ApplyClientRequestSet();
}

void CP_SetClientFlagB(uint8_t value, uint8_t key) {
    g_sets[CP_FindClientRequestSet(key)].flagB = value;
    CP_ApplyClientRequestSet();
}

void CP_SetClientFlag(const CP_ClientFlagRecord* record) {
    if (record->selector == 0) {
        CP_SetClientFlagA(record->value, record->key);
    } else if (record->selector == 1) {
        CP_SetClientFlagB(record->value, record->key);
    }
}

CP_CombinedRequestSet CP_CombineClientRequestSets(void) {
    CP_CombinedRequestSet c{0, 0, 0};
    for (const CP_ClientRequestSet& s : g_sets) {
        if (!s.used) continue;
        c.outputs |= s.requested;
        // One requester's flag is enough, and both results can be 1 at once;
        // CP_ClassifySupplyDemand gets them unranked.
        if (s.flagA) c.forceOff = 1;
        if (s.flagB) c.forceOn = 1;
    }
    return c;
}

void CP_ApplyClientRequestSet(void) {
    if (!g_initialised) return;
    const CP_CombinedRequestSet c = CP_CombineClientRequestSets();
    const uint32_t demand = CP_ClassifySupplyDemand(&c);
    if (demand == 1) CP_RunSupplyDemand(demand);
    CP_PostSupplyDemand(demand);
    if (demand == 0) CP_ConfirmPendingOutputs();
}

void CP_ConfirmPendingOutputs(void) {
    for (CP_ClientRequestSet& s : g_sets) {
        if (!s.used || s.pending == 0 || s.requested == 0) continue;
        for (uint32_t o = 0; o < kOutputs; ++o) {
            const uint16_t bit = static_cast<uint16_t>(1u << o);
            if ((s.pending & bit) != 0 && (s.requested & bit) != 0) CP_PostAudioOutputConfirm(s.key, o);
        }
        // Cleared so that a wait is confirmed once, not on each later apply.
        s.pending = 0;
    }
}

const CP_ClientRequestSet* CP_GetClientRequestSet(uint32_t index) {
    return index < CP_CLIENT_REQUEST_SETS ? &g_sets[index] : nullptr;
}

void CP_ClientRequestsResetForTest(void) {
    std::memset(g_sets, 0, sizeof g_sets);
    g_initialised = false;
}

}  // extern "C"
