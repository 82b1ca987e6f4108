// Status LEDs: fitted and claimed flags, the dual-colour arbitration of LEDs
// 6, 7 and 8, LED requests and driver commands from group-0x1C messages, and
// the capability query and answer.
#include "mmi/uimmi_leds.h"

#include <cstdio>

#include <plat/hooks.h>

#include "drivers/panel_leds.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Drives LEDs 0 to 8 from MMI calls and messages. Initialisation asks the driver what is fitted;
// on and off requests then go straight to the driver or, for LEDs 6 to 8 on a dual-colour panel,
// through an arbitration in which colour 8 beats 7 and a single colour beats both together.
// Requests without a duration for 6 and 7 are remembered, so that they return when the winner goes
// off. Capability messages report the fitted flags and set the claimed ones. All of this shares g,
// so UIMMI_LedsInit has to run first.
constexpr uint32_t kDualLow = 6;   // both colours together
constexpr uint32_t kColour7 = 7;
constexpr uint32_t kColour8 = 8;  // wins over 7
constexpr uint32_t kMainLeds = 6;  // main group bits 0x01..0x20: LEDs 0..5

// Timings of a request without a duration, kept for its return after a stronger colour. Timed
// requests are not stored.
struct Held {
    bool held;
    uint32_t on_ms;
    uint32_t off_ms;
};

// Colour 8 has no held entry, since nothing outranks it and it never has to be restored.
struct Leds {
    UIMMI_LedFlags flags;
    uint8_t dual;
    Held held7;
    Held held6;
};
Leds g;

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }

// One line per setting the MMI makes (not per blink).
void LogOn(uint32_t led, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    char line[64];
    if (duration_ms != 0) {
        std::snprintf(line, sizeof line, "LED %u on %u/%u ms for %u ms", static_cast<unsigned>(led),
                      static_cast<unsigned>(on_ms), static_cast<unsigned>(off_ms),
                      static_cast<unsigned>(duration_ms));
    } else {
        std::snprintf(line, sizeof line, "LED %u on %u/%u ms", static_cast<unsigned>(led),
                      static_cast<unsigned>(on_ms), static_cast<unsigned>(off_ms));
    }
    PLAT_BootLog(line);
}

void Light(uint32_t led, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    IO_LedSet(led, 1, on_ms, off_ms, duration_ms);
    LogOn(led, on_ms, off_ms, duration_ms);
}

// Switching off an LED that is dark changes nothing and is not logged.
void Dark(uint32_t led) {
    // Read before the switch-off, because afterwards it could not tell whether there was anything
    // to log.
    const bool was_on = IO_LedIsOn(led) != 0;
    IO_LedOff(led);
    if (!was_on) return;
    char line[24];
    std::snprintf(line, sizeof line, "LED %u off", static_cast<unsigned>(led));
    PLAT_BootLog(line);
}

bool Lit(uint32_t led) { return IO_LedIsOn(led) != 0; }

void LightBoth(uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    Light(kColour8, on_ms, off_ms, duration_ms);
    Light(kColour7, on_ms, off_ms, duration_ms);
}

// Both lamps lit means the mixed state of LED 6. Example: 7 is lit and 6 is requested with
// duration 0; on7 differs from on8, so the timings go to held6 and the panel stays unchanged.
void DualOn(uint32_t led, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    const bool on7 = Lit(kColour7);
    const bool on8 = Lit(kColour8);
    switch (led) {
        case kDualLow:
            if (duration_ms == 0) g.held6 = Held{true, on_ms, off_ms};
            if (on7 != on8) return;  // one colour shows: it wins
            LightBoth(on_ms, off_ms, duration_ms);
            break;
        case kColour7:
            if (duration_ms == 0) g.held7 = Held{true, on_ms, off_ms};
            // With 8 alone lit, the request is at most remembered, and a timed one is dropped.
            // With both lit, 8 goes dark and 7 takes over.
            if (on8 && !on7) return;  // colour 8 wins
            if (on8) Dark(kColour8);
            Light(kColour7, on_ms, off_ms, duration_ms);
            break;
        default:  // colour 8
            if (on8) Dark(kColour8);
            // Colour 7 has to go dark, or the panel would show the mixed state instead of colour
            // 8.
            if (on7) Dark(kColour7);
            Light(kColour8, on_ms, off_ms, duration_ms);
            break;
    }
}

