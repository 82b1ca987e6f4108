// System kinds and the own trunked address.
#include "api/api_kinds.h"

#include <cstdio>

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

// Classifies a channel by its radio system and works out the radio's own trunked address from the
// configuration. Trunked lookups go through the network entry of the current selection, and
// conventional channels through their linked kind. The address is computed on first use and then
// kept in g, which also holds an index base that callers set before mapping indices.
constexpr DB_ParamId kNetworkType = 0x017300;
constexpr DB_ParamId kNetworkPrefix = 0x017301;
constexpr DB_ParamId kOwnIdentity = 0x017800;

struct Cache {
    // A separate flag is needed because 0 is a possible address.
    bool address_known = false;
    uint32_t address = 0;
    // 0xFFFF means that no base is set, and API_MapIndex then maps nothing.
    uint16_t base = 0xFFFF;
    uint16_t value = 0;
};
Cache g;

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// The network entry of the current selection, 0xFFFF when there is none.
uint16_t NetworkEntry() { return DB_IsLoaded(1) ? DB_FindEntry0173ForSelection() : 0xFFFF; }

}  // namespace

extern "C" {

// The two special channel numbers are dealt with before the channel is used for a database lookup.
// Without database 1 the kind is unknown, not an error.
uint32_t API_GetSystemKind(uint16_t channel) {
    if (channel == API_CHANNEL_INVALID) {
        SYSERR_Report(API_ERR_INVALID_CHANNEL, SYSERR_CALLER(), channel, 0);
        return API_KIND_UNKNOWN;
    }
    if (channel == API_CHANNEL_TRUNKED) return API_GetTrunkedSystemKind();
    if (!DB_IsLoaded(1)) return API_KIND_UNKNOWN;
    switch (DB_GetLinkedKind(channel)) {
        case 2: return API_KIND_CONV_LINKED_2;
        case 1: return API_KIND_CONV_LINKED_1;
        case 5: return API_KIND_CONV_LINKED_5;
        case 6: return API_KIND_CONV_LINKED_6;
        default: return API_KIND_UNKNOWN;
    }
}

uint32_t API_GetTrunkedSystemKind(void) {
    const uint16_t entry = NetworkEntry();
    if (entry == 0xFFFF) return API_KIND_UNKNOWN;
    switch (Read(kNetworkType, entry) & 0xFF) {
        case 5: return API_KIND_TRUNKED_TYPE_5;
        case 0: return API_KIND_TRUNKED_TYPE_0;
        case 1: return API_KIND_TRUNKED_TYPE_1;
        case 6: return API_KIND_TRUNKED_TYPE_6;
        case 2: return API_KIND_TRUNKED_TYPE_2;
        default: return API_KIND_UNKNOWN;
    }
}

uint32_t API_GetProtocolKind(void) { return API_GetTrunkedSystemKind(); }

uint32_t API_GetOwnTrunkedAddress(void) {
    if (g.address_known) return g.address;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 0, SYSERR_HERE());
    // Without a network entry the type becomes 0xFF and both parts 0, so the address is 0, and
    // that result is cached too.
    const uint16_t entry = NetworkEntry();
    const uint32_t type = entry == 0xFFFF ? 0xFF : Read(kNetworkType, entry) & 0xFF;
    const uint32_t prefix = entry == 0xFFFF ? 0 : Read(kNetworkPrefix, entry) & 0xFFFF;
    const uint32_t identity = entry == 0xFFFF ? 0 : Read(kOwnIdentity, entry) & 0xFFFF;
    // The prefix is scaled by the width of the identity part. With prefix 3, type 2 and identity 5
    // give 3 * 32768 + 5 = 98309. For other types identity 100 gives 3 * 8192 + 100 = 24676, while
    // 8192 no longer fits 13 bits and gives 3 * 65536 + 8192 = 204800.
    if (type == 2 || type == 6) {
        g.address = prefix * 32768 + identity;
    } else if (identity > 0x1FFF) {
        g.address = prefix * 65536 + identity;
    } else {
        g.address = prefix * 8192 + identity;
    }
    g.address_known = true;
    return g.address;
}

// Other channels get an empty string. The trunked case stops fatally when the address is not
// cached and database 1 is not loaded. Eleven bytes hold any address with its terminator.
void API_FormatOwnTrunkedAddress(char* out, uint32_t size, uint16_t channel) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (channel == API_CHANNEL_TRUNKED) {
        std::snprintf(out, size, "%u", static_cast<unsigned>(API_GetOwnTrunkedAddress()));
    }
}

void API_SetIndexBase(uint16_t base, uint16_t value) {
    g.base = base;
    g.value = value;
}

uint16_t API_MapIndex(uint16_t index) {
    if (g.base == 0xFFFF || index == 0) return 0xFFFF;
    // Indices count from 1: with base 100, index 1 gives 100 and index 3 gives 102.
    return static_cast<uint16_t>(g.base + index - 1);
}

void API_KindsResetForTest(void) { g = Cache{}; }
}
