// The radio status mirror, the conventional idle notices and the position
// texts and markers. The mirror and the notices keep their fields in the
// MMI status record (UIMMI_GetStatusRecord); messages are read as big-endian
// images through the message-field accessors and requests are built the
// same way.
#include "mmi/display/uimmi_idle_notices.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi_screens/uiscr_call_allowed.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/display/uimmi_messages.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_illumination.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// ---- error reports and fatal stops
constexpr uint32_t kErrNoticeScreenKind = 244;
constexpr uint32_t kErrStatusKind = 374;
constexpr uint32_t kErrOptionKind = 207;
constexpr uint32_t kFatalNoUiDatabase = 2;

// ---- texts, pop-ups, indications
constexpr uint32_t kPopupType = 149;
constexpr uint32_t kTextTextsChanged = 553;
constexpr uint32_t kTextBothNames = 546;
constexpr uint32_t kTextShortName = 71;
constexpr uint32_t kTextLongNameWithShort = 545;
constexpr uint32_t kTextLongName = 411;
constexpr uint32_t kTextRecheck = 574;
constexpr uint32_t kIndRecheck = 195;
constexpr uint32_t kIndIndicatorOn = 133;
constexpr uint32_t kIndIndicatorOff = 132;
constexpr uint32_t kSlotIndicator = 37;
constexpr uint32_t kStatusBarItem = 15;
// Delay before the recheck notice: 2000 ms if the same status message has just raised a pop-up,
// 1000 ms if it has not.
constexpr uint32_t kRecheckAfterPopupMs = 2000;
constexpr uint32_t kRecheckMs = 1000;
constexpr uint32_t kMainDisplayKind = 1;
// Values of database option 26402. With 8 the name pop-ups are suppressed, although the idle
// picture is still dispatched; with 7 text B goes ahead of text A in the changed-texts pop-up.
constexpr uint32_t kVariantNoNamePopup = 8;
constexpr uint32_t kVariantTextsBFirst = 7;

constexpr uint32_t kTextNoticeDefault = 87;
// Two different units go into repeatCount: 8 counts channel activity messages while a notice is
// shown, 3 counts one-second timer ticks after the notice was ended. The noticeHold flag tells
// which of the two is running.
constexpr uint32_t kNoticeTicks = 8;
constexpr uint32_t kNoticeEndTicks = 3;
constexpr uint32_t kTickMs = 1000;
constexpr uint32_t kProgressMs = 2000;
constexpr uint16_t kEvCallProgress = 0x801F;
constexpr uint16_t kEvIdleDispatch = 0x8026;  // the idle screen dispatches again
constexpr uint32_t kIndBusy = 151;

constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kOptShowOnRequest = 0x26413;
constexpr DB_ParamId kOptEndCountdown = 0x26414;
constexpr DB_ParamId kRowAttribute = 0x20507;
constexpr uint32_t kRestrictedRow = 422;
constexpr uint32_t kTextRowRefused = 919;
constexpr uint32_t kTextRecordNotice = 910;
constexpr uint32_t kIndRecordNotice = 195;
constexpr uint64_t kRecentActionMs = 2000;

// ---- the generic user request
constexpr uint32_t kKindStatusText = 0x12;
constexpr uint32_t kKindStatusNumber = 0x13;
constexpr uint16_t kMsg1D24 = 0x1D24;
constexpr uint16_t kMsg1D25 = 0x1D25;
constexpr uint32_t kBytes1D24 = 160;
constexpr uint32_t kBytes1D25 = 32;
constexpr uint32_t kStatusTextChars = 128;

// The record is fetched on each use, so nothing here keeps a pointer to it between calls.
UIMMI_StatusRecord& R() { return *UIMMI_GetStatusRecord(); }

// Position pop-ups and the position menu.
constexpr uint32_t kErrPositionEvent = 314;
constexpr uint32_t kNodeNamePopup = 400;
constexpr uint32_t kNodeSlotPopup = 401;
constexpr uint32_t kNodePositionPopup = 402;
constexpr uint32_t kNodePositionMenu = 403;
constexpr uint32_t kNodeOther = 20;
constexpr uint32_t kExtraPosition = 6;
constexpr uint32_t kPopupTitle = 4;
constexpr uint32_t kPopupTimedMs = 2100;
constexpr uint32_t kTypedIndication = 52;
constexpr uint32_t kMenuTitle = 241;
constexpr uint32_t kTextExtraItem = 929;
constexpr uint32_t kExtraItem = 7;
constexpr uint32_t kTextNoPositions = 905;

// State of this module that lives outside the MMI status record: the recent-action mark with its
// time, and the hook called on slot pop-up keys.
struct Markers {
    bool recent;
    uint64_t recent_ms;
    UIMMI_SlotPopupHook hook;
};
Markers g{};

// Compares at most the given number of characters and stops at a terminator, so bytes left behind
// a shorter name do not count as a difference.
bool Differs(const char* a, const char* b, uint32_t chars) { return std::strncmp(a, b, chars) != 0; }

// The options are read afresh at each call, so a changed database value takes effect at the next
// message. An unloaded database is a fatal stop and not a default of false.
bool ReadOption(DB_ParamId id) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, 0, 0, 1, 0, 0) != 0;
}

// The recheck timer's expiry only posts; the notice runs in the engine task.
void RecheckExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, [](void*) { UIMMI_ShowRecheckNotice(); }); }
// Same pattern as the recheck timer: the countdown fields are changed in the engine task and not
// in the timer's context.
void TickExpired(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, [](void*) { UIMMI_OnIdleNoticeTick(); }); }

// Does nothing if no countdown timer exists. The handle's address is passed because
// UIMMI_OnIdleNoticeMessage creates a new timer only when the stored handle is null.
void DeleteTick(void) {
    if (R().tickTimer != nullptr) OS_TimerDelete(&R().tickTimer);
}


}  // namespace

