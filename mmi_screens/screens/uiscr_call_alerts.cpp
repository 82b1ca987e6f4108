// Call alerts on the main display: the mirror of the alert that the PERS
// task's alert queue shows, its lines, stepping, menu 123 and its actions,
// and the date-time information pop-up.
#include "mmi_screens/screens/uiscr_call_alerts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/gui_clock_screen.h"
#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "location/geo_clock.h"
#include "mmi/display/uimmi_messages.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_callview.h"
#include "mmi/standin_alert_view_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/screens/uiscr_selector.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// The system type that Conventional() tests for. On it the alert line has no channel lines, and
// the alert action and call back run without a mode-change request.
constexpr uint32_t kConventional = 1;

// ---- 0x1C94 offsets (from the message start)
constexpr uint32_t kAtState = 16;
constexpr uint32_t kAtQueueFlag = 20;
constexpr uint32_t kAtViewMode = 24;
constexpr uint32_t kAtPosition = 28;
constexpr uint32_t kAtQueueCount = 29;
// DecodeRecord reads the fields from here on, and only when an alert is there. The offsets above
// are read from each accepted message.
constexpr uint32_t kAtKind = 32;
constexpr uint32_t kAtKindFlags = 36;
constexpr uint32_t kAtAddress = 40;
constexpr uint32_t kAtParty = 56;
// Lies inside the party block, at 104 - 56 = 48, so PartyStatusFlag reads it from the mirrored
// block and not from a field of its own.
constexpr uint32_t kAtPartyStatusFlag = 104;
constexpr uint32_t kAtRecordId = 144;
constexpr uint32_t kAtNameLength = 148;
constexpr uint32_t kAtName = 149;
constexpr uint32_t kAtStatusNumber = 196;
constexpr uint32_t kAtLongText = 236;
constexpr uint32_t kAtLongFlag = 417;
constexpr uint32_t kAtIndicate = 418;
constexpr uint32_t kAtKeep = 419;
constexpr uint32_t kAtPresent = 420;
constexpr uint32_t kAtSilent = 421;
constexpr uint32_t kAtTime = 422;
constexpr uint32_t kAtDate = 428;
constexpr uint32_t kAtYear = 430;
constexpr uint32_t kAtWeekday = 432;
constexpr uint32_t kAtTimeValid = 436;
constexpr uint32_t kAtChannel = 438;
constexpr uint32_t kAtChannelText1 = 442;
// Follows text 1 directly (442 + 15 = 457), so a full 15-character text has no terminator in the
// message and has to be copied by length.
constexpr uint32_t kAtChannelText2 = 457;
constexpr uint32_t kAtChannelIdA = 472;
constexpr uint32_t kAtChannelIdB = 476;
constexpr uint32_t kAtChannelText3 = 481;
constexpr uint32_t kAtValue = 496;

constexpr uint32_t kAddressBytes = 16;
constexpr uint32_t kPartyBytes = 88;
constexpr uint32_t kNameChars = 45;
constexpr uint32_t kStatusChars = 35;
// Fills the room between the long text and the flag behind it: 236 + 181 = 417.
constexpr uint32_t kLongChars = 181;
constexpr uint32_t kChannelChars = 15;

// ---- timers (virtual time; the expiry posts 0x802E)
constexpr uint32_t kStepFirstMs = 500;
constexpr uint32_t kStepRepeatMs = 350;
// The wait before looking again while the queue still owes the answer to a step.
constexpr uint32_t kStepAtOnceMs = 10;

// ---- texts, indications, nodes, events
constexpr uint32_t kNoticeSeveral = 183;
constexpr uint32_t kNoticeRefusedMode = 179;
constexpr uint32_t kNoticeNoCallBack = 876;
constexpr uint32_t kNoticeNoAction = 875;
constexpr uint32_t kIndicationNewAlert = 170;
constexpr uint32_t kIndicationReAlert = 171;
constexpr uint32_t kTextNoTime = 480;
constexpr uint32_t kTextTimeTitle = 682;
constexpr uint32_t kTextHour = 683;
constexpr uint32_t kTextHours = 684;
constexpr uint32_t kTextMinute = 685;
constexpr uint32_t kTextMinutes = 686;
constexpr uint32_t kTextAm = 489;  // the clock's half-day labels
constexpr uint32_t kTextPm = 490;
constexpr uint32_t kPopupDateTime = 129;
// Ages below this are shown as minutes or hours, from here on as date and time: 299 minutes gives
// 4 hours, 300 gives the date.
constexpr uint32_t kRecentMinutes = 300;
constexpr uint32_t kLabelAlertLeft = 20;
constexpr uint32_t kLabelAlertRight = 1;
constexpr uint16_t kEvtDisplayDispatch = 0x8057;
constexpr uint32_t kNodeCallBack = 96;
constexpr uint32_t kNodeStatusReply = 158;
// The notification screens of "Details": the party view (the sender and the
// short text of a text or status alert) and the name view (the sender and
// the long text).
constexpr uint32_t kNodePartyView = 125;
constexpr uint32_t kNodeNameView = 124;
// The party block (88 bytes at 56 of 0x1C94): name length and name, number
// length and number.
constexpr uint32_t kPartyNameLength = 0;
constexpr uint32_t kPartyName = 1;
constexpr uint32_t kPartyNameChars = 44;
constexpr uint32_t kPartyNumberLength = 52;
constexpr uint32_t kPartyNumber = 53;
// The number ends within the block: 53 + 34 = 87 of 88 bytes.
constexpr uint32_t kPartyNumberChars = 34;
constexpr uint32_t kReasonAlertAction = 2;

constexpr uint32_t kErrNoDetails = 2310;
constexpr uint32_t kErrMenuItem = 2340;
constexpr uint32_t kErrCallBackKind = 1031;
constexpr uint32_t kErrCallBackKindChanged = 1056;

// Menu 123's items.
enum : uint32_t { kItemDetails = 8, kItemDateTime = 9, kItemAction = 10, kItemCallBack = 11, kItemDelete = 12,
                  kItemDeleteAll = 13 };

