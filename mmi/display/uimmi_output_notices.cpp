// Output notices and repeated alerts (see the header).
#include "mmi/display/uimmi_output_notices.h"

#include <cstring>

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/standin_main_lines_links.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kLine = UIMMI_OUTPUT_LINE_CHARS + 1;

constexpr uint32_t kTextOwnOutput = 453;
constexpr uint32_t kTextActive = 462;
constexpr uint32_t kTextInactive = 463;
constexpr uint32_t kTextStateSet = 464;
constexpr uint32_t kTextStateClear = 465;
constexpr uint32_t kTextHeader = 466;

constexpr uint32_t kPopupShort = 83;
constexpr uint32_t kPopupState = 82;
constexpr uint32_t kPopupFull = 149;

constexpr uint32_t kIndicationRepeat = 80;
constexpr uint32_t kTypeAt = 12;  // u32 type of 0x1C42
constexpr int32_t kUnset = -1;

// The alert, its count and both timers work as one. `left` rests at 1, which means no repeats, so
// it starts at 1 and not 0; a zeroed alert has type 0 and so is not pending.
struct State {
    uint8_t alert[UIMMI_ALERT_COPY_BYTES];
    int32_t setting = kUnset;
    uint16_t left = 1;
    OS_Timer* repeat_timer = nullptr;
    OS_Timer* redelivery_timer = nullptr;
};
State g{};

// `out` must have room for kLine bytes, because the caller's size is not passed.
void Ui(char* out, uint32_t id) { UIMMI_GetText(id, out, kLine); }

uint32_t StoredType() { return be::Get32(g.alert + kTypeAt); }
// Types 20 and 21 mark a kept copy of an alert of type 2 or 8. The type word alone decides whether
// something is pending.
bool Pending() { return StoredType() == 20 || StoredType() == 21; }

void DeleteTimer(OS_Timer** t) {
    if (*t != nullptr) OS_TimerDelete(t);
    *t = nullptr;
}

// The timers' expiries only post their steps to the engine task.
void RedeliverCall(void*) { UIMMI_RedeliverAlert(); }
void RepeatCall(void*) { UIMMI_RepeatAlertTick(); }
void OnRedeliveryTimer() { OS_PostCall(OS_TASK_UIMMI_ENGINE, RedeliverCall); }
void OnRepeatTimer() { OS_PostCall(OS_TASK_UIMMI_ENGINE, RepeatCall); }

}  // namespace

