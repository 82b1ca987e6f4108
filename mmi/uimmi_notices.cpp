// The indication notice 0x1C5C and the system notice 0x1C65.
#include "mmi/uimmi_notices.h"

#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_switch.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Translates two kinds of notice message into indications, status-bar refreshes, pop-ups and alert
// codes. The indication handler copies the message fields into a Notice and switches on its kind,
// either through the OnOff helper, a KindN function or a feature update that takes the whole
// message. The system handler works on kind and value alone, and several of its kinds act only
// while a matching pending mark is set. Both drop messages that are too short before reading a
// field.
constexpr uint16_t kEvtFeature49On = 0x800C;

// Reports of a value that the kind does not know.
constexpr uint32_t kErrKind0 = 75;
constexpr uint32_t kErrKind1 = 97;
constexpr uint32_t kErrKind2 = 129;
constexpr uint32_t kErrKind4 = 154;
constexpr uint32_t kErrKind11 = 202;
constexpr uint32_t kErrKind19 = 252;
constexpr uint32_t kErrKind21 = 338;
constexpr uint32_t kErrKind22 = 280;
constexpr uint32_t kErrUnknownKind = 311;

constexpr uint32_t kTypedDisplayMode = 26;
constexpr uint32_t kTypedKind21 = 47;
constexpr uint32_t kSlotKind19 = 39;
constexpr uint32_t kIndicationOn = 133;
constexpr uint32_t kIndicationOff = 132;
constexpr uint32_t kIndicationSystem6 = 135;
constexpr uint32_t kStatusSlotKind16 = 7;
constexpr uint32_t kStatusSlotKind19 = 4;
constexpr uint32_t kTextKind19On = 549;
constexpr uint32_t kTextKind19Off = 550;
constexpr uint32_t kTextKind21On = 827;
constexpr uint32_t kTextKind21Off = 828;
constexpr uint32_t kTextSystem6 = 287;
constexpr uint32_t kSystemKinds = 15;  // 0..14

struct Notice {
    const OS_Message* msg;
    uint8_t node;
    uint32_t kind;
    uint32_t value;
    uint8_t flag;  // byte 20
    uint8_t show;  // byte 21
};

// The code names the kind that refused the value: kind 0 with value 5 is reported as 75 with the
// words 0 and 5.
void Report(uint32_t code, const Notice& n) { SYSERR_Report(code, SYSERR_HERE(), n.kind, n.value); }

// The feature pairs that know only on (0) and off (1).
template <typename On, typename Off>
void OnOff(const Notice& n, uint32_t error, On on, Off off) {
    // The actions come in as callables so that just the chosen one runs; a value such as 2 runs
    // neither and is reported under the caller's code.
    if (n.value == 0) {
        on();
    } else if (n.value == 1) {
        off();
    } else {
        Report(error, n);
    }
}

void Kind2(const Notice& n) {
    // Reduced to 0 or 1 because the flag byte may hold any non-zero value.
    const uint32_t e = n.flag != 0 ? 1 : 0;
    switch (n.value) {
        case 0: UIMMI_Feature51On(1, 0, e, n.node); break;
        case 1: UIMMI_Feature51Off(1, 0, e, n.node); break;
        case 6: UIMMI_Notify53Text252(e); break;
        case 7: UIMMI_Notify53Text336(e); break;
        default: Report(kErrKind2, n); break;
    }
}

void Kind4(const Notice& n) {
    switch (n.value) {
        case 0: UIMMI_Feature119On(1, 0, n.node); break;
        case 1: UIMMI_Feature119Off(1, 0, n.node); break;
        case 4: UIMMI_IndicationOn6(); break;
        default: Report(kErrKind4, n); break;
    }
}