extern "C" {

// ======================================================================= radio status mirror

void UIMMI_StoreRadioStatus(const OS_Message* m, Pw_Window* window) {
    // The whole message is mirrored first, whatever the radio is doing; only then is it decided
    // whether the user hears of it. Each comparison with the old value therefore has to come
    // before the copy that overwrites it.
    UIMMI_StatusRecord& r = R();
    r.statusKind = msgf::Word(m, UIMMI_STATUS_AT_KIND);
    r.address.a = msgf::Word(m, UIMMI_STATUS_AT_ADDRESS_A);
    r.address.b = msgf::Word(m, UIMMI_STATUS_AT_ADDRESS_B);
    r.address.c = msgf::Half(m, UIMMI_STATUS_AT_ADDRESS_C);
    r.address.d = msgf::Half(m, UIMMI_STATUS_AT_ADDRESS_D);
    // The message supplies four of the five address fields. The fifth is zeroed so that no older
    // value goes out when the address is later used for a call address request.
    r.address.e = 0;
    r.flagsByte = msgf::Byte(m, UIMMI_STATUS_AT_FLAGS);
    r.statusWord = msgf::Word(m, UIMMI_STATUS_AT_WORD);
    r.notify = msgf::Byte(m, UIMMI_STATUS_AT_NOTIFY);
    r.byte148 = msgf::Byte(m, UIMMI_STATUS_AT_BYTE148);
    r.secondPairEnable = msgf::Byte(m, UIMMI_STATUS_AT_SECOND_ENABLE);
    r.byte150 = msgf::Byte(m, UIMMI_STATUS_AT_BYTE150);
    // Must be stored before the names are handled: the short name test below reads the gate from
    // the record and needs this message's value.
    r.shortNameGate = msgf::Byte(m, UIMMI_STATUS_AT_SHORT_GATE);
    r.firstPairEnable = msgf::Byte(m, UIMMI_STATUS_AT_FIRST_ENABLE);
    r.enable153 = msgf::Byte(m, UIMMI_STATUS_AT_ENABLE144);
    r.byte154 = msgf::Byte(m, UIMMI_STATUS_AT_BYTE154);
    r.recheck = msgf::Byte(m, UIMMI_STATUS_AT_RECHECK);

    // names: a long name counts as changed whenever it is sent and differs;
    // a new short name counts only through the change gate
    bool long_changed = false;
    bool short_changed = false;
    char name[UIMMI_LONG_NAME_MAX + 1];
    // A message without a long name leaves the stored one as it is and counts as no change.
    if (msgf::Byte(m, UIMMI_STATUS_AT_LONG_PRESENT) != 0) {
        msgf::Text(m, UIMMI_STATUS_AT_LONG_NAME, name, sizeof name);
        long_changed = Differs(name, r.longName, UIMMI_LONG_NAME_MAX);
        UTIL_StrCopyBounded(r.longName, name, sizeof r.longName);
    }
    // If the short name is absent, its old text stays in the record but shortNamePresent drops to
    // 0, and the name pictures then fall back to the status kind text.
    const uint8_t short_present = msgf::Byte(m, UIMMI_STATUS_AT_SHORT_PRESENT);
    if (short_present != 0) {
        char short_name[UIMMI_SHORT_NAME_MAX + 1];
        msgf::Text(m, UIMMI_STATUS_AT_SHORT_NAME, short_name, sizeof short_name);
        // The new name is stored even with the gate closed, so the change is not reported later.
        // Example: "A" becomes "B" with gate 0; a following "B" with gate 1 no longer differs and
        // raises no notice.
        if (Differs(short_name, r.shortName, UIMMI_SHORT_NAME_MAX) && r.shortNameGate != 0) short_changed = true;
        UTIL_StrCopyBounded(r.shortName, short_name, sizeof r.shortName);
    }
    r.shortNamePresent = short_present != 0 ? 1 : 0;

    char a[UIMMI_STATUS_TEXT_MAX + 1];
    char b[UIMMI_STATUS_TEXT_MAX + 1];
    msgf::Text(m, UIMMI_STATUS_AT_TEXT_A, a, sizeof a);
    msgf::Text(m, UIMMI_STATUS_AT_TEXT_B, b, sizeof b);
    // Both texts are compared before either is overwritten, and they have no presence flag: an
    // empty text in the message replaces the stored one and counts as a change.
    const bool texts_changed =
        Differs(a, r.textA, UIMMI_STATUS_TEXT_MAX) || Differs(b, r.textB, UIMMI_STATUS_TEXT_MAX);
    UTIL_StrCopyBounded(r.textA, a, sizeof r.textA);
    UTIL_StrCopyBounded(r.textB, b, sizeof r.textB);

    r.byte144 = msgf::Byte(m, UIMMI_STATUS_AT_BYTE144);
    const uint8_t indicator = msgf::Byte(m, UIMMI_STATUS_AT_INDICATOR);
    // Acts on a change of value only, so repeated status messages do not repeat the indication.
    // The comparison is not reduced to on and off: going from 1 to 2 runs the switch-on branch
    // again.
    if (indicator != r.indicator) {
        GUI_RequestStatusBarRefresh(kStatusBarItem);
        if (indicator != 0) {
            UIMMI_SetExclusiveIndication(1, kIndIndicatorOn, 0);
            UIMMI_SetSlotIndicationOn(kSlotIndicator);
        } else {
            UIMMI_SetExclusiveIndication(1, kIndIndicatorOff, 0);
            UIMMI_SetSlotIndicationOff(kSlotIndicator);
        }
    }
    r.indicator = indicator;
    r.secondArrows[0] = msgf::Byte(m, UIMMI_STATUS_AT_SECOND_PAIR);
    r.secondArrows[1] = msgf::Byte(m, UIMMI_STATUS_AT_SECOND_PAIR + 1);
    r.firstArrows[0] = msgf::Byte(m, UIMMI_STATUS_AT_FIRST_PAIR);
    r.firstArrows[1] = msgf::Byte(m, UIMMI_STATUS_AT_FIRST_PAIR + 1);

    // The mirror is complete at this point. When the message asks for no notice or the view is not
    // idle, the change is not kept for later, and a recheck timer that is already running is left
    // running.
    if (r.notify == 0 || !UIMMI_IsViewIdle()) return;

    // Called even if neither name changed, because it also dispatches the idle picture again with
    // the new status.
    const uint32_t due = UIMMI_ShowStatusNameNotice(window, short_changed ? 1 : 0, long_changed ? 1 : 0);
    uint32_t shown = due;
    // A name pop-up takes precedence; the changed texts get their own pop-up only when none was
    // shown.
    if (texts_changed && due == 0) {
        // With text A empty, text B moves up to the first line.
        if (r.textA[0] == '\0') {
            GUI_ShowPopupWithData(kPopupType, 1, kTextTextsChanged, r.textB, nullptr, nullptr);
        } else if (UIMMI_GetDbOption26402() == kVariantTextsBFirst) {
            GUI_ShowPopupWithData(kPopupType, 1, kTextTextsChanged, r.textB, r.textA, nullptr);
        } else {
            GUI_ShowPopupWithData(kPopupType, 1, kTextTextsChanged, r.textA, r.textB, nullptr);
        }
        shown = 1;
    }

    // Stopped before the test, so a status without the recheck byte cancels an earlier pending
    // recheck, and one with it starts the full delay again. The timer is created once and then
    // reused.
    if (r.recheckTimer != nullptr) OS_TimerStop(r.recheckTimer);
    if (r.recheck != 0 && !UISCR_IsUserRequestPending()) {
        if (r.recheckTimer == nullptr) r.recheckTimer = OS_TimerCreateCall(RecheckExpired);
        OS_TimerStart(r.recheckTimer, shown != 0 ? kRecheckAfterPopupMs : kRecheckMs);
    }
    if (r.flagsByte != 0) UIMMI_OnStatusFlagsAlert(m);
}

// Redraws the idle picture and, where the resulting display mode allows it, announces changed
// names. The flag a stands for the short name and b for the long one. Returns 1 only if a pop-up
// was shown. The window has to belong to the main display; a null window or one without a record
// counts as kind 0, which is reported and answered with 0.
uint32_t UIMMI_ShowStatusNameNotice(Pw_Window* window, uint32_t a, uint32_t b) {
    const GUI_WidgetBase* head = window != nullptr ? GUI_GetWindowRecord(window) : nullptr;
    const uint32_t kind = head != nullptr ? UIMMI_GetNodeKind(head->node_id) : 0;
    if (kind != kMainDisplayKind) {
        SYSERR_Report(kErrNoticeScreenKind, SYSERR_HERE(), kind, 0);
        return 0;
    }
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    // One resume text is set at most; the short name wins when both have changed.
    if (a != 0) {
        UISCR_SetResumeText(UIMMI_GetShortStatusName());
    } else if (b != 0) {
        UISCR_SetResumeText(UIMMI_GetLongStatusName());
    }
    UIMMI_RunDisplayModeDispatch(screen, window);
    uint32_t code = UIMMI_GetDisplayModeCode();
    // By the mode table, codes 2 and 3 are pictures of the last call. A changed name displaces
    // them: the idle data and the call display are cleared, the dispatcher runs a second time, and
    // the code is read again because the choice below depends on the new picture.
    if ((a != 0 || b != 0) && (code == 2 || code == 3)) {
        UIMMI_RefreshIdleData(0);
        UIMMI_ClearCallDisplay(0);
        UIMMI_RunDisplayModeDispatch(screen, window);
        code = UIMMI_GetDisplayModeCode();
    }
    bool due_a = a != 0;
    bool due_b = b != 0;
    // The picture now on screen decides which names may still pop up. Codes 8, 9, 14 and 15 block
    // both, 13 blocks the long name, 16 the short one. Example: both changed and code 13 leaves
    // the short name alone, shown with text 71.
    switch (code) {
        case 8: case 9: case 14: case 15: due_a = due_b = false; break;
        case 13: due_b = false; break;
        case 16: due_a = false; break;
        default: break;
    }
    // The 0 returned here also lets UIMMI_StoreRadioStatus show its changed-texts pop-up instead.
    if ((!due_a && !due_b) || UIMMI_GetDbOption26402() == kVariantNoNamePopup) return 0;
    const UIMMI_StatusRecord& r = R();
    if (due_a && due_b) {
        GUI_ShowPopupWithData(kPopupType, 1, kTextBothNames, UIMMI_GetShortStatusName(), UIMMI_GetLongStatusName(),
                              nullptr);
    } else if (due_a) {
        GUI_ShowPopupWithData(kPopupType, 1, kTextShortName, UIMMI_GetShortStatusName(), nullptr, nullptr);
    } else {
        // The caption of a long name shown alone depends on whether the radio also has a short
        // name: 545 with one, 411 without.
        GUI_ShowPopupWithData(kPopupType, 1, r.shortNamePresent != 0 ? kTextLongNameWithShort : kTextLongName,
                              UIMMI_GetLongStatusName(), nullptr, nullptr);
    }
    return 1;
}

void UIMMI_SetStatusNameOverride(Pw_Window* window, char selector, uint16_t value_a, const char* name_a,
                                 uint16_t value_b, const char* name_b) {
    // Both overrides are stored before the notice runs, since the notice reads the names through
    // the getters. The selector '-' announces the short name and '.' the long one; any other
    // character just dispatches the picture again. A null name is stored as empty.
    UIMMI_StatusRecord& r = R();
    r.overrideValueA = value_a;
    UTIL_StrCopyBounded(r.overrideNameA, name_a != nullptr ? name_a : "", sizeof r.overrideNameA);
    r.overrideValueB = value_b;
    UTIL_StrCopyBounded(r.overrideNameB, name_b != nullptr ? name_b : "", sizeof r.overrideNameB);
    UIMMI_ShowStatusNameNotice(window, selector == '-' ? 1 : 0, selector == '.' ? 1 : 0);
}

// The override applies as long as its value is not 0, even if its name is empty. The result points
// into the status record, so its text can change with the next status message or override.
const char* UIMMI_GetShortStatusName(void) {
    const UIMMI_StatusRecord& r = R();
    return r.overrideValueA != 0 ? r.overrideNameA : r.shortName;
}

const char* UIMMI_GetLongStatusName(void) {
    const UIMMI_StatusRecord& r = R();
    return r.overrideValueB != 0 ? r.overrideNameB : r.longName;
}

// Kind 0 returns without touching the lines, so whatever was shown before stays. Kinds 2, 3 and 6
// to 9 have no fixed text and show the long name; an unknown kind is reported and shown like kind
// 1.
void UIMMI_ShowStatusKindText(void) {
    const uint32_t kind = R().statusKind;
    if (kind == 0) return;
    UISCR_ShowPromptText(411);
    switch (kind) {
        case 1: UISCR_ShowDetailText(413); break;
        case 4: UISCR_ShowDetailText(412); break;
        case 5: UISCR_ShowDetailText(414); break;
        case 2: case 3: case 6: case 7: case 8: case 9: UISCR_ShowDetailString(UIMMI_GetLongStatusName()); break;
        default:
            SYSERR_Report(kErrStatusKind, SYSERR_HERE(), kind, 0);
            UISCR_ShowDetailText(413);
            break;
    }
}

// Although it shows the long name, the test is on the short name's presence flag, as in the three
// functions that follow. An active override does not change that test.
void UIMMI_ShowLongNamePrompt(void) {
    if (R().shortNamePresent == 0) return UIMMI_ShowStatusKindText();
    UISCR_ShowPromptString(UIMMI_GetLongStatusName());
}

void UIMMI_ShowShortLongNames(void) {
    if (R().shortNamePresent == 0) return UIMMI_ShowStatusKindText();
    UISCR_ShowPromptString(UIMMI_GetShortStatusName());
    UISCR_ShowDetailString(UIMMI_GetLongStatusName());
}

void UIMMI_ShowLongShortNames(void) {
    if (R().shortNamePresent == 0) return UIMMI_ShowStatusKindText();
    UISCR_ShowPromptString(UIMMI_GetLongStatusName());
    UISCR_ShowDetailString(UIMMI_GetShortStatusName());
}

void UIMMI_ShowShortNamePrompt(void) {
    if (R().shortNamePresent == 0) return UIMMI_ShowStatusKindText();
    UISCR_ShowPromptString(UIMMI_GetShortStatusName());
}

// Returns 0 when a request was sent and 1 when the status kind has no address request. Kinds 2 and
// 9 use request value 32, kind 8 uses 48.
uint32_t UIMMI_RequestStatusAddress(void) {
    switch (R().statusKind) {
        case 2: case 9: UIMMI_SendCallAddressRequest(&R().address, 32); return 0;
        case 8: UIMMI_SendCallAddressRequest(&R().address, 48); return 0;
        default: return 1;
    }
}

// Returns 1 for kind 1, where nothing is sent, and 0 otherwise. Kind 9 repeats its address
// request; the remaining kinds, 0 included, send a user request.
uint32_t UIMMI_RequestStatusAction(void) {
    const UIMMI_StatusRecord& r = R();
    if (r.statusKind == 1) return 1;
    if (r.statusKind == 9) {
        UIMMI_SendCallAddressRequest(&r.address, 32);
        return 0;
    }
    // This is decimal 13, not the 0x13 of the status number kind, so it leaves as a 0x1CD6
    // request. While the indicator is on the argument is 1, otherwise it is the status message's
    // byte 148.
    UIMMI_SendUserRequest(13, r.indicator != 0 ? 1 : r.byte148, 0, 0, 0, 0, 1);
    return 0;
}

// The request kind tells which overrides are set: 5 for the short name, 6 for the long one, 7 for
// both. With none set nothing is sent.
void UIMMI_SendOverrideRequest(void) {
    UIMMI_StatusRecord& r = R();
    uint32_t kind = 0;
    if (r.overrideValueA != 0 && r.overrideValueB != 0) {
        kind = 7;
    } else if (r.overrideValueA != 0) {
        kind = 5;
    } else if (r.overrideValueB != 0) {
        kind = 6;
    }
    if (kind == 0) return;
    UIMMI_SendUserRequest(kind, 0, r.overrideValueA, r.overrideValueB, 3, 0, 1);
    // Cleared after the request was built from them. From here on the getters return the radio's
    // own names again; the override names stay in the record but are ignored while their value is
    // 0.
    r.overrideValueA = 0;
    r.overrideValueB = 0;
}

void UIMMI_SendUserRequest8(void) { UIMMI_SendUserRequest(8, 0, 0, 0, 1, 0, 1); }

// A nonzero answer means the request has to wait: it is left as the alert callback and not sent
// now. Otherwise it goes out at once.
void UIMMI_RequestUserRequest8(void) {
    if (UIMMI_RequestPers1C15OnIfActive() != 0) {
        UISCR_SetAlertCallback(UIMMI_SendUserRequest8);
    } else {
        UIMMI_SendUserRequest8();
    }
}

// The redraw and indication 5 follow in both cases, whether the request was sent or left as a
// callback.
uint32_t UIMMI_OnUserRequest8Key(void) {
    UIMMI_RequestUserRequest8();
    GUI_ScheduleRedraw(0);
    UIMMI_IndicationOn(5);
    return 0;
}

// Kinds 0x12 and 0x13 are built here as their own messages and do not use d, e and f. The others
// go through the common 0x1CD6 request, where a and e are cut to 8 bits and b and c to 16.
void UIMMI_SendUserRequest(uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    if (kind != kKindStatusText && kind != kKindStatusNumber) {
        UIMMI_SendRequest1CD6(kind, 2, static_cast<uint8_t>(a), 0, static_cast<uint16_t>(b),
                              static_cast<uint16_t>(c), d, static_cast<uint8_t>(e), f);
        return;
    }
    const bool text = kind == kKindStatusText;
    OS_Message* m = UIMMI_AllocPersRequest(text ? kBytes1D24 : kBytes1D25);
    // Without a message the request is dropped, and the caller is not told.
    if (m == nullptr) return;
    // The image is filled by byte offset in big-endian order, starting at byte 16 behind the
    // header that UIMMI_AllocPersRequest has set up.
    auto* p = reinterpret_cast<uint8_t*>(m);
    be::Put32(p + 16, 0);
    be::Put16(p + 20, 0);
    p[22] = static_cast<uint8_t>(a);
    be::Put16(p + 24, static_cast<uint16_t>(b));
    be::Put16(p + 26, static_cast<uint16_t>(c));
    if (text) {
        // Sized to fit the 160-byte message: 128 characters and the terminator copied to byte 30
        // end at byte 158. A longer status text would need a larger kBytes1D24 as well.
        char status[kStatusTextChars + 1];
        UIMMI_CopyStatusText(status, sizeof status);
        // The length field leaves out the terminator, but the copy after it includes it.
        be::Put16(p + 28, static_cast<uint16_t>(std::strlen(status)));
        std::memcpy(p + 30, status, std::strlen(status) + 1);
    } else {
        // The field is one byte wide, so the low 8 bits of the entered number are sent.
        p[28] = static_cast<uint8_t>(UISCR_GetEnteredNumber());
    }
    OS_ForwardMessage(OS_TASK_PERS, text ? kMsg1D24 : kMsg1D25, m);
}

void UIMMI_ShowRecheckNotice(void) {
    UIMMI_IndicationOn(kIndRecheck);
    GUI_PopupText(kTextRecheck);
}

uint8_t UIMMI_HasStatusFlags(void) { return R().flagsByte; }
// The arrow bytes are inverted: 0 in the message switches an arrow on. Only bit 0 of the enable
// byte counts. Example: enable 1 with bytes 0 and 1 gives arrows 1 and 0; enable 2 gives none.
void UIMMI_SetFirstPairArrows(UISCR_MainRecord* screen) {
    const UIMMI_StatusRecord& r = R();
    if ((r.firstPairEnable & 1) != 0) {
        UISCR_SetSoftKeyArrows(screen, r.firstArrows[0] == 0 ? 1 : 0, r.firstArrows[1] == 0 ? 1 : 0);
    } else {
        UISCR_SetSoftKeyArrows(screen, 0, 0);
    }
}
// Same rules as the first pair, with the second pair's enable byte and arrow bytes.
void UIMMI_SetSecondPairArrows(UISCR_MainRecord* screen) {
    const UIMMI_StatusRecord& r = R();
    if ((r.secondPairEnable & 1) != 0) {
        UISCR_SetSoftKeyArrows(screen, r.secondArrows[0] == 0 ? 1 : 0, r.secondArrows[1] == 0 ? 1 : 0);
    } else {
        UISCR_SetSoftKeyArrows(screen, 0, 0);
    }
}
// Changes the record only. The arrows disappear when UIMMI_SetFirstPairArrows runs next, and the
// next status message sets the enable byte again.
void UIMMI_ClearFirstPairEnable(void) { R().firstPairEnable = 0; }
void UIMMI_ClearSecondPairEnable(void) { R().secondPairEnable = 0; }
uint8_t UIMMI_GetShortNameGate(void) { return R().shortNameGate; }
uint8_t UIMMI_GetStatusByte154(void) { return R().byte154; }
uint32_t UIMMI_GetStatusWord108(void) { return R().statusWord; }
uint8_t UIMMI_GetStatusIndicator(void) { return R().indicator; }
bool UIMMI_HasStatusTextB(void) { return R().textB[0] != '\0'; }
uint8_t UIMMI_GetStatusByte144(void) { return R().byte144; }
// The letters do not match the record: this returns the 16-bit field c and UIMMI_GetStatusAddressB
// returns d. The 32-bit fields a and b are not reachable through these two.
uint16_t UIMMI_GetStatusAddressA(void) { return R().address.c; }
uint16_t UIMMI_GetStatusAddressB(void) { return R().address.d; }
uint8_t UIMMI_GetStatusByte150(void) { return R().byte150; }
uint32_t UIMMI_GetStatusKind(void) { return R().statusKind; }

// ======================================================================= conventional idle notices

bool UIMMI_IsDbOption26413Set(void) { return ReadOption(kOptShowOnRequest); }
// When set, the end of a notice starts a three-second countdown instead of removing the notice at
// once.
bool UIMMI_IsDbOption26414Set(void) { return ReadOption(kOptEndCountdown); }

// Draws from the flags in the record and changes none of them, so it can be repeated at any time.
// The elapsed time is drawn independently; the detail line has one owner, in the order busy,
// progress, notice, party text. Operation 3 closes every pass.
void UIMMI_RefreshIdleNotice(UISCR_MainRecord* screen, Pw_Window* window) {
    UIMMI_StatusRecord& r = R();
    if (r.timeFlag != 0) UISCR_IdleOp9(screen, r.timeValue);
    if (r.busyFlag != 0) {
        // Operation 10 is asked to clear the prompt only if no elapsed time was drawn just above.
        UISCR_IdleOp10(r.timeFlag == 0 ? 1 : 0);
    } else if (r.progressFlag != 0) {
        UISCR_ShowDetailText(r.progressText);
    } else if (r.noticeShown != 0) {
        UISCR_ShowDetailString(r.noticeText);
    } else if (r.refreshFlag != 0) {
        // An empty party text leaves the detail line as it is.
        char party[UIMMI_NOTICE_TEXT_MAX + 1] = "";
        UISCR_GetPartyTextCopy(party, sizeof party);
        if (party[0] != '\0') UISCR_ShowDetailString(party);
    }
    UISCR_IdleOp3(screen, window);
}

void UIMMI_OnIdleNoticeMessage(const OS_Message* m, UISCR_MainRecord* screen, Pw_Window* window) {
    UIMMI_StatusRecord& r = R();
    // Kind 1 starts or replaces a notice; any other kind ends the current one.
    if (msgf::Word(m, UIMMI_NOTICE_AT_KIND) == 1) {
        // With option 26413 set, a notice not marked for showing is dropped completely: the
        // current notice and a running countdown go on unchanged.
        if (UIMMI_IsDbOption26413Set() && msgf::Byte(m, UIMMI_NOTICE_AT_SHOW) == 0) return;
        r.noticeShown = 1;
        if (msgf::Byte(m, UIMMI_NOTICE_AT_HAS_TEXT) != 0) {
            msgf::Text(m, UIMMI_NOTICE_AT_TEXT, r.noticeText, sizeof r.noticeText);
        } else {
            UIMMI_GetText(kTextNoticeDefault, r.noticeText, sizeof r.noticeText);
        }
        // The number of channel activity messages the notice survives. 0 does not mean that it
        // ends at once: UIMMI_OnChannelActivity counts only from a nonzero value, so such a notice
        // stays until something else ends it.
        r.repeatCount = UIMMI_ViewQueryL(UIMMI_GetCurrentRecordIndex()) != 0 ? 0 : kNoticeTicks;
        UIMMI_RefreshIdleNotice(screen, window);
        // A new notice replaces one that was counting down. Without deleting the timer, the old
        // countdown's next tick would eat into the new notice's count.
        if (UIMMI_IsDbOption26414Set()) {
            DeleteTick();
            r.noticeHold = 0;
        }
        return;
    }
    if (UIMMI_IsDbOption26414Set()) {
        // The hold keeps channel activity messages from using up the count, which now belongs to
        // the timer. The notice stays visible for three ticks of 1000 ms: the count goes 3, 2, 1,
        // and the third tick ends it.
        r.noticeHold = 1;
        r.repeatCount = kNoticeEndTicks;
        if (r.tickTimer == nullptr) r.tickTimer = OS_TimerCreateCall(TickExpired);
        OS_TimerStart(r.tickTimer, kTickMs);
        return;
    }
    // Without the countdown the notice goes at once, and refreshFlag lets the party text take its
    // place on the detail line.
    r.repeatCount = 0;
    r.noticeShown = 0;
    r.refreshFlag = 1;
    UIMMI_RefreshIdleNotice(screen, window);
}

// One step of the end countdown. A count that is already 0 goes straight to the end part, so a
// late tick still cleans up.
void UIMMI_OnIdleNoticeTick(void) {
    UIMMI_StatusRecord& r = R();
    if (r.repeatCount != 0) {
        const uint8_t was = r.repeatCount;
        r.repeatCount = static_cast<uint8_t>(was - 1);
        // The timer is started again by hand for each further tick. A previous count of 1 means
        // this was the last one, and control falls through to the end part.
        if (was > 1) {
            if (r.tickTimer != nullptr) OS_TimerStart(r.tickTimer, kTickMs);
            return;
        }
    }
    r.noticeHold = 0;
    r.noticeShown = 0;
    DeleteTick();
    // The idle screen still shows the ended notice's text: its picture is
    // chosen and drawn again (the tick has no screen of its own to draw on).
    r.refreshFlag = 1;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvIdleDispatch, 0);
}

