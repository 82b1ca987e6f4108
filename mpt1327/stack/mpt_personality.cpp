// The MPT1327 personality record: loaded from database 1 at the start of
// the stack, read through one getter per field.
#include "mpt1327/stack/mpt_personality.h"

#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"

// The personality of the current network, fields in their configured
// widths (a flag is 0 or 1).
struct MPT_Personality {
    uint16_t parameter_96265;         // 0x017809
    uint8_t width_a;                  // 0x016702
    uint8_t width_b;                  // 0x016703
    uint8_t width_c;                  // 0x016704
    uint16_t control_sync;            // 0x016701
    uint16_t traffic_sync;            // complement of control_sync
    uint16_t data_sync;               // 0x017D07
    uint16_t parameter_91912;         // 0x016708
    uint8_t parameter_91909;          // 0x016705
    uint8_t parameter_91910;          // 0x016706
    uint8_t broadcast_default_92441;  // 0x016919
    uint8_t leading_preamble;         // 0x017D05
    uint8_t trailing_preamble;        // 0x017D06
    uint8_t parameter_97540;          // 0x017D04
    uint16_t parameter_97545;         // 0x017D09
    uint16_t parameter_97544;         // 0x017D08
    uint8_t timer_97546_secs;         // 0x017D0A
    uint8_t timer_97547_secs;         // 0x017D0B
    uint8_t parameter_97553;          // 0x017D11
    uint32_t parameter_94995;         // 0x017313, 8 bits
    uint8_t has_list_96770;           // rows of list 0x017A
    uint8_t list_97027_size;          // rows of list 0x017B
    uint8_t list_92161_size;          // rows of list 0x0168
    uint8_t option_98832;             // 0x018210, 1 bit
    uint8_t option_97539;             // 0x017D03, 1 bit
    uint8_t level_broadcast;          // 0x016C0B, 1 bit
    uint8_t option_98836;             // 0x018214
    uint8_t lowest_status;            // 0
    uint8_t highest_status;           // 31
    uint32_t radio_category;          // 0x017807, 8 bits
    uint8_t timer_92434_secs;         // 0x016912
    uint8_t parameter_92435;          // 0x016913
    uint8_t timer_92436_secs;         // 0x016914
    uint8_t parameter_92442;          // 0x01691A
    uint8_t request_repeats;          // 0x016911
    uint8_t parameter_92432;          // 0x016910
    uint8_t parameter_92429;          // 0x01690D
    uint8_t parameter_92430;          // 0x01690E
    uint8_t parameter_92431;          // 0x01690F
    uint16_t parameter_92438;         // 0x016916
    uint8_t spare;                    // 0
};

