// The DMR services' channel configuration (see the header).
#include "dmr/services/dmr_svc_config.h"

#include <cstddef>

#include "callproc/core/cp_channel_activation.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"

// The section is the DMR block of call processing's channel operating
// record, used in place.
static_assert(sizeof(DMR_ChannelConfig) <= CP_DMR_BLOCK_BYTES, "the DMR section must fit the record's DMR block");
static_assert(offsetof(CP_ChannelOperatingRecord, dmr_block) % alignof(DMR_ChannelConfig) == 0,
              "the record's DMR block must be aligned for the section");

namespace {

// The width is in bits, as the wrappers below show, and each wrapper's cast matches the width it
// asks for.
uint32_t Read(DB_ParamId id, uint32_t entry, uint32_t width) {
    return DB_ReadParam(nullptr, id, entry, 0, width, 0, 0);
}
uint8_t Read8(DB_ParamId id, uint32_t entry) { return static_cast<uint8_t>(Read(id, entry, 8)); }
uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry, 16)); }
uint32_t Read32(DB_ParamId id, uint32_t entry) { return Read(id, entry, 32); }
// Gives exactly 0 or 1, so the flag fields can be tested or compared directly.
uint8_t Bit(DB_ParamId id, uint32_t entry) { return Read(id, entry, 1) != 0 ? 1 : 0; }

// Admit value 0x010512: 0 -> 2 (no wake-up), 1 -> 0, 5 -> 1; 2..4 are
// reported and give 0; above 5 the field is left as it was.
void LoadAdmitMode(uint16_t channel, DMR_ChannelConfig* s) {
    const uint8_t v = Read8(0x010512, channel);
    switch (v) {
        case 0: s->admitMode = DMR_ADMIT_NO_WAKEUP; break;
        case 1: s->admitMode = 0; break;
        case 5: s->admitMode = 1; break;
        case 2:
        case 3:
        case 4:
            SYSERR_Report(DMR_ERR_ADMIT_MODE, SYSERR_HERE(), v, channel);
            s->admitMode = 0;
            break;
        default: break;
    }
}

// The receive group list: the entries of table 0x015A whose key 0x015A00
// equals the channel's list key (0: no list), in table order, 32 at most.
void LoadGroupList(uint16_t channel, DMR_ChannelConfig* s) {
    // Cleared before the early returns, so a channel with no key or no matching entries ends with
    // an empty list instead of keeping the entries of an earlier load.
    for (uint32_t& g : s->groupList) g = 0;
    s->groupCount = 0;
    const uint16_t key = Read16(0x010530, channel);
    if (key == 0) return;
    // The search starts from the whole table and narrows both bounds to the run of matching
    // entries, with the end exclusive: first 5 and end 8 give n = 3, entries 5, 6 and 7.
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, 0x015AFF);
    if (!DB_FindKeyRange(nullptr, 0x015A00, key, &first, &end)) return;
    uint32_t n = static_cast<uint32_t>(end - first);
    // The report carries the full length before the cut. A list of 40 is reported as 40 and its
    // first 32 entries are kept, which holds the loop below within the list's limit.
    if (n > DMR_GROUP_LIST_MAX) {
        SYSERR_Report(DMR_ERR_GROUP_LIST_LONG, SYSERR_HERE(), key, n);
        n = DMR_GROUP_LIST_MAX;
    }
    for (uint32_t i = 0; i < n; ++i) {
        s->groupList[i] = Read32(0x015A01, first + i);
        s->groupCount = static_cast<uint8_t>(i + 1);
    }
}

}  // namespace

