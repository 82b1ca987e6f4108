// The UI status handlers as the switch runs them: the MMI control message
// 0x1C0B by kind and engine phase, the pop-up of 0x1CBD, the quiet setting
// of 0x1CCA with its settings item, the two branches of the selecting
// 0x1C83 by the radio's real mode, and the answer to 0x1D26.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui_popup.h"
#include "storage/nv_store.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_options.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/mmi/statusbar_observer.h"

// The recording of the engine neighbours' stand-ins (their header also
// declares what the landed modules declare differently).

namespace uimmi_status_test {

extern "C" {
uint32_t UIMMI_LinkCount(const char* name);
uint32_t UIMMI_LinkLastArg(const char* name);
void UIMMI_LinkResetForTest(void);
}

namespace {

using namespace switchtest;

// The stand-in calls seen through the log's hook: name and first value.
std::vector<std::pair<std::string, uint32_t>> g_calls;
void Keep(const char* name, const OS_Message*) { g_calls.emplace_back(name, STANDIN_Value(0)); }
struct Call {
    uint32_t count;
    uint32_t a;  // the last call's first value
};
Call Seen(const char* name) {
    Call c{0, 0};
    for (const auto& e : g_calls) {
        if (e.first == name) {
            ++c.count;
            c.a = e.second;
        }
    }
    return c;
}
const char* g_watchName = nullptr;
void WatchCalls(const char* name) {
    g_calls.clear();
    g_watchName = name;
    STANDIN_SetHook(Keep);
}
void StopWatching() {
    STANDIN_SetHook(nullptr);
    g_watchName = nullptr;
}
// Pop-up texts, as the engine's link stand-in records them.
Call Popups() {
    Call c;
    c.count = GUI_PopupTextCountForTest();
    c.a = GUI_LastPopupTextForTest();
    return c;
}

// Kind 5 value 2: the option bit 2 cleared, the display output and the
// status-bar flag on, then the screens; with the engine phase 0, 1 or 3 the
// message is answered 0 and nothing runs.
TEST(UiStatus, DisplayControlOfKind5FollowsTheEnginePhase) {
    for (uint32_t phase : {2u, 0u, 1u, 3u}) {
        SCOPED_TRACE(phase);
        OnView(0, [phase] {
            AddRecord(kSlotNode8, true);
            UIMMI_SetPhase(phase);
            UIMMI_OptionsResetForTest();
            UIMMI_LinkResetForTest();
            GUI_PopupRequestResetForTest();
            STANDIN_Reset();
            UIMMI_OptionBitsResetForTest();
            UIMMI_SetOptionBits(2);
            Bytes m = Msg(0x1C0B, 24, kNode8);
            Put32(m, 12, 5);
            Put32(m, 20, 2);
            const bool acts = phase == 2;
            EXPECT_EQ(Dispatch(m), acts ? 1u : 0u);
            EXPECT_EQ(UIMMI_GetOptionBits(), acts ? 0u : 2u);
            EXPECT_EQ(UIMMI_GetStatusBarFlag(), acts ? 1u : 0u);
            EXPECT_EQ(Screened().size(), acts ? 1u : 0u);
            UIMMI_OptionBitsResetForTest();
        });
    }
}

// Byte 31 of 0x1CBD: 3 and 4 give pop-ups 296 and 297 (result 1), 9 the
// screens, anything else result 0 and nothing.
TEST(UiStatus, ServiceReplyPopups) {
    struct Case {
        uint8_t b31;
        uint8_t result;
        uint32_t popups;
        uint32_t text;
        size_t screens;
    } const cases[] = {{3, 1, 1, 296, 0}, {4, 1, 1, 297, 0}, {9, 1, 0, 0, 1}, {5, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b31);
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            UIMMI_LinkResetForTest();
            GUI_PopupRequestResetForTest();
            Bytes m = Msg(0x1CBD, 40, kNode8);
            m[31] = c.b31;
            EXPECT_EQ(Dispatch(m), c.result);
            EXPECT_EQ(Popups().count, c.popups);
            if (c.popups != 0) {
                EXPECT_EQ(Popups().a, c.text);
            }
            StopWatching();
            EXPECT_EQ(Screened().size(), c.screens);
        });
    }
}