void UIMMI_OnChannelActivity(const OS_Message* m, UISCR_MainRecord* screen, Pw_Window* window) {
    UIMMI_StatusRecord& r = R();
    // Each activity message uses up one of the notice's repeats, unless the timer countdown holds
    // the count. This happens before the early return below, so messages that draw nothing else
    // count too.
    if (r.noticeHold == 0 && r.repeatCount != 0) {
        --r.repeatCount;
        if (r.repeatCount == 0) {
            r.noticeShown = 0;
            r.refreshFlag = 1;
            UIMMI_RefreshIdleNotice(screen, window);
        }
    }
    const uint16_t seconds = msgf::Half(m, UIMMI_ACTIVITY_AT_SECONDS);
    // Byte 14 set together with zero seconds carries nothing to show.
    if (msgf::Byte(m, UIMMI_ACTIVITY_AT_BYTE14) != 0 && seconds == 0) return;
    // Inverted on purpose for the indication below: 1 when a call is not allowed, 0 when it is.
    const uint32_t v = UISCR_IsCallAllowed(0, 0) == 0 ? 1 : 0;
    const bool busy = msgf::Byte(m, UIMMI_ACTIVITY_AT_BUSY) != 0;
    // The call record is a big-endian image: the flag word is at byte 28, the mode word at byte
    // 32.
    const API_CallRecord call = UIMMI_GetCallRecord(UIMMI_GetCurrentRecordIndex());
    const uint16_t flags = be::Get16(call.raw + 28);
    const uint32_t mode_word = be::Get32(call.raw + 32);
    const bool flags_clear = (flags & 0x0001) == 0 && (flags & 0x0800) == 0;
    // the countdown is taken first: it counts down as a side effect
    const bool activity = UIMMI_TakeActivityCountdown() != 0 || UIMMI_GetActivityFlag() != 0 || mode_word == 0;
    // The elapsed time needs activity and both flag bits clear; the busy display alone needs just
    // bit 0 clear. Example: flags 0x0800 with busy set shows busy without a time, flags 0x0001
    // shows neither.
    if (activity && flags_clear) {
        UISCR_IdleOp4(screen);
        r.timeFlag = 1;
        r.timeValue = seconds;
        if (busy) {
            UIMMI_SetExclusiveIndication(1, kIndBusy, v);
            // Stays set on later messages that are not busy; UIMMI_ClearIdleNotice resets it.
            r.busyFlag = 1;
        }
        UIMMI_RefreshIdleNotice(screen, window);
    } else if (busy && (flags & 0x0001) == 0) {
        UIMMI_SetExclusiveIndication(1, kIndBusy, v);
        r.busyFlag = 1;
        UIMMI_RefreshIdleNotice(screen, window);
    }
}

