// Zone and channel selection and the current-channel summary (see the
// header).
#include "trunked_app/trkapp_selection.h"

#include <cstring>

#include "dmr_tier3/procedures/t3_site_params.h"
#include "pers/pers_services.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/standin_trkapp_scan_takers.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_names.h"
#include "mpt1327/stack/trk_address.h"

namespace {

// ---- layouts of the bodies built and read here (offsets from the message
// start; the node block is bytes 8..11)
constexpr uint32_t kNode = 8;
// Offsets count from the start of the message, header included, so they can be checked directly
// against the message length in Has.
constexpr uint32_t kSub = 9;
constexpr uint32_t kSourceNode = 10;
constexpr uint32_t kSourceSub = 11;

// 0x2825
constexpr uint32_t kChangeAction = 12;
constexpr uint32_t kChangeIndex = 16;
constexpr uint32_t kChangeZone = 18;
constexpr uint32_t kChangeRequestedZone = 20;
constexpr uint32_t kChangeChannel = 22;
constexpr uint32_t kChangeReason = 24;
constexpr uint32_t kChangeTag = 28;

// 0x1C45 (the layout the list-dial request reader takes)
constexpr uint32_t kCallFlags = 12;
constexpr uint32_t kCallFormat = 16;
constexpr uint32_t kCallValue = 20;
constexpr uint32_t kCallZone = 24;
constexpr uint32_t kCallChannel = 26;

// 0x2826 (the layout the dial-request reader takes)
constexpr uint32_t kDialText = 12;
// The field covers bytes 12 to 46, so writer and reader both pass 34 as the text limit and leave
// the last byte for the terminator.
constexpr uint32_t kDialTextBytes = 35;
constexpr uint32_t kDialZone = 48;
constexpr uint32_t kDialChannel = 50;

// 0x1CD3
constexpr uint32_t kEventKind = 12;
constexpr uint32_t kEventCode = 16;
constexpr uint32_t kEventFlag = 20;

// 0x280B / 0x280C / 0x280D
constexpr uint32_t kQueryByte = 12;
constexpr uint32_t kQueryAnswer = 13;
constexpr uint32_t kQueryValue = 16;
constexpr uint32_t kQueryWord = 20;
constexpr uint32_t kQueryKindFlag = 12;

// 0x2828 / 0x2829 answers
constexpr uint32_t kExtFlags = 12;
constexpr uint32_t kExtFormat = 16;
constexpr uint32_t kExtValue = 20;
constexpr uint32_t kExtZone = 24;
constexpr uint32_t kExtChannel = 26;
constexpr uint32_t kExtTail = 30;  // text (0x2828) or byte (0x2829)
// The field takes up to 129 bytes with its terminator, so a full text runs from byte 30 to byte
// 158.
constexpr uint32_t kExtTextMax = 128;

// 0x1D24 / 0x1D25 requests
constexpr uint32_t kInFormat = 12;
constexpr uint32_t kInValue = 16;
constexpr uint32_t kInWord = 20;
constexpr uint32_t kInZone = 24;
constexpr uint32_t kInChannel = 26;
constexpr uint32_t kInByte = 28;
constexpr uint32_t kInText = 30;

// 0x1CD6 record
constexpr uint32_t kRecKind = 12;
constexpr uint32_t kRecValue = 16;
constexpr uint32_t kRecIndex = 20;  // also the query's byte
constexpr uint32_t kRecFlags = 21;  // the query's flags
constexpr uint32_t kRecZone = 22;
constexpr uint32_t kRecChannel = 24;
constexpr uint32_t kRecReason = 28;  // also the query's word
constexpr uint32_t kRecFlag = 32;
constexpr uint32_t kRecTag = 36;
// The last field is a word at 36, so a length of 40 covers the whole record. Both query handlers
// and the change-record handler test this one size.
constexpr uint32_t kRecSize = 40;

// 0x2C14 scan set and 0x2C15 scan zones
constexpr uint32_t kSetKind = 8;
constexpr uint32_t kSetFlag = 12;
constexpr uint32_t kSetCount = 13;
constexpr uint32_t kSetValues = 14;
constexpr uint32_t kZonesMode = 8;
constexpr uint32_t kZonesChannel = 12;
constexpr uint32_t kZonesRelative = 14;
constexpr uint32_t kZonesCount = 15;
constexpr uint32_t kZonesValues = 16;

// 0x1CD9
constexpr uint32_t kSumKind = 12;
constexpr uint32_t kSumTextLength = 16;
constexpr uint32_t kSumText = 17;  // 45 characters and a terminator
constexpr uint32_t kSumFormat = 64;
constexpr uint32_t kSumValue = 68;
constexpr uint32_t kSumScanGroup = 72;
constexpr uint32_t kSumReady = 73;
constexpr uint32_t kSumZoneName = 74;  // 15 characters and a terminator
constexpr uint32_t kSumZoneNameLength = 90;
constexpr uint32_t kSumZone = 92;
constexpr uint32_t kSumChannel = 94;
constexpr uint32_t kSumBounds = 96;  // first zone, last zone, first channel, last channel
constexpr uint32_t kSumEntry0Kind = 100;
constexpr uint32_t kSumEntry0ZoneName = 104;
constexpr uint32_t kSumEntry0ZoneNameLength = 120;
constexpr uint32_t kSumEntry0ChannelName = 121;
constexpr uint32_t kSumEntry0ChannelNameLength = 137;
constexpr uint32_t kSumFlags = 138;  // holds, mode, tag, barred, index, zone choice, scan flag,
                                     // several zones, channel choice, entry 0 current, 0x01780C, no record
constexpr uint32_t kSumFlagCount = 12;
// The twelve flag bytes run from 138 to 149. This check stops a thirteenth flag, or a smaller
// message size, from writing past the buffer in PostSummary.
static_assert(kSumFlags + kSumFlagCount <= TRKAPP_CHANNEL_SUMMARY_SIZE);
// The text at 17 with 45 characters and a terminator ends at byte 62, just under the format word
// at 64. A longer text limit would overwrite that word.
static_assert(kSumText + TRKAPP_SUMMARY_TEXT_MAX + 1 <= kSumFormat);

constexpr uint32_t kScanExitSize = 24;
constexpr uint32_t kScanExitKind = 21;

// Tested against the result of DB_GetFlagCode01AA. A set bit turns a direct codeplug call or dial
// into a notice and sets the barred byte of the summary.
constexpr uint8_t kFlagBarred = 0x04;  // flag-code bit 2
constexpr uint8_t kFlagWide = 0x10;    // flag-code bit 4
constexpr uint32_t kKindFilter = 1;

// The scan state shared by the scan handlers, the scan-exit check and the summary. The zones array
// comes from HandleScanZones and the entry arrays from HandleScanSet, and neither handler touches
// the other's list.
struct State {
    // Selects what the scan is tied to: 0 compares the zone with the zone list, 1 compares the
    // channel with entry 1's, 2 compares it with the channel stored below. Other values make the
    // exit check do nothing.
    uint32_t mode;
    uint16_t channel;
    // Set to 1 once a scan zones message has been taken. While it is 0, TRKAPP_CheckScanExit
    // returns at once.
    uint8_t present;
    uint8_t zoneCount;
    uint16_t zones[TRKAPP_SCAN_MAX];
    uint8_t entryCount;
    // The same places as entryZones, but counted from 1 at the first zone of the range: with a
    // first zone of 10, zone 12 is number 3. The two arrays must be filled together.
    uint16_t entryNumbers[TRKAPP_SCAN_MAX];
    uint16_t entryZones[TRKAPP_SCAN_MAX];
    // Set from each accepted scan set message, whatever its kind. TRKAPP_InitScanState leaves it
    // as it is.
    uint8_t flag;
};
// Starts in mode 1, the same mode that TRKAPP_InitScanState sets.
State g{1, 0, 0, 0, {}, 0, {}, {}, 0};

// ---- small helpers

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// Accepts a null message and answers false, so handlers can use it as their one guard before
// reading fixed offsets. The length counts the header too.
bool Has(const OS_Message* msg, uint32_t bytes) { return msg != nullptr && msg->length >= bytes; }

bool Ready() { return DB_RangesReady(); }

// Zones 0 and 1 are refused even if the range were to include them, because requests use 0 for
// entry 0's zone and 1 for the scan zone of the channel.
bool ZoneValid(uint32_t zone) { return zone >= 2 && zone >= DB_RangeAFirst() && zone <= DB_RangeALast(); }

// Channel 0 stands for no channel, so it is refused before the range is looked at.
bool ChannelValid(uint32_t channel) {
    return channel != 0 && channel >= DB_RangeBFirst() && channel <= DB_RangeBLast();
}

// The entry starts zeroed and the getter's result is not tested, so an index the getter does not
// fill reads as zone 0 and channel 0, which both validity tests refuse.
TRKAPP_ListEntry Entry(uint32_t index) {
    TRKAPP_ListEntry e{};
    TRKAPP_GetListCopyEntry(index, &e);
    return e;
}

// Returns 0 when the lookup fails. Callers can treat that as "no scan zone", since 0 is not a
// valid zone.
uint16_t ScanZoneOf(uint32_t channel, uint32_t flag) {
    uint16_t zone = 0;
    return DB_FindScanZoneOfChannel(channel, flag, &zone) ? zone : 0;
}

// Entry 0's zone, the default zone when it is not a valid zone.
uint16_t Entry0ZoneOrDefault() {
    const uint16_t zone = Entry(0).zone;
    return ZoneValid(zone) ? zone : DB_GetDefaultZone();
}

void LocalNotice(uint32_t kind) { PERS_SendStatusNotice(kind, OS_GetLocalNodeId(), OS_GetLocalSubAddress()); }

// The header is copied as a plain structure, in the processor's own byte order, because
// msg->length and msg->number are read back the same way. The body fields go through the be::
// helpers instead.
void Head(uint8_t* m, uint32_t size, uint16_t number) {
    const OS_Message head{static_cast<uint16_t>(size), number, 0};
    std::memcpy(m, &head, sizeof head);
}

// The addressee comes first and the sender second. The query handlers take the first pair of the
// request as the addressee of their answer.
void NodeBlock(uint8_t* m, uint8_t node, uint8_t sub, uint8_t source, uint8_t sourceSub) {
    m[kNode] = node;
    m[kSub] = sub;
    m[kSourceNode] = source;
    m[kSourceSub] = sourceSub;
}

void Post(uint8_t* m) { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m)); }

