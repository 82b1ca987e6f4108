// The knob tests' board: the radio configuration of the knob functions
// (database 1 tables 0xDC, 0xDA, 0xDB, 0xD9, 0x10) and the preset option of
// database 2, built from a small description; the switch tests' board with
// the engine operational; the engine queue pumped as the engine would
// (knob events applied, call-messages run, everything else kept).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "gui/gui_popup.h"
#include "drivers/panel_caps.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_optionbits.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/storage/db_test_support.h"

namespace knobtest {

using perstest::Bytes;

// What the radio configuration assigns to the knobs (every selection key
// gets the same row).
struct Config {
    uint32_t code0 = 0, code1 = 0;  // function codes 0x1DC06, 0x1DC05
    uint32_t act0 = 1, act1 = 1;    // activation codes 0x1DC01, 0x1DC02
    uint32_t direct_byte = 1;       // 0x1DC0A (0: direct)
    std::array<uint16_t, 3> knob1_values{1, 1, 1};
    std::array<uint8_t, 3> class11_flags{0, 0, 0};
    uint32_t class11_count = 1;  // 0x1DC08
    // knob 0 position -> (first, second) value of table 0xDA
    std::map<uint8_t, std::pair<uint16_t, uint16_t>> values;
    std::array<uint8_t, 16> modes0{};  // table 0xDB
    std::array<uint8_t, 3> modes1{};   // table 0xD9
    // table 0x10 entry -> (0x11002, 0x11006)
    std::map<uint32_t, std::pair<uint8_t, uint8_t>> class11_test;
    uint32_t preset_option = 0;  // 0x2261A
};

inline constexpr uint32_t kSelections = 5;  // keys 0..4: whatever the selection

// The user-interface database (database 2) of the configuration; loaded by
// OnKnobs once the record exists (a record's creation reads texts that this
// small database does not carry).
// Every image of a test is kept: an installed version reads its bytes.
inline std::deque<std::vector<uint8_t>>& UiImages() {
    static std::deque<std::vector<uint8_t>> images;
    return images;
}

class KnobFixture : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        UiImages().clear();
    }
    void Configure(const Config& c) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& row = b.AddTable(0xDC, kSelections,
                               dbtest::Fields({{0x00, FieldSpec{8, 1}},
                                               {0x01, FieldSpec{8, 1}},
                                               {0x02, FieldSpec{8, 1}},
                                               {0x04, FieldSpec{16, 3}},
                                               {0x05, FieldSpec{8, 1}},
                                               {0x06, FieldSpec{8, 1}},
                                               {0x07, FieldSpec{8, 3}},
                                               {0x08, FieldSpec{8, 1}},
                                               {0x09, FieldSpec{8, 1}},
                                               {0x0A, FieldSpec{8, 1}}}));
        for (uint32_t e = 0; e < kSelections; ++e) {
            row.Set(0x00, e, 0, 1).Set(0x09, e, 0, e);
            row.Set(0x01, e, 0, c.act0).Set(0x02, e, 0, c.act1);
            row.Set(0x05, e, 0, c.code1).Set(0x06, e, 0, c.code0).Set(0x0A, e, 0, c.direct_byte);
            row.Set(0x08, e, 0, c.class11_count);
            for (uint32_t i = 0; i < 3; ++i) {
                row.Set(0x04, e, i, c.knob1_values[i]);
                row.Set(0x07, e, i, c.class11_flags[i]);
            }
        }
        const uint32_t n = static_cast<uint32_t>(c.values.size()) * kSelections;
        if (n != 0) {
            auto& v = b.AddTable(0xDA, n,
                                 dbtest::Fields({{0x00, FieldSpec{8, 1}},
                                                 {0x01, FieldSpec{8, 1}},
                                                 {0x02, FieldSpec{16, 1}},
                                                 {0x03, FieldSpec{16, 1}},
                                                 {0x05, FieldSpec{8, 1}}}));
            uint32_t e = 0;
            for (uint32_t s = 0; s < kSelections; ++s) {
                for (const auto& [position, pair] : c.values) {
                    v.Set(0x00, e, 0, 1).Set(0x01, e, 0, position).Set(0x05, e, 0, s);
                    v.Set(0x02, e, 0, pair.first).Set(0x03, e, 0, pair.second);
                    ++e;
                }
            }
        }
        auto& m0 = b.AddTable(0xDB, 16, dbtest::Fields({{0x00, FieldSpec{8, 1}}}));
        for (uint32_t p = 0; p < 16; ++p) m0.Set(0x00, p, 0, c.modes0[p]);
        auto& m1 = b.AddTable(0xD9, 3, dbtest::Fields({{0x00, FieldSpec{8, 1}}}));
        for (uint32_t p = 0; p < 3; ++p) m1.Set(0x00, p, 0, c.modes1[p]);
        if (!c.class11_test.empty()) {
            const uint32_t entries = c.class11_test.rbegin()->first + 1;
            auto& t = b.AddTable(0x10, entries, dbtest::Fields({{0x02, FieldSpec{8, 1}}, {0x06, FieldSpec{8, 1}}}));
            for (const auto& [entry, pair] : c.class11_test) t.Set(0x02, entry, 0, pair.first).Set(0x06, entry, 0, pair.second);
        }
        b.AddTable(0x45, 1, dbtest::Fields({{0x16, FieldSpec{8, 1}}}));  // no GPS (the option set-up asks)
        ASSERT_TRUE(Load(b));
        codeplug::ImageBuilder ui(2);
        ui.AddIdentity();
        // 0x1B: no clock check at the operational state
        ui.AddTable(0x26, 1, dbtest::Fields({{0x1A, FieldSpec{1, 1}}, {0x1B, FieldSpec{1, 1}}}))
            .Set(0x1A, 0, 0, c.preset_option);
        // the option set-up of the operational state reads these (all 0)
        ui.AddTable(0x22, 1, dbtest::Fields({{0x05, FieldSpec{8, 1}}}));
        ui.AddTable(0x67, 1, dbtest::Fields({{0x02, FieldSpec{8, 1}}}));
        // the option level's knob locks read these (all 0)
        ui.AddTable(0xE1, 1, dbtest::Fields({{0x0B, FieldSpec{8, 1}}}));
        UiImages().push_back(ui.Build());
    }
};