void UIMMI_OnCallProgress(UISCR_MainRecord* screen, Pw_Window* window, const OS_Message*, uint32_t p) {
    UIMMI_StatusRecord& r = R();
    // Set in advance for the steps that show a text; the cases without a lasting text take it back
    // before the redraw.
    r.progressFlag = 1;
    switch (p) {
        // Steps 1 to 3 give texts 890 to 892, which stay until a later step or a clear replaces
        // them.
        case 1: case 2: case 3: r.progressText = 889 + p; break;
        case 4:
            r.progressText = 893;
            // Step 4 is limited in time: after 2000 ms the timer sends the event 0x801F to the
            // engine task. Repeating step 4 starts the same timer again.
            if (r.progressTimer == nullptr) {
                r.progressTimer = OS_TimerCreateEventForTask(kEvCallProgress, OS_TASK_UIMMI_ENGINE);
            }
            OS_TimerStart(r.progressTimer, kProgressMs);
            break;
        // Final steps, texts 894 to 896: shown as a pop-up, while the detail line goes back to the
        // party text.
        case 5: case 6: case 7:
            UIMMI_ShowProgressNotice(889 + p);  // indication 56 and the pop-up
            r.progressFlag = 0;
            r.refreshFlag = 1;
            break;
        // An unknown step also removes the text of an earlier one.
        default: r.progressFlag = 0; break;
    }
    UIMMI_RefreshIdleNotice(screen, window);
}