// A text copied into a fixed field (at most max characters, terminated).
uint8_t PutText(uint8_t* at, const char* text, uint32_t max) {
    // The field must have max + 1 bytes, since the terminator may land at index max. The limits
    // passed here are at most 128, so the returned length fits in a byte.
    uint32_t n = 0;
    // A null text skips the copy and leaves an empty field with length 0.
    if (text != nullptr) {
        while (n < max && text[n] != '\0') ++n;
        std::memcpy(at, text, n);
    }
    at[n] = 0;
    return static_cast<uint8_t>(n);
}

void GetText(const uint8_t* at, uint32_t max, char* out) {
    // Stops at max even when the field has no terminator, so out must hold max + 1 characters.
    uint32_t n = 0;
    while (n < max && at[n] != 0) {
        out[n] = static_cast<char>(at[n]);
        ++n;
    }
    out[n] = '\0';
}

// Builds the event for a chosen addressee. TRKAPP_SendListEvent uses it with the fixed addressee
// 3, and the channel query uses it to answer the node and sub-address found in the request.
void PostListEventTo(uint8_t node, uint8_t sub, uint32_t kind, uint32_t code, uint8_t flag) {
    alignas(4) uint8_t m[TRKAPP_MSG_LIST_EVENT_SIZE] = {};
    Head(m, sizeof m, TRKAPP_MSG_LIST_EVENT);
    NodeBlock(m, node, sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    be::Put32(m + kEventKind, kind);
    be::Put32(m + kEventCode, code);
    m[kEventFlag] = flag;
    Post(m);
}

// Sends the record's address with the pair it came from. TRKAPP_ReadCodeplugCall reads the same
// offsets back, so the two must change together.
void PostCodeplugCall(uint16_t flags, const DB_Record72View& record, uint16_t zone, uint16_t channel) {
    alignas(4) uint8_t m[TRKAPP_CODEPLUG_CALL_SIZE] = {};
    Head(m, sizeof m, TRKAPP_MSG_CODEPLUG_CALL);
    NodeBlock(m, 3, 0, 0, 0);
    be::Put16(m + kCallFlags, flags);
    be::Put32(m + kCallFormat, record.addrFormat);
    be::Put32(m + kCallValue, record.addrValue);
    be::Put16(m + kCallZone, zone);
    be::Put16(m + kCallChannel, channel);
    Post(m);
}

void PostCodeplugDial(const DB_Record72View& record, uint16_t zone, uint16_t channel) {
    alignas(4) uint8_t m[TRKAPP_CODEPLUG_DIAL_SIZE] = {};
    Head(m, sizeof m, TRKAPP_MSG_CODEPLUG_DIAL);
    NodeBlock(m, 3, 0, 0, 0);
    PutText(m + kDialText, record.linkedText, kDialTextBytes - 1);
    be::Put16(m + kDialZone, zone);
    be::Put16(m + kDialChannel, channel);
    Post(m);
}

// Action 5: the pair's codeplug record decides what goes out.
void DirectCodeplugChange(uint32_t changeKind, uint16_t zone, uint16_t channel) {
    DB_Record72View record{};
    // A failed lookup is treated as kind 0, so a pair with no record and a record of kind 0 end in
    // the same notice.
    if (!DB_GetRecord72View(zone, channel, &record)) record.kind = 0;
    const uint8_t code = DB_GetFlagCode01AA(channel);
    switch (record.kind) {
        case 0: LocalNotice(TRKAPP_NOTICE_NO_RECORD); return;
        case 1:
        case 5:
            // The barred bit is tested first, so a barred channel gives the barred notice even
            // where request kind 14 would have given the not-callable one.
            if ((code & kFlagBarred) != 0) {
                LocalNotice(TRKAPP_NOTICE_CHANNEL_BARRED);
            } else if (record.kind == 1 && changeKind == 14) {
                LocalNotice(TRKAPP_NOTICE_NOT_CALLABLE);
            } else {
                uint16_t flags = 0;
                // Kind 1 keeps flags 0. Kind 5 has 0x20, and 0x10 is added for request kind 14 or
                // when the flag code has bit 4. For example, request kind 13 with flag code 0x10
                // gives 0x30, and with flag code 0 it gives 0x20.
                if (record.kind == 5) flags = static_cast<uint16_t>(0x20 | (changeKind == 14 || (code & kFlagWide) != 0 ? 0x10 : 0));
                PostCodeplugCall(flags, record, zone, channel);
            }
            return;
        case 2:
            if ((code & kFlagBarred) != 0) {
                LocalNotice(TRKAPP_NOTICE_CHANNEL_BARRED);
            } else {
                PostCodeplugDial(record, zone, channel);
            }
            return;
        default: LocalNotice(TRKAPP_NOTICE_NOT_CALLABLE); return;
    }
}

// Clears the entry arrays along with the count, so that no old zones stay behind a shorter list.
// The flag and the zones array are not touched.
void ClearScanEntries() {
    g.entryCount = 0;
    std::memset(g.entryNumbers, 0, sizeof g.entryNumbers);
    std::memset(g.entryZones, 0, sizeof g.entryZones);
}

bool ZoneInScanList(uint16_t zone) {
    // Compares absolute zone numbers, since HandleScanZones has already converted relative ones.
    // An empty list gives false, which the exit check in mode 0 takes as having left the scan.
    for (uint32_t i = 0; i < g.zoneCount; ++i) {
        if (g.zones[i] == zone) return true;
    }
    return false;
}

uint8_t Flag(bool b) { return b ? 1 : 0; }

// The name of a scan group (table 0x0188), "Scan" and the digit when it has
// none (reported).
void ScanGroupName(uint32_t group, char* out, uint32_t size) {
    TRKAPP_ReadChannelText(group, out, size);
    if (out[0] != '\0') return;
    SYSERR_Report(TRKAPP_ERR_SUMMARY_GROUP_NAME, SYSERR_HERE(), group, 0);
    // There is room for one digit, hence the remainder. SummaryNotReady passes groups 1 to 8, so
    // group 3 becomes "Scan3".
    const char text[] = {'S', 'c', 'a', 'n', static_cast<char>('0' + group % 10), '\0'};
    UTIL_StrCopyBounded(out, text, size);
}

// What the summary carries besides the list's own bytes.
struct Summary {
    // SummaryNotReady gives 1 to 5 from the entry marks. With ready ranges
    // TRKAPP_PostChannelSummary gives 1, 2, 6, 7, 8 or 9 from the record or the entry address.
    uint32_t kind;
    char text[TRKAPP_SUMMARY_TEXT_MAX + 1];
    uint32_t addrFormat;
    uint32_t addrValue;
    uint8_t scanGroup;
    char zoneName[TRKAPP_SUMMARY_NAME_MAX + 1];
    uint16_t zone;
    uint16_t channel;
    uint8_t barred;
    uint8_t noRecord;
};

// Adds the state of the list, entry 0 and the ranges to what the caller has worked out, then posts
// the message. It reads that state at the moment of the call, so lists must be brought up to date
// before it.
void PostSummary(const Summary& s) {
    alignas(4) uint8_t m[TRKAPP_CHANNEL_SUMMARY_SIZE] = {};
    Head(m, sizeof m, TRKAPP_MSG_CHANNEL_SUMMARY);
    NodeBlock(m, 3, 0, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    const bool ready = Ready();
    be::Put32(m + kSumKind, s.kind);
    m[kSumTextLength] = PutText(m + kSumText, s.text, TRKAPP_SUMMARY_TEXT_MAX);
    be::Put32(m + kSumFormat, s.addrFormat);
    be::Put32(m + kSumValue, s.addrValue);
    m[kSumScanGroup] = s.scanGroup;
    m[kSumReady] = Flag(ready);
    m[kSumZoneNameLength] = PutText(m + kSumZoneName, s.zoneName, TRKAPP_SUMMARY_NAME_MAX);
    be::Put16(m + kSumZone, s.zone);
    be::Put16(m + kSumChannel, s.channel);
    // A nonzero parameter 0x012600 keeps the four first and last markers at 0, as does a range
    // that is not ready. The reader cannot tell this from a pair in the middle of the range.
    const bool bounds_hidden = DB_IsLoaded(1) && DB_ReadParam(nullptr, 0x012600, 0, 0, 0, 0, 0) != 0;
    if (ready && !bounds_hidden) {
        m[kSumBounds] = Flag(s.zone == DB_RangeAFirst());
        m[kSumBounds + 1] = Flag(s.zone == DB_RangeALast());
        m[kSumBounds + 2] = Flag(s.channel == DB_RangeBFirst());
        m[kSumBounds + 3] = Flag(s.channel == DB_RangeBLast());
    }
    // Entry 0 is described separately from the summary's own pair, because that pair may come from
    // entry 1 or from the current entry.
    const TRKAPP_ListEntry e0 = Entry(0);
    be::Put32(m + kSumEntry0Kind, TRKAPP_ZoneKind(e0.zone));
    char name[TRKAPP_SUMMARY_NAME_MAX + 1] = {};
    // The names are read only for numbers that pass the range tests. Otherwise the buffer stays
    // empty and the message carries length 0.
    if (ready && ZoneValid(e0.zone)) DB_ReadText019C00(e0.zone, name, sizeof name);
    m[kSumEntry0ZoneNameLength] = PutText(m + kSumEntry0ZoneName, name, TRKAPP_SUMMARY_NAME_MAX);
    name[0] = '\0';
    if (ready && ChannelValid(e0.channel)) DB_ReadText01AA(e0.zone, e0.channel, name, sizeof name);
    m[kSumEntry0ChannelNameLength] = PutText(m + kSumEntry0ChannelName, name, TRKAPP_SUMMARY_NAME_MAX);
    // The order is part of the message layout: TRKAPP_ReadChannelSummary takes the bytes back by
    // index, f[0] to f[11]. A new flag has to go in the same place in both.
    const uint8_t flags[kSumFlagCount] = {
        Flag(ready && ZoneValid(e0.zone) && ChannelValid(e0.channel) &&
             DB_ZoneHoldsChannel(e0.zone, e0.channel, kKindFilter)),
        TRKAPP_GetListCopyMode(),
        TRKAPP_GetListCopyTag(),
        s.barred,
        TRKAPP_GetListCopyCurrent(),
        Flag(DB_MayChooseZone()),
        g.flag,
        Flag(DB_IsZoneModeOn()),
        Flag(DB_MayChooseChannel()),
        Flag(s.zone == e0.zone && s.channel == e0.channel),
        Flag(DB_IsLoaded(1) && TRKAPP_IsNetOption80C()),
        s.noRecord,
    };
    std::memcpy(m + kSumFlags, flags, sizeof flags);
    Post(m);
    // Hands on the address just posted, so the receiver of this call has the same address as the
    // summary message. It is zero when the summary has none.
    TRKAPP_TakeSummaryAddress(s.addrFormat, s.addrValue);
}

// Step 4 of the summary: the list's own view while the ranges are not ready.
void SummaryNotReady(Summary* s) {
    // One pass over the entries counts the active ones and their marks, a second finds the scan
    // groups that are fully active, and the counts then choose the kind. Entries with zero
    // entryFlags still count as members of their group.
    const uint8_t count = TRKAPP_GetListCopyCount();
    uint32_t active = 0;
    uint32_t marked = 0;  // active entries with bit 7, bit 6 or a scan group
    uint32_t bit6 = 0;
    uint32_t bit7 = 0;
    int32_t remembered = -1;
    // Nine places let groups 1 to 8 be used as the index directly. Place 0 is not used.
    uint32_t members[9] = {};
    uint32_t activeMembers[9] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const TRKAPP_ListEntry e = Entry(i);
        const bool on = e.entryFlags != 0;
        const uint32_t group = e.groupFlags & 0x0F;
        const bool b7 = (e.groupFlags & 0x80) != 0;
        const bool b6 = (e.groupFlags & 0x40) != 0;
        if (b7 || b6) remembered = static_cast<int32_t>(i);
        // Entries with bit 7 are left out of the group counts, and group values outside 1 to 8 are
        // dropped here, which keeps the index inside the arrays.
        if (group >= 1 && group <= 8 && !b7) {
            ++members[group];
            if (on) ++activeMembers[group];
        }
        if (!on) continue;
        ++active;
        // An entry is counted once here even if it has several marks, so marked == 1 really means
        // a single marked active entry.
        if (b7 || b6 || group != 0) ++marked;
        if (b7) ++bit7;
        // An entry with both bits counts under bit 7 alone, which keeps the two counters apart.
        if (b6 && !b7) ++bit6;
    }
    uint32_t fullGroups = 0;
    uint32_t fullGroup = 0;
    for (uint32_t grp = 1; grp <= 8; ++grp) {
        // A group is full when it has members and all of them are active. Three members with three
        // active count, three with two active do not.
        if (members[grp] != 0 && activeMembers[grp] == members[grp]) {
            ++fullGroups;
            fullGroup = grp;
        }
    }
    if (marked == 0) {
        // No active entry has a mark, so the kind is 1 and the text stays empty.
        s->kind = 1;
    } else if (marked == 1 && (bit6 == 1 || bit7 == 1) && remembered >= 0) {
        s->kind = 2;
        TRKAPP_FormatEntryText(s->text, sizeof s->text, static_cast<uint32_t>(remembered));
    } else if (bit7 == 0 && fullGroups == 1) {
        // Several marks, but they fill exactly one group and none has bit 7. For example, two
        // active entries that are the only members of group 2 give kind 3, scan group 2 and that
        // group's name.
        s->kind = 3;
        s->scanGroup = static_cast<uint8_t>(fullGroup);
        ScanGroupName(fullGroup, s->text, sizeof s->text);
    } else {
        // Nothing simpler fits: 5 says that some entries are not active, 4 that the whole list is.
        s->kind = active < count ? 5 : 4;
    }
}

// Answers a request from outside in a long form with text or a short form with one byte. An
// address in the request is passed back as given; without one, the address comes from the codeplug
// record of the requested pair.
void ExternalSelect(const OS_Message* msg, bool withText) {
    // The long form may end right at the text offset, which gives an empty text. The short form
    // needs its byte at 28, so at least 29 bytes.
    const uint32_t minimum = withText ? kInText : kInByte + 1;
    if (!Has(msg, minimum)) return;
    const uint8_t* m = Bytes(msg);
    const uint32_t format = be::Get32(m + kInFormat);
    const uint32_t value = be::Get32(m + kInValue);
    alignas(4) uint8_t r[TRKAPP_EXTERNAL_ANSWER_SIZE] = {};
    // The buffer is large enough for the long answer, but the header carries the size of the
    // chosen form.
    const uint32_t size = withText ? TRKAPP_EXTERNAL_ANSWER_SIZE : TRKAPP_EXTERNAL_ANSWER_SHORT_SIZE;
    Head(r, size, withText ? TRKAPP_MSG_EXTERNAL_ANSWER : TRKAPP_MSG_EXTERNAL_ANSWER_SHORT);
    NodeBlock(r, 3, 0, 0, 0);
    // The low 16 bits decide whether an address was given. A value such as 0x00050000 has none
    // there and is looked up by zone and channel instead.
    if ((value & 0xFFFF) != 0) {
        be::Put16(r + kExtFlags, be::Get16(m + kInWord));
        be::Put32(r + kExtFormat, format);
        be::Put32(r + kExtValue, value);
    } else {
        if (!Ready()) return;
        uint16_t channel = be::Get16(m + kInChannel);
        // The channel is settled before the zone, because the scan zone lookup below depends on
        // it.
        if (!ChannelValid(channel)) channel = DB_GetDefaultChannel();
        uint16_t zone = be::Get16(m + kInZone);
        if (zone == 1) {
            zone = ScanZoneOf(channel, 0);
        } else if (zone == 0) {
            zone = Entry0ZoneOrDefault();
        }
        DB_Record72View record{};
        const bool found = DB_GetRecord72View(zone, channel, &record);
        // Records of kind 1 and kind 5 give an address here. With another kind, or no record, an
        // error is reported and no answer is posted.
        if (!found || (record.kind != 1 && record.kind != 5)) {
            SYSERR_Report(withText ? TRKAPP_ERR_EXTERNAL_SELECT : TRKAPP_ERR_EXTERNAL_SELECT_SHORT, SYSERR_HERE(),
                          zone, channel);
            return;
        }
        be::Put16(r + kExtFlags, record.kind == 5 ? 0x20 : 0);
        be::Put32(r + kExtFormat, record.addrFormat);
        be::Put32(r + kExtValue, record.addrValue);
        be::Put16(r + kExtZone, zone);
        be::Put16(r + kExtChannel, channel);
    }
    if (withText) {
        // The text is bounded by the message length as well as by its terminator, so an
        // unterminated text does not lead to reads past the message.
        const uint32_t room = msg->length > kInText ? msg->length - kInText : 0;
        char text[kExtTextMax + 1] = {};
        uint32_t n = 0;
        while (n < kExtTextMax && n < room && m[kInText + n] != 0) {
            text[n] = static_cast<char>(m[kInText + n]);
            ++n;
        }
        PutText(r + kExtTail, text, kExtTextMax);
    } else {
        r[kExtTail] = m[kInByte];
    }
    Post(r);
}

}  // namespace