// The last 0x1C94 message in decoded form. A field added before kind must also be carried over in
// ClearRecord, or it is lost whenever the alert goes away.
struct Mirror {
    uint32_t count;
    uint32_t state;
    uint8_t queue_flag;
    uint32_t view_mode;
    uint8_t position;
    uint8_t queue_count;
    // from the kind onwards: cleared when no alert is present
    uint32_t kind;
    uint32_t kind_flags;
    uint8_t address[kAddressBytes];
    uint8_t party[kPartyBytes];
    uint32_t record_id;
    uint16_t channel;
    uint8_t name_length;
    char name[kNameChars + 1];
    uint32_t status_number;
    // The decimal digits of status_number, made by DecodeRecord; the message carries no such text.
    char status_text[kStatusChars + 1];
    uint8_t status_length;
    char long_text[kLongChars + 1];
    uint8_t long_flag;
    uint8_t indicate, keep, present, silent;
    GEO_Time time;
    GEO_Date date;
    uint8_t time_valid;
    char channel_text[3][kChannelChars + 1];
    uint32_t channel_id_a;
    uint32_t channel_id_b;
    uint32_t value;
};

// The whole state of the alerts, in the single instance g. Nothing here locks it, so these
// functions must not run on two tasks at once.
struct State {
    Mirror m{};
    uint32_t display_state = 0;  // 0 none, 1 one alert, 2 several, 3 state-1 alert
    uint8_t shown = 0;           // set by node 375
    // Set for a present alert of kind 1 to 4 while the queue flag is on. A step clears it, so the
    // key does nothing until a message sets it again.
    uint8_t alert_key = 0;
    // While set, a message does not raise redisplay_wanted and UISCR_RefreshCallAlertState leaves
    // a raised one alone. A new alert clears it.
    uint8_t pending_redisplay = 0;
    // Raised by a message whose alert asks to be kept on the display; UISCR_RefreshCallAlertState
    // turns it into refresh_after.
    uint8_t redisplay_wanted = 0;
    uint8_t refresh_after = 0;
    uint32_t cleared = 0;
    uint32_t direction = 0;  // 0 stopped, 1 previous, 2 next
    uint8_t fast_repeat = 0;  // a step is in flight: set by a step, cleared by the queue's answer (state 4)
    uint8_t repeating = 0;    // the steps come from the held key's repeat
    // Null means that UISCR_StartCallAlertTimer has to create the timer first.
    OS_Timer* step_timer = nullptr;
    UISCR_DateTimeInfo info{};
};
State g;

bool Conventional() { return UIMMI_GetSystemType() == kConventional; }
// The steps and menu actions here pass 5 when they go ahead and 6 when they are refused.
void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

// Stops at the first zero byte, after chars characters, or when only the terminator still fits.
// The output is terminated in each case, so size must be at least 1. A full 15-character channel
// text fits its 16-byte buffer exactly.
void CopyText(char* out, uint32_t size, const uint8_t* p, uint32_t chars) {
    uint32_t n = 0;
    while (n < chars && n + 1 < size && p[n] != 0) {
        out[n] = static_cast<char>(p[n]);
        ++n;
    }
    out[n] = '\0';
}

// The record part of the mirror from a 0x1C94 image (kind onwards).
void DecodeRecord(const uint8_t* p, Mirror& m) {
    m.kind = be::Get32(p + kAtKind);
    m.kind_flags = be::Get32(p + kAtKindFlags);
    std::memcpy(m.address, p + kAtAddress, kAddressBytes);
    std::memcpy(m.party, p + kAtParty, kPartyBytes);
    m.record_id = be::Get32(p + kAtRecordId);
    m.channel = be::Get16(p + kAtChannel);
    // The length comes from the message and is capped before use: 60 becomes 45, which leaves room
    // for the terminator in name.
    const uint32_t length = p[kAtNameLength];
    m.name_length = static_cast<uint8_t>(length < kNameChars ? length : kNameChars);
    CopyText(m.name, sizeof m.name, p + kAtName, m.name_length);
    m.status_number = be::Get32(p + kAtStatusNumber);
    // Status 7 gives "7" with length 1, and 0 gives "0", also length 1. A length of 0 therefore
    // means that the record was cleared, which UISCR_CanCallBack relies on.
    const int n = std::snprintf(m.status_text, sizeof m.status_text, "%u", static_cast<unsigned>(m.status_number));
    m.status_length = static_cast<uint8_t>(n > 0 ? n : 0);
    CopyText(m.long_text, sizeof m.long_text, p + kAtLongText, kLongChars);
    m.long_flag = p[kAtLongFlag];
    m.indicate = p[kAtIndicate];
    m.keep = p[kAtKeep];
    m.present = p[kAtPresent];
    m.silent = p[kAtSilent];
    m.time = GEO_Time{p[kAtTime], p[kAtTime + 1], p[kAtTime + 2]};
    m.date.day = p[kAtDate];
    m.date.month = p[kAtDate + 1];
    // The message counts years from 2000: 24 becomes 2024.
    m.date.year = static_cast<uint16_t>(be::Get16(p + kAtYear) + 2000);
    m.date.weekday = be::Get32(p + kAtWeekday);
    m.time_valid = p[kAtTimeValid];
    CopyText(m.channel_text[0], sizeof m.channel_text[0], p + kAtChannelText1, kChannelChars);
    CopyText(m.channel_text[1], sizeof m.channel_text[1], p + kAtChannelText2, kChannelChars);
    CopyText(m.channel_text[2], sizeof m.channel_text[2], p + kAtChannelText3, kChannelChars);
    m.channel_id_a = be::Get32(p + kAtChannelIdA);
    m.channel_id_b = be::Get32(p + kAtChannelIdB);
    m.value = be::Get32(p + kAtValue);
}

// Resets the whole mirror and puts back the six head fields, which describe the queue and stay
// valid without an alert. Everything from kind on becomes zero or empty.
void ClearRecord(Mirror& m) {
    const Mirror head = m;
    m = Mirror{};
    m.count = head.count;
    m.state = head.state;
    m.queue_flag = head.queue_flag;
    m.view_mode = head.view_mode;
    m.position = head.position;
    m.queue_count = head.queue_count;
}

// The message counts positions from 0, the display from 1: position 0 of 3 shows as 1. The result
// 0 is kept for "no alerts", which makes the range tests in Step fail in both directions.
uint32_t DisplayedPosition() { return g.m.count != 0 ? g.m.position + 1u : 0u; }

// The current radio record's channel identity: its group word and its
// channel index (the first two words of its last channel report).
bool CurrentChannel(uint32_t* group, uint32_t* index) {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return false;
    *group = r->data->chanWordA;
    *index = r->data->chanWordB;
    return true;
}

