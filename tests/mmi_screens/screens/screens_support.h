// The board of the node screens' tests: the default user-interface database,
// the engine's and the "PERS task"'s queues, a 128 x 64 display with a main
// display window under the screens, the menu tree of a conventional radio,
// and the indications switched on in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"
#include "gui/gui_screen_manager.h"

namespace screentest {

using Bytes = std::vector<uint8_t>;

inline std::vector<uint32_t>& Indications() {
    static std::vector<uint32_t> ind;
    return ind;
}

inline void Observe(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) Indications().push_back(id);
}

inline Pw_Window*& Main() {
    static Pw_Window* main = nullptr;
    return main;
}

// Runs body on a fresh board of a conventional radio (system type 0 gives
// type 1); fails on a fatal stop.
inline void OnScreens(std::function<void()> body, const uidbtest::Replacements& config = {}) {
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui(config);
    const drvtest::Result r = drvtest::OnBoard([] {
        for (uint32_t task : {uint32_t{OS_TASK_UIMMI_ENGINE}, uint32_t{OS_TASK_PERS}}) {
            const OS_TaskRecord* row = OS_GetTaskRecord(task);
            OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
        }
        STANDIN_Reset();
        GUI_ScreenManagerResetForTest();  // no top screen of an earlier board
        GUI_PopupResetForTest();          // no pop-up an earlier board left open
        UIMMI_ViewQueriesResetForTest();
        UISCR_NodeListsResetForTest();
        UISCR_ListScreenResetForTest();
        UIMMI_CallViewResetForTest();   // the view idle, no call of an earlier board
        UIMMI_OverrideResetForTest();   // no mode change an earlier board asked for
        UISCR_MenuHooksResetForTest();
        UISCR_InfoScreensResetForTest();
        GUI_SetInfoLineRecord(nullptr);
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_SetSystemType(0);
        UIMMI_FillMenuTree(1);
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        GUI_WidgetBase head{};
        GUI_InitWidgetTemplate(&head, 0, 1);
        GUI_InitWidgetFromNode(&head, 1);
        Main() = GUI_CreateChildLikeParent(&display.root, &head, sizeof head);
        Indications().clear();
        UIMMI_SetIndicationObserverForTest(Observe);
        // what the set-up sent is not the test's
        for (uint32_t task : {uint32_t{OS_TASK_UIMMI_ENGINE}, uint32_t{OS_TASK_PERS}}) {
            drvtest::TakeMessages(task, [](OS_Message*) {});
        }
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Every message queued for a task, as bytes (call-messages run).
inline std::vector<Bytes> Take(uint32_t task) {
    std::vector<Bytes> out;
    drvtest::TakeMessages(task, [&out](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

inline uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

// The messages of one number queued for a task (all the others are taken too).
inline std::vector<Bytes> TakeOf(uint32_t task, uint16_t number) {
    std::vector<Bytes> out;
    for (Bytes& m : Take(task)) {
        if (Number(m) == number) out.push_back(std::move(m));
    }
    return out;
}

// A list-selection screen of a node over parent, as the kind-4 constructor
// leaves it (the screen's record with its head from the node, no list yet),
// its list-context tag set as if its list had been opened.
inline Pw_Window* ListScreen(Pw_Window* parent, uint32_t node, uint8_t tag = 7) {
    Pw_Window* w = UISCR_CreateListScreen(parent, node, 0, 0);
    reinterpret_cast<UISCR_ListScreen*>(GUI_GetWindowRecord(w))->list.tag = tag;
    return w;
}

inline UISCR_ListScreen* Record(Pw_Window* w) { return reinterpret_cast<UISCR_ListScreen*>(GUI_GetWindowRecord(w)); }

// A message image of length bytes with big-endian words at the offsets.
struct Msg {
    Bytes bytes;
    Msg(uint16_t number, uint16_t length, std::initializer_list<std::pair<uint32_t, uint32_t>> words = {})
        : bytes(length, 0) {
        auto* m = reinterpret_cast<OS_Message*>(bytes.data());
        m->length = length;
        m->number = number;
        for (const auto& [at, v] : words) be::Put32(bytes.data() + at, v);
    }
    uintptr_t Arg() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

inline int Send(Pw_Window* w, uint32_t kind, uintptr_t arg) {
    Pw_Event e{kind, w, arg, 0};
    return w->event != nullptr ? w->event(&e) : 0;
}

}  // namespace screentest