extern "C" {

// ---- readers

bool TRKAPP_ReadChannelChange(const OS_Message* msg, TRKAPP_ChannelChange* out) {
    // The readers undo the builders above and are tied to them by the shared offsets. They return
    // false on a short message or a different number; here the output is then left untouched.
    if (!Has(msg, TRKAPP_CHANNEL_CHANGE_SIZE) || msg->number != TRKAPP_MSG_CHANNEL_CHANGE) return false;
    const uint8_t* m = Bytes(msg);
    out->action = be::Get32(m + kChangeAction);
    out->index = m[kChangeIndex];
    out->zone = be::Get16(m + kChangeZone);
    out->requestedZone = be::Get16(m + kChangeRequestedZone);
    out->channel = be::Get16(m + kChangeChannel);
    out->reason = be::Get32(m + kChangeReason);
    out->tag = be::Get32(m + kChangeTag);
    return true;
}

bool TRKAPP_ReadCodeplugCall(const OS_Message* msg, TRKAPP_CodeplugCall* out) {
    if (!Has(msg, TRKAPP_CODEPLUG_CALL_SIZE) || msg->number != TRKAPP_MSG_CODEPLUG_CALL) return false;
    const uint8_t* m = Bytes(msg);
    out->flags = be::Get16(m + kCallFlags);
    out->addrFormat = be::Get32(m + kCallFormat);
    out->addrValue = be::Get32(m + kCallValue);
    out->zone = be::Get16(m + kCallZone);
    out->channel = be::Get16(m + kCallChannel);
    return true;
}

bool TRKAPP_ReadCodeplugDial(const OS_Message* msg, TRKAPP_CodeplugDial* out) {
    if (!Has(msg, TRKAPP_CODEPLUG_DIAL_SIZE) || msg->number != TRKAPP_MSG_CODEPLUG_DIAL) return false;
    const uint8_t* m = Bytes(msg);
    // The output text must hold 35 characters, 34 of text and the terminator.
    GetText(m + kDialText, kDialTextBytes - 1, out->text);
    out->zone = be::Get16(m + kDialZone);
    out->channel = be::Get16(m + kDialChannel);
    return true;
}

bool TRKAPP_ReadListEvent(const OS_Message* msg, TRKAPP_ListEvent* out) {
    if (!Has(msg, TRKAPP_MSG_LIST_EVENT_SIZE) || msg->number != TRKAPP_MSG_LIST_EVENT) return false;
    const uint8_t* m = Bytes(msg);
    out->node = m[kNode];
    out->sub = m[kSub];
    out->kind = be::Get32(m + kEventKind);
    out->code = be::Get32(m + kEventCode);
    out->flag = m[kEventFlag];
    return true;
}

bool TRKAPP_ReadQueryAnswer(const OS_Message* msg, TRKAPP_QueryAnswer* out) {
    if (msg == nullptr) return false;
    const uint8_t* m = Bytes(msg);
    *out = TRKAPP_QueryAnswer{};
    // Three message numbers share one output structure, which is cleared first. This shortest form
    // has its flag at byte 12, where the other two have the byte value, so it must be told apart
    // before any field is read.
    if (msg->number == TRKAPP_MSG_QUERY_KIND01) {
        if (!Has(msg, TRKAPP_QUERY_KIND01_SIZE)) return false;
        out->node = m[kNode];
        out->sub = m[kSub];
        out->answerFlag = m[kQueryKindFlag];
        return true;
    }
    const bool full = msg->number == TRKAPP_MSG_QUERY_ANSWER;
    if (!full && msg->number != TRKAPP_MSG_QUERY_SHORT) return false;
    if (!Has(msg, full ? TRKAPP_QUERY_ANSWER_SIZE : TRKAPP_QUERY_SHORT_SIZE)) return false;
    out->node = m[kNode];
    out->sub = m[kSub];
    out->byteValue = m[kQueryByte];
    out->answerFlag = m[kQueryAnswer];
    out->value = be::Get32(m + kQueryValue);
    // The short form has no word, so the field keeps the 0 it was cleared to.
    if (full) out->word = be::Get32(m + kQueryWord);
    return true;
}

bool TRKAPP_ReadExternalAnswer(const OS_Message* msg, TRKAPP_ExternalAnswer* out) {
    if (msg == nullptr) return false;
    const bool text = msg->number == TRKAPP_MSG_EXTERNAL_ANSWER;
    if (!text && msg->number != TRKAPP_MSG_EXTERNAL_ANSWER_SHORT) return false;
    // The size is checked against the form named by the message number before the output is
    // cleared, so a refused message leaves the output as it was.
    if (!Has(msg, text ? TRKAPP_EXTERNAL_ANSWER_SIZE : TRKAPP_EXTERNAL_ANSWER_SHORT_SIZE)) return false;
    const uint8_t* m = Bytes(msg);
    *out = TRKAPP_ExternalAnswer{};
    out->flags = be::Get16(m + kExtFlags);
    out->addrFormat = be::Get32(m + kExtFormat);
    out->addrValue = be::Get32(m + kExtValue);
    out->zone = be::Get16(m + kExtZone);
    out->channel = be::Get16(m + kExtChannel);
    if (text) {
        GetText(m + kExtTail, kExtTextMax, out->text);
    } else {
        out->byteValue = m[kExtTail];
    }
    return true;
}

bool TRKAPP_ReadChannelSummary(const OS_Message* msg, TRKAPP_ChannelSummary* out) {
    if (!Has(msg, TRKAPP_CHANNEL_SUMMARY_SIZE) || msg->number != TRKAPP_MSG_CHANNEL_SUMMARY) return false;
    const uint8_t* m = Bytes(msg);
    *out = TRKAPP_ChannelSummary{};
    out->kind = be::Get32(m + kSumKind);
    out->textLength = m[kSumTextLength];
    GetText(m + kSumText, TRKAPP_SUMMARY_TEXT_MAX, out->text);
    out->addrFormat = be::Get32(m + kSumFormat);
    out->addrValue = be::Get32(m + kSumValue);
    out->scanGroup = m[kSumScanGroup];
    out->rangesReady = m[kSumReady];
    GetText(m + kSumZoneName, TRKAPP_SUMMARY_NAME_MAX, out->zoneName);
    out->zoneNameLength = m[kSumZoneNameLength];
    out->zone = be::Get16(m + kSumZone);
    out->channel = be::Get16(m + kSumChannel);
    out->firstZone = m[kSumBounds];
    out->lastZone = m[kSumBounds + 1];
    out->firstChannel = m[kSumBounds + 2];
    out->lastChannel = m[kSumBounds + 3];
    out->entry0ZoneKind = be::Get32(m + kSumEntry0Kind);
    GetText(m + kSumEntry0ZoneName, TRKAPP_SUMMARY_NAME_MAX, out->entry0ZoneName);
    out->entry0ZoneNameLength = m[kSumEntry0ZoneNameLength];
    GetText(m + kSumEntry0ChannelName, TRKAPP_SUMMARY_NAME_MAX, out->entry0ChannelName);
    out->entry0ChannelNameLength = m[kSumEntry0ChannelNameLength];
    // These indexes follow the order of the flags array in PostSummary.
    const uint8_t* f = m + kSumFlags;
    out->entry0ZoneHoldsChannel = f[0];
    out->mode = f[1];
    out->tag = f[2];
    out->channelBarred = f[3];
    out->currentIndex = f[4];
    out->zoneChoice = f[5];
    out->scanFlag = f[6];
    out->severalZones = f[7];
    out->channelChoice = f[8];
    out->entry0Current = f[9];
    out->netOption80C = f[10];
    out->noRecord = f[11];
    return true;
}

// ---- change requests

void TRKAPP_RequestChannelChange(uint32_t kind, uint8_t index, uint16_t zone, uint16_t channel, uint32_t reason,
                                 uint8_t flag, uint32_t tag) {
    // Turns a request kind into an action, an entry index and a zone and channel. The switch picks
    // raw values, and the code after it replaces an invalid channel and the zone codes 0 and 1.
    // Most paths end in TRKAPP_PostChannelChange. Nothing happens before the ranges are ready,
    // since no number could be checked.
    if (!Ready()) return;
    const TRKAPP_ListEntry e0 = Entry(0);
    uint16_t z = zone;
    uint16_t c = channel;
    uint32_t action = 0;
    switch (kind) {
        case 5:
            // The zone is given and the channel is looked up for it. Kind 6 below is the mirror
            // case. The fixed settings change for entry 0 alone.
            c = TRKAPP_GetSelectedChannel(index, zone);
            if (index == 0) DB_SetZoneFixed(flag);
            break;
        case 6:
            z = TRKAPP_GetSelectedZone(index, channel);
            if (index == 0) DB_SetChannelFixed(flag);
            break;
        case 7:
            if (index == 0) {
                DB_SetZoneFixed(flag);
                DB_SetChannelFixed(flag);
            }
            break;
        case 9:
            // Goes to the other entry: flipping the lowest bit of the mode gives entry 1 for mode
            // 0 and entry 0 for mode 1.
            index = static_cast<uint8_t>(TRKAPP_GetListCopyMode() ^ 1);
            z = TRKAPP_GetEntryZone(index, 1);
            c = TRKAPP_GetEntryChannel(index, 1);
            action = 4;
            break;
        case 10: {
            // Gives entry 1 the channel of entry 0 but keeps the kind of zone that entry 1 has.
            // Kinds 2 and 3 become zone codes 0 and 1, which are resolved after the switch.
            const TRKAPP_ListEntry e1 = Entry(1);
            switch (TRKAPP_ZoneKind(e1.zone)) {
                case 2: z = 0; break;
                case 3: z = 1; break;
                default: z = e0.zone; break;
            }
            c = e0.channel;
            index = 1;
            break;
        }
        case 11: action = 1; break;
        case 12: action = 2; break;
        case 13:
        case 14:
            // The channel alone is tested: when it is not valid, both zone and channel come from
            // the entry, so the pair stays together. Action 5 is then handled by
            // DirectCodeplugChange.
            if (!ChannelValid(channel)) {
                z = TRKAPP_GetEntryZone(index, 1);
                c = TRKAPP_GetEntryChannel(index, 1);
            }
            action = 5;
            break;
        case 15: action = 3; break;
        case 16:
            // Entry 0 always writes 0 here, whatever the flag. The zeros below become the default
            // channel and entry 0's zone or the default one after the switch.
            DB_SetZoneChannelFixed(index != 0 && flag != 0 ? 1 : 0);
            z = 0;
            c = 0;
            action = 6;
            break;
        case 17:
            z = TRKAPP_GetEntryZone(index, index != 0 ? 1 : 0);
            c = TRKAPP_GetEntryChannel(index, 0);
            action = 7;
            break;
        case 21: action = 14; break;
        case 22: action = 15; break;
        case 23: action = 16; break;
        case 24: action = 17; break;
        case 25:
            // Kinds 25 and 26 look for a replacement for entry 0's pair, so a pair that already
            // has a record ends the request. Kind 25 keeps the channel and searches for a zone,
            // kind 26 keeps the zone and searches for a channel.
            if (DB_GetCodeplugRecord72(e0.zone, e0.channel, nullptr)) return;
            c = e0.channel;
            z = ScanZoneOf(c, 0);
            if (z == 0) z = DB_NearestZoneForChannel(e0.zone, c, kKindFilter);
            break;
        case 26:
            if (DB_GetCodeplugRecord72(e0.zone, e0.channel, nullptr)) return;
            z = e0.zone;
            c = DB_NearestChannelInZone(e0.zone, e0.channel, kKindFilter);
            break;
        case 29: {
            c = TRKAPP_GetEntryChannel(index, 1);
            uint16_t confirmed = 0;
            // The entry's channel is kept, and the requested zone is used if it can be confirmed
            // for that channel. Otherwise the entry's own zone is posted.
            z = DB_ConfirmZoneForChannel(c, zone, &confirmed) ? confirmed : TRKAPP_GetEntryZone(index, 1);
            if (index == 0) {
                // The override takes the zone as requested, not the confirmed one, so the two can
                // differ.
                TRKAPP_SetZoneOverride(zone);
                DB_SetZoneFixed(flag);
            }
            break;
        }
        case 30: {
            z = TRKAPP_GetEntryZone(index, 1);
            uint16_t confirmed = 0;
            // The mirror of kind 29: the zone is kept and the channel has to be confirmed for it.
            c = DB_ConfirmChannelForZone(z, channel, &confirmed) ? confirmed : TRKAPP_GetEntryChannel(index, 1);
            if (index == 0) {
                TRKAPP_SetChannelOverride(channel);
                DB_SetChannelFixed(flag);
            }
            break;
        }
        case 8:
        case 31: {
            // Kind 8 is kind 31 with the source entry fixed at 1.
            if (kind == 8) index = 1;
            z = TRKAPP_GetEntryZone(index, 1);
            c = TRKAPP_GetEntryChannel(index, 1);
            // Where the user may not choose a zone or channel, a change still passes if that part
            // equals entry 0's. A refused change sends an event of kind 5, code 3, and posts no
            // change.
            const bool zoneOk = DB_MayChooseZone() || z == e0.zone;
            const bool channelOk = DB_MayChooseChannel() || c == e0.channel;
            if (!(zoneOk && channelOk)) {
                TRKAPP_SendListEvent(5, 3, 0);
                return;
            }
            // The index named the entry to read from; the change itself is for entry 0.
            index = 0;
            break;
        }
        case 32: {
            z = TRKAPP_GetSelectedZone(0, channel);
            if (ChannelValid(c) && ZoneValid(z) && DB_ZoneHoldsChannel(z, c, kKindFilter)) {
                // Asking again for the channel entry 0 already has moves to its scan zone, if
                // there is one. A different channel stays in the selected zone.
                if (c == e0.channel) {
                    const uint16_t scan = ScanZoneOf(c, 0);
                    if (scan != 0) z = scan;
                }
            } else if (ChannelValid(c)) {
                const uint16_t scan = ScanZoneOf(c, 0);
                // The selected zone does not hold the channel, so the scan zone is tried first and
                // then the nearest zone that fits.
                z = scan != 0 ? scan : DB_NearestZoneForChannel(z, c, kKindFilter);
            }
            index = 0;
            break;
        }
        default: SYSERR_Report(TRKAPP_ERR_CHANGE_KIND, SYSERR_HERE(), kind, index); return;
    }

    // This comes before the zone, because zone code 1 is looked up by channel and needs a valid
    // one.
    if (!ChannelValid(c)) c = DB_GetDefaultChannel();
    if (z == 1) {
        z = ScanZoneOf(c, index == 1 ? 1 : 0);
    } else if (z == 0) {
        z = Entry0ZoneOrDefault();
        // For a plain change of entry 0 the resolved zone is also sent as the requested zone. The
        // scan-exit check compares the requested zone with the scan list, and a bare 0 would not
        // match a zone there.
        if (action == 0 && index == 0) {
            TRKAPP_PostChannelChange(0, 0, z, z, c, reason, tag);
            return;
        }
    }
    // A direct change ends in a call, a dial or a notice. It posts no channel change and so does
    // not reach the scan-exit check.
    if (action == 5) {
        DirectCodeplugChange(kind, z, c);
        return;
    }
    // Sends both the resolved zone and the zone as the caller gave it, which may still be 0 or 1.
    TRKAPP_PostChannelChange(action, index, z, zone, c, reason, tag);
}

void TRKAPP_CheckScanExit(uint8_t index, uint32_t action, uint16_t zone, uint16_t channel) {
    // Called before a channel change is posted, to send a scan exit message if the new pair lies
    // outside what the scan is tied to.
    if (g.present == 0) return;
    // Actions 4 and 6 count for any index. Action 0 counts for entry 0, and for entry 1 only in
    // mode 1, because that is the mode tied to entry 1's channel. Other actions, such as the
    // restart with 18, do not end a scan.
    const bool applies = action == 4 || action == 6 || (action == 0 && (index == 0 || (index == 1 && g.mode == 1)));
    if (!applies) return;
    // Action 6 is requested without a usable pair of its own, so the pair is read from the entry.
    if (action == 6) {
        zone = TRKAPP_GetEntryZone(index, 1);
        channel = TRKAPP_GetEntryChannel(index, 1);
    }
    bool differs = false;
    switch (g.mode) {
        case 0: differs = !ZoneInScanList(zone); break;
        case 1: differs = channel != Entry(1).channel; break;
        case 2: differs = channel != g.channel; break;
        default: return;
    }
    if (!differs) return;
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t ownSub = OS_GetLocalSubAddress();
    // This message is a heap block sent with OS_ForwardMessage, unlike the others built here,
    // which are local buffers sent through Post. It carries the local address as both addressee
    // and sender.
    uint8_t* m = PERS_NewHeapRequest(kScanExitSize, TRKAPP_MSG_SCAN_EXIT, PERS_NodeAddress{own, ownSub, own, ownSub});
    be::Put32(m + 12, kScanExitKind);
    be::Put32(m + 16, 1);
    m[20] = 0;
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_SCAN_EXIT, reinterpret_cast<OS_Message*>(m));
}