// Ends the timed progress text. The timer is deleted here, and step 4 creates it again when it
// finds no handle.
void UIMMI_EndCallProgressNotice(UISCR_MainRecord* screen, Pw_Window* window) {
    UIMMI_StatusRecord& r = R();
    if (r.progressTimer != nullptr) OS_TimerDelete(&r.progressTimer);
    r.progressFlag = 0;
    r.refreshFlag = 1;
    UIMMI_RefreshIdleNotice(screen, window);
}

// Resets flags only: nothing is redrawn and the timers are not touched. If the end countdown was
// running, its pending tick finds a count of 0 and goes through its end part, which deletes the
// timer and requests a new dispatch.
void UIMMI_ClearIdleNotice(void) {
    UIMMI_StatusRecord& r = R();
    r.repeatCount = 0;
    r.refreshFlag = 0;
    r.noticeShown = 0;
    r.progressFlag = 0;
    r.busyFlag = 0;
    r.timeFlag = 0;
    r.noticeHold = 0;
}

// Only kind 20 is accepted; others get indication 6 and an error report. Choice 2 switches the
// option off, any other choice switches it on.
void UIMMI_ApplyOptionKind20(uint32_t kind, uint32_t choice) {
    if (kind != 20) {
        UIMMI_IndicationOn(6);
        SYSERR_Report(kErrOptionKind, SYSERR_HERE(), kind, choice);
        return;
    }
    UIMMI_RequestPersOption(5, choice != 2 ? 1 : 0, 0);
}

