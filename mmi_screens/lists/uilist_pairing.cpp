// The paired-entry list and the pairing record (see the header).
#include "mmi_screens/lists/uilist_pairing.h"

#include <cstring>

#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/util_text.h"

namespace {
// Builds a list of paired entries from a chain in database 1 and turns pairing events and choices
// into posted messages. An announcement stores the home flag, value and key words in the shared
// record g; the next list build compares those words with the table rows and sets found. Together,
// found and home decide whether the chain's first entry appears as a placeholder or is skipped.
constexpr uint16_t kChoice = 0x1CEC;
constexpr uint16_t kValue = 0x2815;
constexpr uint8_t kPlaceholderType = 23;

UILIST_PairingRecord g = {};

// The chain provider must stay the first member, because Cur and the shared chain operations cast
// the list pointer straight to it.
struct PairedEntryListProvider {
    ChainListProvider chain;
};

ChainListCursor* Cur(ListProvider* p) { return reinterpret_cast<ChainListProvider*>(p)->cursor; }
bool SkipsPlaceholder() { return g.found != 0 && g.home == 0; }

// Gives 0 for an unloaded database or an absent parameter, so callers cannot tell these from a
// stored 0.
uint32_t Read(uint32_t id, uint32_t entry) {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// With a chain of 10, 11, 12 and the placeholder skipped, the first item is 11. A chain of one
// entry keeps that entry, so the cursor still has a place to stand.
void GoFirst(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    c->current = SkipsPlaceholder() && c->first != c->last ? UILIST_ChainNext(c->first) : c->first;
}

bool GoPrev(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    // Going back must stop where GoFirst starts, or the user could step onto the skipped entry.
    if (SkipsPlaceholder() && c->first != 0 && c->current == UILIST_ChainNext(c->first)) return false;
    return UILIST_ChainGoPrev(p);
}

bool GetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
             uint8_t* last, uint32_t* value) {
    const ChainListCursor* c = Cur(p);
    if (c->current == 0 || c->current != c->first) {
        return UILIST_ChainGetItem(p, text, size, length, type, first, last, value);
    }
    // The reported length stays below size: with size 8 it is at most 7. With size 0 nothing is
    // copied and the length is 0.
    const uint32_t n = size == 0 ? 0 : UTIL_StrCopyBounded(text, g.home != 0 ? "Original" : "Unknown Pair", size);
    *length = static_cast<uint8_t>(n < size ? n : (size == 0 ? 0 : size - 1));
    *type = kPlaceholderType;
    *value = 0;
    *first = 1;
    *last = c->first == c->last ? 1 : 0;
    return true;
}

bool Never(ListProvider*) { return false; }

uint32_t ItemValue(ListProvider* p) { return UILIST_ChainItemValue(p); }

// A 12-byte 0x2815 with the value at byte 10 (no local address).
void PostValue(uint8_t node, uint8_t sub, uint16_t value) {
    uint8_t* m = UILIST_NewRequest(kValue, 12, node, sub);
    be::Put16(m + 10, value);
    UILIST_PostRequest(m);
}

void PostChoice(uint8_t node, uint8_t sub, uint32_t code, uint16_t item, uint16_t value) {
    uint8_t* m = UILIST_NewRequest(kChoice, 20, node, sub);
    be::Put32(m + 12, code);
    be::Put16(m + 16, item);
    be::Put16(m + 18, value);
    UILIST_PostRequest(m);
}
}  // namespace

extern "C" {

const UILIST_ProviderOps UILIST_PairedEntryOps = {nullptr,           UILIST_ChainIsEmpty, UILIST_ChainGetPosition,
                                                  UILIST_ChainSetPosition, GoFirst,     UILIST_ChainGoLast,
                                                  GoPrev,            UILIST_ChainGoNext,  GetItem,
                                                  Never,             nullptr,             UILIST_ChainDestroy};

ListProvider* UILIST_NewPairedEntryList(void) {
    const uint16_t first = static_cast<uint16_t>(Read(0x014F00, 23));
    uint16_t start = first;
    // Cleared before the search, since the loop runs only while found is 0 and an old match would
    // stop it at once.
    g.found = 0;
    const uint16_t n = first != 0 && DB_IsLoaded(1) ? DB_GetEntryCount(nullptr, 0x0128FF) : 0;
    // Fields 0x12802, 0x12801, 0x12804, 0x12803 against key words 4, 3, 2, 1.
    constexpr uint32_t kFields[UILIST_PAIRING_KEYS] = {0x012802, 0x012801, 0x012804, 0x012803};
    constexpr uint32_t kKeys[UILIST_PAIRING_KEYS] = {3, 2, 1, 0};
    for (uint16_t r = 0; r < n && g.found == 0; ++r) {
        uint32_t i = 0;
        while (i < UILIST_PAIRING_KEYS && Read(kFields[i], r) == g.keys[kKeys[i]]) ++i;
        if (i == UILIST_PAIRING_KEYS) {
            // Table rows run in step with the chain's entry numbers: with first at 40, a match in
            // row 2 opens the list on entry 42. Without a match it opens on 40.
            start = static_cast<uint16_t>(first + r);
            g.found = 1;
        }
    }
    auto* p = static_cast<ChainListProvider*>(OS_Malloc(sizeof(PairedEntryListProvider)));
    UILIST_ChainBuild(p, &UILIST_PairedEntryOps, first, start);
    return &p->base;
}

// Takes the value from the chain record, even on the placeholder, where GetItem reports 0.
void UILIST_ReportPairingChoice(ListProvider* p, uint8_t node, uint8_t sub, uint16_t argument) {
    PostChoice(node, sub, 2, static_cast<uint16_t>(ItemValue(p)), g.in_progress != 0 ? g.value : argument);
}

void UILIST_ReportPairingValue(ListProvider* p, uint8_t node, uint8_t sub) {
    g.value = static_cast<uint16_t>(ItemValue(p));
    PostValue(node, sub, g.value);
    // From here an announcement is answered with code 3 instead of 1, and a reported choice
    // carries the caller's argument again.
    g.in_progress = 0;
}

// 22 bytes reach the end of the fourth key word (14 + 4 * 2); a shorter message leaves the record
// as it was.
void UILIST_OnPairingAnnounced(const OS_Message* msg) {
    if (msg->length < 22) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    g.home = b[10];
    g.value = be::Get16(b + 12);
    for (uint32_t i = 0; i < UILIST_PAIRING_KEYS; ++i) g.keys[i] = be::Get16(b + 14 + 2 * i);
    PostChoice(b[8], b[9], g.in_progress != 0 ? 1 : 3, 0, g.value);
}

void UILIST_OnPairingStart(const OS_Message* msg) {
    if (msg->length < 10) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    g.value = UILIST_GetCurrentEntry();
    PostValue(b[8], b[9], g.value);
    g.in_progress = 1;
}

// Points at the live record, so its contents change with later messages and list builds.
const UILIST_PairingRecord* UILIST_GetPairingRecord(void) { return &g; }
void UILIST_PairingResetForTest(void) { g = UILIST_PairingRecord{}; }

}  // extern "C"