// The alert's second channel id counts from 1 and the record's index from 0, so index 4 matches id
// 5. Without a current record the answer is false.
bool AlertOnCurrentChannel() {
    uint32_t group = 0;
    uint32_t index = 0;
    if (!CurrentChannel(&group, &index)) return false;
    return g.m.channel_id_a == group && g.m.channel_id_b == index + 1;
}

uint32_t PartyStatusFlag() { return be::Get32(g.m.party + (kAtPartyStatusFlag - kAtParty)); }

// Who sent the alert: the party's name, else its number.
void SenderText(char* out, uint32_t size) {
    // Both length bytes are capped to their fields, so a too large length cannot make the copy run
    // past the party block.
    const uint8_t* p = g.m.party;
    const uint32_t name = p[kPartyNameLength] < kPartyNameChars ? p[kPartyNameLength] : kPartyNameChars;
    if (name != 0) {
        CopyText(out, size, p + kPartyName, name);
    } else {
        const uint32_t number = p[kPartyNumberLength] < kPartyNumberChars ? p[kPartyNumberLength] : kPartyNumberChars;
        CopyText(out, size, p + kPartyNumber, number);
    }
}

// The text of a details screen: the sender on the first line, the message
// below it.
uint32_t DetailsText(char* buffer, uint32_t size, const char* message) {
    if (buffer == nullptr || size == 0) return 0;
    char sender[kPartyNameChars + 1] = "";
    SenderText(sender, sizeof sender);
    // The line break is written only after a sender; with an empty sender the message starts on
    // the first line.
    const int n = std::snprintf(buffer, size, sender[0] != '\0' ? "%s\n%s" : "%s%s", sender, message);
    const uint32_t length = n > 0 ? static_cast<uint32_t>(n) : 0;
    // snprintf returns the length the full text would have had, so a cut text must be clamped: 25
    // characters into a buffer of 10 give 9.
    return length < size ? length : size - 1;
}

// Node 125: a short text or a status (the text block at 148).
uint32_t PartyViewText(char* buffer, uint32_t size) { return DetailsText(buffer, size, g.m.name); }
// Node 124: a long text (the text at 236).
uint32_t NameViewText(char* buffer, uint32_t size) { return DetailsText(buffer, size, g.m.long_text); }

// Text by kind for the first alert line.
uint32_t KindTextWithPosition(uint32_t kind) {
    // Kinds 2 and 5 share a text here, while KindTextAlone gives each its own. Kind 1 takes the
    // default in both.
    switch (kind) {
        case 0: return 236;
        case 2:
        case 5: return 235;
        case 3: return 234;
        case 4: return 728;
        case 6: return 318;
        default: return 237;
    }
}

uint32_t KindTextAlone(uint32_t kind) {
    switch (kind) {
        case 0: return 66;
        case 2: return 239;
        case 3: return 238;
        case 4: return 728;
        case 5: return 235;
        default: return 211;
    }
}

// Writes value right-aligned so that its last digit is at column end - 1;
// returns the first column written.
uint32_t PutRight(char* line, uint32_t end, const char* text) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    // "42" with end 20 starts at column 18. A text longer than end starts at column 0 and loses
    // its tail, so nothing is written at or after end.
    const uint32_t start = n <= end ? end - n : 0;
    std::memcpy(line + start, text, end - start);
    return start;
}

// Asks the PERS task's queue for the neighbouring alert, 1 for the previous and 2 for the next.
// The mirrored position is not changed here; it moves when UISCR_UpdateCallAlert gets the queue's
// next message. Key presses and the timer tick both end up here.
void Step(uint32_t direction, bool repeating) {
    const uint32_t position = DisplayedPosition();
    // Of three alerts, position 1 has no previous and position 3 no next. A refused step starts no
    // timer, so a held key's run stops at the end of the list.
    const bool can = direction == 1 ? position > 1 : position < g.m.count;
    if (!can) {
        Indication(6);
        return;
    }
    GUI_StopKeyRepeat(UISCR_GetMainDisplayWindow());
    g.alert_key = 0;
    UIMMI_RequestPers1C8B(g.m.queue_flag, direction == 1 ? 0u : 1u, 1);
    g.direction = direction;
    // Holds the timer tick back until a message with state 4 arrives, so that repeated steps do
    // not pile up in the queue.
    g.fast_repeat = 1;
    g.repeating = repeating ? 1 : 0;
    // Must follow the assignment of repeating, from which the timer takes its period.
    UISCR_StartCallAlertTimer(0);
    Indication(5);
}

// ---- menu 123

// The menu's on-select: an item the action handled with result 1 (details,
// the alert action, delete) closes the menu; result 2 (the date-time
// pop-up, call back or reply, a refused item) leaves it open under what the
// item showed, so the user comes back to it.
int MenuSelect(Pw_Window* window, uint32_t item) {
    return UISCR_CallAlertMenuAction(window, item) == 1 ? 0 : 2;
}

// Takes back the request reason that UISCR_OpenCallAlertMenu sets with the action item. It also
// runs when that item was not offered.
void MenuDestroyed(Pw_Window*) { UIMMI_ClearRequestReason(kReasonAlertAction, 0); }

uint32_t MenuTitle(uint32_t kind) {
    static const uint32_t kTitles[] = {94, 92, 93, 219, 92, 94};
    // Kinds 0 and 5 share a title, as do 1 and 4. A kind outside the table takes the title of kind
    // 0.
    return kind < 6 ? kTitles[kind] : kTitles[0];
}

// Completion of the mode-change request of items 10 and 11.
void AlertActionGranted(uint32_t value) {
    // The action is worked out anew, because the alert or the channel may have changed between the
    // request and its answer. Only action 4 is still carried out; anything else is refused with a
    // notice.
    if (UISCR_GetCallAlertAction() == 4) {
        GUI_PostEntryAction(static_cast<uint16_t>(value), g.m.status_text, g.m.status_number, 16, 3, 0, 0);
    } else {
        Indication(6);
        GUI_PopupTextBeep(kNoticeNoAction);
    }
    // Both outcomes get here, so the mode request is ended whether or not the action was possible.
    UIMMI_EndModeRequest();
}

// Runs as the answer to a mode-change request, or directly from UISCR_CallBackOrReply on a
// conventional system. The permission is tested again because the mirror may hold another alert by
// now.
void CallBackGranted(uint32_t) {
    if (UISCR_CanCallBack() != 0) {
        if (g.m.kind == 2) {
            UIMMI_ComposeAlertMessage(6, 1);
        } else {
            (void)UISCR_OpenNode126List(g.m.status_number);
        }
    } else {
        Indication(6);
        GUI_PopupTextBeep(kNoticeNoCallBack);
    }
    UIMMI_EndModeRequest();
}