void UIMMI_RefuseOption(void) { UIMMI_IndicationOn(6); }

void UIMMI_OnSettingResult(const OS_Message* m) {
    const uint32_t result = msgf::Word(m, UIMMI_SETTING_AT_RESULT);
    const uint32_t kind = msgf::Word(m, UIMMI_SETTING_AT_KIND);
    const bool value = msgf::Word(m, UIMMI_SETTING_AT_VALUE) != 0;
    // Tested before the result, so kind 4 gives the refusal text whatever the result is.
    // Combinations not listed below end without a message to the user.
    if (kind == 4) {
        UIMMI_IndicationOn(6);
        GUI_PopupText(616);
    } else if (result == 2) {
        GUI_PopupText(value ? 1 : 2);
    } else if (result == 0) {
        GUI_PopupText(value ? 164 : 168);
    } else if (result == 5 && kind == 3) {
        UIMMI_IndicationOn(6);
        GUI_PopupText(853);
    }
}

// ======================================================================= positions, record notices

uint32_t UIMMI_FormatPositionText(uint32_t valid, const char* text, uint32_t kind, uint32_t state, char* out,
                                  uint32_t size) {
    // Returns the length the full text would need, not what was written, so a result of size or
    // more means that it was cut. Size 0 leaves out untouched; an invalid position gives an empty
    // text.
    if (size == 0) return 0;
    out[0] = '\0';
    if (valid == 0) return 0;
    UTIL_StrCopyBounded(out, text != nullptr ? text : "", size);
    uint32_t length = static_cast<uint32_t>(std::strlen(text != nullptr ? text : ""));
    static constexpr uint8_t kSymbols[5][2] = {{0xA2, 0xA3}, {0xA4, 0xA5}, {0xA8, 0xA9}, {0xA6, 0xA7}, {0xAA, 0xAB}};
    // Kinds outside 1 to 5 have no symbol and keep the plain text. This check also protects the
    // table index below.
    if (kind < 1 || kind > 5) return length;
    // The row is kind - 1; the column is 0 for a nonzero state and 1 for state 0. Example: kind 2
    // with state 1 takes 0xA4.
    const char tail[2] = {0x13, static_cast<char>(kSymbols[kind - 1][state != 0 ? 0 : 1])};
    for (char c : tail) {
        const uint32_t at = static_cast<uint32_t>(std::strlen(out));
        // Needs room for the character and a terminator. Example: "AB" with kind 1 and size 4
        // still takes 0x13, but the symbol no longer fits; the result is 4 all the same.
        if (at + 1 < size) {
            out[at] = c;
            out[at + 1] = '\0';
        }
        ++length;
    }
    return length;
}

// Shows the given text together with the name of the current record's current position, after
// indication 195.
void UIMMI_ShowRecordNotice(uint32_t text_id) {
    UIMMI_SetExclusiveIndication(1, kIndRecordNotice, 0);
    char text[UISCR_LINE_CHARS + 1];
    UIMMI_GetText(text_id, text, sizeof text);
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    const char* position = UIMMI_GetRecordPositionName(record, UIMMI_GetRecordCurrentPosition(record));
    GUI_ShowPopupWithData(kPopupType, 1, kTextRecordNotice, text, position, nullptr);
}

