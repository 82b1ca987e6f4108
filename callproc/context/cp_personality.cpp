// The digital personality of the current channel and the channel
// configuration getters (see the header).
#include "callproc/context/cp_personality.h"

#include <cstring>

#include "data_services/rds_channel.h"
#include "data_services/rds_status_txn.h"
#include "dmr/dmr_services.h"
#include "mmi_screens/lists/uilist_chain_classes.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

struct State {
    uint16_t current = 0xFFFF;
    uint16_t cached_channel = 0xFFFF;
    uint16_t cached_value = 0;
    bool hooks_installed = false;
};
State g;

// A configuration value of the entry; the configuration must be loaded.
uint32_t Read(uint32_t id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_CALLER());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

uint8_t Group1C(uint32_t argument, uint32_t /*zero*/) {
    PERS_HandleGroup1CEvent(1, argument);
    return 1;
}
const PERS_Callbacks1C kCallbacks = {{nullptr, Group1C, nullptr}};

uint16_t ValueHook(uint16_t channel) { return CP_PersonalityValueOfChannel(channel); }
uint16_t WordHook(uint16_t channel) { return CP_PersonalityWordOfChannel(channel); }

// Zeroes the record, stores the party id and formats the party's name.
void FormatEntryName(uint16_t record_index, uint32_t party_id, uint8_t* record, uint32_t bytes) {
    std::memset(record, 0, bytes);
    be::Put32(record + CP_ENTRY_NAME_ID_OFFSET, party_id);
    char* text = reinterpret_cast<char*>(record + 1);
    uint32_t length = 0;
    uint16_t row = 0xFFFF;
    UILIST_FormatPartyName(party_id, record_index, text, CP_ENTRY_NAME_CHARS + 1, &length, &row);
    record[0] = static_cast<uint8_t>(length > CP_ENTRY_NAME_CHARS ? CP_ENTRY_NAME_CHARS : length);
}

}  // namespace

extern "C" {

void CP_SelectPersonality(uint16_t entry) {
    if (entry == g.current) return;
    g.current = entry;
    PERS_SetCallbacks1C(&kCallbacks);
    RDS_SetTransactionMode(0);
    g.cached_channel = entry;
    g.cached_value = CP_GetValue010525(entry);
    CP_InstallPersonalityHooks(static_cast<uint16_t>(Read(0x010518, entry)));
}

void CP_ClearPersonality(void) { g.current = 0xFFFF; }
uint16_t CP_GetCurrentPersonality(void) { return g.current; }

void CP_InstallPersonalityHooks(uint16_t /*linked_entry*/) {
    if (!g.hooks_installed) {
        g.hooks_installed = true;
        UILIST_RegisterFolderFunctions30(ValueHook, WordHook);
    }
    if (SDM_GetSendState() != 0) SDM_Reset(0);
}

uint16_t CP_PersonalityValueOfChannel(uint16_t channel) {
    if (channel == g.cached_channel) return g.cached_value;
    uint16_t valid = 0xFFFF;
    if (!DB_CheckIndex0105(channel, &valid)) return 0;
    g.cached_channel = valid;
    g.cached_value = CP_GetValue010525(valid);
    return g.cached_value;
}

uint16_t CP_PersonalityWordOfChannel(uint16_t channel) {
    uint16_t linked = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &linked) || linked == 0xFFFF) return 0;
    return CP_GetValue01154F(linked);
}

// 0x2801: 8, 9 requester, 10, 11 local, 12 u16 table-0xCA row, 14 u16
// the channel.
constexpr uint16_t kDataChannelLength = 16;

void CP_SetDataChannelValue(const OS_Message* msg) {
    if (msg->length < kDataChannelLength) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t value = be::Get16(b + 12);    // table 0xCA row
    const uint16_t channel = be::Get16(b + 14);  // list value: the channel
    if (DB_IsLinkedKind6(channel) == 0) return;
    g.cached_channel = channel;
    g.cached_value = value;
    const DMR_SessionParam param{channel, CP_GetValue01CA00(value)};
    DMR_PostSessionParam(&param);
}