void Kind5(const Notice& n) {
    // Unlike the other on/off kinds, any value except 0 counts as off here, so nothing is
    // reported.
    const uint32_t on = n.value == 0 ? 1 : 0;
    // One word carries three fields: the flag byte as received in bits 0 to 7, on in bit 8 and
    // show in bit 16. Value 0 with flag 3 and show 5 gives 0x10103.
    UIMMI_DisplayModeService(UIMMI_DMS_NOTICE_FLAG,
                             n.flag | (on << 8) | (static_cast<uint32_t>(n.show != 0 ? 1 : 0) << 16));
    if (on != 0) {
        // The show byte gates only the exclusive indication; the typed indication follows the
        // value in either case.
        if (n.show != 0) UIMMI_Exclusive122On(1, 0, n.node);
        UIMMI_SetTypedIndicationOn(kTypedDisplayMode, n.node);
    } else {
        if (n.show != 0) UIMMI_Exclusive122Off(1, 0, n.node);
        UIMMI_SetTypedIndicationOff(kTypedDisplayMode, n.node);
    }
}

void Kind19(const Notice& n) {
    // Requested before the value is looked at, so an unknown value also refreshes the slot.
    GUI_RequestStatusBarRefresh(kStatusSlotKind19);
    if (n.value == 0) {
        UIMMI_SetSlotIndicationOn(kSlotKind19);
        // The slot indication above tracks the state silently; show adds the exclusive indication
        // and the pop-up.
        if (n.show != 0) {
            UIMMI_SetExclusiveIndication(1, kIndicationOn, 0);
            GUI_PopupText(kTextKind19On);
        }
    } else if (n.value == 1) {
        UIMMI_SetSlotIndicationOff(kSlotKind19);
        if (n.show != 0) {
            UIMMI_SetExclusiveIndication(1, kIndicationOff, 0);
            GUI_PopupText(kTextKind19Off);
        }
    } else {
        Report(kErrKind19, n);
    }
}

void Kind21(const Notice& n) {
    if (n.value == 0) {
        // Same scheme as Kind19, but the typed indication is kept per node, the signal is not an
        // exclusive one and no status-bar slot is refreshed.
        UIMMI_SetTypedIndicationOn(kTypedKind21, n.node);
        if (n.show != 0) {
            GUI_PopupText(kTextKind21On);
            UIMMI_SetIndication(1, kIndicationOn, 0);
        }
    } else if (n.value == 1) {
        UIMMI_SetTypedIndicationOff(kTypedKind21, n.node);
        if (n.show != 0) {
            GUI_PopupText(kTextKind21Off);
            UIMMI_SetIndication(1, kIndicationOff, 0);
        }
    } else {
        Report(kErrKind21, n);
    }
}

}  // namespace

extern "C" {

void UIMMI_HandleIndicationNotice(const OS_Message* msg) {
    if (msg->length < UIMMI_INDICATION_NOTICE_BYTES) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const Notice n{msg,
                   b[UIMMI_NOTICE_NODE_AT],
                   be::Get32(b + UIMMI_NOTICE_KIND_AT),
                   be::Get32(b + UIMMI_NOTICE_VALUE_AT),
                   b[UIMMI_NOTICE_FLAG_AT],
                   b[UIMMI_NOTICE_SHOW_AT]};
    uint8_t index = 0;
    (void)UIMMI_FindRecordByNode(n.node, &index);
    switch (n.kind) {
        case 0:
            // The second argument is the show byte inverted: show 1 passes 0 and show 0 passes 1.
            // The off call passes 0 regardless.
            OnOff(n, kErrKind0, [&] { UIMMI_Feature124On(1, n.show != 0 ? 0 : 1, n.node); },
                  [&] { UIMMI_Feature124Off(1, 0, n.node); });
            break;
        case 1:
            OnOff(n, kErrKind1,
                  [&] {
                      UIMMI_Feature49On(1, 0, n.node);
                      // Switching on also posts an event to the engine task, after the feature
                      // call; switching off posts none.
                      OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtFeature49On, 0);
                  },
                  [&] { UIMMI_Feature49Off(1, 0, n.node); });
            break;
        case 2: Kind2(n); break;
        case 4: Kind4(n); break;
        case 5: Kind5(n); break;
        // The update kinds get the raw message, and their value is not checked here.
        case 8: UIMMI_Feature176Update(msg); break;
        case 9: UIMMI_Feature86Update(msg); break;
        case 10: UIMMI_Feature83Update(msg); break;
        case 11:
            OnOff(n, kErrKind11, [&] { UIMMI_Feature43On(1, 0, n.node); },
                  [&] { UIMMI_Feature43Off(1, 0, n.node); });
            break;
        case 12: UIMMI_Feature37Update(msg); break;
        case 13: UIMMI_Feature34Update(msg); break;
        case 16:
            UIMMI_Feature25Update(msg);
            GUI_RequestStatusBarRefresh(kStatusSlotKind16);
            break;
        case 19: Kind19(n); break;
        case 21: Kind21(n); break;
        case 22:
            // The flag is the inverse of the value: 0 sets it and 1 clears it. No node is
            // involved.
            OnOff(n, kErrKind22, [] { UIMMI_SetFlag194(1); }, [] { UIMMI_SetFlag194(0); });
            break;
        // Known kinds that need no action; listing them keeps them out of the unknown-kind report.
        case 6: case 7: case 17: case 23: case 25:
            break;
        default:  // 3, 14, 15, 18, 20, 24 and above 25
            Report(kErrUnknownKind, n);
            break;
    }
}