// Returns 0 for a refused row, after showing the notice itself, so a caller need not add one.
// Refusal needs both conditions: the row has attribute 422 and the current record is not at its
// first position.
uint32_t UIMMI_CheckRowAllowed(uint32_t row) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kRowAttribute, SYSERR_HERE());
    const uint32_t attribute = DB_ReadParam(nullptr, kRowAttribute, row, 0, 16, 0, 0);
    if (!UIMMI_IsRecordAtFirstPosition(UIMMI_GetCurrentRecordIndex()) && attribute == kRestrictedRow) {
        UIMMI_ShowRecordNotice(kTextRowRefused);
        return 0;
    }
    return 1;
}

void UIMMI_MarkRecentAction(void) {
    g.recent = true;
    g.recent_ms = OS_GetTimeMs();
}

void UIMMI_ClearRecentAction(void) { g.recent = false; }

// The two seconds run only while the focus is on a widget of class 1. Example: marked at 10000 and
// asked at 15000 with another focus, the mark moves to 15000; with class 1 focused it then holds
// until 16999 and is dropped at 17000.
uint32_t UIMMI_IsRecentAction(void) {
    if (!g.recent) return 0;
    const uint64_t now = OS_GetTimeMs();
    if (GUI_GetFocusWidgetClass() == 1) {
        if (now - g.recent_ms >= kRecentActionMs) {
            g.recent = false;
            return 0;
        }
        return 1;
    }
    // Renews the mark on each query, so the time starts from the last query made outside class 1.
    g.recent_ms = now;
    return 1;
}

// ---- position pop-ups

namespace {

// Filter, actions and result of one walk over the open pop-ups. Node 0 stands for both the name
// pop-up 400 and the slot pop-up 401; by_value further limits the match to pop-ups with the given
// argument.
struct PopupWalk {
    uint32_t node;
    bool by_value;
    uint32_t value;
    uint32_t count;
    bool close;
    bool refresh_parent;
};

int VisitPopup(void* data, Pw_Window* window, int) {
    auto* w = static_cast<PopupWalk*>(data);
    const GUI_WidgetBase* head = GUI_GetWindowRecord(window);
    if (head == nullptr || head->widget_class != 7) return 0;
    const bool node_matches = w->node == 0 ? (head->node_id == kNodeNamePopup || head->node_id == kNodeSlotPopup)
                                           : head->node_id == w->node;
    if (!node_matches) return 0;
    if (w->by_value && GUI_GetWidgetRecord(window)->argument != w->value) return 0;
    ++w->count;
    // The repaint comes before the dismissal, because the parent is reached through the pop-up's
    // window.
    if (w->refresh_parent && window->parent != nullptr) Pw_WindowRepaint(window->parent);
    if (w->close) GUI_DismissPopup(window);
    return 0;
}

// Takes the walk by value, so the visitor counts in a private copy. Returns how many pop-ups
// matched, which also works as a plain count when neither action is requested.
uint32_t WalkPopups(PopupWalk walk) {
    GUI_ForEachOnActiveChain(&walk, VisitPopup);
    return walk.count;
}

// Only kind 12 is resolved from the position; other kinds are used as given. The extra position 6
// gives 1 for node 400 and 3 for node 401. For other positions the record's kinds 1 to 5 become 7
// to 11, for example 3 becomes 9, and anything else stays 12.
uint32_t KindForPosition(uint32_t node, uint32_t kind, uint32_t position) {
    if (kind != 12) return kind;
    if (position == kExtraPosition) {
        if (node == kNodeNamePopup) return 1;
        if (node == kNodeSlotPopup) return 3;
        return kind;
    }
    const uint32_t word = UIMMI_GetRecordPositionKind(UIMMI_GetCurrentRecordIndex(), position);
    return word >= 1 && word <= 5 ? word + 6 : kind;
}

}  // namespace

Pw_Window* UIMMI_OpenSlotPopup(uint32_t node, uint32_t kind_mode, uint32_t kind, uint32_t text_id, uint32_t key,
                               uint32_t position, UIMMI_SlotPopupCallback callback) {
    // The pop-up is opened on the active widget. Without one, or if creation fails, the result is
    // null and nothing is shown.
    Pw_Window* parent = GUI_GetActiveWidget();
    if (parent == nullptr) return nullptr;
    Pw_Window* popup = GUI_CreatePopupWindow(parent, node, position, key);
    if (popup == nullptr) return nullptr;
    GUI_SetWidgetTitleFromId(popup, kPopupTitle);
    const uint32_t k = KindForPosition(node, kind, position);
    // Mode 1 makes a pop-up that runs for 2100 ms; any other mode is handed on to
    // GUI_SetPopupKind12 and sets no time here.
    if (kind_mode == 1) {
        GUI_SetPopupTimed(popup, k, kPopupTimedMs);
    } else {
        GUI_SetPopupKind12(popup, kind_mode);
        GUI_SetPopupKind(popup, k);
    }
    char name[UISCR_LINE_CHARS + 1];
    UTIL_StrCopyBounded(name, UIMMI_GetRecordPositionName(UIMMI_GetCurrentRecordIndex(), position), sizeof name);
    GUI_PopupSetTextFormatted(popup, text_id, name, nullptr, nullptr);
    GUI_SetPopupCallback(popup, callback);
    return popup;
}

// Node 0 selects the name and slot pop-ups; their parents are repainted and no pop-up is closed.
void UIMMI_RefreshSlotPopupParent(void) { WalkPopups(PopupWalk{0, false, 0, 0, false, true}); }

// Callback for pop-ups that have no key handling of their own.
uint32_t UIMMI_NoAction(Pw_Window*, uint32_t, uint8_t*) { return 0; }

// Handles keys 9 and 0 and returns 0 for the others. The result is 3 for key 9 and 1 for key 0. If
// out is given, it receives the number of open name and slot pop-ups, or 0 in the cases tested
// first.
uint32_t UIMMI_OnSlotPopupKey(Pw_Window* popup, uint32_t key, uint8_t* out) {
    if (key != 9 && key != 0) return 0;
    // With a menu of attribute 422, the position menu or node 20 open, a redraw is scheduled and
    // the pop-ups are not counted.
    if (UISCR_GetOpenMenuAttribute() == kRestrictedRow || GUI_FindWidgetById(kNodePositionMenu) != nullptr ||
        GUI_FindWidgetById(kNodeOther) != nullptr) {
        GUI_ScheduleRedraw(0);
        if (out != nullptr) *out = 0;
    } else if (out != nullptr) {
        *out = static_cast<uint8_t>(WalkPopups(PopupWalk{0, false, 0, 0, false, false}));
    }
    const GUI_WidgetBase* head = popup != nullptr ? GUI_GetWindowRecord(popup) : nullptr;
    // The hook is told only about the slot pop-up 401, although this callback could serve other
    // nodes.
    if (head != nullptr && head->node_id == kNodeSlotPopup && g.hook != nullptr) g.hook(kNodeSlotPopup, 0);
    return key == 9 ? 3 : 1;
}

