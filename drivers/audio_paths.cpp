// The two-path audio signalling module.
#include "drivers/audio_paths.h"

#include <cstring>
#include <initializer_list>

#include "drivers/audio_route.h"
#include "pers/pers_audio_clients.h"
#include "radio_hw/dsp_messages.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

using be::Get32;
using be::Put32;

// Runs two signalling paths beside the voice, each in mode 0 (off), 1 or 2. Configuring a path
// stores its settings and requests its audio client; the client must have become active before the
// path is started, which then sends the DSP message. Path A also tracks a value, set from a
// pending request or from events, and passes it to its callbacks through Notify. An abort flag
// shared by both paths makes them read as inactive from a stop of all paths until
// PERS_StartAudioPath is called again.
struct Listener {
    PERS_AudioPathValueCallback* fn;
    uint32_t order;
};

struct PathA {
    uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES];
    uint32_t mode;
    bool started;
    // Where the value comes from: 0 the current value, 1 or 2 a requested value that still stands
    // in for it. ReportCurrent takes it back to 0.
    uint32_t source;
    uint32_t requested;
    uint32_t current;
    // A snapshot taken by PERS_UpdateAudioPathAGate; it does not follow the value by itself.
    bool gate;
    bool first_notice;
    Listener listeners[2];
    PERS_AudioPathCallback* first;
    PERS_AudioPathValueCallback* source_cb;
    PERS_AudioPathCallback* value_cb;
    PERS_AudioPathCallback* change_cb;
};
struct PathB {
    uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES];
    uint32_t mode;
    PERS_AudioPathCallback* start_cb;
};
PathA g_a;
PathB g_b;
bool g_abort;
uint8_t g_hold;

// Callbacks run in a fixed order: the first callback once per configuration on the first non-zero
// value, then the source callback, listeners of order 0, listeners of order 1, and last the value
// callback. A listener registered with any other order is not called.
void Notify(uint32_t v) {
    if (v != 0 && !g_a.first_notice) {
        g_a.first_notice = true;
        if (g_a.first != nullptr) g_a.first();
    }
    if (v <= 2) {
        if (g_a.source_cb != nullptr) g_a.source_cb(v);
        for (uint32_t order : {0u, 1u}) {
            for (const Listener& l : g_a.listeners) {
                if (l.fn != nullptr && l.order == order) l.fn(v);
            }
        }
    }
    if (g_a.value_cb != nullptr) g_a.value_cb();
}

// Reporting the current value: source 0 notifies it, source 2 returns to 0
// and notifies, source 1 returns to 0 without notifying.
void ReportCurrent() {
    // Source 1 swallows one report. After a start with source 1 and requested value 2, the first
    // event changes current but reaches no listener; the second one does.
    if (g_a.source == 1) {
        g_a.source = 0;
        return;
    }
    g_a.source = 0;
    Notify(g_a.current);
}

void Changed() {
    if (g_a.change_cb != nullptr) g_a.change_cb();
}

}  // namespace