// 0x1CCA kind 1: byte 16 is the quiet setting, kept in item 82 in its own
// transaction; with byte 17 clear the notice tells on (text 462) or off.
TEST(UiStatus, QuietSettingIsStoredAndNoticed) {
    struct Case {
        uint8_t b16, b17;
        uint32_t notices;
        uint32_t on;
    } const cases[] = {{1, 0, 1, 1}, {0, 0, 1, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.b16) << "," << int(c.b17));
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            STANDIN_Reset();
            GUI_PopupRequestResetForTest();
            WatchCalls("UIMMI_SetTypedIndicationOn");
            Bytes m = Msg(0x1CCA, 24, kNode8);
            Put32(m, 12, 1);
            m[16] = c.b16;
            m[17] = c.b17;
            EXPECT_EQ(Dispatch(m), 1u);
            uint8_t item = 0xEE;
            ASSERT_TRUE(NV_ReadItem(UIMMI_SETTING_QUIET_ITEM, &item, 1));
            EXPECT_EQ(item, c.b16);
            EXPECT_EQ(UIMMI_GetQuietSetting(), c.b16);
            // The radio's own output notice: header, output name and state.
            EXPECT_EQ(GUI_PopupRequestCountForTest(), c.notices);
            if (c.notices != 0) {
                char state[32];
                UIMMI_GetText(c.on != 0 ? 462 : 463, state, sizeof state);
                EXPECT_EQ(GUI_LastPopupRequestForTest()->node, 149u);
                EXPECT_STREQ(GUI_LastPopupRequestForTest()->texts[2], state);
            }
            // The quiet form of feature 49: key function 36 of the record.
            const Call typed = Seen(c.b16 != 0 ? "UIMMI_SetTypedIndicationOn" : "UIMMI_SetTypedIndicationOff");
            EXPECT_EQ(typed.count, 1u);
            EXPECT_EQ(typed.a, 36u);
            StopWatching();
        });
    }
}

// The selecting form of 0x1C83 with bit 0 of byte 39 set: the radio that
// is conventional in fact shows indication 91 from its signal report; a
// trunked radio formats the code half its status display sent instead.
TEST(UiStatus, SelectingEntryFollowsTheRealMode) {
    const statusbartest::LogRequests status_bar_requests;
    for (uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind == 0 ? "default radio" : "trunked radio");
        OnView(kind, [kind] {
            AddRecord(kSlotNode8, true);
            DataOf(0)->c82Half = 0x4123;
            for (auto& k : DataOf(0)->entryKind) k = 3;  // alert state 1: no database read
            UIMMI_AlertsResetForTest();
            UIMMI_IndReqResetForTest();
            STANDIN_Reset();
            UIMMI_OptionBitsResetForTest();
            Bytes m = Msg(0x1C83, 48, kNode8);
            m[20] = 1;
            m[39] = 0x03;
            EXPECT_EQ(Dispatch(m), 1u);
            const bool conventional = kind == 0;
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(91), conventional ? 1u : 0u);
            // 0x4123 formats with the letter A.
            EXPECT_EQ(UIMMI_GetCodeLetterFlag(), conventional ? 0u : 1u);
            EXPECT_EQ(UIMMI_GetHeldFlag(), conventional ? 1u : 0u);
            // Slot 1; the trunked branch also sets the alert state (slot 11).
            EXPECT_EQ(STANDIN_Count("GUI_RequestStatusBarRefresh"), conventional ? 1u : 2u);
            UIMMI_OptionBitsResetForTest();
        });
    }
}

uint32_t g_off91 = 0;
void Keep91(uint8_t on, uint32_t id, uint32_t) {
    if (on == 0 && id == 91) ++g_off91;
}

// Bit 0 clear switches indication 91 off; a held flag that does not change
// runs no illumination step.
TEST(UiStatus, SignalReportHoldBits) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1C83, 48, kNode8);
        m[20] = 1;
        m[39] = 0x02;
        // The held flag presses a key of the illumination (key events follow).
        UIMMI_IlluminationResetForTest();
        UIMMI_IlluminationSetOptionsForTest(0, 1);
        UIMMI_StartIllumination();
        STANDIN_Reset();
        UIMMI_IndReqSetObserverForTest(Keep91);
        g_off91 = 0;
        Dispatch(m);
        EXPECT_EQ(g_off91, 1u);
        EXPECT_EQ(UIMMI_GetHeldKeyCount(), 1u);
        STANDIN_Reset();
        Dispatch(m);
        EXPECT_EQ(UIMMI_GetHeldKeyCount(), 1u) << "no second press";
        UIMMI_IlluminationResetForTest();
        // Byte 20 clear: not the selecting form, nothing shown.
        m[20] = 0;
        STANDIN_Reset();
        g_off91 = 0;
        Dispatch(m);
        EXPECT_EQ(g_off91, 0u);
        UIMMI_IndReqSetObserverForTest(nullptr);
    });
}

// 0x1D26 is answered with 0x1D27, its two words copied.
TEST(UiStatus, QueryIsAnsweredWithItsWords) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        SentToPers();
        Bytes m = Msg(0x1D26, 20, kNode8);
        Put32(m, 12, 0xA1B2C3D4);
        Put32(m, 16, 7);
        EXPECT_EQ(Dispatch(m), 1u);
        const auto sent = perstest::Numbered(SentToPers(), 0x1D27);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 20u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0xA1B2C3D4u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 7u);
    });
}

