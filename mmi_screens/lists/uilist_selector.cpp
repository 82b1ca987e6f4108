// List selector state (see the header).
#include "mmi_screens/lists/uilist_selector.h"

#include "callproc/context/cp_current_channel.h"
#include "mmi_screens/lists/uilist_context.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {
// Keeps one file-local state record for the active list, the current channel and the selection,
// which message handlers write and plain getters hand out. Handlers check the message length
// before they read big-endian fields, and a message too short for them leaves the matching state
// as it was. Starting a selection or reloading with a valid channel also moves the active list, so
// a list chosen earlier through UILIST_SetActiveListId is replaced.
constexpr uint16_t kNone = 0xFFFF;

struct Selector {
    uint16_t current_channel;
    uint16_t second_channel;
    uint8_t running;
    uint8_t sub_flag;
    uint32_t type_a;
    uint32_t type_b;
    uint16_t record;
    uint16_t last_record;
    uint16_t selection_channel;
    uint16_t argument;
    uint8_t held;
    uint16_t held_value;
    uint32_t mode;
    uint16_t entry_value;
    uint16_t entry_key;
    uint8_t column;
    uint16_t active_list;
};

// The initializer is positional, so adding or moving a field in Selector needs the same change
// here.
constexpr Selector kStart = {kNone, kNone, 0, 0, 0, 0, kNone, kNone, kNone, kNone, 0, kNone, 2, 100, kNone, 0, kNone};
Selector g = kStart;

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }
// The end argument is the offset just past the last byte to be read: a 16-bit field at byte 14
// needs a length of at least 16. A null message fails as well.
bool Has(const OS_Message* m, uint32_t end) { return m != nullptr && m->length >= end; }

void ClearSecond() {
    g.second_channel = kNone;
    g.selection_channel = kNone;
    g.sub_flag = 0;
}

uint32_t RecordField(uint32_t id, uint16_t record) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, record, 0, 0, 0, 0);
}

// The two types keep their values after UILIST_SelectorStop, so the running test is what turns
// these answers false once a selection has ended.
bool SelectionType(uint32_t b) { return g.running != 0 && g.type_a == 0 && g.type_b == b; }
}  // namespace