void TRKAPP_PostChannelChange(uint32_t action, uint8_t index, uint16_t zone, uint16_t requestedZone,
                              uint16_t channel, uint32_t reason, uint32_t tag) {
    // The check runs first, so an exit message is sent ahead of the change that caused it. It is
    // given the requested zone, not the resolved one.
    TRKAPP_CheckScanExit(index, action, requestedZone, channel);
    alignas(4) uint8_t m[TRKAPP_CHANNEL_CHANGE_SIZE] = {};
    Head(m, sizeof m, TRKAPP_MSG_CHANNEL_CHANGE);
    NodeBlock(m, 3, 0, 0, 0);
    be::Put32(m + kChangeAction, action);
    m[kChangeIndex] = index;
    be::Put16(m + kChangeZone, zone);
    be::Put16(m + kChangeRequestedZone, requestedZone);
    be::Put16(m + kChangeChannel, channel);
    be::Put32(m + kChangeReason, reason);
    be::Put32(m + kChangeTag, tag);
    Post(m);
}

void TRKAPP_HandleChangeRecord(const OS_Message* msg) {
    if (!Has(msg, kRecSize)) return;
    const uint8_t* m = Bytes(msg);
    // The flag comes from byte 32. Byte 21 of the same record is used by the channel query and is
    // not read here.
    TRKAPP_RequestChannelChange(be::Get32(m + kRecKind), m[kRecIndex], be::Get16(m + kRecZone),
                                be::Get16(m + kRecChannel), be::Get32(m + kRecReason), m[kRecFlag],
                                be::Get32(m + kRecTag));
}