uint16_t CP_FindPairEntry(uint32_t a, uint32_t b) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x01D0FF, SYSERR_CALLER());
    const uint16_t count = DB_GetEntryCount(nullptr, 0x01D0FF);
    for (uint16_t e = 0; e < count; ++e) {
        if (Read(0x01D001, e) == b && Read(0x01D000, e) == a) return e;
    }
    return 0xFFFF;
}

uint16_t CP_FindStatusEntry(uint32_t status, uint16_t list) { return CP_FindPairEntry(status, list); }

uint32_t CP_GetPersonalityIdentity(void) {
    uint16_t entry = 0xFFFF;
    if (RDS_GetFlagAndValue(&entry) == 0 || entry == 0xFFFF) return 0;
    const uint32_t p = Read(0x011522, entry);
    return Read(0x01550F, p) != 0 ? Read(0x015510, p) : 0;
}

uint32_t CP_FormatEntryNameById(uint16_t entry, uint32_t a, char* buffer, uint32_t size, uint8_t* length) {
    const uint32_t b = Read(0x01154E, entry);
    if (b == 0) {
        if (size > 0) buffer[0] = '\0';
        *length = 0;
        return 0;
    }
    return UILIST_LookupPairName(a, b, buffer, size, length);
}

void CP_FormatEntryName45(uint16_t record_index, uint32_t party_id, uint8_t* record) {
    FormatEntryName(record_index, party_id, record, CP_ENTRY_NAME_RECORD_BYTES);
}
void CP_FormatEntryName45Short(uint16_t record_index, uint32_t party_id, uint8_t* record) {
    FormatEntryName(record_index, party_id, record, CP_ENTRY_NAME_SHORT_RECORD_BYTES);
}

uint16_t CP_GetValue010525(uint32_t entry) { return static_cast<uint16_t>(Read(0x010525, entry)); }
uint32_t CP_GetValue01CA00(uint32_t entry) { return Read(0x01CA00, entry); }
uint8_t CP_GetChannelByteRaw534(uint32_t entry) { return static_cast<uint8_t>(Read(0x010534, entry)); }
uint16_t CP_GetChannelWordRaw535(uint32_t entry) { return static_cast<uint16_t>(Read(0x010535, entry)); }
bool CP_GetFlag01156A(uint32_t entry) { return Read(0x01156A, entry) != 0; }
bool CP_GetFlag011546(uint32_t entry) { return Read(0x011546, entry) != 0; }
bool CP_GetFlag011547(uint32_t entry) { return Read(0x011547, entry) != 0; }
uint8_t CP_GetMapped011548(uint32_t entry) { return PERS_MapValue3(Read(0x011548, entry)); }
uint32_t CP_GetValue011549(uint32_t entry) { return Read(0x011549, entry); }
bool CP_GetFlag011553(uint32_t entry) { return Read(0x011553, entry) != 0; }
uint16_t CP_GetValue01154F(uint32_t entry) { return static_cast<uint16_t>(Read(0x01154F, entry)); }
uint16_t CP_GetValue01154C(uint32_t entry) { return static_cast<uint16_t>(Read(0x01154C, entry)); }
bool CP_GetFlag011561(uint32_t entry) { return Read(0x011561, entry) != 0; }
bool CP_GetFlag01155B(uint32_t entry) { return Read(0x01155B, entry) != 0; }
bool CP_GetFlag011559(uint32_t entry) { return Read(0x011559, entry) != 0; }
bool CP_GetFlag01155E(uint32_t entry) { return Read(0x01155E, entry) != 0; }
uint32_t CP_GetMillis01155D(uint32_t entry) { return Read(0x01155D, entry) * 1000u; }
uint16_t CP_GetValue01D003(uint32_t entry) { return static_cast<uint16_t>(Read(0x01D003, entry)); }
uint16_t CP_GetValue01D004(uint32_t entry) { return static_cast<uint16_t>(Read(0x01D004, entry)); }
uint32_t CP_GetValue011556(uint32_t entry) { return Read(0x011556, entry); }

void CP_PersonalityResetForTest(void) { g = State{}; }

}  // extern "C"

extern "C" bool CP_GetChannelDirectoryRow(uint32_t channel, uint16_t* row) {
    STANDIN_Call("CP_GetChannelDirectoryRow", nullptr, channel);
    *row = 0xFFFF;
    return false;
}