// The record value of a mode-change answer 0x1C11 (u16 at 20).
uint32_t AnswerValue(const OS_Message* answer) {
    // The value takes bytes 20 and 21, so the answer must be at least 22 bytes long. A shorter or
    // missing answer counts as 0.
    return answer != nullptr && answer->length >= 22 ? be::Get16(reinterpret_cast<const uint8_t*>(answer) + 20) : 0u;
}
void CallBackGrantedCallback(const OS_Message* answer, uint32_t) { CallBackGranted(AnswerValue(answer)); }
void AlertActionCallback(const OS_Message* answer, uint32_t) { AlertActionGranted(AnswerValue(answer)); }

// ---- date-time information

void FormatCount(char* out, uint32_t size, uint32_t text_id, uint32_t count) {
    char format[UISCR_DATE_TIME_CHARS + 1] = "";
    UIMMI_GetText(text_id, format, sizeof format);
    GUI_FormatValue(out, size, format, static_cast<int32_t>(count));
}

// Fills three lines: the title with the record's name, the weekday with the date, and the time.
// The offset is applied into local copies, so the mirrored time stays as received and a second
// call does not shift it again.
void AbsoluteLines(UISCR_DateTimeInfo& info) {
    GEO_Time time{};
    GEO_Date date{};
    // Only the low 16 bits count, read as signed: 0xFFC4 is -60.
    const int16_t offset = static_cast<int16_t>(UIMMI_GetCurrentRecordValue());
    GEO_ApplyTimeOffset(&g.m.time, &g.m.date, &time, &date, offset, 0);
    char title[UISCR_DATE_TIME_CHARS + 1] = "";
    UIMMI_GetText(kTextTimeTitle, title, sizeof title);
    // The record's own name (from its local-time report), when it has one.
    char name[UISCR_DATE_TIME_CHARS + 1] = "";
    const UIMMI_RadioRecord* record = UIMMI_GetCurrentRecord();
    if (record != nullptr && record->data != nullptr && record->data->d47Flag != 0) {
        UIMMI_GetCurrentRecordName(name, sizeof name);
    }
    char line[80];
    std::snprintf(line, sizeof line, name[0] != '\0' ? "%s\x12\x13%s" : "%s", title, name);
    UTIL_StrCopyBounded(info.line[0], line, sizeof info.line[0]);
    char weekday[UISCR_DATE_TIME_CHARS + 1] = "";
    GUI_ClockWeekdayName(date.weekday, weekday, sizeof weekday);
    char separator[5] = "";
    UIMMI_GetText491(separator, sizeof separator);
    const bool month_first = GEO_GetTimeDisplayOption() != 0;
    // Only day and month change places; the year stays last with two digits. With "/" as
    // separator, 5 March 2024 reads 03/05/24 month first and 05/03/24 otherwise.
    const uint32_t first = month_first ? date.month : date.day;
    const uint32_t second = month_first ? date.day : date.month;
    // The date takes at most 14 characters (a separator has at most 4), so
    // the weekday name keeps 16 and the line stays within 31.
    std::snprintf(line, sizeof line, "%.16s %.02u%s%.02u%s%.02u", weekday, first, separator, second, separator,
                  static_cast<unsigned>(date.year % 100));
    UTIL_StrCopyBounded(info.line[1], line, sizeof info.line[1]);
    const GEO_ClockTime clock = GEO_To12Hour(time, GEO_GetTimeFormat());
    // The half-day form writes the hour without a leading zero and adds its label, as in "9:05:07"
    // and the label; the other form pads it to "09:05:07".
    if (clock.hour_format == 1) {
        char half[8] = "";
        UIMMI_GetText(clock.half != 0 ? kTextPm : kTextAm, half, sizeof half);
        std::snprintf(line, sizeof line, "%u:%.02u:%.02u %s", clock.hour, clock.minute, clock.second, half);
    } else {
        std::snprintf(line, sizeof line, "%.02u:%.02u:%.02u", clock.hour, clock.minute, clock.second);
    }
    UTIL_StrCopyBounded(info.line[2], line, sizeof info.line[2]);
}

}  // namespace

