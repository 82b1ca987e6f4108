// Keys and key events: the fitted-key table, the panel's key-line callback
// with the flip correction and the key-23 press guard, the key groups, the
// key-mask, key-event and key-illumination messages, and the external keypad.
#include "mmi/uimmi_keys.h"

#include <atomic>
#include <cstdio>

#include <plat/hooks.h>

#include "drivers/lcd_fb.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_keytiming.h"
#include "net/portmgr.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kKey23 = 23;
constexpr uint32_t kErrNoKey = 1109;  // the key timing's report for a key outside 1..29
constexpr uint32_t kLevelAll = 3;
constexpr uint16_t kKeypadBlockMask = 0x0FFF;
constexpr uint32_t kHeadKeyCodes = 16;  // 0x805D codes 0..15 are keys 1..16

struct GroupBit {
    uint8_t group;
    uint16_t bit;  // 0: the key has no group
};

// Group and bit of each key number 0..29.
constexpr GroupBit kGroups[UIMMI_KEY_NUMBERS] = {
    {1, 0},       {1, 0x0200}, {1, 0x0001}, {1, 0x0002}, {1, 0x0004}, {1, 0x0008}, {1, 0x0010}, {1, 0x0020},
    {1, 0x0040},  {1, 0x0080}, {1, 0x0100}, {1, 0x0400}, {1, 0x0800},  // 0..12
    {0, 0x0001},  {0, 0x0002}, {0, 0x0004}, {0, 0x0008},               // 13..16
    {2, 0x0001},  {2, 0x0002}, {2, 0x0004}, {2, 0x0008}, {2, 0x0010}, {2, 0x0020},  // 17..22
    {0, 0x0010},  {0, 0x0020}, {0, 0x0040}, {0, 0x0080}, {0, 0x0100}, {0, 0x0200}, {0, 0x0400},  // 23..29
};

struct Keys {
    uint32_t flags[UIMMI_KEY_NUMBERS];
    uint8_t any_fitted;
    uint8_t flip_latch;
    uint8_t external_attached;  // the keypad service was attached (once)
    uint8_t external_keypad;
    // key-23 press guard
    uint8_t guard_running;
    uint8_t pending_press;
};
Keys g;
// Set from the serial command interface's task, read in the engine task;
// kept apart from the key state, which start-up clears.
std::atomic<UIMMI_KeyReportHook*> g_report_hook{nullptr};
OS_Timer* g_guard_timer = nullptr;

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }

void Forward(uint32_t task, uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(task, m->number, m);
}

PERS_NodeAddress OwnBoth() {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NodeAddress{own, 0, own, 0};
}

void SendMasks(uint16_t group2, uint16_t group1, uint16_t group0, uint8_t level) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KEY_MASKS_SIZE, UIMMI_MSG_KEY_MASKS, OwnBoth());
    be::Put16(p + UIMMI_KEY_MASK_GROUP2_AT, group2);
    be::Put16(p + UIMMI_KEY_MASK_GROUP1_AT, group1);
    be::Put16(p + UIMMI_KEY_MASK_GROUP0_AT, group0);
    p[UIMMI_KEY_MASK_LEVEL_AT] = level;
    Forward(OS_TASK_PERS, p);
}

uint32_t Swapped(uint32_t key) {
    switch (key) {
        case 13: return 14;
        case 14: return 13;
        case 15: return 16;
        case 16: return 15;
        default: return key;
    }
}

// The key a line change stands for, following the display's flip: the latch
// holds the flip value the mapping follows; a flip changed elsewhere is taken
// over at the next press of key 14 (flip set) or key 13 (flip clear).
uint32_t FlipCorrected(uint32_t line, bool pressed) {
    const uint8_t flip = HAL_GetDisplayFlip() != 0 ? 1 : 0;
    if (flip != 0 && g.flip_latch != 0) return Swapped(line);
    if (flip == 0 && g.flip_latch == 0) return line;
    if (flip != 0) {  // latch clear
        if (pressed && line == 14) g.flip_latch = flip;
        return line;
    }
    // flip clear, latch set
    if (pressed && line == 13) {
        g.flip_latch = 0;
        return Swapped(line);
    }
    return line;
}