namespace {

// Key fields: the current network's rows of each table (or list).
constexpr DB_ParamId kKeyNetwork0173 = 0x017314;
constexpr DB_ParamId kKeyPersonality0169 = 0x016922;  // table 0x0167 read at the same row
constexpr DB_ParamId kKeyServices017D = 0x017D0C;
constexpr DB_ParamId kKeyAddress0178 = 0x01780A;
constexpr DB_ParamId kKeyPermissions0182 = 0x018213;  // table 0x016C read at the same row
constexpr DB_ParamId kKeyFormat0167 = 0x016709;
constexpr DB_ParamId kKeyOptions016C = 0x016C09;
constexpr DB_ParamId kKeyList0168 = 0x016801;
constexpr DB_ParamId kKeyList017A = 0x017A02;
constexpr DB_ParamId kKeyList017B = 0x017B03;

constexpr uint8_t kLowestStatus = 0;
constexpr uint8_t kHighestStatus = 31;
constexpr uint32_t kErrLevelBroadcastUnloaded = 450;

MPT_Personality* g_personality = nullptr;

[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

void NeedDatabase(uint32_t caller) {
    if (!DB_IsLoaded(1)) Stop(0, caller);
}

// A field read with the given width (the configured width is at least as
// wide in a schema-consistent configuration).
uint32_t Read(DB_ParamId id, uint16_t row, uint32_t width) {
    const uint32_t v = DB_ReadParam(nullptr, id, row, 0, width, 0, 0);
    return width >= 32 ? v : v & ((1u << width) - 1u);
}
uint8_t Read8(DB_ParamId id, uint16_t row) { return static_cast<uint8_t>(Read(id, row, 8)); }
uint16_t Read16(DB_ParamId id, uint16_t row) { return static_cast<uint16_t>(Read(id, row, 16)); }
uint8_t Flag(DB_ParamId id, uint16_t row) { return Read(id, row, 1) != 0 ? 1 : 0; }

// The current network's first row of the key field's table; fatal when none.
uint16_t NetworkRow(DB_ParamId key_field, uint32_t caller) {
    const uint16_t row = TRK_FindNetworkFieldRow(key_field, 0);
    if (row == 0xFFFF) Stop(key_field, caller);
    return row;
}

uint8_t CountRows(DB_ParamId key_field) { return static_cast<uint8_t>(TRK_CountNetworkFieldRows(key_field)); }

// The held record; fatal before the first load and after the stop.
const MPT_Personality& Held(uint32_t caller) {
    if (g_personality == nullptr) Stop(0, caller);
    return *g_personality;
}

uint8_t MaskOf98836(uint8_t mode) {
    switch (mode) {
        case 1: return 2;
        case 2: return 4;
        default: return 0;
    }
}

// Every field, in the order the configuration is read.
void Fill(MPT_Personality& p, uint32_t caller) {
    p.parameter_94995 = Read(0x017313, NetworkRow(kKeyNetwork0173, caller), 8);

    // Table 0x0169, and table 0x0167 at the same row (below).
    const uint16_t pers = NetworkRow(kKeyPersonality0169, caller);
    p.broadcast_default_92441 = Read8(0x016919, pers);
    p.parameter_92438 = Read16(0x016916, pers);
    p.spare = 0;
    p.parameter_92442 = Read8(0x01691A, pers);
    p.parameter_92429 = Read8(0x01690D, pers);
    p.parameter_92430 = Read8(0x01690E, pers);
    p.parameter_92431 = Read8(0x01690F, pers);
    p.parameter_92432 = Read8(0x016910, pers);
    p.request_repeats = Read8(0x016911, pers);
    p.timer_92434_secs = Read8(0x016912, pers);
    p.parameter_92435 = Read8(0x016913, pers);
    p.timer_92436_secs = Read8(0x016914, pers);

    const uint16_t svc = NetworkRow(kKeyServices017D, caller);
    p.option_97539 = Flag(0x017D03, svc);
    p.parameter_97540 = Read8(0x017D04, svc);
    p.leading_preamble = Read8(0x017D05, svc);
    p.trailing_preamble = Read8(0x017D06, svc);
    p.data_sync = Read16(0x017D07, svc);
    p.parameter_97544 = Read16(0x017D08, svc);
    p.parameter_97545 = Read16(0x017D09, svc);
    p.timer_97546_secs = Read8(0x017D0A, svc);
    p.timer_97547_secs = Read8(0x017D0B, svc);
    p.parameter_97553 = Read8(0x017D11, svc);

    // The 0x0169 row again, for table 0x0167 (the two are paired row by row).
    const uint16_t sync_row = pers;
    p.control_sync = Read16(0x016701, sync_row);
    p.traffic_sync = static_cast<uint16_t>(~p.control_sync);
    p.width_a = Read8(0x016702, sync_row);
    p.width_b = Read8(0x016703, sync_row);
    p.width_c = Read8(0x016704, sync_row);
    p.parameter_91909 = Read8(0x016705, sync_row);
    p.parameter_91910 = Read8(0x016706, sync_row);
    p.parameter_91912 = Read16(0x016708, sync_row);

    const uint16_t addr = NetworkRow(kKeyAddress0178, caller);
    p.parameter_96265 = Read16(0x017809, addr);
    p.radio_category = Read(0x017807, addr, 8);

    const uint16_t perm = NetworkRow(kKeyPermissions0182, caller);
    p.option_98832 = Flag(0x018210, perm);
    p.option_98836 = Read8(0x018214, perm);
    p.lowest_status = kLowestStatus;
    p.highest_status = kHighestStatus;
    p.level_broadcast = Flag(0x016C0B, perm);

    p.has_list_96770 = CountRows(kKeyList017A) != 0 ? 1 : 0;
    p.list_97027_size = CountRows(kKeyList017B);
    p.list_92161_size = CountRows(kKeyList0168);
}

}  // namespace

// ---------------------------------------------------------------- loading

void MPT_LoadPersonality(uint32_t index) {
    const uint32_t caller = SYSERR_CALLER();
    NeedDatabase(caller);
    TRK_SetCurrentNetwork(index);
    if (g_personality == nullptr) {
        g_personality = static_cast<MPT_Personality*>(OS_Calloc(1, sizeof(MPT_Personality)));
    }
    // Built whole, then copied: no field of an earlier load can survive.
    MPT_Personality loaded{};
    Fill(loaded, caller);
    *g_personality = loaded;
}

void MPT_FreePersonality(void) {
    OS_Free(g_personality);
    g_personality = nullptr;
}

void MPT_ResetPersonality(void) { g_personality = nullptr; }

void MPT_ForgetPersonalityForTest(void) { g_personality = nullptr; }

// ---------------------------------------------------------------- getters

uint16_t MPT_GetParameter96265(void) { return Held(SYSERR_CALLER()).parameter_96265; }
uint8_t MPT_GetAddressWidthA(void) { return Held(SYSERR_CALLER()).width_a; }
uint8_t MPT_GetAddressWidthB(void) { return Held(SYSERR_CALLER()).width_b; }
uint8_t MPT_GetAddressWidthC(void) { return Held(SYSERR_CALLER()).width_c; }
uint16_t MPT_GetControlSyncWord(void) { return Held(SYSERR_CALLER()).control_sync; }
uint16_t MPT_GetTrafficSyncWord(void) { return Held(SYSERR_CALLER()).traffic_sync; }
uint16_t MPT_GetDataSyncWord(void) { return Held(SYSERR_CALLER()).data_sync; }
uint16_t MPT_GetParameter91912(void) { return Held(SYSERR_CALLER()).parameter_91912; }
uint8_t MPT_GetParameter91909(void) { return Held(SYSERR_CALLER()).parameter_91909; }
uint8_t MPT_GetParameter91910(void) { return Held(SYSERR_CALLER()).parameter_91910; }
uint8_t MPT_GetBroadcastDefault92441(void) { return Held(SYSERR_CALLER()).broadcast_default_92441; }
uint8_t MPT_GetLeadingPreambleWords(void) { return Held(SYSERR_CALLER()).leading_preamble; }
uint8_t MPT_GetTrailingPreambleWords(void) { return Held(SYSERR_CALLER()).trailing_preamble; }
uint8_t MPT_GetParameter97540(void) { return Held(SYSERR_CALLER()).parameter_97540; }
uint16_t MPT_GetParameter97545(void) { return Held(SYSERR_CALLER()).parameter_97545; }
uint16_t MPT_GetParameter97544(void) { return Held(SYSERR_CALLER()).parameter_97544; }
uint8_t MPT_GetTimer97546Secs(void) { return Held(SYSERR_CALLER()).timer_97546_secs; }
uint8_t MPT_GetTimer97547Secs(void) { return Held(SYSERR_CALLER()).timer_97547_secs; }
uint8_t MPT_GetParameter97553(void) { return Held(SYSERR_CALLER()).parameter_97553; }
uint32_t MPT_GetParameter94995(void) { return Held(SYSERR_CALLER()).parameter_94995; }
uint8_t MPT_HasList96770(void) { return Held(SYSERR_CALLER()).has_list_96770; }
uint8_t MPT_IsOption98832Set(void) { return Held(SYSERR_CALLER()).option_98832; }
uint8_t MPT_GetOption98836Mask(void) { return MaskOf98836(Held(SYSERR_CALLER()).option_98836); }
uint8_t MPT_GetLowestStatus(void) { return Held(SYSERR_CALLER()).lowest_status; }
uint8_t MPT_GetHighestStatus(void) { return Held(SYSERR_CALLER()).highest_status; }
uint8_t MPT_GetList97027Size(void) { return Held(SYSERR_CALLER()).list_97027_size; }
uint8_t MPT_IsOption97539Set(void) { return Held(SYSERR_CALLER()).option_97539; }
uint32_t MPT_GetParameter96263(void) { return Held(SYSERR_CALLER()).radio_category; }
uint8_t MPT_GetTimer92434Secs(void) { return Held(SYSERR_CALLER()).timer_92434_secs; }
uint8_t MPT_GetParameter92435(void) { return Held(SYSERR_CALLER()).parameter_92435; }
uint8_t MPT_GetTimer92436Secs(void) { return Held(SYSERR_CALLER()).timer_92436_secs; }
uint8_t MPT_GetParameter92442(void) { return Held(SYSERR_CALLER()).parameter_92442; }
uint8_t MPT_GetRequestRepeats(void) { return Held(SYSERR_CALLER()).request_repeats; }
uint8_t MPT_GetParameter92432(void) { return Held(SYSERR_CALLER()).parameter_92432; }
uint8_t MPT_GetParameter92429(void) { return Held(SYSERR_CALLER()).parameter_92429; }
uint8_t MPT_GetParameter92430(void) { return Held(SYSERR_CALLER()).parameter_92430; }
uint8_t MPT_GetParameter92431(void) { return Held(SYSERR_CALLER()).parameter_92431; }
uint16_t MPT_GetParameter92438(void) { return Held(SYSERR_CALLER()).parameter_92438; }
uint8_t MPT_GetSpareByte(void) { return Held(SYSERR_CALLER()).spare; }

uint8_t MPT_IsLevelBroadcastEnabled(void) {
    if (g_personality == nullptr) {
        SYSERR_Report(kErrLevelBroadcastUnloaded, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    return g_personality->level_broadcast;
}

// ---------------------------------------------------------------- direct readers

uint8_t MPT_IsSystemCheckEnabled(void) {
    const uint32_t caller = SYSERR_CALLER();
    NeedDatabase(caller);
    return Flag(0x016C02, NetworkRow(kKeyOptions016C, caller));
}

uint8_t MPT_IsInList96770(uint16_t ident, uint8_t type) {
    NeedDatabase(SYSERR_CALLER());
    const uint32_t network = TRK_GetCurrentNetwork();
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, kKeyList017A | 0xFF);
    if (!DB_FindKeyRange(nullptr, kKeyList017A, network, &first, &end)) return 0;
    for (uint16_t row = first; row < end; ++row) {
        if (Read8(0x017A00, row) == type && Read16(0x017A01, row) == ident) return 1;
    }
    return 0;
}

MPT_List97027Entry MPT_GetList97027Entry(uint32_t n) {
    const uint32_t caller = SYSERR_CALLER();
    NeedDatabase(caller);
    const uint16_t row = TRK_FindNetworkFieldRow(kKeyList017B, n);
    if (row == 0xFFFF) Stop(n, caller);
    return {Read16(0x017B02, row), Read8(0x017B00, row), Read8(0x017B01, row)};
}

uint8_t MPT_GetParameter91904(void) {
    const uint32_t caller = SYSERR_CALLER();
    NeedDatabase(caller);
    return Read8(0x016700, NetworkRow(kKeyFormat0167, caller));
}

uint8_t MPT_IsInList92161(uint8_t value) {
    const uint32_t caller = SYSERR_CALLER();
    const uint8_t size = Held(caller).list_92161_size;
    NeedDatabase(caller);
    for (uint32_t i = 0; i < size; ++i) {
        const uint16_t row = TRK_FindNetworkFieldRow(kKeyList0168, i);
        if (row == 0xFFFF) Stop(i, caller);
        if (Read8(0x016800, row) == value) return 1;
    }
    return 0;
}