extern "C" {

// ======== the mirror

void UISCR_UpdateCallAlert(const OS_Message* msg) {
    // The fields are read at fixed offsets without further checks, so a short message must be
    // dropped before any of the state changes.
    if (msg == nullptr || msg->length < UISCR_ALERT_MSG_BYTES) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    Mirror& m = g.m;
    // The alerts are counted by the store's entry count (byte 29): the word
    // at 12 of the store's list message is its storage mode's code (2 for
    // storage mode 0, for example), which read as a count showed a single
    // alert as "1/2" and offered to step to an alert that is not there.
    m.count = p[kAtQueueCount];
    m.state = be::Get32(p + kAtState);
    m.queue_flag = p[kAtQueueFlag];
    m.view_mode = be::Get32(p + kAtViewMode);
    m.position = p[kAtPosition];
    m.queue_count = p[kAtQueueCount];
    // 1. display state
    if (m.state != 2 && m.count != 0) {
        // State 1 wins over the count. Otherwise one alert gives 1 and more give 2: state 0 with
        // three alerts gives 2.
        g.display_state = m.state == 1 ? 3u : (m.count == 1 ? 1u : 2u);
    } else {
        g.display_state = 0;
        // Looks at the view mode just taken from this message, so the head fields have to be
        // stored before this call.
        UISCR_StopAlertDisplay();
    }
    // 2. the record
    if (m.count != 0 && m.state != 2) {
        DecodeRecord(p, m);
    } else {
        ClearRecord(m);
    }
    // 3. by state (the alert's own bytes come from the message either way)
    const uint8_t indicate = p[kAtIndicate];
    // When no alert is kept, ClearRecord has already zeroed the mirrored bytes. Step 5 still needs
    // the message's own values, for example to indicate in state 2.
    const uint8_t present = p[kAtPresent];
    const uint8_t silent = p[kAtSilent];
    bool new_alert = false;
    bool re_indicate = false;
    bool keep_check = false;
    bool redraw = true;
    switch (m.state) {
        case 0:
        case 1:
            // A silent alert is stored and drawn like others but takes no part in the new-alert
            // handling of step 5.
            if (present != 0 && silent == 0) {
                new_alert = true;
                UIMMI_AlertStep();
                g.pending_redisplay = 0;
            }
            keep_check = true;
            break;
        case 2:
            if (indicate != 0 && m.count > 1) {
                g.display_state = 0;
                GUI_ScheduleRedraw(0);
                GUI_PopupText(kNoticeSeveral);
            }
            re_indicate = true;
            keep_check = true;
            break;
        case 3: re_indicate = true; break;
        // The queue's answer to a step: the next timer tick may step again.
        case 4: g.fast_repeat = 0; break;
        case 5:
            // Ends a running step sequence and leaves the lines as they are.
            UISCR_StopCallAlertStep();
            UIMMI_RestartBacklightTimer(1);
            redraw = false;
            break;
        default:
            // An unknown state only has its display hold checked; nothing is indicated or redrawn.
            keep_check = true;
            redraw = false;
            break;
    }
    // 4. the alert key
    if (m.queue_flag == 0) {
        g.alert_key = 0;
    } else if (present != 0 && m.kind >= 1 && m.kind <= 4) {
        // With the queue flag on but no present alert of kind 1 to 4, the key keeps its earlier
        // value. A cleared record has kind 0 and so falls under this too.
        g.alert_key = 1;
        if (UISCR_IsAlertViewOn() != 0) g.shown = 1;
    }
    // 5. indications
    if (new_alert) {
        UIMMI_RestartBacklightTimer(1);
        // Ends a held key's stepping, so that the next tick does not step away from the alert that
        // just arrived.
        UISCR_StopCallAlertStep();
        if (indicate != 0) UISCR_IndicateAlertKind(m.kind, m.kind_flags, kIndicationNewAlert);
        UIMMI_ShowAlertCallView(m.kind, m.party, m.record_id, m.channel);
    } else if (re_indicate && indicate != 0) {
        UIMMI_RestartBacklightTimer(1);
        UISCR_IndicateAlertKind(m.kind, m.kind_flags, kIndicationReAlert);
    }
    // 6. keep the display
    if (keep_check) {
        // A cleared record has keep 0, so the hold is released as well when the last alert goes.
        if (g.display_state == 0 || m.keep == 0) {
            UIMMI_SetDisplayHoldMode(0);
        } else if (g.pending_redisplay == 0) {
            // Only notes the wish; UISCR_RefreshCallAlertState acts on it later.
            g.redisplay_wanted = 1;
        }
    }
    // 7. the main display's lines
    if (redraw && UIMMI_IsViewIdle()) {
        // Done last, since the redraw may read the state set above. While another view is open the
        // lines are not drawn from here.
        if (Conventional()) {
            UIMMI_RunDisplayModeDispatch(UISCR_GetMainRecord(), UISCR_GetMainDisplayWindow());
        } else {
            UISCR_RefreshMainDisplayLines(UISCR_GetMainRecord(), 0);
        }
    }
}

// Returns 0 and touches nothing when there is no alert to show. Otherwise it sets the soft keys
// and arrows, puts the alert line into prompt and the channel lines, if there are any, into
// detail, and returns 1. Either text area may be null.
uint32_t UISCR_ShowCallAlert(UISCR_MainRecord* screen, Pw_Window* window, UISCR_TextArea* prompt,
                             UISCR_TextArea* detail) {
    if (g.display_state == 0 || g.m.count == 0) return 0;
    UISCR_MainDisplay* r = UISCR_GetMainDisplay(window);
    const uint32_t position = DisplayedPosition();
    if (r != nullptr) {
        r->left_node() = UISCR_ALERT_MENU_NODE;
        if (UISCR_IsAlertViewOn() != 0) {
            GUI_SetWidgetTitleFromId(window, kLabelAlertLeft);
            GUI_SetWidgetSubtitleFromId(window, kLabelAlertRight);
            // With the alert view on, a system that is not conventional has the menu on the right
            // key and node 1 on the left.
            if (!Conventional()) {
                r->left_node() = 1;
                r->right_node() = UISCR_ALERT_MENU_NODE;
            }
        }
    }
    // An arrow is shown exactly where Step would accept the move: position 1 of 3 has only the
    // next arrow, position 2 has both.
    UISCR_SetSoftKeyArrows(screen, position > 1 ? 1 : 0, position < g.m.count ? 1 : 0);
    UISCR_AlertLines lines{};
    UISCR_FormatAlertLine(&lines, g.m.count > 1 ? 1 : 0, position, g.m.count, g.m.kind);
    if (prompt != nullptr) UISCR_SetAreaText(lines.line[0], prompt, 0);
    if (detail != nullptr && lines.count > 1) {
        UISCR_SetAreaText(lines.line[1], detail, 0);
        if (lines.count > 2) UISCR_SetAreaText(lines.line[2], detail, 1);
    }
    return 1;
}

// Builds one to three lines: the kind's text with or without "position/count", then up to two
// channel lines when the alert belongs to a channel other than the current one. The channel data
// comes from the mirror, the rest from the arguments.
void UISCR_FormatAlertLine(UISCR_AlertLines* lines, uint32_t with_position, uint32_t position, uint32_t count,
                           uint32_t kind) {
    if (lines == nullptr) return;
    *lines = UISCR_AlertLines{};
    char* line = lines->line[0];
    // Spaces fill the columns between the text and the right-aligned numbers; the text is
    // therefore copied below without its terminator.
    std::memset(line, ' ', UISCR_ALERT_POSITION_END);
    char text[UISCR_ALERT_LINE_CHARS + 1] = "";
    if (with_position != 0) {
        UIMMI_GetText(KindTextWithPosition(kind), text, sizeof text);
        const uint32_t n = static_cast<uint32_t>(std::strlen(text));
        std::memcpy(line, text, n);
        if (n < UISCR_ALERT_LINE_CHARS) line[n] = ' ';
        // The line ends after the number columns, or behind the text and its space if the text
        // reaches further.
        line[n + 1 < UISCR_ALERT_POSITION_END ? UISCR_ALERT_POSITION_END : n + 1] = '\0';
        char digits[8];
        // At most two digits are shown, so 105 appears as 5.
        std::snprintf(digits, sizeof digits, "%u", count % 100);
        // The numbers are set from right to left. For 3 of 12 with end column E, "12" takes E-2
        // and E-1, the slash E-3 and "3" E-4.
        const uint32_t slash = PutRight(line, UISCR_ALERT_POSITION_END, digits) - 1;
        line[slash] = '/';
        std::snprintf(digits, sizeof digits, "%u", position % 100);
        PutRight(line, slash, digits);
    } else {
        UIMMI_GetText(KindTextAlone(kind), text, sizeof text);
        UTIL_StrCopyBounded(line, text, sizeof lines->line[0]);
    }
    lines->count = 1;
    // The channel lines below are for the other system types only.
    if (Conventional()) return;
    uint32_t group = 0;
    uint32_t index = 0;
    if (!CurrentChannel(&group, &index)) return;
    const bool other_group = g.m.channel_id_a != group;
    // The same shift by one as in AlertOnCurrentChannel: index 4 and id 5 are the same channel.
    const bool other_index = g.m.channel_id_b != index + 1;
    if (!other_group && !other_index) return;
    char* second = lines->line[lines->count++];
    if (UISCR_IsAlertViewOn() != 0) {
        std::snprintf(second, UISCR_ALERT_LINE_CHARS + 1, "%s\x12 %s", g.m.channel_text[0], g.m.channel_text[1]);
    } else {
        UTIL_StrCopyBounded(second, g.m.channel_text[0], UISCR_ALERT_LINE_CHARS + 1);
    }
    if (other_index) UTIL_StrCopyBounded(lines->line[lines->count++], g.m.channel_text[2], UISCR_ALERT_LINE_CHARS + 1);
}

// Works out which bits the alert kind calls for and tells the indication whether the current mask
// lacks any of them. Only kind 0 looks at kind_flags.
void UISCR_IndicateAlertKind(uint32_t kind, uint32_t kind_flags, uint32_t indication) {
    uint32_t bits = 0;
    switch (kind) {
        case 0:
            bits = (kind_flags & 0x6u) != 0 ? 33u : 1u;
            if ((kind_flags & 0x20u) != 0) {
                bits += (kind_flags & 1u) != 0 ? 2048u : 4096u;
            } else {
                // Of the shifted flags only bit 3 survives the mask, as bit 8. Flags 0x0B start
                // with 33; bit 3 gives 0x100 and bit 0 gives 0x90, so 0x190 is added and the
                // result is 0x1B1.
                bits += ((kind_flags >> 3 << 8) & 0x1FFu) | ((kind_flags & 1u) != 0 ? 0x90u : 0x50u);
            }
            break;
        case 2:
        case 3: bits = 8; break;
        case 1:
        case 4:
        case 5: bits = 4; break;
        default: bits = 0; break;
    }
    const uint32_t mask = UIMMI_GetCurrentIndicationMask();
    // The last argument is 1 as soon as one needed bit is missing: bits 8 against mask 4 gives 1,
    // against mask 12 gives 0. With no bits needed it is 0.
    UIMMI_SetExclusiveIndication(1, indication, (mask & bits) != bits ? 1u : 0u);
}

// ======== menu 123

void UISCR_OpenCallAlertMenu(uint32_t flag) {
    // Static, because the menu stays open after this function returns. Each opening fills the same
    // object again.
    static UISCR_Menu menu;
    const uint32_t kind = g.m.kind;
    UISCR_MenuInit(&menu, UISCR_ALERT_MENU_NODE, MenuTitle(kind), MenuSelect);
    UISCR_MenuSetDestroyHook(&menu, MenuDestroyed);
    // A nonzero flag holds back the details and "delete all" items. The kinds match those that
    // UISCR_CallAlertMenuAction has a details screen for.
    if (kind >= 1 && kind <= 4 && flag == 0) UISCR_MenuAddChoice(&menu, kItemDetails);
    if (UISCR_CanCallBack() != 0) UISCR_MenuAddChoice(&menu, kItemCallBack);
    if (UISCR_GetCallAlertAction() != 0) {
        UISCR_MenuAddChoice(&menu, kItemAction);
        // Set only together with the action item and cleared by MenuDestroyed, so the destroy hook
        // must be in place.
        UIMMI_SetRequestReason(kReasonAlertAction);
    }
    if (UIMMI_AllowsAlertDetails() != 0) UISCR_MenuAddChoice(&menu, kItemDateTime);
    UISCR_MenuAddChoice(&menu, kItemDelete);
    if (g.m.count > 1 && flag == 0) UISCR_MenuAddChoice(&menu, kItemDeleteAll);
    UISCR_MenuOpen(&menu, 0);
}

// Carries out one item. The result 1 or 2 is what MenuSelect turns into closing the menu or
// leaving it open; a refused item returns early, without the closing indication 5.
uint32_t UISCR_CallAlertMenuAction(Pw_Window*, uint32_t item) {
    uint32_t result = 1;
    switch (item) {
        case kItemDetails:
            // Opened by the engine task once the menu has closed (0x8024).
            switch (g.m.kind) {
                case 1:
                case 3:
                // The function is passed, not its text, so the text comes from the alert mirrored
                // at the time of the call.
                case 4: UIMMI_PostOpenScreen(kNodePartyView, PartyViewText, 0, 0, 0); break;
                case 2: UIMMI_PostOpenScreen(kNodeNameView, NameViewText, 0, 0, 0); break;
                default:
                    SYSERR_Report(kErrNoDetails, SYSERR_HERE(), g.m.kind, 0);
                    Indication(6);
                    return 2;
            }
            break;
        case kItemDateTime:
            UISCR_ShowDateTimeInfo();
            result = 2;
            break;
        case kItemAction: UISCR_RunAlertAction(0); break;
        case kItemCallBack:
            UISCR_CallBackOrReply();
            result = 2;
            break;
        // The first argument tells one alert (1) from all (0). The mirror is left alone here; it
        // follows with the queue's next message.
        case kItemDelete: UIMMI_RequestPers1C8C(1, 0, 1); break;
        case kItemDeleteAll: UIMMI_RequestPers1C8C(0, 0, 1); break;
        default:
            SYSERR_Report(kErrMenuItem, SYSERR_HERE(), item, 0);
            Indication(6);
            return 2;
    }
    Indication(5);
    return result;
}

// Kind 1 opens the call-back screen and kind 3 the reply screen at once. Kinds 2 and 4 go through
// CallBackGranted, on a system that is not conventional only after a granted mode change.
void UISCR_CallBackOrReply(void) {
    switch (g.m.kind) {
        case 1: GUI_OpenScreenWithArg(UISCR_GetMainDisplayWindow(), kNodeCallBack, 6, 0); return;
        case 3: {
            // Reads back the digits that DecodeRecord wrote: "7" gives 7.
            const uint32_t value = static_cast<uint32_t>(std::strtoul(g.m.status_text, nullptr, 10));
            GUI_OpenScreenWithArg(UISCR_GetMainDisplayWindow(), kNodeStatusReply, value, 0);
            return;
        }
        case 2:
        case 4:
            if (!Conventional()) {
                // The work goes on in CallBackGrantedCallback when the answer arrives. A false
                // result means the request was not taken, which the user is told at once.
                if (!UIMMI_RequestModeChange(nullptr, 1, 0, 1, CallBackGrantedCallback, 0)) {
                    Indication(6);
                    GUI_PopupTextBeep(kNoticeRefusedMode);
                }
                return;
            }
            CallBackGranted(0);
            return;
        case 0:
        // UISCR_CanCallBack refuses these two kinds, so the menu does not offer them; getting here
        // is reported as an error.
        case 5: SYSERR_Report(kErrCallBackKind, SYSERR_HERE(), g.m.kind, 0); return;
        default: SYSERR_Report(kErrCallBackKindChanged, SYSERR_HERE(), g.m.kind, 0); return;
    }
}

// Shared by the menu item and the alert key. Action 1 sends the call request at once, 3 and 4
// first ask for a mode change and go on in AlertActionGranted. The argument is not used.
void UISCR_RunAlertAction(uint32_t) {
    switch (UISCR_GetCallAlertAction()) {
        case 1: {
            UIMMI_AddressBlock block{};
            UIMMI_DecodeAddressBlock(g.m.address, &block);
            UIMMI_SendCallAddressRequest(&block, 0);
            return;
        }
        case 3:
        case 4:
            if (!UIMMI_RequestModeChange(nullptr, 1, 0, 1, AlertActionCallback, 0)) {
                Indication(6);
                GUI_PopupTextBeep(kNoticeRefusedMode);
            }
            return;
        default:
            // Also reached with action 0, since the alert key does not test for an action before
            // it calls.
            Indication(6);
            GUI_PopupTextBeep(kNoticeNoAction);
            UIMMI_EndModeRequest();
            return;
    }
}

// The first match decides. A conventional system has action 1 whatever the alert; otherwise an
// alert without the party's status flag has none. Action 3 is tested before 4, so it wins when
// both would apply, and 4 also needs the alert to be from the current channel.
uint32_t UISCR_GetCallAlertAction(void) {
    if (Conventional()) return 1;
    if (PartyStatusFlag() == 0) return 0;
    if (!UIMMI_OvrIsValueSet() && UIMMI_CurrentRecordEntryCondition() != 0) return 3;
    if (UIMMI_AlertStatusConditions() != 0 && AlertOnCurrentChannel()) return 4;
    return 0;
}

// Decides whether the menu offers call back, and is asked again when a mode change is granted.
// Kinds 0 and 5 are out, a conventional system allows the rest, and otherwise the record's
// conditions and then a test per kind decide.
uint32_t UISCR_CanCallBack(void) {
    const uint32_t kind = g.m.kind;
    if (kind == 0 || kind == 5) return 0;
    if (Conventional()) return 1;
    // Length 0 occurs only in a cleared record, as a decoded status number has at least one digit.
    if (kind == 2 && g.m.status_length == 0) return 0;
    if (!UIMMI_OvrIsValueSet() && UIMMI_CurrentRecordEntryCondition() != 0) return 1;
    const bool status = UIMMI_AlertStatusConditions() != 0;
    bool passes = false;
    switch (kind) {
        case 1: passes = true; break;
        case 2: passes = status && (UIMMI_AlertPriorityFlag() != 0 || UIMMI_IsKeySlot10Active() != 0); break;
        case 3: passes = UIMMI_RecordHasFlagBits(UIMMI_GetCurrentRecordIndex(), 128) != 0; break;
        case 4: passes = UIMMI_AlertPriorityFlag() != 0; break;
        default: break;
    }
    if (!passes) return 0;
    // While the status conditions hold, passing the kind's test is not enough: the party's status
    // flag must be set and the alert must come from the current channel.
    if (status) return PartyStatusFlag() != 0 && AlertOnCurrentChannel() ? 1 : 0;
    if (kind == 2 && PartyStatusFlag() == 0) return g.m.long_text[0] != '\0' ? 1 : 0;
    return 0;
}

void UISCR_SendStatusNumber(uint32_t number) {
    OS_Message* msg = UIMMI_AllocPersRequest(32);
    auto* p = reinterpret_cast<uint8_t*>(msg);
    msg->number = UISCR_MSG_STATUS_NUMBER;
    // Only the first 8 of the 16 mirrored address bytes are sent.
    std::memcpy(p + 12, g.m.address, 8);
    be::Put16(p + 20, 0);
    p[22] = 0;
    be::Put32(p + 24, 0);
    // The number travels as one byte, so only 0 to 255 arrive unchanged; 300 would become 44.
    p[28] = static_cast<uint8_t>(number);
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

void UISCR_SendStatusText(void) {
    // For a record mode other than 1 the text is handed to the composer; only mode 1 builds the
    // message below.
    if (UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()) != 1) {
        UIMMI_ComposeAlertText(UIMMI_OvrGetViewValue(), g.m.status_number, g.m.long_text);
        return;
    }
    constexpr uint32_t kTextChars = 129;
    // Large enough for the longest text: it starts at byte 30 and has up to 129 characters, which
    // makes 159 bytes.
    OS_Message* msg = UIMMI_AllocPersRequest(160);
    auto* p = reinterpret_cast<uint8_t*>(msg);
    msg->number = UISCR_MSG_STATUS_TEXT;
    std::memcpy(p + 12, g.m.address, 8);
    char text[kTextChars + 1] = "";
    UIMMI_CopyStatusText(text, sizeof text);
    const uint16_t length = static_cast<uint16_t>(std::strlen(text));
    be::Put16(p + 28, length);
    // Sent without a terminator; the receiver has the length at byte 28.
    std::memcpy(p + 30, text, length);
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

void UISCR_ShowDateTimeInfo(void) {
    UISCR_DateTimeInfo& info = g.info;
    // Emptied first, because the last call below uses an empty third line to tell that there is
    // none. The lines are kept in g, so they outlast this call and UISCR_GetDateTimeInfo can
    // return them.
    info = UISCR_DateTimeInfo{};
    if (g.m.time_valid == 0) {
        UIMMI_GetText(kTextNoTime, info.line[0], sizeof info.line[0]);
        info.text_id = kTextTimeTitle;
        info.flag = 1;
        GUI_ShowPopupWithData(kPopupDateTime, 1, kTextTimeTitle, info.line[0], nullptr, nullptr);
        return;
    }
    const GEO_Time now_time = GEO_GetReceivedTime();
    const GEO_Date now_date = GEO_GetReceivedDate();
    uint16_t minutes = 0;
    const uint8_t not_future = GEO_MinutesBetween(&g.m.time, &g.m.date, &now_time, &now_date, &minutes);
    // An alert dated after the current time has no usable age and gets the absolute lines, like
    // one of 300 minutes or more.
    if (not_future != 0 && minutes < kRecentMinutes) {
        UIMMI_GetText(kTextTimeTitle, info.line[0], sizeof info.line[0]);
        // 60 minutes still count as minutes. From 61 on the hours are rounded down: 119 gives 1
        // hour, 120 gives 2. An age of 0 uses the plural text.
        if (minutes <= 60) {
            if (minutes == 1) {
                UIMMI_GetText(kTextMinute, info.line[1], sizeof info.line[1]);
            } else {
                FormatCount(info.line[1], sizeof info.line[1], kTextMinutes, minutes);
            }
        } else {
            const uint32_t hours = minutes / 60u;
            if (hours == 1) {
                UIMMI_GetText(kTextHour, info.line[1], sizeof info.line[1]);
            } else {
                FormatCount(info.line[1], sizeof info.line[1], kTextHours, hours);
            }
        }
    } else {
        AbsoluteLines(info);
    }
    GUI_ShowPopupWithData(kPopupDateTime, 0, 0, info.line[0], info.line[1], info.line[2][0] != '\0' ? info.line[2] : nullptr);
}

const UISCR_DateTimeInfo* UISCR_GetDateTimeInfo(void) { return &g.info; }

// ======== stepping

void UISCR_StepCallAlertPrevious(void) { Step(1, false); }
// A step by key press counts as not repeating, so the timer waits the longer first period after
// it.
void UISCR_StepCallAlertNext(void) { Step(2, false); }

void UISCR_StartCallAlertTimer(uint32_t at_once) {
    if (g.step_timer == nullptr) g.step_timer = OS_TimerCreateEventForTask(UISCR_EVT_ALERT_STEP, OS_TASK_UIMMI_ENGINE);
    // 10 ms to look again, 350 ms between the steps of a held key, and 500 ms after a key press.
    const uint32_t ms = at_once != 0 ? kStepAtOnceMs : (g.repeating != 0 ? kStepRepeatMs : kStepFirstMs);
    OS_TimerStart(g.step_timer, ms);
}

// The expiry of the step timer. It stops when no direction is set, waits on while a step is
// unanswered, and otherwise steps again in the same direction, which also starts the timer anew.
void UISCR_CallAlertTick(void) {
    if (g.direction == 0) {
        UISCR_StopCallAlertStep();
        return;
    }
    // While the queue has not answered the last step, look again shortly.
    if (g.fast_repeat != 0) {
        UISCR_StartCallAlertTimer(1);
        return;
    }
    Step(g.direction, true);
}

// Clears the unanswered-step mark too; a mark left behind would keep the next run's ticks waiting
// for an answer.
void UISCR_StopCallAlertStep(void) {
    g.direction = 0;
    if (g.step_timer != nullptr) OS_TimerDelete(&g.step_timer);
    g.fast_repeat = 0;
    g.repeating = 0;
}

// ======== node 375 and the alert display

Pw_Window* UISCR_OpenAlertFromNode(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    // Needs both the alert view and an alert to display. The node opens no window of its own, so
    // null is returned on success as well.
    if (UISCR_IsAlertViewOn() != 0 && g.display_state != 0) {
        g.shown = 1;
        UIMMI_SetNoticeDisplayFlag(1);
        UIMMI_StatusLineStep();
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtDisplayDispatch, 0);
        GUI_RestartScreenTimer(0);
        Indication(5);
    } else {
        Indication(6);
    }
    return nullptr;
}

void UISCR_StopAlertDisplay(void) {
    // The screen timer and the redraw event belong to the alert view; without it there is nothing
    // to take down.
    if (UISCR_IsAlertViewOn() == 0) return;
    g.shown = 0;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtDisplayDispatch, 0);
    GUI_StopScreenTimer();
}