// Timer context: the guard's end is handled in the engine task.
void GuardInEngine(void*) { UIMMI_Key23GuardExpired(); }
void GuardTimerExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, GuardInEngine); }

void ForwardKey23Press() {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KEY_EVENT_SIZE, UIMMI_MSG_KEY_EVENT,
                                     PERS_NodeAddress{OS_GetLocalNodeId(), OS_GetLocalSubAddress(),
                                                      OS_GetLocalNodeId(), OS_GetLocalSubAddress()});
    p[UIMMI_KEY_EVENT_PRESSED_AT] = 1;
    be::Put32(p + UIMMI_KEY_EVENT_GROUP_AT, kGroups[kKey23].group);
    be::Put16(p + UIMMI_KEY_EVENT_BIT_AT, kGroups[kKey23].bit);
    Forward(OS_TASK_PERS, p);
}

}  // namespace

extern "C" {

// ---- start-up and the panel

void UIMMI_KeysInit(void) {
    g.guard_running = 0;
    g.pending_press = 0;
    for (uint32_t& f : g.flags) f = 0;
    g.any_fitted = 0;
    uint8_t list[UIMMI_KEY_NUMBERS] = {};
    const uint32_t n = IO_PanelGetFittedKeys(list, UIMMI_KEY_NUMBERS);
    for (uint32_t i = 0; i < n && i < UIMMI_KEY_NUMBERS; ++i) {
        if (list[i] < UIMMI_KEY_NUMBERS) g.flags[list[i]] |= UIMMI_KEY_FLAG_FITTED;
    }
    g.any_fitted = n != 0 ? 1 : 0;
    if (g_guard_timer == nullptr) g_guard_timer = OS_TimerCreateCall(GuardTimerExpired);
    if (g.any_fitted != 0) IO_PanelSetKeyCallback(UIMMI_KeyPanelCallback);
}

void UIMMI_KeyPanelCallback(uint32_t line, uint32_t line_low) {
    const bool pressed = line_low == 0;
    const uint32_t key = FlipCorrected(line, pressed);
    if (key >= UIMMI_KEY_NUMBERS || (g.flags[key] & UIMMI_KEY_FLAG_FITTED) == 0) return;
    if (key != kKey23) {
        UIMMI_PostKeyEvent(key, pressed ? 1 : 0, 0);
        return;
    }
    if (pressed) {
        if (g.guard_running != 0) {
            g.pending_press = 1;  // held back until the guard ends
            return;
        }
        g.guard_running = 1;
        OS_TimerStart(g_guard_timer, UIMMI_KEY23_GUARD_MS);
        UIMMI_PostKeyEvent(key, 1, 0);
        return;
    }
    if (g.pending_press != 0) {  // press and release inside the guard: both dropped
        g.pending_press = 0;
        return;
    }
    UIMMI_PostKeyEvent(key, 0, 0);
}

void UIMMI_Key23GuardExpired(void) {
    g.guard_running = 0;
    if (g.pending_press == 0) return;
    g.pending_press = 0;
    ForwardKey23Press();
}

// ---- key events

void UIMMI_PostKeyEvent(uint32_t key, uint32_t pressed, uint32_t extra) {
    uint32_t group = 0, bit = 0;
    if (UIMMI_KeyToGroupBit(key, &group, &bit) == 0) return;
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KEY_EVENT_SIZE, UIMMI_MSG_KEY_EVENT, PERS_NodeAddress{own, sub, own, sub});
    p[UIMMI_KEY_EVENT_PRESSED_AT] = pressed != 0 ? 1 : 0;
    be::Put32(p + UIMMI_KEY_EVENT_GROUP_AT, group);
    be::Put16(p + UIMMI_KEY_EVENT_BIT_AT, static_cast<uint16_t>(bit));
    p[UIMMI_KEY_EVENT_EXTRA_AT] = static_cast<uint8_t>(extra);
    Forward(UIMMI_GetEngineState() == UIMMI_ENGINE_ERROR_DISPLAY ? OS_TASK_UIMMI_ENGINE : OS_TASK_PERS, p);
}