void UIMMI_SetSlotPopupHook(UIMMI_SlotPopupHook hook) { g.hook = hook; }
void UIMMI_ClearSlotPopupHook(void) { g.hook = nullptr; }

void UIMMI_OnPositionEvent(const OS_Message* m) {
    const uint32_t kind = msgf::Word(m, UIMMI_POSITION_AT_KIND);
    const uint32_t reason = msgf::Word(m, UIMMI_POSITION_AT_REASON);
    const uint32_t position = msgf::Word(m, UIMMI_POSITION_AT_POSITION);
    const uint32_t flag = msgf::Word(m, UIMMI_POSITION_AT_FLAG);
    const uint8_t origin = msgf::Byte(m, UIMMI_POSITION_AT_ORIGIN);
    const uint8_t value = msgf::Byte(m, UIMMI_POSITION_AT_VALUE);
    const uint32_t key = msgf::Byte(m, UIMMI_POSITION_AT_KEY);
    // Origins 6 and 7 suppress the pop-ups and sounds of kinds 3, 4 and 5. Kind 3 still updates
    // its typed indication first.
    const bool quiet = origin == 6 || origin == 7;
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    switch (kind) {
        case 1:
        case 2: {
            const char* name = UIMMI_GetRecordPositionName(record, position);
            // Positions without a name are ignored entirely: no backlight, indication or pop-up.
            if (name == nullptr || name[0] == '\0') return;
            UIMMI_RestartBacklightTimer(1);
            // Closes an earlier pop-up for the same position first, so quick changes do not stack
            // up; those of other positions stay.
            WalkPopups(PopupWalk{kNodePositionPopup, true, position, 0, true, false});
            UIMMI_IndicationOn(kind == 1 ? 133 : 132);
            UIMMI_OpenSlotPopup(kNodePositionPopup, 1, 12, kind == 1 ? 900 : 901, key, position, UIMMI_NoAction);
            return;
        }
        case 3:
            // Flag 6 or a record without the extra position switches the indication off, flag 1
            // switches it on, and other flags leave it as it is.
            if (flag == 6 || UIMMI_HasRecordExtraPosition(record) == 0) {
                UIMMI_SetTypedIndicationOff(kTypedIndication, value);
            } else if (flag == 1) {
                UIMMI_SetTypedIndicationOn(kTypedIndication, value);
            }
            if (quiet) return;
            WalkPopups(PopupWalk{kNodePositionPopup, true, position, 0, true, false});
            UIMMI_IndicationOn(5);
            UIMMI_RefreshSlotPopupParent();
            UIMMI_OpenSlotPopup(kNodeSlotPopup, 1, 12, 902, key, position, UIMMI_OnSlotPopupKey);
            return;
        case 4:
            if (quiet) return;
            // Reasons up to 2 are unexpected here and reported, and reason 3 ends silently. The
            // rest give indication 6, but only 5, 7, 9 and 10 also open a pop-up.
            if (reason <= 2) {
                SYSERR_Report(kErrPositionEvent, SYSERR_HERE(), kind, reason);
                return;
            }
            if (reason == 3) return;
            UIMMI_IndicationOn(6);
            if (reason == 5) {
                UIMMI_OpenSlotPopup(kNodeSlotPopup, 1, 5, kTextNoPositions, key, position, UIMMI_OnSlotPopupKey);
            } else if (reason == 7 || reason == 9 || reason == 10) {
                UIMMI_OpenSlotPopup(kNodeSlotPopup, 1, 12, 903, key, position, UIMMI_OnSlotPopupKey);
            }
            return;
        case 5:
            if (quiet) return;
            UIMMI_IndicationOn(5);
            UIMMI_RestartBacklightTimer(1);
            UIMMI_RefreshSlotPopupParent();
            // Mode 3 is used here, so this pop-up does not get the 2100 ms limit of the others.
            UIMMI_OpenSlotPopup(kNodeNamePopup, 3, 12, 904, key, position, UIMMI_NoAction);
            return;
        case 6:
            if (UIMMI_HasRecordExtraPosition(record) != 0) {
                UIMMI_SetTypedIndicationOff(kTypedIndication, value);
            } else {
                UIMMI_SetTypedIndicationOn(kTypedIndication, value);
            }
            return;
        case 7: UIMMI_SetTypedIndicationOff(kTypedIndication, value); return;
        default: SYSERR_Report(kErrPositionEvent, SYSERR_HERE(), kind, reason); return;
    }
}

// ---- the position menu

Pw_Window* UIMMI_OpenPositionMenu(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    // Static because the menu, with its item handler and open hook, is still in use after this
    // function has returned. Each opening initialises it again.
    static UISCR_Menu menu;
    UISCR_MenuInit(&menu, kNodePositionMenu, kMenuTitle, UIMMI_OnPositionMenuItem);
    uint32_t items = 0;
    if (UIMMI_HasRecordExtraPosition(record) != 0) {
        UISCR_MenuAddItem(&menu, kExtraItem, kTextExtraItem);
        ++items;
    }
    // An item's number is its position plus 1: 1 to 4 here and 7 for the extra position 6.
    // Positions without a label are left out, so the numbers can have gaps.
    for (uint32_t p = 0; p < 4; ++p) {
        const char* label = UIMMI_GetRecordPositionLabel(record, p);
        if (label == nullptr || label[0] == '\0') continue;
        UISCR_MenuAddItemText(&menu, p + 1, label);
        ++items;
    }
    // With no items the menu is not opened; the user gets indication 6 and text 905.
    if (items == 0) {
        UIMMI_IndicationOn(6);
        GUI_PopupTextBeep(kTextNoPositions);
        return nullptr;
    }
    UIMMI_IndicationOn(5);
    const uint32_t current = UIMMI_GetRecordCurrentPosition(record);
    UISCR_MenuSetDefaultItem(&menu, current == kExtraPosition ? kExtraItem : current + 1);
    UISCR_MenuSetOpenHook(&menu, UIMMI_OnPositionMenuOpen);
    UISCR_MenuOpen(&menu, 0);
    // The result is null even on success, since the menu is opened by UISCR_MenuOpen and not
    // handed back as a window.
    return nullptr;
}

void UIMMI_OnPositionMenuOpen(Pw_Window*) {}

int UIMMI_OnPositionMenuItem(Pw_Window*, uint32_t item) {
    // Turns the item number back into the position: item 1 requests position 0, item 7 the extra
    // position 6.
    UIMMI_RequestPersOption(25, 0, item - 1);
    return 2;
}

// Resets the recent-action mark and the hook; the fields and timers in the status record are not
// affected.
void UIMMI_IdleNoticesResetForTest(void) { g = Markers{}; }

}  // extern "C"