void DualOff(uint32_t led) {
    const bool on7 = Lit(kColour7);
    const bool on8 = Lit(kColour8);
    switch (led) {
        case kDualLow:
            g.held6.held = false;
            // A single lit colour belongs to 7 or 8, so releasing 6 forgets its timings and leaves
            // that colour on.
            if (on7 != on8) return;
            Dark(kColour8);
            Dark(kColour7);
            break;
        case kColour7:
            if (on7 && !on8) Dark(kColour7);
            g.held7.held = false;
            // The lamps are read again because Dark may have changed them. In the example of
            // DualOn, 7 goes off, both are dark and held6 is set, so both colours light with the
            // timings of 6.
            if (g.held6.held && !Lit(kColour7) && !Lit(kColour8)) LightBoth(g.held6.on_ms, g.held6.off_ms, 0);
            break;
        default:  // colour 8; with both colours lit (the mixed state) nothing changes
            if (!on7 && on8) Dark(kColour8);
            // A held 7 is restored before a held 6, the same ranking as in DualOn.
            if (g.held7.held && !Lit(kColour8)) {
                Light(kColour7, g.held7.on_ms, g.held7.off_ms, 0);
            } else if (g.held6.held && !Lit(kColour7) && !Lit(kColour8)) {
                LightBoth(g.held6.on_ms, g.held6.off_ms, 0);
            }
            break;
    }
}

// Without the dual LED, 6 to 8 are treated as separate lamps and need the fitted flag like 0 to 5.
bool UnderDualRule(uint32_t led) { return g.dual != 0 && led >= kDualLow && led <= kColour8; }

}  // namespace