// An unknown kind of 0x1CAA is reported with 133 and nothing else runs.
TEST(UiStatus, UnknownCallResetKindIsReported) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1CAA, 40, kNode8);
        Put32(m, 16, 7);
        EXPECT_EQ(Dispatch(m), 1u);
        EXPECT_TRUE(perstest::Reported(UIMMI_ERR_1CAA_KIND));
        EXPECT_TRUE(Screened().empty());
    });
}

}  // namespace

namespace {

using namespace switchtest;

std::vector<std::string> g_names;
std::vector<std::pair<uint32_t, uint32_t>> g_values;
void KeepAll(const char* name, const OS_Message*) {
    g_names.emplace_back(name);
    g_values.emplace_back(STANDIN_Value(0), STANDIN_Value(1));
}
// The values of the first call of the named stand-in, or none.
// The indication requests (a real module) as calls of the same log.
// Also logged as "entry id" (e.g. "UIMMI_SetIndication 133").
void KeepIndication(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    g_names.emplace_back(entry);
    g_values.emplace_back(on, id);
    g_names.emplace_back(std::string(entry) + " " + std::to_string(id));
    g_values.emplace_back(on, id);
}
bool FirstCall(const char* name, std::pair<uint32_t, uint32_t>* values) {
    for (size_t i = 0; i < g_names.size(); ++i) {
        if (g_names[i] == name) {
            if (values != nullptr) *values = g_values[i];
            return true;
        }
    }
    return false;
}

// Handlers by their message's fields: which neighbour runs, with what.
TEST(UiStatus, HandlersCallTheirNeighbours) {
    struct Field {
        uint32_t at;
        uint32_t value;  // a u32 at 12, 16, 20, 24 or 200; else a byte
    };
    struct Case {
        const char* name;
        uint32_t kind;  // attachment kind
        bool found;     // the message's node has a record
        uint16_t number;
        std::vector<Field> fields;
        const char* call;  // the stand-in that must run
        uint32_t a, b;     // its first two values (UINT32_MAX: not checked)
        const char* absent;  // a stand-in that must not run (or null)
        uint16_t sent = 0;   // a message the handler sends (to the "PERS task" or the engine)
        uint32_t sentWord = 0;  // its u32 at 12 (engine: at 8)
    };
    constexpr uint32_t kAny = UINT32_MAX;
    const Case cases[] = {
        {"0x1C0B kind 4: indication lock on", 0, true, 0x1C0B, {{12, 4}, {20, 1}}, "UISCR_SetIndicationLockMode", 2, kAny, nullptr},
        // the knob locks it sets: tests/mmi/uimmi_knobfunctions_test.cpp
        {"0x1C0B kind 6 value 1: option bit 2 set", 0, true, 0x1C0B, {{12, 6}, {20, 1}}, nullptr, kAny, kAny, nullptr},
        {"0x1CAE 4, word 200 = 0: indication 94", 0, true, 0x1CAE, {{12, 4}, {200, 0}}, "UIMMI_SetIndication", 1, 94, nullptr},
        {"0x1CAE 4, word 200 = 4: indication 96", 0, true, 0x1CAE, {{12, 4}, {200, 4}}, "UIMMI_SetIndication", 1, 96, nullptr},
        {"0x1CAE 4, word 200 = 9: indication 93", 0, true, 0x1CAE, {{12, 4}, {200, 9}}, "UIMMI_SetIndication", 1, 93, nullptr},
        {"0x1CAE 3: indication 92", 0, true, 0x1CAE, {{12, 3}}, "UIMMI_SetIndication", 1, 92, nullptr},
        {"0x1C7F trunked, found, byte 107: indication 133", 1, true, 0x1C7F, {{107, 1}}, "UIMMI_SetIndication 133", 1, kAny, "UIMMI_SetIndication 11"},
        {"0x1C7F trunked, not found: indication 11", 1, false, 0x1C7F, {{107, 1}}, "UIMMI_SetIndication 11", 1, kAny, "UIMMI_SetIndication 133"},
        {"0x1C47 dial text: composed", 0, true, 0x1C47, {{12, 2}, {16, 1}, {21, 3}, {22, '1'}, {23, '2'}, {24, '3'}},
         "UIMMI_SetIndication 133", 1, kAny, nullptr},
        {"0x1C47 on a trunked radio: nothing", 1, true, 0x1C47, {{12, 2}, {16, 1}, {21, 3}}, nullptr, kAny, kAny, "UIMMI_SetIndication 133"},
        {"0x1C70 3: feature value 5", 0, true, 0x1C70, {{24, 3}}, nullptr, kAny, kAny, nullptr, 0x1C5D, 5},
        {"0x1CA2 8/1: engine value", 0, true, 0x1CA2, {{12, 0x00420000}, {16, 8}, {20, 1}}, nullptr, kAny, kAny, nullptr, 0x8046, 0x42},
        {"0x1D4C 4, launch id 60: UI function 39", 0, true, 0x1D4C, {{12, 4}, {16, 0x003C0000}}, nullptr, kAny, kAny, nullptr, 0x1C19, 19},
        {"0x1D5D: remote key 23 reported", 0, true, 0x1D5D, {{12, 0}, {16, 2}}, nullptr, kAny, kAny, nullptr, 0x1CD0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnView(c.kind, [&c] {
            AddRecord(kSlotNode8, true);
            UIMMI_OptionBitsResetForTest();
            UIMMI_InputResetForTest();
            UIMMI_SetPhase(2);  // linked: kinds 5 and 6 of 0x1C0B act
            g_names.clear();
            g_values.clear();
            STANDIN_SetHook(KeepAll);
            UIMMI_SetIndicationObserverForTest(KeepIndication);
            Bytes m = Msg(c.number, 220, c.found ? kNode8 : kNodeWithoutRecord);
            for (const Field& f : c.fields) {
                if (f.at == 12 || f.at == 16 || f.at == 20 || f.at == 24 || f.at == 28 || f.at == 200) {
                    Put32(m, f.at, f.value);
                } else {
                    m[f.at] = static_cast<uint8_t>(f.value);
                }
            }
            Dispatch(m);
            STANDIN_SetHook(nullptr);
            UIMMI_SetIndicationObserverForTest(nullptr);
            if (c.call != nullptr) {
                std::pair<uint32_t, uint32_t> v{0, 0};
                ASSERT_TRUE(FirstCall(c.call, &v)) << c.call;
                if (c.a != kAny) {
                    EXPECT_EQ(v.first, c.a);
                }
                if (c.b != kAny) {
                    EXPECT_EQ(v.second, c.b);
                }
            }
            if (c.absent != nullptr) {
                EXPECT_FALSE(FirstCall(c.absent, nullptr)) << c.absent;
            }
            if (c.sent != 0) {
                const bool engine = (c.sent & 0xFC00u) == 0x8000u;
                bool seen = false;
                for (const Bytes& b : perstest::Take(engine ? OS_TASK_UIMMI_ENGINE : OS_TASK_PERS)) {
                    if (perstest::Number(b) == c.sent && be::Get32(&b[engine ? 8 : 12]) == c.sentWord) seen = true;
                }
                EXPECT_TRUE(seen) << std::hex << c.sent;
            }
        });
    }
}

// 0x1CE0: sub-request 0 switches the LED state reports (0x1CE6) on or off by
// its 16-bit value; sub-request 2 republishes every channel while they are on.
TEST(UiStatus, LedStateReportsOf1CE0) {
    OnView(0, [] {
        auto request = [](uint32_t sub, uint16_t value) {
            Bytes m = Msg(0x1CE0, 20, kNode8);
            Put32(m, 12, sub);
            Put16(m, 16, value);
            Dispatch(m);
        };
        auto reports = [] {
            unsigned n = 0;
            for (const Bytes& b : perstest::Take(OS_TASK_PERS)) n += perstest::Number(b) == 0x1CE6 ? 1 : 0;
            return n;
        };
        request(0, 0x0100);
        EXPECT_EQ(UIMMI_IsLedReportEnabled(), 1u);
        reports();
        request(2, 0);
        EXPECT_EQ(reports(), UIMMI_LED_CHANNELS);
        request(0, 0);
        EXPECT_EQ(UIMMI_IsLedReportEnabled(), 0u);
        request(2, 0);
        EXPECT_EQ(reports(), 0u);
    });
}

// 0x1C0B kind 1: value 1 locks the radio (state 5), value 3 refuses; kind 7
// sets and clears engine mask bit value 1.
TEST(UiStatus, LockAndEngineMaskOf1C0B) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1C0B, 24, kNode8);
        Put32(m, 12, 7);
        Put32(m, 20, 1);
        Dispatch(m);
        EXPECT_TRUE(UIMMI_IsEngineMaskSet());
        Put32(m, 20, 2);
        Dispatch(m);
        EXPECT_FALSE(UIMMI_IsEngineMaskSet());

        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
        UIMMI_IndReqResetForTest();
        Put32(m, 12, 1);
        Put32(m, 20, 3);
        Dispatch(m);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        EXPECT_NE(UIMMI_GetEngineState(), UIMMI_ENGINE_LOCKED);
    });
}

}  // namespace

}  // namespace uimmi_status_test