void TRKAPP_SelectValidPair(uint16_t zone, uint16_t channel) {
    // An invalid zone becomes the default zone and a valid channel is kept. With a valid zone, an
    // invalid channel becomes the one nearest the default channel in that zone. With both valid,
    // the zone moves to the nearest one for the channel. The pair 0, 0 therefore gives the two
    // defaults.
    if (!ZoneValid(zone)) {
        zone = DB_GetDefaultZone();
        if (!ChannelValid(channel)) channel = DB_GetDefaultChannel();
    } else if (!ChannelValid(channel)) {
        channel = DB_NearestChannelInZone(zone, DB_GetDefaultChannel(), kKindFilter);
    } else {
        zone = DB_NearestZoneForChannel(zone, channel, kKindFilter);
    }
    // Kind 7 with index 0 and flag 0 also writes 0 to both fixed settings.
    TRKAPP_RequestChannelChange(7, 0, zone, channel, 1, 0, 1);
}

void TRKAPP_HandleCodeplugSelect(const OS_Message* msg) {
    if (!Has(msg, sizeof(TRKAPP_CallAnswerMsg))) return;
    TRKAPP_CallAnswerMsg a;
    std::memcpy(&a, msg, sizeof a);
    uint16_t zone = 0;
    uint16_t channel = 0;
    // The address must be found in the codeplug and its channel must pass the entry check.
    // Otherwise the sender gets a not-found notice.
    if (TRKAPP_LookupCodeplugAddress(a.word_a, a.word_b, a.value, &zone, &channel) && DB_CheckEntry01AA(channel)) {
        // Changes entry 1, without asking whether zone and channel may be chosen.
        // TRKAPP_HandleCodeplugSelectIfFree changes entry 0 and does ask.
        TRKAPP_PostChannelChange(0, 1, zone, zone, channel, 0, 3);
        return;
    }
    PERS_SendStatusNotice(TRKAPP_NOTICE_NOT_FOUND, a.address.node, a.address.sub_address);
}

