// Battery status (smoothed level, bars, source and invalid notices, the alert
// indication) and Bluetooth status (changed states, notices, requests).
#include <gtest/gtest.h>

#include "gui/gui_popup.h"

#include <cstring>
#include <string>
#include <vector>

#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_battery.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_records.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_view_queries.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_battery_bt_test {

namespace {

using displaytest::OnDisplay;
using Bytes = std::vector<uint8_t>;

struct Report {
    uint8_t level;
    uint8_t source = 0;
    uint8_t alert = 0;
    uint8_t valid = 1;
    uint8_t inhibit = 0;
};

Bytes BatteryMessage(const Report& r) {
    Bytes m(28, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 28;
    h->number = 0x1C6F;
    be::Put32(&m[UIMMI_BATTERY_AT_VALUE1], 2);
    be::Put32(&m[UIMMI_BATTERY_AT_VALUE2], 3);
    m[UIMMI_BATTERY_AT_SOURCE] = r.source;
    m[UIMMI_BATTERY_AT_LEVEL] = r.level;
    m[UIMMI_BATTERY_AT_ALERT] = r.alert;
    m[UIMMI_BATTERY_AT_VALID] = r.valid;
    m[UIMMI_BATTERY_AT_INHIBIT] = r.inhibit;
    return m;
}

void Take(const Report& r) {
    const Bytes m = BatteryMessage(r);
    UIMMI_HandleBatteryStatus(reinterpret_cast<const OS_Message*>(m.data()));
}

std::vector<std::string> g_indications;
void Observe(const char*, uint8_t on, uint32_t id, uint32_t) {
    g_indications.push_back((on != 0 ? "on " : "off ") + std::to_string(id));
}

uint32_t Texts() { return GUI_PopupTextCountForTest(); }

TEST(Battery, SmoothedLevelAndBars) {
    const auto r = OnDisplay([] {
        UIMMI_BatteryResetForTest();
        struct Step {
            uint8_t level;
            uint8_t smoothed;
        };
        // a rise of at most 5 is held back, a fall followed at once
        const Step steps[] = {{50, 50}, {54, 50}, {56, 56}, {40, 40}};
        for (const Step& s : steps) {
            Take({s.level});
            EXPECT_EQ(UIMMI_GetBatterySmoothedLevel(), s.smoothed) << int{s.level};
            EXPECT_EQ(UIMMI_GetBatteryLevel(), s.level);
        }
        struct Bars {
            uint8_t level;
            uint32_t bars;
        };
        const Bars bars[] = {{81, 4}, {80, 3}, {21, 3}, {20, 2}, {5, 2}, {4, 1}};
        for (const Bars& b : bars) {
            UIMMI_BatteryResetForTest();
            Take({b.level});
            EXPECT_EQ(UIMMI_GetBatteryBars(), b.bars) << int{b.level};
        }
        EXPECT_EQ(UIMMI_GetBatteryValue1(), 2u);
        EXPECT_EQ(UIMMI_GetBatteryValue2(), 3u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Battery, SourceAndInvalidNoticesAndTheAlert) {
    const auto r = OnDisplay([] {
        UIMMI_BatteryResetForTest();
        GUI_PopupRequestResetForTest();
        g_indications.clear();
        UIMMI_SetIndicationObserverForTest(Observe);
        // the source already on at the first report: no notice
        Take({60, 1});
        EXPECT_EQ(Texts(), 0u);
        // off, then on again: 283 then 282
        Take({60, 0});
        EXPECT_EQ(GUI_LastPopupTextForTest(), 283u);
        Take({60, 1});
        EXPECT_EQ(GUI_LastPopupTextForTest(), 282u);
        EXPECT_EQ(Texts(), 2u);
        // the invalid notice once per run
        Take({60, 1, 0, 0});
        Take({60, 1, 0, 0});
        EXPECT_EQ(Texts(), 3u);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 538u);
        // the alert is raised without source and inhibit, and taken back
        // quietly at the next report
        g_indications.clear();
        Take({10, 0, 1});
        Take({10, 0, 1, 1, 1});
        UIMMI_SetIndicationObserverForTest(nullptr);
        const std::vector<std::string> want = {"on 134", "off 134"};
        std::vector<std::string> alerts;
        for (const std::string& s : g_indications) {
            if (s.find("134") != std::string::npos) alerts.push_back(s);
        }
        EXPECT_EQ(alerts, want);
    });
    EXPECT_FALSE(r.fatal);
}

Bytes BtState(uint32_t state, const char* name, uint32_t kind = 0, uint32_t status = 0) {
    Bytes m(56, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 56;
    h->number = UIMMI_MSG_BT_STATE;
    be::Put32(&m[12], 0xFF);
    be::Put32(&m[16], state);
    be::Put32(&m[20], kind);
    be::Put32(&m[24], status);
    std::memcpy(&m[32], name, strnlen(name, 15));
    return m;
}

// Notices shown: the node of the last one, 0 when none since the reset.
uint32_t BtNotices(const char* state_name, uint32_t state, const char* name, uint32_t kind = 0) {
    const Bytes m = BtState(state, name, kind);
    UIMMI_HandleBtState(reinterpret_cast<const OS_Message*>(m.data()));
    (void)state_name;
    return UIMMI_BtLastNoticeForTest(nullptr);
}

std::vector<Bytes> SentToPers() { return displaytest::SentToPers(); }

TEST(Bluetooth, ChangedStatesShowTheirNotices) {
    const auto r = OnDisplay([] {
        GUI_ScreenManagerResetForTest();  // no GUI of an earlier board
        UIMMI_BluetoothResetForTest();
        // node 315 is shown over any screen but 151; 14 always counts as changed
        EXPECT_EQ(BtNotices("14", 14, "Headset"), 315u);
        EXPECT_EQ(BtNotices("14 again", 14, "Headset"), 315u);
        EXPECT_EQ(UIMMI_BtNoticeCountForTest(), 2u);
        // a kind-15 report counts as changed as well
        UIMMI_BluetoothResetForTest();
        (void)BtNotices("14", 14, "Headset");
        (void)BtNotices("14 by kind 15", 14, "Headset", 15);
        EXPECT_EQ(UIMMI_BtNoticeCountForTest(), 2u);
        // node 314 only over the Bluetooth screens: not over the idle screen
        UIMMI_BluetoothResetForTest();
        EXPECT_EQ(BtNotices("1", 1, "Headset"), 0u);
        EXPECT_EQ(UIMMI_BtGetState(), 1u);
        EXPECT_EQ(std::string(UIMMI_BtGetDeviceName()), "Headset");
        // state 19 is never stored
        (void)BtNotices("19", 19, "Other");
        EXPECT_EQ(UIMMI_BtGetState(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The device manager's report kinds without a call notice (no event,
// started, switched off, PIN entry cancelled, a user setting) are no
// unexpected notice types: nothing is reported, the state still goes on.
TEST(Bluetooth, ReportKindsWithoutACallNoticeAreNoErrors) {
    const auto r = OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        for (const uint32_t kind : {0u, 1u, 9u, 13u, 15u}) {
            UIMMI_BluetoothResetForTest();
            SYSERR_ResetForTest();
            (void)BtNotices("12", 12, "", kind);
            EXPECT_EQ(SYSERR_RecentCount(), 0u) << "kind " << kind;
            EXPECT_EQ(UIMMI_BtGetState(), 12u) << "kind " << kind;
        }
        SYSERR_ResetForTest();
        (void)BtNotices("12", 12, "Headset", 3);  // a kind that is neither
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, 125u) << "an unexpected kind is still reported";
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(Bluetooth, StatusRefreshAndRequests) {
    const auto r = OnDisplay([] {
        UIMMI_BluetoothResetForTest();
        const Bytes m = BtState(5, "A", 0, 2);
        UIMMI_HandleBtState(reinterpret_cast<const OS_Message*>(m.data()));
        EXPECT_EQ(UIMMI_BtGetStatus(), 2u);
        EXPECT_EQ(UIMMI_BtStatusIs2(), 1);
        (void)SentToPers();
        UIMMI_BtArm(1);
        UIMMI_BtArm(1);
        UIMMI_BtSetChoice(22);
        UIMMI_BtSetVisibility('"');
        UIMMI_BtSendName("Car kit");
        const std::vector<Bytes> sent = SentToPers();
        ASSERT_EQ(sent.size(), 4u) << "arming sends once";
        struct Want {
            uint32_t kind;
            uint8_t value;
        };
        const Want want[] = {{1, 0}, {2, 1}, {3, 1}, {18, 0}};
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(displaytest::Number(sent[i]), UIMMI_MSG_BT_REQUEST);
            EXPECT_EQ(sent[i].size(), UIMMI_BT_REQUEST_BYTES);
            EXPECT_EQ(be::Get32(&sent[i][12]), want[i].kind) << i;
            EXPECT_EQ(sent[i][16], want[i].value) << i;
        }
        EXPECT_EQ(sent[3][17], 7u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[3][18])), "Car kit");
        EXPECT_EQ(UIMMI_BtGetChoiceCode(), 32u) << "the stored choice follows the reports";
        EXPECT_EQ(UIMMI_BtAccept(), 0) << "only in state 14";
        EXPECT_EQ(UIMMI_IsBtMenuItemEnabled(312), 1);
        EXPECT_EQ(UIMMI_IsBtMenuItemEnabled(1), 0);
    });
    EXPECT_FALSE(r.fatal);
}

// The menu tree offers the Bluetooth menu nodes once the device manager is
// armed, each by its bit of the reported feature flags (the search, node
// 311, by bit 6; the known-device list, node 295, by bit 5).
TEST(Bluetooth, MenuNodesOfferedByArmingAndTheReportedFlags) {
    const auto r = OnDisplay([] {
        // A conventional radio with no radio records (tests before may
        // leave another system type and records of a store that is gone).
        UIMMI_AttachResetForTest();
        UIMMI_RecordsResetForTest();
        UIMMI_BluetoothResetForTest();
        UIMMI_ViewQueriesResetForTest();
        Bytes m = BtState(12, "");
        be::Put32(&m[12], 0xC0);  // no known device, several: search and bit 7
        UIMMI_HandleBtState(reinterpret_cast<const OS_Message*>(m.data()));
        EXPECT_EQ(UIMMI_ViewQueryBH(), 0u) << "not armed yet";
        EXPECT_FALSE(UIMMI_IsMenuItemOffered(311, 412, 1));
        UIMMI_BtArm(1);
        EXPECT_EQ(UIMMI_ViewQueryBH(), 1u);
        struct Case {
            uint32_t node;
            bool offered;
        };
        for (const Case& c : {Case{311, true}, Case{295, false}, Case{313, true}, Case{307, false}}) {
            EXPECT_EQ(UIMMI_ViewQueryBI(c.node), c.offered ? 1 : 0) << c.node;
            EXPECT_EQ(UIMMI_IsMenuItemOffered(c.node, 412, 1), c.offered) << c.node;
        }
        EXPECT_EQ(UIMMI_ViewQueryBI(2), 0) << "not a Bluetooth node";
        be::Put32(&m[12], 0x22);  // a report without the search bit: the list and connect
        UIMMI_HandleBtState(reinterpret_cast<const OS_Message*>(m.data()));
        EXPECT_TRUE(UIMMI_IsMenuItemOffered(295, 412, 1));
        EXPECT_FALSE(UIMMI_IsMenuItemOffered(311, 412, 1));
        (void)SentToPers();
        UIMMI_BluetoothResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

}  // namespace

}  // namespace uimmi_battery_bt_test