extern "C" {

// Puts 11 check bits above 12 data bits. Bit 11 of the data is fixed at 1, so code 0 still gives a
// non-zero word. Each of the 12 rounds cancels the lowest bit with 0xC75 and shifts. For code
// 0x013 the data is 0x813, the check ends as 0x763 and the result is 0x763813.
uint32_t PERS_AudioPathCodeword(uint32_t code) {
    const uint32_t d = 0x800u | (code & 0x1FFu);
    uint32_t check = d;
    for (int i = 0; i < 12; ++i) {
        if (check & 1u) check ^= 0xC75u;
        check >>= 1;
    }
    return check << 12 | d;
}

void PERS_ConfigureAudioPathA(const uint8_t* config) {
    g_a.first_notice = false;
    const uint32_t mode = Get32(config);
    // Modes 0 and 3 switch the path off but leave the stored bytes of the last configuration; a
    // mode above 3 changes neither mode nor bytes.
    if (mode == 0 || mode == 3) {
        g_a.mode = 0;
    } else if (mode == 1) {
        std::memcpy(g_a.config, config, sizeof g_a.config);
        g_a.mode = 1;
        PERS_AudioClient0Set(g_a.config + 8);
        IO_AudioRequestClient(0);
    } else if (mode == 2) {
        std::memcpy(g_a.config, config, sizeof g_a.config);
        g_a.mode = 2;
        // The stored copy holds the codeword in place of the code. Configuring again from that
        // copy is harmless, since the low 9 bits of the codeword are the code itself.
        Put32(g_a.config + 8, PERS_AudioPathCodeword(Get32(config + 8)));
        PERS_AudioClient2Set(g_a.config + 8);
        IO_AudioRequestClient(2);
    }
}

void PERS_ConfigureAudioPathsFromRecord(const uint8_t* record) {
    g_a.started = false;
    // Byte 45 wins over byte 44. Both make a value pending, 1 if their word is 1 and otherwise 2;
    // they differ in whether the first later report is silent.
    if (record[45] != 0) {
        g_a.source = 1;
        g_a.requested = Get32(record + 52) == 1 ? 1 : 2;
    } else if (record[44] != 0) {
        g_a.source = 2;
        g_a.requested = Get32(record + 48) == 1 ? 1 : 2;
    } else {
        g_a.source = 0;
    }
    PERS_ConfigureAudioPathA(record + 4);
}

// Path A's 20 bytes take record offsets 4 to 23, so path B's begin at 24.
void PERS_ConfigureAudioPathBFromRecord(const uint8_t* record) { PERS_ConfigureAudioPathB(record + 24); }

void PERS_StartAudioPathA(void) {
    if (g_a.mode == 1) {
        // Requesting a client does not activate it. The client requests must be applied between
        // configuring and starting, or this is fatal.
        if (!IO_AudioIsClientActive(0)) SYSERR_Fatal(0, 0, SYSERR_HERE());
        DSP_SendMsg46();
        IO_CodecOn87_88Off89();
        IO_CodecApplyMode1Blocks();
    } else if (g_a.mode == 2) {
        if (!IO_AudioIsClientActive(2)) SYSERR_Fatal(0, 0, SYSERR_HERE());
        DSP_SendMsg48();
        IO_CodecOn86_88Off89();
        IO_CodecApplyMode1Blocks();
    }
    g_a.started = true;
    // The pending value is announced but source stays set, so PERS_GetAudioPathAValue keeps
    // returning it until the first event or the stop.
    if (g_a.source == 1 || g_a.source == 2) Notify(g_a.requested);
}

void PERS_StartAudioPathAWithValue(void) {
    g_a.source = 2;
    g_a.requested = 1;
    PERS_StartAudioPathA();
}

void PERS_StartAudioPathAMode2(void) {
    g_a.source = 2;
    g_a.requested = 2;
    PERS_StartAudioPathA();
}

// A started path reports 2 and then 0, so listeners see it end. With source 1 the 2 is swallowed
// and only the 0 arrives. The codec bits are put back even if the path was not started.
void PERS_StopAudioPathA(void) {
    if (g_a.started) {
        g_a.current = 2;
        ReportCurrent();
        Changed();
        g_a.current = 0;
        ReportCurrent();
    }
    if (g_a.mode == 1) {
        IO_CodecOn89Off87_88();
        IO_CodecApplyMode1Blocks();
    } else if (g_a.mode == 2) {
        IO_CodecOn89Off86_88();
        IO_CodecApplyMode1Blocks();
    }
    g_a.started = false;
}

void PERS_AudioPathAEvent(uint32_t kind) {
    if (!g_a.started) return;
    g_a.current = kind == 1 ? 1 : 2;
    ReportCurrent();
    Changed();
}

uint32_t PERS_GetAudioPathAValue(void) { return g_a.started && g_a.source != 0 ? g_a.requested : g_a.current; }
uint32_t PERS_GetAudioPathAMode(void) { return g_a.mode; }
bool PERS_IsAudioPathAActive(void) { return g_a.mode != 0 && !g_abort; }
bool PERS_IsAudioPathAIdleOrOne(void) { return !PERS_IsAudioPathAActive() || PERS_GetAudioPathAValue() == 1; }
bool PERS_IsAudioPathAValueOne(void) {
    if (g_a.config[5] == 0) return false;
    return PERS_IsAudioPathAActive() && PERS_GetAudioPathAValue() == 1;
}
void PERS_UpdateAudioPathAGate(void) { g_a.gate = PERS_IsAudioPathAIdleOrOne(); }
uint32_t PERS_AudioPathAGate(uint32_t) {
    // Option byte 4 at 0 leaves the gate open. Otherwise an active path answers with the snapshot
    // and an inactive one with the non-zero option byte.
    if (g_a.config[4] == 0) return 1;
    return PERS_IsAudioPathAActive() ? g_a.gate : g_a.config[4];
}
void PERS_GetAudioPathAConfig(uint8_t* out) { std::memcpy(out, g_a.config, sizeof g_a.config); }

void PERS_OnAudioPathHookEvent(uint8_t /*value*/) {
    if (g_a.first != nullptr) g_a.first();
}

void PERS_AddAudioPathAListener(PERS_AudioPathValueCallback* callback, uint32_t order) {
    for (const Listener& l : g_a.listeners) {
        // Adding a callback twice keeps its first order. There are two slots, and a third distinct
        // callback is fatal.
        if (l.fn == callback) return;
    }
    for (Listener& l : g_a.listeners) {
        if (l.fn == nullptr) {
            l = Listener{callback, order};
            return;
        }
    }
    SYSERR_Fatal(0, 0, SYSERR_HERE());
}
void PERS_RemoveAudioPathAListener(PERS_AudioPathValueCallback* callback) {
    for (Listener& l : g_a.listeners) {
        if (l.fn == callback) l = Listener{nullptr, 1};
    }
}
void PERS_SetAudioPathAFirstCallback(PERS_AudioPathCallback* callback) {
    // The slot has one owner. Replacing it, even with null, is fatal until the owner clears it
    // with its own pointer.
    if (g_a.first != nullptr && g_a.first != callback) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_a.first = callback;
}
void PERS_ClearAudioPathAFirstCallback(PERS_AudioPathCallback* callback) {
    if (g_a.first == callback) g_a.first = nullptr;
}
void PERS_SetAudioPathAChangeCallback(PERS_AudioPathCallback* callback) { g_a.change_cb = callback; }
void PERS_SetAudioPathASourceCallback(PERS_AudioPathValueCallback* callback) { g_a.source_cb = callback; }
PERS_AudioPathValueCallback* PERS_GetAudioPathASourceCallbackForTest(void) { return g_a.source_cb; }
void PERS_SetAudioPathAValueCallback(PERS_AudioPathCallback* callback) { g_a.value_cb = callback; }

void PERS_GetAudioPathBConfig(uint8_t* out) {
    std::memcpy(out, g_b.config, sizeof g_b.config);
    // Switching path B off leaves the old mode word in config, so the live mode is written over
    // it.
    Put32(out, g_b.mode);
}

void PERS_ConfigureAudioPathB(const uint8_t* config) {
    const uint32_t mode = Get32(config);
    if (mode == 0 || mode == 3) {
        g_b.mode = 0;
    } else if (mode == 1) {
        std::memcpy(g_b.config, config, sizeof g_b.config);
        g_b.mode = 1;
        PERS_AudioClient1Set(g_b.config + 4);
        // Clients 1 and 3 exclude each other, so the other mode's client is released before this
        // one is requested.
        IO_AudioReleaseClient(3);
        IO_AudioRequestClient(1);
    } else if (mode == 2) {
        std::memcpy(g_b.config, config, sizeof g_b.config);
        g_b.mode = 2;
        uint8_t codeword[12] = {};
        // Path B's code sits at offset 4, not 8 as in path A, and its stored copy keeps the plain
        // code; only the client gets the codeword.
        Put32(codeword, PERS_AudioPathCodeword(Get32(config + 4)));
        PERS_AudioClient3Set(codeword);
        IO_AudioReleaseClient(1);
        IO_AudioRequestClient(3);
    }
}

void PERS_StartAudioPathB(PERS_AudioPathCallback* callback) {
    g_b.start_cb = callback;
    if (g_b.mode == 1) {
        if (!IO_AudioIsClientActive(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
        DSP_SendMsg50();
    } else if (g_b.mode == 2) {
        if (!IO_AudioIsClientActive(3)) SYSERR_Fatal(0, 0, SYSERR_HERE());
        DSP_SendMsg51();
    }
}

void PERS_StopAudioPathB(void) {
    if (g_b.mode != 1 && g_b.mode != 2) return;
    const uint32_t client = g_b.mode == 1 ? 1 : 3;
    if (IO_AudioIsClientActive(client)) {
        if (g_b.mode == 1) {
            DSP_SendMsg52();
        } else {
            DSP_SendMsg53();
        }
    } else if (!g_abort) {
        // An inactive client is fatal in a normal stop, but accepted when all paths are being
        // stopped.
        SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
}

void PERS_AudioPathBCodecOn(void) {
    if (g_b.mode == 1) {
        IO_CodecOn63_69_70Off64();
    } else if (g_b.mode == 2) {
        IO_CodecOn63_68_70Off64();
    } else {
        return;
    }
    IO_CodecApplyMode2Blocks();
}

void PERS_AudioPathBCodecOff(void) {
    if (g_b.mode == 1) {
        IO_CodecOn64Off63_69_70();
    } else if (g_b.mode == 2) {
        IO_CodecOn64Off63_68_70();
    } else {
        return;
    }
    IO_CodecApplyMode2Blocks();
}

uint32_t PERS_GetAudioPathBMode(void) { return g_b.mode; }
bool PERS_IsAudioPathBActive(void) { return g_b.mode != 0 && !g_abort; }

bool PERS_IsAudioPathAInMode1(void) { return PERS_IsAudioPathAValueOne(); }

uint8_t PERS_IsAudioHoldSet(void) { return g_hold; }
void PERS_SetAudioHold(uint8_t flag) { g_hold = flag; }

// Type 1 starts path A. Types 2 and 3 only switch on path B's codec bits, and the result is 1 only
// for type 2 with path B configured.
uint32_t PERS_StartAudioPath(uint32_t type) {
    g_abort = false;
    if (type == 1) {
        if (g_a.mode != 0) PERS_StartAudioPathA();
        return 0;
    }
    if (type == 2 || type == 3) {
        if (g_b.mode == 0) return 0;
        PERS_AudioPathBCodecOn();
        return type == 2 ? 1 : 0;
    }
    return 0;
}

void PERS_StopAllAudioPaths(void) {
    // Set before the stops, so that PERS_StopAudioPathB accepts an inactive client and callbacks
    // run by the path A stop already see the paths as inactive.
    g_abort = true;
    PERS_StopAudioPathA();
    PERS_StopAudioPathB();
    PERS_AudioPathBCodecOff();
}

void PERS_AudioPathsReset(void) {
    g_a = PathA{};
    g_a.listeners[0].order = g_a.listeners[1].order = 1;
    g_b = PathB{};
    g_abort = false;
    g_hold = 0;
}

}  // extern "C"