void TRKAPP_HandleCodeplugSelectIfFree(const OS_Message* msg) {
    if (!Has(msg, sizeof(TRKAPP_CallAnswerMsg))) return;
    TRKAPP_CallAnswerMsg a;
    std::memcpy(&a, msg, sizeof a);
    uint16_t zone = 0;
    uint16_t channel = 0;
    if (TRKAPP_LookupCodeplugAddress(a.word_a, a.word_b, a.value, &zone, &channel)) {
        const TRKAPP_ListEntry e0 = Entry(0);
        // A zone or channel that may not be chosen is accepted when it equals entry 0's. A refusal
        // gives the same notice as an address that was not found.
        const bool zoneOk = DB_MayChooseZone() || zone == e0.zone;
        const bool channelOk = DB_MayChooseChannel() || channel == e0.channel;
        if (zoneOk && channelOk && DB_CheckEntry01AA(channel)) {
            TRKAPP_PostChannelChange(0, 0, zone, zone, channel, 2, 1);
            return;
        }
    }
    PERS_SendStatusNotice(TRKAPP_NOTICE_NOT_FOUND, a.address.node, a.address.sub_address);
}

// ---- scan state

uint32_t TRKAPP_InitScanState(uint32_t x) {
    // Clears both lists and goes back to mode 1. The stored channel and the flag keep their
    // values, and the argument is returned unchanged.
    g.present = 0;
    g.zoneCount = 0;
    std::memset(g.zones, 0, sizeof g.zones);
    ClearScanEntries();
    g.mode = 1;
    return x;
}

