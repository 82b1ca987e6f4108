// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_terminal_links.h"

#include <array>
#include <cstring>

#include "system/util_standin_log.h"
#include "trunked_app/trkapp_alerts.h"

namespace {

// One answer set by a test. The name pointer is kept without copying the text, so it must outlive
// the entry; a null name marks a free entry.
struct Value {
    const char* name;
    uint32_t value;
};

// Entries in values fill from the front and are only removed together by the reset, so the first
// null name ends the used part.
struct State {
    std::array<Value, 16> values{};
    TRK_PackedAddress groups[32]{};
    uint32_t groupCount = 0;
    uint8_t volume = 0;
};
State g;

// Leaves *value untouched when the name is not set, which lets callers load their default
// beforehand.
bool Has(const char* name, uint32_t* value) {
    for (const Value& v : g.values) {
        if (v.name != nullptr && std::strcmp(v.name, name) == 0) {
            *value = v.value;
            return true;
        }
    }
    return false;
}

// The function's own name serves both as the log entry and as the key under which a test stores
// the answer.
uint32_t Answer(const char* name, uint32_t fallback = 0) {
    STANDIN_Call(name, nullptr);
    uint32_t v = fallback;
    Has(name, &v);
    return v;
}

}  // namespace

extern "C" {

__attribute__((weak)) void TRKAPP_ListHandleTerminalB5(const uint8_t* message, uint32_t length) {
    // The second byte is read only when the length covers it; a one-byte message logs 0 instead.
    STANDIN_Call("TRKAPP_ListHandleTerminalB5", nullptr, length, length > 1 ? message[1] : 0);
}
__attribute__((weak)) void TRKAPP_ListGetTerminalValues(uint16_t* a, uint16_t* b) {
    // One 32-bit answer carries both values, a in the high half and b in the low half: 0x00030005
    // gives a = 3 and b = 5.
    const uint32_t v = Answer("TRKAPP_ListGetTerminalValues");
    *a = static_cast<uint16_t>(v >> 16);
    *b = static_cast<uint16_t>(v);
}
__attribute__((weak)) bool TRKAPP_ListGetEntryPositions(uint16_t* a, uint16_t* b) {
    uint32_t v = 0;
    STANDIN_Call("TRKAPP_ListGetEntryPositions", nullptr);
    // Here the presence of an answer matters, not its value: with none set there is no current
    // entry and the outputs stay untouched, while a set 0 returns true with both positions 0.
    if (!Has("TRKAPP_ListGetEntryPositions", &v)) return false;
    *a = static_cast<uint16_t>(v >> 16);
    *b = static_cast<uint16_t>(v);
    return true;
}
__attribute__((weak)) void TRKAPP_ListGetTerminal135(uint8_t* a, uint16_t* b, uint16_t* c) {
    // The answer splits into 8, 16 and 8 bits: 0x01000205 gives a = 1, b = 2 and c = 5. Although c
    // is 16 bits wide, it can only receive 0..255 here.
    const uint32_t v = Answer("TRKAPP_ListGetTerminal135");
    *a = static_cast<uint8_t>(v >> 24);
    *b = static_cast<uint16_t>(v >> 8 & 0xFFFF);
    *c = static_cast<uint16_t>(v & 0xFF);
}
__attribute__((weak)) bool TRKAPP_ListIsDataModeOn(void) { return Answer("TRKAPP_ListIsDataModeOn") != 0; }
__attribute__((weak)) bool TRKAPP_ListIsDataChannelActive(void) {
    return Answer("TRKAPP_ListIsDataChannelActive") != 0;
}
__attribute__((weak)) bool TRKAPP_ListOfferDataBlock(const uint8_t*) { return Answer("TRKAPP_ListOfferDataBlock") != 0; }
__attribute__((weak)) bool TRKAPP_ListIsRangeFlagSet(uint32_t range) {
    // Starts from 1 so that the flag counts as set until a test stores 0. A range other than 1
    // uses the second name, and the query is not logged.
    uint32_t v = 1;
    Has(range == 1 ? "TRKAPP_ListIsRangeFlagSet1" : "TRKAPP_ListIsRangeFlagSet2", &v);
    return v != 0;
}
__attribute__((weak)) uint32_t TRKAPP_ListGetGroupList(TRK_PackedAddress* out, uint32_t max) {
    // Copies no more than the caller's max and returns the number copied, which can be below the
    // stored count.
    const uint32_t n = g.groupCount < max ? g.groupCount : max;
    for (uint32_t i = 0; i < n; ++i) out[i] = g.groups[i];
    return n;
}

void TRKAPP_SendTerminalIndication(uint32_t a, uint32_t b, uint8_t flag) {
    // The log has two value fields, so b and the flag share one: b = 2 with flag 1 is logged as
    // 0x201.
    STANDIN_Call("TRKAPP_SendTerminalIndication", nullptr, a, b << 8 | flag);
}

__attribute__((weak)) void TRK_SetDataTerminalOption(uint8_t value) {
    STANDIN_Call("TRK_SetDataTerminalOption", nullptr, value);
}
__attribute__((weak)) void TRK_SetTerminalLinkState(uint8_t notConnected, uint16_t maxBlock) {
    STANDIN_Call("TRK_SetTerminalLinkState", nullptr, notConnected, maxBlock);
}

__attribute__((weak)) uint8_t PERS_GetVolume(void) { return g.volume; }
__attribute__((weak)) void PERS_SetVolume(uint8_t level) {
    g.volume = level;
    STANDIN_Call("PERS_SetVolume", nullptr, level);
}


void TRKAPP_TerminalLinksSetForTest(const char* name, uint32_t value) {
    // The volume has its own field because PERS_SetVolume writes it too; a value stored in the
    // table would never be read by PERS_GetVolume. Only the low 8 bits are kept.
    if (std::strcmp(name, "PERS_GetVolume") == 0) {
        g.volume = static_cast<uint8_t>(value);
        return;
    }
    for (Value& v : g.values) {
        // Reuses the entry of the same name or takes the first free one. With all 16 held by other
        // names, the call changes nothing.
        if (v.name == nullptr || std::strcmp(v.name, name) == 0) {
            v = Value{name, value};
            return;
        }
    }
}

void TRKAPP_TerminalLinksSetGroupListForTest(const TRK_PackedAddress* list, uint32_t count) {
    // The list is cut to the 32 places of the group array.
    g.groupCount = count < 32 ? count : 32;
    for (uint32_t i = 0; i < g.groupCount; ++i) g.groups[i] = list[i];
}

void TRKAPP_TerminalLinksResetForTest(void) { g = State{}; }

}  // extern "C"
