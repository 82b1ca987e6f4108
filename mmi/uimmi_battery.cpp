// Battery status in the MMI (see the header).
#include "mmi/uimmi_battery.h"

#include "gui/gui_statusbar.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "system/os_msg.h"
#include "gui/gui_popup.h"

namespace {

// Copies each battery report into g, compares it with what earlier reports left there to decide on
// the alert indication and the pop-ups, and finally requests a status bar refresh. The getters
// then serve the stored values. Flags kept between reports stop an unchanged report from repeating
// its pop-ups.
constexpr uint32_t kIndAlert = 134;
constexpr uint32_t kTextInvalid = 538;
constexpr uint32_t kTextSourceOn = 282;
constexpr uint32_t kTextSourceOff = 283;
constexpr uint32_t kRefreshBattery = 13;
// With a smoothed level of 50, a report of 55 leaves it at 50, 56 moves it to 56, and 49 moves it
// to 49.
constexpr uint8_t kRiseMargin = 5;

struct State {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint16_t value3 = 0;
    uint8_t source = 0;
    uint8_t level = 0;
    uint8_t alert = 0;
    uint8_t valid = 0;
    uint8_t inhibit = 0;
    uint8_t smoothed = 0;
    uint8_t reported = 0;  // a report has been taken
    uint8_t source_seen_off = 0;
    uint8_t source_notice = 0;
    uint8_t invalid_shown = 0;
    uint8_t alert_raised = 0;
};

State g;

}  // namespace

extern "C" {

void UIMMI_HandleBatteryStatus(const OS_Message* msg) {
    if (msg == nullptr) return;
    g.value1 = msgf::Word(msg, UIMMI_BATTERY_AT_VALUE1);
    g.value2 = msgf::Word(msg, UIMMI_BATTERY_AT_VALUE2);
    g.value3 = msgf::Half(msg, UIMMI_BATTERY_AT_VALUE3);
    g.source = msgf::Byte(msg, UIMMI_BATTERY_AT_SOURCE);
    g.level = msgf::Byte(msg, UIMMI_BATTERY_AT_LEVEL);
    g.alert = msgf::Byte(msg, UIMMI_BATTERY_AT_ALERT);
    g.valid = msgf::Byte(msg, UIMMI_BATTERY_AT_VALID);
    g.inhibit = msgf::Byte(msg, UIMMI_BATTERY_AT_INHIBIT);

    // A lower level is followed at once, a higher one only past the margin,
    // so the bars do not flicker around a boundary.
    if (g.reported == 0 || g.level < g.smoothed || g.level > g.smoothed + kRiseMargin) g.smoothed = g.level;
    g.reported = 1;

    // The earlier indication is withdrawn before the conditions are tested again, so a lasting
    // alert is raised anew with each report.
    if (g.alert_raised != 0) {
        UIMMI_SetIndication(0, kIndAlert, 1);
        g.alert_raised = 0;
    }
    if (g.inhibit == 0 && g.source == 0 && g.alert != 0 && UIMMI_GetEngineState() != 1) {
        UIMMI_SetIndication(1, kIndAlert, 0);
        g.alert_raised = 1;
    }

    // The flag is not cleared by a later valid report, so the text appears once until a reset.
    if (g.valid == 0 && g.invalid_shown == 0) {
        g.invalid_shown = 1;
        GUI_PopupText(kTextInvalid);
    }

    // Pop-ups need a change. A first report with the source on just sets source_notice; going off
    // then shows text 283, and on again shows text 282. A first report with the source off shows
    // neither.
    if (g.source == 0) {
        g.source_seen_off = 1;
        if (g.source_notice != 0) {
            GUI_PopupText(kTextSourceOff);
            g.source_notice = 0;
            UIMMI_IndicationOn133();
        }
    } else if (g.source_notice == 0) {
        if (g.source_seen_off != 0) {
            GUI_PopupText(kTextSourceOn);
            UIMMI_IndicationOn133();
        }
        g.source_notice = 1;
    }

    GUI_RequestStatusBarRefresh(kRefreshBattery);
}

uint8_t UIMMI_GetBatterySourceFlag(void) { return g.source; }
uint8_t UIMMI_GetBatteryValidFlag(void) { return g.valid; }
uint8_t UIMMI_GetBatteryAlertFlag(void) { return g.alert; }
uint8_t UIMMI_GetBatteryInhibitFlag(void) { return g.inhibit; }
uint32_t UIMMI_GetBatteryValue1(void) { return g.value1; }
uint32_t UIMMI_GetBatteryValue2(void) { return g.value2; }
uint16_t UIMMI_GetBatteryValue3(void) { return g.value3; }
uint8_t UIMMI_GetBatteryLevel(void) { return g.level; }
uint8_t UIMMI_GetBatterySmoothedLevel(void) { return g.smoothed; }

uint32_t UIMMI_GetBatteryBars(void) {
    // The limits are exclusive: 81 gives 4 bars, 80 and 21 give 3, 20 and 5 give 2, and 4 gives 1.
    // Before the first report the level is 0, hence 1 bar.
    if (g.smoothed > 80) return 4;
    if (g.smoothed > 20) return 3;
    if (g.smoothed < 5) return 1;
    return 2;
}

void UIMMI_BatteryResetForTest(void) { g = State{}; }
}