extern "C" {

// Fills the section from three indexes: the channel, the personality, and the profile that the
// personality names. The profile is therefore read first, and each parameter must be read with the
// index of its own table; all three are plain 16-bit numbers, so the compiler won't notice a
// mix-up.
void DMR_LoadChannelConfig(uint16_t channel, uint16_t personality, DMR_ChannelConfig* s) {
    // Never filled from defaults: a channel is only activated with its
    // configuration present.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, channel, SYSERR_CALLER());
    const uint16_t profile = Read16(0x011522, personality);

    // The mask leaves only the channel number's bits, so that the slot bit can be added to the
    // same word. A stored 0 selects slot 1, any other value slot 2.
    const uint16_t number = Read16(0x010704, channel) & DMR_L2_CHANNEL_NUMBER;
    s->channelWord = static_cast<uint16_t>(number | (Read8(0x01052E, channel) != 0 ? DMR_L2_SLOT2 : DMR_L2_SLOT1));
    s->channelCode = Read8(0x01052F, channel);
    LoadAdmitMode(channel, s);
    s->wakeupEnable = Bit(0x015520, profile);
    // Stored in steps of 100 ms: 5 becomes 500. The 16-bit field holds stored values up to 655.
    s->wakeupWaitMs = static_cast<uint16_t>(Read16(0x015521, profile) * 100u);
    // The stored value counts the tries after the first, so 0 still gives one try and 2 gives
    // three.
    s->wakeupTries = static_cast<uint8_t>(Read8(0x015522, profile) + 1u);
    s->wakeupHoldoff = Read16(0x015523, profile);
    s->ownAddress = Read32(0x015501, profile);
    // Two lookups: the channel holds an entry number of table 0x01CA, and the group address is
    // read from that entry.
    s->defaultGroup = Read32(0x01CA00, Read16(0x010525, channel));
    LoadGroupList(channel, s);
    // These two don't come from the database; each load sets them back to 0.
    s->groupFlag = 0;
    s->channelMode = 0;
    s->callOption1 = Read8(0x015505, profile);
    s->callOption2 = Read8(0x015506, profile);
    s->callOption3 = Read8(0x015502, profile);
    s->personalityFlag1 = Bit(0x01157A, personality);
    s->personalityFlag2 = Bit(0x011552, personality);
    s->monitorAnswer127 = Bit(0x01155F, personality);
    s->monitorAnswer126 = Bit(0x011560, personality);
    s->monitorAnswer0 = Bit(0x01155A, personality);
    s->statusAck = Bit(0x01550A, profile);
    s->checkAnswer = Bit(0x01155C, personality);
    s->alertAnswer = Bit(0x011558, personality);
    s->preambleCount1 = Read16(0x01550E, profile);
    s->preambleCount2 = Read16(0x015514, profile);
    s->profileByte11 = Read8(0x015511, profile);
    s->digitDestination = Read32(0x011575, personality);
    s->answerWaitMs = Read32(0x01551C, profile) * 100u;
    s->bsPreambleCount = Read16(0x015503, profile);
    // Stored in steps of 10 ms, unlike the waits above: 24 becomes 240.
    s->bsPreambleGapMs = static_cast<uint16_t>(Read16(0x015504, profile) * 10u);
    s->personalityFlag3 = Bit(0x011546, personality);
    s->statusReceive = Bit(0x011547, personality);
    s->statusOption = Bit(0x011553, personality);
    s->positionReporting = Bit(0x015512, profile);
    s->reportDestination = Read8(0x01551F, profile);
    // The packet-data options through their configuration getters.
    s->packetData = DB_GetFlag015515ForKind6(personality);
    // These getters take the profile, while the flag just above is looked up by personality.
    s->packetOption1 = DB_GetParam015516(profile);
    s->packetOption2 = DB_GetParam015517(profile);
    s->packetLimit = DB_GetParam015518(profile);
    s->compressedHeader = DB_GetFlag015519(profile);
    s->port1 = DB_GetParam01551A(profile);
    s->port1Id = DB_GetParam01551B(profile);
    s->port2 = DB_GetParam01551D(profile);
    s->port2Id = DB_GetParam01551E(profile);
}

// Loads the new section, then remembers the default group of the configuration that is current at
// this moment, or 0 if there is none. The section should be separate from the current
// configuration, since loading over it would make the remembered group the new one. The channel is
// returned unchanged.
uint16_t DMR_PrepareChannelConfig(uint16_t channel, uint16_t personality, DMR_ChannelConfig* section) {
    DMR_LoadChannelConfig(channel, personality, section);
    const DMR_ChannelConfig* current = DMR_SvcGetConfig();
    DMR_SvcSetRememberedGroup(current != nullptr ? current->defaultGroup : 0);
    return channel;
}

bool DMR_SvcInGroupList(uint32_t address, const DMR_ChannelConfig* section) {
    // Stops at groupCount, so address 0 doesn't match the cleared entries behind the list, and an
    // empty list matches nothing. The second bound keeps the scan inside the list even if the
    // count is too large.
    for (uint32_t i = 0; i < section->groupCount && i < DMR_GROUP_LIST_MAX; ++i) {
        if (section->groupList[i] == address) return true;
    }
    return false;
}

// DMR_SvcGetConfig and the remembered call group belong to the session.

}  // extern "C"