void TRKAPP_HandleScanZones(const OS_Message* msg) {
    if (!Has(msg, kZonesValues)) return;
    const uint8_t* m = Bytes(msg);
    // Counts the whole 16-bit values that fit after the fixed part: a message of 21 bytes has room
    // for 2. The count byte is cut to this and to the array size, so neither the message nor the
    // array is overrun.
    const uint32_t room = (msg->length - kZonesValues) / 2;
    uint32_t count = m[kZonesCount];
    if (count > TRKAPP_SCAN_MAX) count = TRKAPP_SCAN_MAX;
    if (count > room) count = room;
    const bool relative = m[kZonesRelative] != 0;
    g.present = 1;
    g.mode = be::Get32(m + kZonesMode);
    g.channel = be::Get16(m + kZonesChannel);
    g.zoneCount = static_cast<uint8_t>(count);
    const uint16_t firstZone = Ready() ? DB_RangeAFirst() : 0;
    // Runs over the full array, not just the count, so that the places after the new list become
    // 0.
    for (uint32_t i = 0; i < TRKAPP_SCAN_MAX; ++i) {
        uint16_t v = i < count ? be::Get16(m + kZonesValues + 2 * i) : 0;
        // Relative values count from 1: with a first zone of 10, value 3 becomes zone 12.
        if (i < count && relative) v = static_cast<uint16_t>(firstZone + v - 1);
        g.zones[i] = v;
    }
    // The list is stored even before the ranges are ready. Choosing a starting pair needs them and
    // is skipped.
    if (!Ready()) return;
    uint16_t d = 0;
    // Finds the channel to start from, using the same sources that the exit check compares with in
    // modes 1 and 2.
    switch (g.mode) {
        case 0: d = Entry(0).channel; break;
        case 1: d = Entry(1).channel; break;
        case 2: d = g.channel; break;
        default: return;
    }
    if (!ChannelValid(d)) return;
    uint16_t zone = 0;
    uint16_t channel = d;
    // The first zone in list order that fits wins, and the loop ends there.
    for (uint32_t i = 0; i < g.zoneCount && zone == 0; ++i) {
        const uint16_t z = g.zones[i];
        if (!ZoneValid(z)) continue;
        if (g.mode == 0) {
            // In mode 0 the scan is tied to zones, so the channel may move to the nearest one in
            // the zone. In the other modes the channel is fixed and the zone has to hold it.
            const uint16_t c = DB_NearestChannelInZone(z, d, kKindFilter);
            if (ChannelValid(c) && DB_ZoneHoldsChannel(z, c, kKindFilter)) {
                zone = z;
                channel = c;
            }
        } else if (DB_ZoneHoldsChannel(z, d, kKindFilter)) {
            zone = z;
        }
    }
    if (zone == 0) return;
    // The state has to be stored before this point. The request leads to TRKAPP_CheckScanExit,
    // which must find the new pair inside the new list, or it would end the scan that is just
    // starting.
    TRKAPP_RequestChannelChange(7, 0, zone, channel, 5, 0, 1);
}

void TRKAPP_HandleScanSet(const OS_Message* msg) {
    if (!Has(msg, kSetValues)) return;
    const uint8_t* m = Bytes(msg);
    const uint32_t kind = be::Get32(m + kSetKind);
    // The same two limits as in TRKAPP_HandleScanZones, here with the values starting at byte 14.
    const uint32_t room = (msg->length - kSetValues) / 2;
    uint32_t count = m[kSetCount];
    if (count > TRKAPP_SCAN_MAX) count = TRKAPP_SCAN_MAX;
    if (count > room) count = room;
    g.flag = m[kSetFlag];
    const bool ready = Ready();
    const uint16_t firstZone = ready ? DB_RangeAFirst() : 0;
    switch (kind) {
        case 0: case 1: case 2: case 3: case 6: case 7: case 8: ClearScanEntries(); break;
        case 5: {
            uint8_t group = 0;
            uint16_t position = 0;
            // The first value decides for the whole set: its group must be the current selection.
            // If not, or if the set is empty or the ranges are not ready, the list ends up empty.
            const bool selected = count != 0 && ready && DB_IsLoaded(1) &&
                                  DB_GetGroupOfEntry019C(be::Get16(m + kSetValues), &group, &position) &&
                                  group == DB_GetSelection();
            ClearScanEntries();
            if (!selected) break;
            g.entryCount = static_cast<uint8_t>(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t z = be::Get16(m + kSetValues + 2 * i);
                g.entryZones[i] = z;
                // The values are zones, and the number is derived from them: with a first zone of
                // 10, zone 12 gives number 3.
                g.entryNumbers[i] = static_cast<uint16_t>(z - firstZone + 1);
            }
            break;
        }
        case 4:
            ClearScanEntries();
            g.entryCount = static_cast<uint8_t>(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t n = be::Get16(m + kSetValues + 2 * i);
                g.entryNumbers[i] = n;
                // The reverse of kind 5: the values are numbers, and the zone is derived, so
                // number 3 with a first zone of 10 gives zone 12.
                g.entryZones[i] = static_cast<uint16_t>(firstZone + n - 1);
            }
            break;
        // Other kinds keep the stored entries, but the flag has changed and the steps below still
        // run.
        default: break;
    }
    // The entries must be final here: the same arrays go to the database and the site parameters,
    // and TRKAPP_RefreshScanLists reads them again. The restart is posted last, once these have
    // the new set.
    DB_StoreScanEntries(g.flag, g.entryCount, g.entryNumbers, g.entryZones);
    T3_SetScanZones(g.entryNumbers, g.entryCount);
    TRKAPP_RefreshScanLists();
    if (g.flag != 0) TRKAPP_PostScanRestart();
}

uint8_t TRKAPP_GetScanFlag(void) { return g.flag; }

void TRKAPP_PostScanRestart(void) {
    if (!Ready()) return;
    // Action 18 carries no pair, so it is posted directly. Passing it through
    // TRKAPP_RequestChannelChange would replace the zeros with defaults.
    TRKAPP_PostChannelChange(18, 0, 0, 0, 0, 0, 0);
}

void TRKAPP_RefreshScanLists(void) {
    if (!Ready()) return;
    const TRKAPP_ListEntry e0 = Entry(0);
    DB_PairingRoute a{};
    DB_PairingRoute b{};
    // Both lookups use entry 0 and the stored scan entries, so this has to run again when either
    // changes. A failed lookup is passed on as a null pointer.
    const bool hasA = DB_ScanListLookupA(e0.zone, g.entryZones, g.entryCount, e0.channel, &a);
    const bool hasB = DB_ScanListLookupB(e0.zone, g.entryZones, g.entryCount, &b);
    TRKAPP_TakeScanRecords(hasA ? &a : nullptr, hasB ? &b : nullptr);
}

uint16_t TRKAPP_ScanZoneOfChannel(uint16_t channel, uint8_t flag) { return ScanZoneOf(channel, flag); }

// ---- list events and queries

void TRKAPP_HandleListEvent(const OS_Message* msg) {
    if (!Has(msg, sizeof(TRKAPP_ListAnswerMsg))) return;
    TRKAPP_ListAnswerMsg a;
    std::memcpy(&a, msg, sizeof a);
    const uint32_t source = a.operation;
    const uint32_t event = a.result;
    uint32_t code = 0;
    // Handled ahead of the range test below, which would drop result 15 from source 9.
    if (source == 9 && event == 15) {
        TRKAPP_SendListEvent(0, 4, 1);
        return;
    }
    if (source == 0 || source == 9) {
        // Sources 0 and 9 send code 0 and ignore result 0; source 9 is also limited to results 1
        // to 13.
        if (source == 9 && (event < 1 || event > 13)) return;
        if (event == 0) return;
    } else {
        // Source 5 sends code 4 and the remaining sources code 5. For these, result 0 is sent on
        // as an event with flag 0.
        code = source == 5 ? 4 : 5;
    }
    // The result gives the event's kind and flag. For example, source 5 with result 12 sends kind
    // 2, code 4, flag 1. Results not listed send nothing.
    switch (event) {
        case 1: case 7: case 8: case 15: TRKAPP_SendListEvent(0, code, 1); return;
        case 0: case 9: case 10: case 11: TRKAPP_SendListEvent(0, code, 0); return;
        case 12: TRKAPP_SendListEvent(2, code, 1); return;
        case 13: TRKAPP_SendListEvent(2, code, 0); return;
        default: return;
    }
}

void TRKAPP_SendListEvent(uint32_t kind, uint32_t code, uint8_t flag) {
    PostListEventTo(3, 0, kind, code, flag);
}