uint32_t UIMMI_KeyToGroupBit(uint32_t key, uint32_t* group, uint32_t* bit) {
    if (key >= UIMMI_KEY_NUMBERS || kGroups[key].bit == 0) {
        *group = 1;
        *bit = 0;
        return 0;
    }
    *group = kGroups[key].group;
    *bit = kGroups[key].bit;
    return 1;
}

uint32_t UIMMI_GroupBitToKey(uint32_t bit, uint32_t group) {
    if (bit == 0) return 0;
    for (uint32_t key = 1; key < UIMMI_KEY_NUMBERS; ++key) {
        if (kGroups[key].group == group && kGroups[key].bit == bit) return key;
    }
    return 0;
}

void UIMMI_HandleKeyEventSignal(const OS_Message* msg) {
    if (msg->length < UIMMI_KEY_EVENT_SIZE) return;
    const uint8_t* b = Bytes(msg);
    const uint32_t group = be::Get32(b + UIMMI_KEY_EVENT_GROUP_AT);
    const uint16_t bit = be::Get16(b + UIMMI_KEY_EVENT_BIT_AT);
    const uint32_t key = UIMMI_GroupBitToKey(bit, group);
    if (key == 0) {
        // A pair that names no key would be timed on the keypad's shared slot
        // and, without a matching release, keep keys 1..16 from being timed.
        SYSERR_Report(kErrNoKey, SYSERR_HERE(), group, bit);
        return;
    }
    if (b[UIMMI_KEY_EVENT_PRESSED_AT] != 0) {
        if (UIMMI_KeyReportHook* hook = g_report_hook.load()) {
            const UIMMI_KeyReportRecord record{UIMMI_KEY_REPORT_KEY, static_cast<uint16_t>(key), 0};
            hook(&record);
        }
    }
    UIMMI_KeyEventIn(key, b[UIMMI_KEY_EVENT_PRESSED_AT] ^ 1u, b[UIMMI_KEY_EVENT_EXTRA_AT], b[10]);
}

void UIMMI_SetKeyReportHook(UIMMI_KeyReportHook* hook) { g_report_hook.store(hook); }

// ---- key masks

void UIMMI_RequestKeyMasks(void) {
    Forward(OS_TASK_PERS, PERS_NewHeapRequest(UIMMI_KEY_CAPS_QUERY_SIZE, UIMMI_MSG_KEY_CAPS_QUERY, OwnBoth()));
}

void UIMMI_ReportFittedKeys(const OS_Message*) {
    uint16_t masks[3] = {0, 0, 0};
    for (uint32_t key = 0; key < UIMMI_KEY_NUMBERS; ++key) {
        if ((g.flags[key] & UIMMI_KEY_FLAG_FITTED) == 0 || kGroups[key].bit == 0) continue;
        masks[kGroups[key].group] = static_cast<uint16_t>(masks[kGroups[key].group] | kGroups[key].bit);
    }
    SendMasks(masks[2], masks[1], masks[0], g.any_fitted != 0 ? kLevelAll : 0);
}

void UIMMI_ReportKeypadMask(const OS_Message* msg) {
    if (msg->length < sizeof(OS_EventMessage) || reinterpret_cast<const OS_EventMessage*>(msg)->arg == 0) return;
    // From now on every keypad illumination change is also reported.
    UIMMI_SetKeypadIlluminationReport(1);
    SendMasks(0, kKeypadBlockMask, 0, kLevelAll);
}

void UIMMI_ApplyKeyEnableMasks(const OS_Message* msg) {
    if (msg->length < UIMMI_KEY_MASKS_SIZE) return;
    const uint8_t* b = Bytes(msg);
    const uint16_t masks[3] = {be::Get16(b + UIMMI_KEY_MASK_GROUP0_AT), be::Get16(b + UIMMI_KEY_MASK_GROUP1_AT),
                               be::Get16(b + UIMMI_KEY_MASK_GROUP2_AT)};
    for (uint32_t key = 0; key < UIMMI_KEY_NUMBERS; ++key) {
        if (kGroups[key].bit == 0) continue;
        if ((masks[kGroups[key].group] & kGroups[key].bit) != 0) g.flags[key] |= UIMMI_KEY_FLAG_CLAIMED;
    }
    UIMMI_ApplyKeypadIllumination();
}

// ---- key illumination requests and the external keypad