extern "C" {

void UILIST_SelectorInit(void) { g = kStart; }

uint16_t UILIST_GetActiveListId(void) {
    if (g.active_list != kNone) return g.active_list;
    const uint16_t channel = CP_GetStoredValue42();
    return channel != kNone ? DB_GetParam010700(channel) : 1;
}

void UILIST_SetActiveListId(uint16_t list) { g.active_list = list; }
uint8_t UILIST_GetActiveListColumn(void) { return g.column; }
uint16_t UILIST_GetCurrentEntry(void) { return g.current_channel; }
uint16_t UILIST_GetSecondChannel(void) { return g.second_channel; }
uint16_t UILIST_GetSelectionRecord(void) { return g.record; }
uint16_t UILIST_GetLastSelectionRecord(void) { return g.last_record; }
uint16_t UILIST_GetSelectionChannel(void) { return g.selection_channel; }
uint16_t UILIST_GetEntryValue(void) { return g.entry_value; }
uint16_t UILIST_GetEntryKey(void) { return g.entry_key; }
uint8_t UILIST_IsSelectionRunning(void) { return g.running; }
uint8_t UILIST_GetSelectionSubFlag(void) { return g.sub_flag; }
uint16_t UILIST_GetHeldValue(void) { return g.held_value; }
uint8_t UILIST_IsSelectorHeld(void) { return g.held; }
uint32_t UILIST_GetSelectorMode(void) { return g.mode; }
bool UILIST_IsSelectionType1(void) { return SelectionType(1); }
bool UILIST_IsSelectionType2(void) { return SelectionType(2); }
bool UILIST_IsSelectionType3(void) { return SelectionType(3); }
bool UILIST_IsModeNotTwo(void) { return g.mode != 2 && g.mode != 4; }

void UILIST_ClearSelectorAndReload(const OS_Message* msg) {
    ClearSecond();
    // The relay writes the channel as a u32 at byte 12: its low half.
    if (Has(msg, 16)) {
        // Bytes 00 00 01 23 at offset 12 give channel 0x0123. The value 0xFFFF leaves both the
        // current channel and the active list unchanged.
        const uint16_t channel = be::Get16(Bytes(msg) + 14);
        if (channel != kNone) {
            g.current_channel = channel;
            g.active_list = DB_GetParam010700(channel);
        }
    }
    // Comes last, and also after a short message, so a list that reads the selector during the
    // notification finds the cleared and updated values.
    UILIST_NotifyAll(msg);
}

void UILIST_ClearSelectorOnDisplay(const OS_Message* msg) {
    if (Has(msg, 24) && be::Get32(Bytes(msg) + 20) == 1) ClearSecond();
}

void UILIST_SelectorSetWordA(uint16_t value) { g.second_channel = value; }
void UILIST_SelectorSetWordB(uint16_t value) { g.selection_channel = value; }
void UILIST_SelectorSetFlagC(uint8_t value) { g.sub_flag = value; }

uint32_t UILIST_SelectorStart(const OS_Message* msg) {
    if (!Has(msg, 18)) return 0;
    const uint8_t* m = Bytes(msg);
    g.running = 1;
    g.argument = be::Get16(m + 12);
    g.record = be::Get16(m + 14);
    ClearSecond();
    // Both types and the running flag must be set before the three tests below, which read them.
    // Types 1 to 3 take the channel from the message and the list from that channel; any other
    // selection keeps the current channel and takes the list from the record.
    g.type_a = RecordField(0x011002, g.record);
    g.type_b = RecordField(0x011006, g.record);
    if (UILIST_IsSelectionType1() || UILIST_IsSelectionType2() || UILIST_IsSelectionType3()) {
        g.current_channel = be::Get16(m + 16);
        g.active_list = DB_GetParam010700(g.current_channel);
    } else {
        g.active_list = static_cast<uint16_t>(RecordField(0x011021, g.record));
    }
    return 0;
}

// The record and its types stay in place, so UILIST_GetSelectionRecord still answers the last
// started selection; check UILIST_IsSelectionRunning to know whether it is live.
void UILIST_SelectorStop(void) {
    g.running = 0;
    g.held = 0;
}

void UILIST_SelectorHold(const OS_Message* msg) {
    if (!Has(msg, 14)) return;
    g.held = 1;
    g.held_value = be::Get16(Bytes(msg) + 12);
}

void UILIST_SelectorRelease(void) { g.held = 0; }

void UILIST_SelectorSetEntry(const OS_Message* msg) {
    if (Has(msg, 14)) g.last_record = be::Get16(Bytes(msg) + 12);
}

void UILIST_SelectorSetPair(const OS_Message* msg) {
    if (!Has(msg, 12)) return;
    // One byte widened to 16 bits, so the value is 0 to 255. The status list compares it with its
    // status numbers and uses the key to match the party.
    g.entry_value = Bytes(msg)[8];
    g.entry_key = be::Get16(Bytes(msg) + 10);
}

void UILIST_SelectorSetMode(const OS_Message* msg) {
    if (!Has(msg, 16)) return;
    const uint32_t mode = be::Get32(Bytes(msg) + 12);
    // Modes 0 to 2 are stored as they come and 4 is stored as 2; 3 and anything above 4 leave the
    // mode unchanged.
    if (mode <= 2) g.mode = mode;
    if (mode == 4) g.mode = 2;
}

void UILIST_SetGroup(uint8_t group) { g.column = group; }


void UILIST_SetCurrentEntryForTest(uint16_t entry) { g.current_channel = entry; }

}  // extern "C"
