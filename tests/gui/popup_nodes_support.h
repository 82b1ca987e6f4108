// The pop-up node tests' board: the display queues open, database 2 loaded
// from the default configuration (its texts and labels), a top screen of
// the idle node on the small panel, and pop-up windows with their records
// made by hand as children of it. What the code under test sends is taken
// back: group-0x1C requests to the "PERS task" and indication requests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui_popup.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace popnodetest {

// One request taken from the "PERS task" queue: its number and bytes.
struct Sent {
    uint16_t number;
    std::vector<uint8_t> bytes;
    uint32_t Word(uint32_t at) const { return be::Get32(bytes.data() + at); }
};

inline std::vector<uint32_t> g_indications;  // ids switched on

inline void ObserveIndication(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) g_indications.push_back(id);
}

// Database 2 of the default configuration, loaded for the process.
inline void LoadDefaultUi() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors))
            ADD_FAILURE() << "default configuration: " << (errors.empty() ? "" : errors[0]);
        image = codeplug::ConfigDatabaseImage(config, 2);
    }
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(2, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(2, DB_OpenInstance(2, 1));
}

// A pop-up window of a node with its record, made by hand.
struct Popup {
    Pw_Window window{};
    GUI_PopupRecord record{};
    explicit Popup(Pw_Window* parent, uint32_t node, uintptr_t a = 0, uint32_t b = 0) {
        record.base.node_id = node;
        record.base.widget_class = 7;
        record.key_character = static_cast<uint8_t>(b);
        record.argument = a;
        record.text_style = 2;
        Pw_WindowInit(parent, 0, 0, parent->width, parent->height, &window);
        window.user_data = &record;
    }
    ~Popup() { Pw_WindowDestroy(&window); }
    int Init() { return GUI_InitPopupByNode(&window, &record); }
    int Key(uint32_t key) { return GUI_PopupNodeKey(&window, &record, key); }
    int Signal(const std::vector<uint8_t>& m) {
        return GUI_PopupNodeSignal(&window, &record, reinterpret_cast<const OS_Message*>(m.data()));
    }
    std::string Row(uint32_t i) const { return record.rows[i]; }
};

// The idle screen on the small panel, the radio conventional (the default
// radio) unless a test changes it.
struct Board {
    Pw_Display display{};
    Pw_Device device{};
    Pw_Window top{};
    GUI_WidgetBase top_record{};

    Board() {
        LoadDefaultUi();
        UIMMI_FillMenuTree(1);
        GUI_ScreenManagerResetForTest();
        GUI_PopupNodesResetForTest();
        GUI_SpecialPopupsResetForTest();
        UIMMI_DisplayServiceResetForTest();
        STANDIN_Reset();
        UIMMI_AttachResetForTest();
        UIMMI_SetSystemType(0);  // conventional
        UIMMI_RecordModeSetForTest(0);
        Pw_Init();
        HAL_GetDriverDrawOps(&display.ops);
        device.ops = &display.ops;
        device.update = GUI_RequestDisplayUpdate;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        top_record.node_id = 1;
        top_record.widget_class = 1;
        Pw_WindowInit(&display.root, 0, 0, 128, 60, &top);
        top.user_data = &top_record;
        GUI_SetTopScreen(&top);
        g_indications.clear();
        UIMMI_SetIndicationObserverForTest(ObserveIndication);
        Drain();
    }
    ~Board() { UIMMI_SetIndicationObserverForTest(nullptr); }

    // Requests posted to the "PERS task" since the last call.
    std::vector<Sent> Drain() {
        std::vector<Sent> out;
        drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            out.push_back(Sent{m->number, std::vector<uint8_t>(p, p + m->length)});
        });
        return out;
    }
    // Runs the call-messages queued for the "UIMMI_ENGINE task"; returns the
    // events seen there.
    std::vector<uint16_t> RunEngine() {
        std::vector<uint16_t> events;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&events](OS_Message* m) { events.push_back(m->number); });
        return events;
    }
};

// A UI signal image: the message header, then the body bytes by offset
// (zeroed; big-endian fields written by the test).
inline std::vector<uint8_t> SignalImage(uint16_t number, uint32_t length) {
    std::vector<uint8_t> m(length, 0);
    auto* header = reinterpret_cast<OS_Message*>(m.data());
    header->length = static_cast<uint16_t>(length);
    header->number = number;
    return m;
}

}  // namespace popnodetest