extern "C" {

// ---- output notices

void UIMMI_OutputDefaultName(uint32_t index, char* buffer, uint32_t size) {
    UTIL_StrCopyBounded(buffer, "Fn1 Output", size);
    // Index 3 gives "Fn4 Output". A size of 3 has room only for "Fn" and the terminator, so the
    // digit is written from size 4 on.
    if (size > 3) buffer[2] = static_cast<char>('1' + index);
}

void UIMMI_ShowOutputNotice(uint32_t index, uint32_t on, uint32_t active, uint32_t short_form, const char* name) {
    char l1[kLine];
    char l2[kLine];
    char l3[kLine];
    Ui(l1, kTextHeader);
    if (name != nullptr && name[0] != '\0') {
        UTIL_StrCopyBounded(l2, name, sizeof l2);
    } else {
        UIMMI_OutputDefaultName(index, l2, sizeof l2);
    }
    Ui(l3, active != 0 ? kTextActive : kTextInactive);
    // This case comes first, so `short_form` has no effect when `on` is 0. The header line is then
    // passed empty, not null.
    if (on == 0) {
        l1[0] = '\0';
        GUI_ShowPopupWithData(kPopupFull, 0, 0, l1, l2, l3);
    } else if (short_form != 0 && active != 0) {
        GUI_ShowPopupWithData(kPopupShort, 0, 0, l2, l3, nullptr);
    } else if (short_form != 0) {
        GUI_ShowPopupWithData(kPopupFull, 0, 0, nullptr, l2, l3);
    } else {
        GUI_ShowPopupWithData(kPopupFull, 0, 0, l1, l2, l3);
    }
}

void UIMMI_ShowOutputStateNotice(uint32_t index, uint32_t state, const char* name) {
    char l1[kLine];
    char l2[kLine];
    if (index == UIMMI_GetOwnOutputIndex()) {
        Ui(l1, kTextOwnOutput);
    } else {
        UTIL_StrCopyBounded(l1, name != nullptr ? name : "", sizeof l1);
    }
    // Covers a null or empty name and also an empty own-output text, so the pop-up still names the
    // output.
    if (l1[0] == '\0') UIMMI_OutputDefaultName(index, l1, sizeof l1);
    Ui(l2, state != 0 ? kTextStateSet : kTextStateClear);
    GUI_ShowPopupWithData(kPopupState, 0, 0, nullptr, l1, l2);
}

void UIMMI_ShowOwnOutputNotice(uint32_t active) {
    char l1[kLine];
    char l2[kLine];
    char l3[kLine];
    Ui(l1, kTextHeader);
    Ui(l2, kTextOwnOutput);
    Ui(l3, active != 0 ? kTextActive : kTextInactive);
    GUI_ShowPopupWithData(kPopupFull, 0, 0, l1, l2, l3);
}

// ---- repeated alerts

uint32_t UIMMI_TakeAlertRepeat(uint32_t type) {
    if (g.setting == kUnset) g.setting = 1;
    // Only a new alert reloads the count; for other types the answer reflects the run in progress.
    // With a setting of 3, `left` becomes 3 and the result is 1; with a setting of 1 the result is
    // 0.
    if (type == 2 || type == 8) g.left = static_cast<uint16_t>(g.setting);
    return g.left != 1 ? 1 : 0;
}

void UIMMI_StoreAlertForRepeat(const OS_Message* msg) {
    if (msg == nullptr) return;
    const uint32_t type = msgf::Word(msg, kTypeAt);
    if (type != 2 && type != 8) return;
    // When no repeats are granted, an alert kept earlier stays as it is.
    if (UIMMI_TakeAlertRepeat(type) != 1) return;
    msgf::Copy(msg, 0, g.alert, sizeof g.alert);
    // The changed type makes the copy pending, and this function ignores it if it is handed in
    // again, so it cannot reload the count.
    be::Put32(g.alert + kTypeAt, type == 2 ? 20 : 21);
}

uint8_t UIMMI_IsAlertRepeatOff(void) { return g.left == 1 ? 1 : 0; }

void UIMMI_ScheduleRedelivery(uint32_t now) {
    if (!Pending()) return;
    if (g.redelivery_timer == nullptr) g.redelivery_timer = OS_TimerCreateCall(OnRedeliveryTimer);
    if (g.redelivery_timer == nullptr) return;
    // A non-zero `now` restarts the full 2100 ms. Otherwise the wait is only raised to 250 ms: 100
    // ms remaining becomes 250, while 1500 ms is left alone.
    if (now != 0) {
        OS_TimerStop(g.redelivery_timer);
        OS_TimerStart(g.redelivery_timer, UIMMI_REDELIVERY_MS);
    } else if (OS_TimerRemainingMs(g.redelivery_timer) < UIMMI_REDELIVERY_SHORT_MS) {
        OS_TimerStop(g.redelivery_timer);
        OS_TimerStart(g.redelivery_timer, UIMMI_REDELIVERY_SHORT_MS);
    }
}

void UIMMI_RedeliverAlert(void) {
    // The timer goes before the delivery, so one scheduled during the delivery would survive.
    // Pending is tested again because a posted call can arrive after the repeat was ended.
    DeleteTimer(&g.redelivery_timer);
    if (Pending()) GUI_DeliverSignal(g.alert);
}

void UIMMI_StartRepeatTimer(void) {
    if (g.repeat_timer == nullptr) g.repeat_timer = OS_TimerCreateCall(OnRepeatTimer);
    if (g.repeat_timer == nullptr) return;
    OS_TimerStop(g.repeat_timer);
    OS_TimerStart(g.repeat_timer, UIMMI_REPEAT_MS);
}

void UIMMI_StopRepeatTimer(void) {
    if (g.repeat_timer != nullptr) OS_TimerStop(g.repeat_timer);
}

void UIMMI_RepeatAlertTick(void) {
    if (g.left > 1) --g.left;
    UIMMI_SetIndication(1, kIndicationRepeat, 0);
    // With `left` at 3, the first tick makes it 2 and restarts the timer; the second makes it 1
    // and deletes it. The timer can be null here if the repeat ended after this tick was posted.
    if (g.left != 1 && Pending() && g.repeat_timer != nullptr) {
        OS_TimerStart(g.repeat_timer, UIMMI_REPEAT_MS);
    } else {
        DeleteTimer(&g.repeat_timer);
    }
}

void UIMMI_EndAlertRepeat(void) {
    // Clearing the type is enough to end the pending state; the other bytes and `left` keep their
    // values.
    be::Put32(g.alert + kTypeAt, 0);
    DeleteTimer(&g.redelivery_timer);
    DeleteTimer(&g.repeat_timer);
}

uint32_t UIMMI_GetAlertDuration(uint32_t type) {
    // Uses the repeats still left, so the result shrinks with the ticks: 3 left gives 30000 ms, 1
    // left gives 10000 ms.
    if (type == 2 || type == 8 || type == 20 || type == 21) return g.left * UIMMI_REPEAT_MS;
    return UIMMI_REPEAT_MS;
}

int32_t UIMMI_GetAlertRepeatSetting(void) { return g.setting; }
uint16_t UIMMI_GetAlertRepeatsLeft(void) { return g.left; }
uint32_t UIMMI_GetStoredAlertType(void) { return StoredType(); }
// Points into the live state, so the next stored alert overwrites what the caller sees.
const uint8_t* UIMMI_GetStoredAlert(void) { return g.alert; }

void UIMMI_OutputNoticesResetForTest(void) {
    // The timers must be deleted before the state is overwritten, or their handles would be lost.
    DeleteTimer(&g.redelivery_timer);
    DeleteTimer(&g.repeat_timer);
    g = State{};
}

void UIMMI_SetAlertRepeatSettingForTest(int32_t setting) { g.setting = setting; }

}  // extern "C"
