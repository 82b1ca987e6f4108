// Shared helpers of the Tier III tests: an independent bit reader (bit 1 =
// top bit of byte 0), the identities of a radio and a collector of error
// reports.
#pragma once

#include <cstdint>
#include <vector>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace t3test {

// The data block of a data-message or status-report record (its image at
// byte 56), read back from the big-endian image.
inline T3_AppDataBlock BlockOfRecord(const uint8_t* record) {
    const uint8_t* image = record + 56;
    T3_AppDataBlock b{};
    b.kind = be::Get32(image + T3_APP_DATA_KIND_AT);
    for (uint32_t i = 0; i < T3_APP_DATA_PAYLOAD; ++i) b.payload[i] = image[T3_APP_DATA_PAYLOAD_AT + i];
    b.length = be::Get16(image + T3_APP_DATA_LENGTH_AT);
    b.lastByteBits = image[T3_APP_DATA_LAST_BITS_AT];
    b.spare = image[T3_APP_DATA_SPARE_AT];
    return b;
}

inline uint32_t Bits(const uint8_t* b, uint32_t first, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = first - 1 + i;
        v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

inline constexpr uint32_t kOwn = 0x001234;
inline constexpr uint32_t kSecond = 0x005678;
inline constexpr uint32_t kGroup = 0x000100;
inline constexpr uint32_t kListed = 0x000200;

// The radio's identities: own and second id, a primary group and a list
// holding kListed, matched by a callback that walks the list it is given.
inline void InstallIdentities(uint8_t accept_all = 0) {
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    ids.secondId = kSecond;
    ids.primaryGroup = kGroup;
    ids.groupList[0] = 0x000300;
    ids.groupList[1] = kListed;
    ids.groupCount = 2;
    ids.acceptAll = accept_all;
    T3_SetOwnIdentities(&ids, [](uint32_t a, const uint32_t* list, uint8_t n) {
        for (uint8_t i = 0; i < n; ++i) {
            if (list[i] == a) return true;
        }
        return false;
    });
    T3_SetAddressCheckHook(T3_AddressCheck);
}

inline std::vector<uint32_t> g_reports;
inline void Seen(const SYSERR_EarlyReport* r) { g_reports.push_back(r->code); }

// Collects the error reports raised while it lives.
struct Reports {
    Reports() {
        g_reports.clear();
        SYSERR_SetReportSink(Seen);
    }
    ~Reports() { SYSERR_SetReportSink(nullptr); }
    const std::vector<uint32_t>& codes() const { return g_reports; }
};

}  // namespace t3test