void UIMMI_HandleSystemNotice(const OS_Message* msg) {
    if (msg->length < UIMMI_SYSTEM_NOTICE_BYTES) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t kind = be::Get32(b + UIMMI_NOTICE_KIND_AT);
    const uint32_t value = be::Get32(b + UIMMI_NOTICE_VALUE_AT);
    // Kinds from 15 up are dropped without a report, unlike unknown indication kinds.
    if (kind >= kSystemKinds) return;
    switch (kind) {
        case 0:
            // The pending mark is tested first and updated after the action. The number of the
            // mark is not the kind: kinds 0, 1, 2, 4 and 7 use marks 2, 3, 4, 1 and 5.
            if (UIMMI_NoticePending2() != 0) {
                UIMMI_State54();
                UIMMI_MarkNoticeShown2();
            }
            break;
        case 1:
            if (UIMMI_NoticePending3() != 0) {
                UIMMI_State55();
                UIMMI_MarkNoticeShown3();
            }
            break;
        case 2:
            if (UIMMI_NoticePending4() != 0) {
                UIMMI_State56(0);
                UIMMI_MarkNoticeShown4();
            }
            break;
        case 3:
            UIMMI_StateNone();
            break;
        case 4:
            if (UIMMI_NoticePending1() != 0) {
                UIMMI_Notify182Text268();
                UIMMI_DisplayModeService(UIMMI_DMS_SCREEN_NOTICE, 1);
                UIMMI_DeliverToScreens(msg);
                UIMMI_MarkNoticeShown1();
            }
            break;
        case 5:
            // The counterpart of kind 4 passes 0 to the same service and has no pending test, so
            // it acts each time it arrives.
            UIMMI_DisplayModeService(UIMMI_DMS_SCREEN_NOTICE, 0);
            UIMMI_DeliverToScreens(msg);
            break;
        case 6:
            UIMMI_SetIndication(1, kIndicationSystem6, 0);
            GUI_PopupText(kTextSystem6);
            break;
        case 7:
            if (UIMMI_NoticePending5() != 0) {
                // The value is reduced to 0 or 1 for the alert. Only this alert kind depends on a
                // pending mark.
                UIMMI_HandleAlertCode(7, value != 0 ? 1 : 0);
                UIMMI_MarkNoticeShown5();
            }
            break;
        case 8: case 10: case 11: case 13: case 14:
            // The kind doubles as the alert code: kind 10 with value 5 becomes code 10 with 1.
            UIMMI_HandleAlertCode(kind, value != 0 ? 1 : 0);
            break;
        default:  // 9, 12
            break;
    }
}
}