// Messages the engine queue held besides knob events and call-messages.
inline std::vector<Bytes>& EngineKept() {
    static std::vector<Bytes> kept;
    return kept;
}

// The engine's queue served as the engine serves it, until it is empty:
// knob events are applied, call-messages run, anything else is kept.
inline void Pump() {
    while (drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message* m) {
               if (m->number == UIMMI_MSG_KNOB_EVENT) {
                   UIMMI_HandleKnobEvent(m);
               } else {
                   const auto* p = reinterpret_cast<const uint8_t*>(m);
                   EngineKept().emplace_back(p, p + m->length);
               }
           }) != 0) {
    }
}

// Virtual time passes while the engine serves its queue.
inline void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

// The knob events waiting in the engine queue, decoded (the queue is
// emptied; call-messages are run, other messages kept).
inline std::vector<UIMMI_KnobEvent> PostedKnobEvents() {
    std::vector<UIMMI_KnobEvent> out;
    while (drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
               UIMMI_KnobEvent e{};
               if (UIMMI_DecodeKnobEvent(m, &e) && m->number == UIMMI_MSG_KNOB_EVENT) {
                   out.push_back(e);
               } else {
                   const auto* p = reinterpret_cast<const uint8_t*>(m);
                   EngineKept().emplace_back(p, p + m->length);
               }
           }) != 0) {
    }
    return out;
}

// The numbers of the kept engine messages, then forgotten.
inline std::vector<uint16_t> KeptNumbers() {
    std::vector<uint16_t> out;
    for (const Bytes& b : EngineKept()) out.push_back(perstest::Number(b));
    EngineKept().clear();
    return out;
}

// Sent to the "PERS task" with that number.
inline std::vector<Bytes> ToPers(uint16_t number) { return perstest::Numbered(perstest::Take(OS_TASK_PERS), number); }

// A knob event as the panel side posts it.
inline Bytes KnobEvent(uint32_t knob, uint32_t kind, uint32_t mode, uint8_t position, int16_t delta) {
    Bytes m = switchtest::Msg(UIMMI_MSG_KNOB_EVENT, UIMMI_KNOB_EVENT_SIZE, switchtest::kNode8);
    switchtest::Put32(m, 12, knob);
    switchtest::Put32(m, 16, kind);
    switchtest::Put32(m, 20, mode);
    m[24] = position;
    switchtest::Put16(m, 26, static_cast<uint16_t>(delta));
    return m;
}
inline void Deliver(uint32_t knob, uint32_t kind, uint32_t mode, uint8_t position, int16_t delta = 0) {
    Bytes m = KnobEvent(knob, kind, mode, position, delta);
    UIMMI_HandleKnobEvent(switchtest::AsMsg(m));
    Pump();
}

// Makes knob 1 available as a remote unit's description would.
inline void DescribeKnob1() {
    Bytes m = switchtest::Msg(UIMMI_MSG_KNOB_DESCRIPTION, UIMMI_KNOB_DESCRIPTION_SIZE, switchtest::kNode8);
    switchtest::Put32(m, 12, 1);
    m[16] = 3;
    UIMMI_ApplyKnobDescription(switchtest::AsMsg(m));
}

// The switch tests' board (kind 0 conventional, 1 trunked) with one record
// shown, the engine operational and the knob modules fresh.
inline void OnKnobs(uint32_t kind, std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    switchtest::OnView(kind, [] {
        DB_InstallVersion(2, nullptr);  // an earlier board's
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        if (!UiImages().empty()) {
            const std::vector<uint8_t>& ui = UiImages().back();
            DB_MemSetImage(2, ui.data(), static_cast<uint32_t>(ui.size()));
            DB_InstallVersion(2, DB_OpenInstance(2, 1));
        }
        IO_PanelResetForTest();
        UIMMI_KnobsResetForTest();
        UIMMI_KnobFunctionsResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_LinkResetForTest();
        GUI_PopupRequestResetForTest();
        UIMMI_OptionBitsResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        EngineKept().clear();
        STANDIN_Reset();
        b();
        Pump();
        UIMMI_KnobFunctionsResetForTest();
        UIMMI_KnobsResetForTest();
        IO_PanelResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    });
}

}  // namespace knobtest
