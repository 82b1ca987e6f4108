// The key input, access-code lock, option bits and UI function tests'
// board: the switch tests' board (storage, queues, radio view records) with
// those four modules at power-on, database 2 loaded with scalar fields and
// byte arrays, key actions built as 0x8401 images, and the key records the
// engine hands to the screens kept in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/gui_screen_manager.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_uifunctions.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace inputtest {

using perstest::Bytes;

// Database 2 with scalar fields (id -> {width, value}) and byte arrays
// (id -> bytes, length-prefixed, up to 8); every id is 0x2TTFF.
class Database {
public:
    Database(const std::map<uint32_t, uidbtest::Param>& params, const std::map<uint32_t, std::vector<uint8_t>>& arrays) {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        if (params.empty() && arrays.empty()) return;
        std::map<uint32_t, std::map<uint32_t, codeplug::FieldSpec>> tables;
        for (const auto& [id, p] : params) tables[(id >> 8) & 0xFF][id & 0xFF] = codeplug::FieldSpec{p.width, 1};
        for (const auto& [id, a] : arrays) tables[(id >> 8) & 0xFF][id & 0xFF] = codeplug::FieldSpec{8, 8, 1};
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        for (const auto& [table, fields] : tables) {
            codeplug::TableBuilder& t = b.AddTable(table, 1, dbtest::Fields(fields));
            for (const auto& [id, p] : params) {
                if (((id >> 8) & 0xFF) == table) t.Set(id & 0xFF, 0, 0, p.value);
            }
            for (const auto& [id, a] : arrays) {
                if (((id >> 8) & 0xFF) != table) continue;
                t.SetArray(id & 0xFF, 0, std::vector<uint32_t>(a.begin(), a.end()));
            }
        }
        image_ = b.Build();
        DB_MemSetImage(2, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(2, DB_OpenInstance(2, 1));
    }
    ~Database() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

private:
    std::vector<uint8_t> image_;
};

// Key records handed to the screens.
inline std::vector<UIMMI_InputSignal>& Screens() {
    static std::vector<UIMMI_InputSignal> s;
    return s;
}
inline void KeepScreens(const UIMMI_InputSignal* r) { Screens().push_back(*r); }
inline uint32_t& ActiveWidgetValue() {
    static uint32_t v = 0;
    return v;
}
inline uint32_t ActiveWidget() { return ActiveWidgetValue(); }

// The indication requests live in the board's heap: each board starts and
// ends without them.
inline constexpr uint32_t kStateSixFields[] = {0x22201, 0x22205, 0x26702};

inline void ResetModules() {
    UIMMI_IndReqResetForTest();
    UIMMI_IndicationsResetForTest();
    UIMMI_InputResetForTest();
    UIMMI_CodeLockResetForTest();
    UIMMI_OptionBitsResetForTest();
    UIMMI_UiFunctionsSetScreenForTest(nullptr, nullptr, nullptr);
    UIMMI_InputSetScreensForTest(nullptr, nullptr);
    UIMMI_LinkResetForTest();
}

// The board with database 2 loaded (empty maps: not loaded), a radio of
// the kind (0 conventional, 1 trunked) with its record shown, the engine
// in `state` (set without enter), linked (engine phase 2).
inline void OnInput(uint32_t kind, uint32_t state, std::map<uint32_t, uidbtest::Param> params,
                    std::map<uint32_t, std::vector<uint8_t>> arrays, std::function<void()> body) {
    static std::function<void()> b;
    static std::map<uint32_t, uidbtest::Param> p;
    static std::map<uint32_t, std::vector<uint8_t>> a;
    static uint32_t s;
    b = std::move(body);
    p = std::move(params);
    a = std::move(arrays);
    s = state;
    // The key input options read on the way (state 6's entry among them).
    if (!p.empty() || !a.empty()) {
        for (uint32_t id : {UIMMI_DB_POWEROFF_KEY, UIMMI_DB_IDLE_DIGIT}) p.try_emplace(id, uidbtest::Param{32, 0});
        p.try_emplace(0x21901, uidbtest::Param{1, 0});
        // what state 6's entry reads of the neighbours' options
        for (uint32_t id : kStateSixFields) p.try_emplace(id, uidbtest::Param{32, 0});
        // a key table (0x0F) whose one entry belongs to no key mode
        for (uint32_t id = 0x20F00; id <= 0x20F07; ++id) p.try_emplace(id, uidbtest::Param{16, 0});
    }
    switchtest::OnView(kind, [] {
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        const Database db(p, a);
        perstest::InitQueue(OS_TASK_UILOW);  // a power-down tells the "UILOW task"
        ResetModules();
        UIMMI_SetPhase(2);
        UIMMI_SetEngineStateForTest(s);
        Screens().clear();
        ActiveWidgetValue() = 0;
        UIMMI_InputSetScreensForTest(KeepScreens, ActiveWidget);
        STANDIN_Reset();
        b();
        ResetModules();
        UIMMI_EngineResetForTest();  // its timers lived in this board's heap
    });
}

// A key action as the timing posts it (0x8401, 24 bytes).
inline Bytes Key(uint32_t key, uint32_t kind, uint8_t node = 8, uint8_t mark = 0, uint32_t word20 = 0) {
    Bytes m(UIMMI_INPUT_SIGNAL_SIZE, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = UIMMI_INPUT_SIGNAL_SIZE;
    h->number = UIMMI_MSG_INPUT_SIGNAL;
    be::Put32(&m[UIMMI_INPUT_KEY_AT], key);
    be::Put32(&m[UIMMI_INPUT_KIND_AT], kind);
    m[UIMMI_INPUT_SOURCE_AT] = node;
    m[UIMMI_INPUT_MARK_AT] = mark;
    be::Put32(&m[20], word20);
    return m;
}
// The key action through the input operation of the engine's state.
inline void Press(uint32_t key, uint32_t kind, uint8_t node = 8) {
    Bytes m = Key(key, kind, node);
    UIMMI_StateInput(UIMMI_GetEngineState(), reinterpret_cast<OS_Message*>(m.data()));
}

// Runs the engine's call-messages while virtual time passes.
inline void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
    }
}

// Messages to the "PERS task" of one number, taken from its queue.
inline std::vector<Bytes> SentOf(uint16_t number) {
    std::vector<Bytes> out;
    for (Bytes& m : perstest::Take(OS_TASK_PERS)) {
        if (perstest::Number(m) == number) out.push_back(std::move(m));
    }
    return out;
}

inline uint8_t Item(uint32_t item) {
    uint8_t v = 0xEE;
    NV_ReadItem(item, &v, 1);
    return v;
}
inline void SetItem(uint32_t item, uint8_t v) {
    NV_Begin();
    NV_WriteItem(item, &v, 1);
    NV_Commit(nullptr);
}

}  // namespace inputtest
