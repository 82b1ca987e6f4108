// List providers over the programmed records of database 1: the distinct
// channels of a group record (member-channel lists, kinds 21..25), the
// channel lists of the active zone (kinds 1, 2, 18) and of one channel
// entry (kind 3), the channels of a list that a group record does not hold
// (kind 20), the group records of table 0x10 (kinds 19, 27, 28), the rows
// of table 0x37 with value codes 55..62 (kind 55) and the Bluetooth device
// lists (kinds 41, 42). "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;

inline constexpr uint16_t UILIST_MEMBER_EMPTY = 255;  // current index of an empty member list
inline constexpr uint32_t UILIST_TABLE37_ROWS = 8;
inline constexpr uint32_t UILIST_TABLE37_NAME = 16;

// One distinct channel of a group record's member chain.
struct UILIST_Member {
    uint16_t channel;
    uint16_t link;   // the member of its first appearance
    uint8_t count;   // appearances
};

struct MemberChannelListProvider {
    ListProvider base;
    uint16_t current;  // UILIST_MEMBER_EMPTY: empty
    uint16_t first, last, start;
    uint16_t record;
    uint32_t variant;  // 0..4
    UILIST_Member* members;
    uint16_t count;
    uint8_t wrap;
};

struct ListChannelRowListProvider {
    ListProvider base;
    uint16_t current;  // 0xFFFF: empty
    uint16_t first, last, start;
    uint8_t wrap;
    uint16_t record;
    UILIST_Member* members;
    uint16_t count;
};

struct GroupRecordListProvider {
    ListProvider base;
    uint16_t current;  // 0xFFFF: empty
    uint16_t first, last, start;
};

// Kind 55 and the device lists keep their cursor in the range base.
struct Table37ListProvider {
    ListProvider base;
    uint16_t count;
    char names[UILIST_TABLE37_ROWS][UILIST_TABLE37_NAME + 1];
    uint16_t codes[UILIST_TABLE37_ROWS];
};

struct DeviceListProvider {
    ListProvider base;
    uint8_t extra;  // discovered list: the extra last item while the inquiry runs
    uint8_t count;  // discovered list: devices found
};

extern "C" {
// The name with the zone's letters: the name alone while table 0x08 has at
// most one record; else "<letters>: <name>", the letters "?" for zone 0,
// 'A'..'Z' for 1..26 and two letters of zone - 27 from 27 on. Answers the
// length.
uint32_t UILIST_FormatZonePrefixedName(uint16_t zone, const char* name, char* out, uint32_t size);
// The distinct channels of the record's member chain in order of first
// appearance (heap; null and count 0 when the record has no member).
UILIST_Member* UILIST_BuildMemberArray(uint16_t record, uint16_t* count);

// ---- member channels (variants 1..4 for kinds 21..24, 0 for kind 25)
ListProvider* UILIST_NewMemberChannelList(uint8_t wrap, uint16_t record, uint32_t variant);
extern const UILIST_ProviderOps UILIST_MemberChannelOps;
// The item value bits of the current channel (1, 2, 4 the roles, 8 repeated).
uint32_t UILIST_MemberValueBits(const MemberChannelListProvider* p);
// Kind 21's four filters.
bool UILIST_MemberEnabled(void* provider);
bool UILIST_MemberNotRole2(void* provider);
bool UILIST_MemberRole3Allowed(void* provider);
bool UILIST_MemberNotRole4(void* provider);
// Operation of kinds 21..24: 0x1CB0 with the current channel and the record.
void UILIST_PostMemberRequest(ListProvider* p, uint8_t node, uint8_t sub);

// ---- zone channel lists
ListProvider* UILIST_NewZoneChannelList(uint8_t numbered);
ListProvider* UILIST_NewChannelEntryList(uint16_t channel);
extern const UILIST_ProviderOps UILIST_ZoneChannelOps;
extern const UILIST_ProviderOps UILIST_NumberedZoneChannelOps;
// Kind 18's filter: a channel entry whose channel has flag 0x01052A.
bool UILIST_ZoneChannelPairable(void* provider);

// ---- channels of a list a group record does not hold (kind 20)
ListProvider* UILIST_NewListChannelRowList(uint8_t wrap, uint16_t record);
extern const UILIST_ProviderOps UILIST_ListChannelRowOps;
bool UILIST_ListChannelNotMember(void* provider);
void UILIST_PostListChannelRequest(ListProvider* p, uint8_t node, uint8_t sub);

// ---- group records (kinds 19, 27, 28)
ListProvider* UILIST_NewGroupRecordList(uint16_t start);
extern const UILIST_ProviderOps UILIST_GroupRecordOps;
uint16_t UILIST_GroupRecordCurrentRow(ListProvider* p);
bool UILIST_GroupRecordNotMode1(void* provider);
bool UILIST_GroupRecordTyped(void* provider);
bool UILIST_GroupRecordInActiveList(void* provider);

// ---- table 0x37 rows (kind 55)
ListProvider* UILIST_NewTable37List(void);

// ---- Bluetooth devices (kinds 41 and 42); the discovered list is null
// when the device manager refuses to start an inquiry.
ListProvider* UILIST_NewPairedDeviceList(void);
ListProvider* UILIST_NewDiscoveredDeviceList(void);
// Kind 42 operation: 0x1D10 with the device's index, flags and name.
void UILIST_PostDeviceRequest(ListProvider* p, uint8_t node, uint8_t sub);
// Kind 41 select: connects the found device at the reached position.
void UILIST_ConnectDeviceAt(ListProvider* p);
}