void UIMMI_PostKeyIllumRequest(uint32_t command, uint32_t argument) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KEY_ILLUM_SIZE, UIMMI_MSG_KEY_ILLUM, OwnBoth());
    p[UIMMI_KEY_ILLUM_COMMAND_AT] = static_cast<uint8_t>(command);
    p[UIMMI_KEY_ILLUM_ARGUMENT_AT] = static_cast<uint8_t>(argument);
    Forward(OS_TASK_PERS, p);
}

void UIMMI_HandleKeyIllumRequest(const OS_Message* msg) {
    if (msg->length < UIMMI_KEY_ILLUM_SIZE) return;
    const uint8_t* b = Bytes(msg);
    const uint8_t command = b[UIMMI_KEY_ILLUM_COMMAND_AT];
    const uint8_t argument = b[UIMMI_KEY_ILLUM_ARGUMENT_AT];
    if (command == 1) {
        UIMMI_SetKeyIlluminationLevel(argument);
    } else if (command == 0 && argument == 0 && g.external_attached == 0) {
        // (0, 1) says the GPS receiver has port 2: the keypad stays detached.
        g.external_attached = 1;
        UIMMI_AttachExternalKeypad();
    }
}

void UIMMI_AttachExternalKeypad(void) {
    if (!UART_IsInitialised()) return;
    uint32_t function = 0;
    if (PORTMGR_GetBoundFunction(UIMMI_HEAD_UART_PORT, &function)) {
        // Already the keypad's; a port that carries another function (the
        // GPS receiver) is left to it: the port manager has no unbinding, and
        // a port is never bound twice.
        return;
    }
    const HEAD_RegisterMessage r{sizeof(HEAD_RegisterMessage), HEAD_MSG_REGISTER, OS_MSG_KIND_QUEUED,
                                 OS_TASK_UIMMI_ENGINE, UIMMI_MSG_HEAD_LINK, UIMMI_MSG_HEAD_KEY};
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(&r));
    PORTMGR_PostBindService(UIMMI_HEAD_UART_PORT, HEAD_PORT_FUNCTION, &HEAD_SERVICE);
}

void UIMMI_InjectKeyCode(const OS_Message* msg) {
    if (msg->length < sizeof(HEAD_KeyEvent)) return;
    const auto* k = reinterpret_cast<const HEAD_KeyEvent*>(msg);
    if (k->key >= kHeadKeyCodes) return;
    UIMMI_PostKeyEvent(k->key + 1, k->released == 0 ? 1 : 0, 0);
}

void UIMMI_HandleHeadEvent(const OS_Message* msg) {
    if (msg->number == UIMMI_MSG_HEAD_KEY) {
        UIMMI_InjectKeyCode(msg);
        return;
    }
    if (msg->number != UIMMI_MSG_HEAD_LINK || msg->length < sizeof(OS_EventMessage)) return;
    const bool identified = reinterpret_cast<const OS_EventMessage*>(msg)->arg != 0;
    PLAT_BootLog(identified ? "control head: identified" : "control head: lost");
    UIMMI_ReportKeypadMask(msg);
}

// ---- lines and flags

uint8_t UIMMI_KeyLineState(uint32_t key) {
    if (key >= UIMMI_KEY_NUMBERS) return 4;
    return static_cast<uint8_t>(IO_PanelTestCapability(key));
}

void UIMMI_SetKeyFlipLatch(uint32_t value) { g.flip_latch = static_cast<uint8_t>(value); }
uint8_t UIMMI_GetKeyFlipLatch(void) { return g.flip_latch; }

uint8_t UIMMI_IsKeySlot10Active(void) { return (g.external_keypad != 0 || g.flags[10] != 0) ? 1 : 0; }
void UIMMI_SetExternalKeypad(void) { g.external_keypad = 1; }
uint8_t UIMMI_IsKey20Present(void) { return g.flags[20] != 0 ? 1 : 0; }

uint32_t UIMMI_KeyFlags(uint32_t key) { return key < UIMMI_KEY_NUMBERS ? g.flags[key] : 0; }

void UIMMI_KeysResetForTest(void) {
    g_guard_timer = nullptr;  // it lived in the previous run's heap
    g = Keys{};
    g_report_hook.store(nullptr);
}

}  // extern "C"