void TRKAPP_HandleChannelQuery(const OS_Message* msg) {
    if (!Has(msg, kRecSize)) return;
    const uint8_t* m = Bytes(msg);
    // The answer goes back to the node and sub-address in the first pair of the request.
    const uint8_t node = m[kNode];
    const uint8_t sub = m[kSub];
    const uint32_t kind = be::Get32(m + kRecKind);
    const uint32_t value = be::Get32(m + kRecValue);
    const uint8_t byteValue = m[kRecIndex];
    const uint8_t flags = m[kRecFlags];
    const uint32_t word = be::Get32(m + kRecReason);
    uint8_t answer = 0;
    // Value 1 or kind 3 forces a yes, even with kind 4. Kind 4 forces a no. For the rest, bit 0 of
    // the flags means no and a clear bit means yes.
    if (value == 1 || kind == 3) {
        answer = 1;
    } else if (kind == 4) {
        answer = 0;
    } else {
        answer = (flags & 0x01) != 0 ? 0 : 1;
    }
    // Both forms are built in one buffer. The short one has a smaller size in its header and
    // leaves out the word.
    auto reply = [&](bool full) {
        alignas(4) uint8_t r[TRKAPP_QUERY_ANSWER_SIZE] = {};
        const uint32_t size = full ? TRKAPP_QUERY_ANSWER_SIZE : TRKAPP_QUERY_SHORT_SIZE;
        Head(r, size, full ? TRKAPP_MSG_QUERY_ANSWER : TRKAPP_MSG_QUERY_SHORT);
        NodeBlock(r, node, sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
        r[kQueryByte] = byteValue;
        r[kQueryAnswer] = answer;
        be::Put32(r + kQueryValue, value);
        if (full) be::Put32(r + kQueryWord, word);
        Post(r);
    };
    auto event = [&](uint32_t code) { PostListEventTo(node, sub, 0, code, answer); };
    // The bits are tested in a fixed order and the first match decides, so flags 0x0A give the
    // short reply because of 0x02. Bits 0x08 and 0x40 give the full reply on a yes and an event
    // with their own code on a no, so flags 0x09 with kind and value 0 send event code 1.
    if ((flags & 0x02) != 0) {
        reply(false);
    } else if ((flags & 0x24) != 0) {
        reply(true);
    } else if ((flags & 0x08) != 0) {
        if (answer != 0) reply(true); else event(1);
    } else if ((flags & 0x10) != 0) {
        event(2);
    } else if ((flags & 0x40) != 0) {
        if (answer != 0) reply(true); else event(3);
    } else {
        event(5);
    }
}

void TRKAPP_HandleChannelQuery01(const OS_Message* msg) {
    if (!Has(msg, kRecSize)) return;
    const uint8_t* m = Bytes(msg);
    alignas(4) uint8_t r[TRKAPP_QUERY_KIND01_SIZE] = {};
    Head(r, sizeof r, TRKAPP_MSG_QUERY_KIND01);
    NodeBlock(r, m[kNode], m[kSub], OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    // Answers 1 when the request's kind is 1 and 0 otherwise, with no other condition.
    r[kQueryKindFlag] = Flag(be::Get32(m + kRecKind) == 1);
    Post(r);
}


void TRKAPP_HandleExternalSelect(const OS_Message* msg) { ExternalSelect(msg, true); }
void TRKAPP_HandleExternalSelectShort(const OS_Message* msg) { ExternalSelect(msg, false); }

// ---- the current-channel summary

void TRKAPP_PostChannelSummary(const OS_Message*) {
    // Picks the pair to show, checks it, and either posts the summary or asks for a valid pair.
    // When it asks for a change it returns without posting.
    const bool ready = Ready();
    if (!TRKAPP_HasListCopy()) {
        // With no list copy there is nothing to show, so the default pair is requested.
        if (ready) TRKAPP_SelectValidPair(0, 0);
        return;
    }
    Summary s{};
    if (!ready) {
        SummaryNotReady(&s);
        PostSummary(s);
        return;
    }
    const TRKAPP_ListEntry e0 = Entry(0);
    const TRKAPP_ListEntry e1 = Entry(1);
    uint16_t z1 = e1.zone;
    // Entry 1's zone codes are resolved first: 0 means entry 0's zone and 1 the scan zone of entry
    // 1's channel. The result is used when a reselect is pending.
    if (e1.zone == 0) {
        z1 = e0.zone;
    } else if (e1.zone == 1) {
        z1 = ScanZoneOf(e1.channel, 0);
    }
    uint16_t e = e0.zone;
    uint16_t f = e0.channel;
    const uint8_t current = TRKAPP_GetListCopyCurrent();
    const bool reselect = TRKAPP_GetListCopyReselect() != 0;
    bool unchecked = false;
    TRKAPP_ListEntry ce{};
    // A reselect shows entry 1 and comes before the current entry. With neither, entry 0's pair is
    // shown.
    if (reselect) {
        e = z1;
        f = e1.channel;
    } else if (current != 0) {
        ce = Entry(current);
        f = ce.channel;
        if (!ChannelValid(f)) {
            // The current entry has no valid channel, so it is shown by its address and the zone
            // and record checks are skipped.
            unchecked = true;
            e = 0;
        } else {
            switch (TRKAPP_ZoneKind(ce.zone)) {
                case 1: e = ce.zone; break;
                case 3: e = ScanZoneOf(f, 0); break;
                // For other zone kinds the zone stays that of entry 0.
                default: break;
            }
        }
    }
    DB_Record72View record{};
    if (unchecked) {
        // The high half of the address decides: 0x00050001 gives kind 9, 0x00000001 gives kind 1.
        s.kind = (ce.addrValue >> 16) == 0 ? 1 : 9;
        s.channel = f;
        s.addrFormat = ce.addrFormat;
        s.addrValue = ce.addrValue;
        const TRK_PackedAddress address{ce.addrFormat, ce.addrValue};
        char dialled[sizeof ce.name + 1] = {};
        // The name is cut at the first space. The buffer has one character more than the name and
        // starts zeroed, so a full-length name is still terminated.
        for (uint32_t i = 0; i < sizeof ce.name && ce.name[i] != '\0' && ce.name[i] != ' '; ++i) {
            dialled[i] = ce.name[i];
        }
        uint8_t length = 0;
        if (TRKAPP_ResolveName(dialled, address, 0, -1, nullptr, nullptr, nullptr, s.text, sizeof s.text, &length, 1,
                               1, 1) == 0) {
            // When the resolver returns 0, the cut name itself is shown.
            UTIL_StrCopyBounded(s.text, dialled, sizeof s.text);
        }
    } else {
        bool invalid = !ZoneValid(e) || !ChannelValid(f);
        const bool found = !invalid && DB_GetRecord72View(e, f, &record);
        // Pairs with records of kinds 3, 4 and 6 are not shown. If the pair came from entry 1 or
        // the current entry and no hold is set, it is requested for entry 0 as it is; otherwise it
        // is handled like an invalid pair.
        if (found && (record.kind == 3 || record.kind == 4 || record.kind == 6)) {
            if ((reselect || current != 0) && TRKAPP_GetListCopyHold() == 0) {
                TRKAPP_RequestChannelChange(7, 0, e, f, 1, 0, 1);
                return;
            }
            invalid = true;
        }
        if (invalid) {
            TRKAPP_SelectValidPair(e, f);
            return;
        }
        s.noRecord = Flag(!found);
        s.addrFormat = record.addrFormat;
        s.addrValue = record.addrValue;
        const uint16_t high = static_cast<uint16_t>(record.addrValue >> 16);
        const uint8_t code = DB_GetFlagCode01AA(f);
        // A pair without a record is treated as kind 0 and gives summary kind 1. Record kind 5
        // with a nonzero high half gives 8 if flag bit 4 is set and 2 if not; record kind 1 gives
        // 6. With a zero high half both give 1.
        switch (found ? record.kind : 0) {
            case 2: s.kind = 7; break;
            case 5: s.kind = high == 0 ? 1 : ((code & kFlagWide) != 0 ? 8 : 2); break;
            case 1: s.kind = high != 0 ? 6 : 1; break;
            default: s.kind = 1; break;
        }
        s.barred = Flag((code & kFlagBarred) != 0);
        DB_ReadText01AA(e, f, s.text, sizeof s.text);
        DB_ReadText019C00(e, s.zoneName, sizeof s.zoneName);
        s.zone = e;
        s.channel = f;
    }
    // The scan records are refreshed before the summary goes out, so both rest on the same list
    // contents.
    TRKAPP_RefreshScanLists();
    PostSummary(s);
}

// ---- tests

void TRKAPP_GetScanStateForTest(TRKAPP_ScanStateView* out) {
    // Copies the whole arrays, not just the counted part, so a test can also see that unused
    // places were cleared.
    out->mode = g.mode;
    out->channel = g.channel;
    out->present = g.present;
    out->zoneCount = g.zoneCount;
    std::memcpy(out->zones, g.zones, sizeof g.zones);
    out->entryCount = g.entryCount;
    std::memcpy(out->entryNumbers, g.entryNumbers, sizeof g.entryNumbers);
    std::memcpy(out->entryZones, g.entryZones, sizeof g.entryZones);
    out->flag = g.flag;
}

void TRKAPP_SelectionResetForTest(void) {
    // A default State has mode 0, so TRKAPP_InitScanState is needed afterwards to set mode 1. The
    // assignment in turn clears the channel and the flag, which that call leaves alone.
    g = State{};
    TRKAPP_InitScanState(0);
}

}  // extern "C"