void UISCR_CheckCallAlertKey(uint32_t value) {
    // The display state is tested as well, because alert_key can stay set from an earlier message.
    if (g.alert_key != 0 && g.display_state != 0) UISCR_RunAlertAction(value);
}

void UISCR_RefreshCallAlertState(void) {
    // A wish is used up once. While a redisplay is pending it stays raised for a later call.
    if (g.redisplay_wanted != 0 && g.pending_redisplay == 0) {
        g.redisplay_wanted = 0;
        g.refresh_after = 1;
    }
}

// ======== accessors

bool UISCR_IsCallAlertShown(void) { return g.display_state != 0 && g.m.count != 0; }
// Follows the view mode of the last message and not the shown flag, which node 375 sets.
uint8_t UISCR_IsAlertViewOn(void) { return g.m.view_mode != 0 ? 1 : 0; }
uint32_t UISCR_GetAlertCount(void) { return g.m.count; }
uint8_t UISCR_HasAlerts(void) { return g.m.count != 0 ? 1 : 0; }
uint32_t UISCR_GetAlertDisplayState(void) { return g.display_state; }
void UISCR_SetAlertCleared(uint32_t value) { g.cleared = value; }
uint32_t UISCR_GetAlertCleared(void) { return g.cleared; }
uint32_t UISCR_IsAlertKeyEnabled(void) { return g.alert_key; }
void UISCR_ClearAlertRefresh(void) { g.refresh_after = 0; }
void UISCR_SetAlertPendingRedisplay(uint32_t value) { g.pending_redisplay = value != 0 ? 1 : 0; }
// Counts from 1, with 0 for no alerts.
uint32_t UISCR_GetAlertPosition(void) { return DisplayedPosition(); }
uint32_t UISCR_GetAlertKind(void) { return g.m.kind; }

void UISCR_CallAlertsResetForTest(void) {
    // The timer must go before the state is overwritten, or its handle would be lost.
    if (g.step_timer != nullptr) OS_TimerDelete(&g.step_timer);
    g = State{};
}

// Sets just these three fields; position, kind and the rest of the mirror keep their values, so a
// test starts from the reset above for a known state.
void UISCR_CallAlertSetForTest(uint32_t count, uint32_t view_mode, uint32_t display_state) {
    g.m.count = count;
    g.m.view_mode = view_mode;
    g.display_state = display_state;
}

}  // extern "C"