extern "C" {

void UIMMI_LedsInit(void) {
    g = Leds{};
    uint32_t list[UIMMI_LED_COUNT] = {};
    uint8_t dual = 0;
    uint32_t pattern = 0;
    const uint32_t n = IO_LedGetFitted(&dual, UIMMI_LED_COUNT, list, &pattern);
    g.dual = dual != 0 ? 1 : 0;
    bool any = false;
    for (uint32_t i = 0; i < n && i < UIMMI_LED_COUNT; ++i) {
        // The entry is used as an index into the nine flags, so larger numbers are skipped.
        if (list[i] >= UIMMI_LED_COUNT) continue;
        g.flags.flags[list[i]] |= UIMMI_LED_FITTED;
        any = true;
    }
    if (g.dual != 0) {
        // LED 6 counts as fitted on a dual panel even when the driver's list omits it, as it
        // stands for 7 and 8 together.
        g.flags.flags[kDualLow] |= UIMMI_LED_FITTED;
        any = true;
    }
    if (any) IO_LedSelectPattern(pattern - 1);
}

uint8_t UIMMI_IsLedFitted(uint32_t led) {
    return led < UIMMI_LED_COUNT ? (g.flags.flags[led] & UIMMI_LED_FITTED) : 0;
}

// Fitted or claimed is enough here, whereas UIMMI_LedOn requires fitted outside the dual rule.
uint8_t UIMMI_IsLedUsable(uint32_t led) { return led < UIMMI_LED_COUNT && g.flags.flags[led] != 0 ? 1 : 0; }

uint8_t UIMMI_IsDualColourLed(void) { return g.dual; }

void UIMMI_LedOn(uint32_t led, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    if (led >= UIMMI_LED_COUNT) return;
    if (UnderDualRule(led)) {
        DualOn(led, on_ms, off_ms, duration_ms);
    } else if (UIMMI_IsLedFitted(led) != 0) {
        Light(led, on_ms, off_ms, duration_ms);
    }
}

void UIMMI_LedOff(uint32_t led) {
    if (led >= UIMMI_LED_COUNT) return;
    if (UnderDualRule(led)) {
        DualOff(led);
    } else if (UIMMI_IsLedFitted(led) != 0) {
        Dark(led);
    }
}

uint32_t UIMMI_LedGroupBit(uint32_t group, uint32_t bit) {
    if (group == 0) {
        for (uint32_t led = 0; led < kMainLeds; ++led) {
            // Exactly one bit must be set: 0x04 gives LED 2, while 0x03 matches nothing and gives
            // 9.
            if (bit == (1u << led)) return led;
        }
        return UIMMI_NO_LED;
    }
    switch (bit) {
        case 0x01: return kColour8;
        case 0x02: return kColour7;
        case 0x04: return kDualLow;
        default: return UIMMI_NO_LED;
    }
}

void UIMMI_MapLedRequest(const OS_Message* msg) {
    if (msg->length < UIMMI_LED_REQUEST_BYTES) return;
    const uint8_t* b = Bytes(msg);
    const uint32_t led = UIMMI_LedGroupBit(be::Get32(b + UIMMI_LED_REQ_GROUP_AT), b[UIMMI_LED_REQ_BIT_AT]);
    // UIMMI_NO_LED equals the count, so this test also rejects an unknown group bit.
    if (led >= UIMMI_LED_COUNT) return;
    if (UIMMI_IsLedFitted(led) == 0 && !(led == kDualLow && g.dual != 0)) return;
    if (be::Get32(b + UIMMI_LED_REQ_ON_AT) != 0) {
        UIMMI_LedOn(led, be::Get16(b + UIMMI_LED_REQ_ON_MS_AT), be::Get16(b + UIMMI_LED_REQ_OFF_MS_AT),
                    be::Get16(b + UIMMI_LED_REQ_DURATION_AT));
    } else {
        UIMMI_LedOff(led);
    }
}

void UIMMI_RequestLedCapabilities(void) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(UIMMI_LED_CAPS_QUERY_BYTES, UIMMI_MSG_LED_CAPS_QUERY,
                                     PERS_NodeAddress{own, 0, own, 0});
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void UIMMI_AnswerLedCapabilities(const OS_Message* query) {
    if (query->length < UIMMI_LED_CAPS_QUERY_BYTES) return;
    const uint8_t* q = Bytes(query);
    uint8_t* p = PERS_NewHeapRequest(UIMMI_LED_CAPS_ANSWER_BYTES, UIMMI_MSG_LED_CAPS_ANSWER,
                                     PERS_NodeAddress{q[10], q[11], OS_GetLocalNodeId(), 0});
    uint8_t main = 0;
    for (uint32_t led = 0; led < kMainLeds; ++led) {
        if (UIMMI_IsLedFitted(led) != 0) main = static_cast<uint8_t>(main | (1u << led));
    }
    uint8_t colour = 0;
    // The bits match the colour group in UIMMI_LedGroupBit, with LED 8 lowest.
    if (UIMMI_IsLedFitted(kDualLow) != 0) colour |= 0x04;
    if (UIMMI_IsLedFitted(kColour7) != 0) colour |= 0x02;
    if (UIMMI_IsLedFitted(kColour8) != 0) colour |= 0x01;
    p[UIMMI_LED_CAPS_MAIN_AT] = main;
    p[UIMMI_LED_CAPS_COLOUR_AT] = colour;
    p[UIMMI_LED_CAPS_DUAL_AT] = g.dual;
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void UIMMI_ClaimLeds(const OS_Message* answer) {
    if (answer->length < UIMMI_LED_CAPS_ANSWER_BYTES) return;
    const uint8_t* b = Bytes(answer);
    for (uint32_t led = 0; led < kMainLeds; ++led) {
        // Claims are added and not removed here, so several answers accumulate until the flags are
        // reset.
        if ((b[UIMMI_LED_CAPS_MAIN_AT] >> led) & 1) g.flags.flags[led] |= UIMMI_LED_CLAIMED;
    }
    const uint8_t colour = b[UIMMI_LED_CAPS_COLOUR_AT];
    if (colour & 0x01) g.flags.flags[kColour8] |= UIMMI_LED_CLAIMED;
    if (colour & 0x02) g.flags.flags[kColour7] |= UIMMI_LED_CLAIMED;
    if (colour & 0x04) g.flags.flags[kDualLow] |= UIMMI_LED_CLAIMED;
    if (b[UIMMI_LED_CAPS_DUAL_AT] != 0) g.flags.flags[kDualLow] |= UIMMI_LED_CLAIMED;
}

void UIMMI_LedDriverCommand(const OS_Message* msg) {
    if (msg->length < UIMMI_LED_CMD_FLAG_AT + 1) return;
    const uint8_t* b = Bytes(msg);
    const uint8_t value = b[UIMMI_LED_CMD_VALUE_AT];
    const uint8_t flag = b[UIMMI_LED_CMD_FLAG_AT];
    switch (b[UIMMI_LED_CMD_COMMAND_AT]) {
        case 0:
            IO_LedSelectPattern(value);
            break;
        case 1:
            if (value != 0) {
                IO_LedOutputHold();
            } else {
                IO_LedOutputRelease();
            }
            break;
        case 2:
            // Goes to the driver without the fitted check or the arbitration, so the held timings
            // stay as they are. The output is held before lighting and released after darkening.
            if (flag == 0) {
                Dark(value);
                IO_LedOutputRelease();
            } else {
                IO_LedOutputHold();
                IO_LedOn(value);
            }
            break;
        default:
            break;
    }
}

void UIMMI_LedsResetForTest(void) { g = Leds{}; }
}
