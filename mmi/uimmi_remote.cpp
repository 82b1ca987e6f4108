// Remote display reports and the screen-text capture.
#include "mmi/uimmi_remote.h"

#include <cstring>

#include "gui/gui_popup.h"
#include "gui/gui_position.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_msg_fields.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kNodes = 430;
constexpr uint32_t kClasses = 13;
constexpr uint16_t kEvDisplayUpdate = 0x8013;
constexpr uint32_t kCommandAt = 14;
constexpr uint32_t kListItemsMax = 20;
constexpr uint32_t kListTextMax = 34;  // the joined list items
constexpr uint32_t kPositionNode = 78;
constexpr uint32_t kTitleTextMax = 21;

// 0x1CDE / 0x1CDF / 0x1D20 field positions.
constexpr uint32_t kGlyphXAt = 12, kGlyphYAt = 14, kGlyphStyleAt = 16, kGlyphCharAt = 18;
// In a drawn-text report these hold position and style; in a title report the x and y places carry
// node id and widget class, and the style place stays zero.
constexpr uint32_t kTextFormAt = 12, kTextXAt = 14, kTextYAt = 16, kTextStyleAt = 18;
// A text of 130 characters fills bytes 21..150, so byte 151 of the 152-byte message stays zero and
// ends it.
constexpr uint32_t kTextLengthAt = 20, kTextAt = 21;
constexpr uint32_t kScreenCodeAt = 12, kScreenKindAt = 16, kScreenLengthsAt = 20, kScreenSumAt = 23,
                   kScreenTextAt = 24;
constexpr uint16_t kFormDrawn = 0, kFormTitle = 1;

struct CodeRow {
    uint16_t first, last;  // node ids, both included
    uint16_t code;         // code of the first; 0 = each node its own id
};

// The remote side's codes of the menu nodes; every other node has none.
constexpr CodeRow kCodeRows[] = {
    {2, 2, 1}, {3, 3, 2}, {4, 18, 0}, {24, 24, 342}, {89, 89, 297},
    {149, 151, 131}, {225, 225, 19}, {266, 266, 20}, {427, 427, 314},
};

// Indexed by widget class. The order is not a plain count: class 5 gives 13, while 6..12 give
// their own number. Classes 0 and 1 give 0, the same value a class outside the table gets.
constexpr uint32_t kKindOfClass[kClasses] = {0, 0, 1, 2, 3, 13, 6, 7, 8, 9, 10, 11, 12};

// State of two flows that share one requester address. A one-time redraw runs from
// full_update_pending being set by command 0 until UIMMI_OnDisplayUpdateDone clears it. The
// running report is armed by report_requested, and report_in_progress brackets one display update
// between UIMMI_BeginScreenReport and UIMMI_ReportScreen.
struct Remote {
    uint8_t requester_node;
    uint8_t requester_sub;
    uint8_t report_requested;
    uint8_t report_in_progress;
    uint32_t full_update_pending;
    // the screen-text capture
    uint8_t capture_on;
    // Stopping the capture leaves this set; the next start clears it. UIMMI_ReportEnd relies on
    // that when it is called after the stop.
    uint8_t capture_full;
    // May go past the limit: glyphs sent for a running report still count while a full capture is
    // on.
    uint32_t capture_count;
};
Remote g{};

PERS_NodeAddress To(uint8_t node, uint8_t sub) { return PERS_NodeAddress{node, sub, OS_GetLocalNodeId(), 0}; }
PERS_NodeAddress ToRequester() { return To(g.requester_node, g.requester_sub); }

// The task gets the number stored in the message itself, so the two cannot differ.
// OS_ForwardMessage takes the message over, so p must not be used afterwards.
void Send(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

void SendEnd(PERS_NodeAddress to, uint16_t result) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_REPORT_END_SIZE, UIMMI_MSG_REPORT_END, to);
    be::Put16(p + 12, result);
    Send(p);
}

// A text report (0x1CDF): the text cut at 130 characters.
void SendText(uint16_t form, uint16_t a, uint16_t b, uint16_t c, const char* text) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_REPORT_TEXT_SIZE, UIMMI_MSG_REPORT_TEXT, ToRequester());
    be::Put16(p + kTextFormAt, form);
    be::Put16(p + kTextXAt, a);
    be::Put16(p + kTextYAt, b);
    // For a title report c is dropped and these two bytes keep the zero of the fresh message.
    if (form == kFormDrawn) be::Put16(p + kTextStyleAt, c);
    // The length is capped before it goes into one byte, and a null text becomes an empty one. The
    // text needs no terminator if it has 130 characters or more.
    const size_t n = text != nullptr ? strnlen(text, UIMMI_REPORT_TEXT_MAX) : 0;
    p[kTextLengthAt] = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(p + kTextAt, text, n);  // the terminator is already there
    Send(p);
}

// One more text reported by the capture; the capture is full at its limit.
void CountCaptured() {
    // The check is needed because a glyph can also be sent for a running report while no capture
    // is on.
    if (g.capture_on != 0) UIMMI_CountCapturedText();
}

GUI_WidgetBase* RecordOf(Pw_Window* w) { return w != nullptr ? GUI_GetWindowRecord(w) : nullptr; }

// Shown list items in list order, one blank between them, at most 34
// characters.
void JoinShownItems(Pw_Window* window, char* out, uint32_t size) {
    // The bounded appends continue from the terminator, so the buffer must start as an empty
    // string. size includes the terminator: 35 here for 34 characters.
    out[0] = '\0';
    uint32_t length = 0;
    for (uint32_t i = 0; i < kListItemsMax; ++i) {
        uint8_t shown = 0;
        const char* item = GUI_GetListItemText(window, i, &shown);
        if (item == nullptr) break;
        // A hidden item is skipped before the blank is added, so it leaves no double blank. With
        // "One" shown, "Two" hidden and "Six" shown, the result is "One Six", 7 characters long.
        if (shown == 0) continue;
        if (length != 0) length = UTIL_StrCatBounded(out, " ", size);
        length = UTIL_StrCatBounded(out, item, size);
        // Once the buffer is full, further items could add nothing, so the walk ends early.
        if (length >= size - 1) break;
    }
}

// Copies a fixed 21 bytes and adds the terminator itself, so a title that fills its whole field is
// still ended. The buffer must hold 22 bytes.
const char* Title(const GUI_WidgetBase* r, char* buffer) {
    std::memcpy(buffer, r->title, kTitleTextMax);
    buffer[kTitleTextMax] = '\0';
    return buffer;
}

// Picks the texts by widget class and hands them to UIMMI_ReportScreenTexts. Menu and list classes
// send title and joined items, the editor its title and text, popups up to three rows. The window
// and its record must belong together, and r must not be null.
void ReportTextsOf(Pw_Window* window, const GUI_WidgetBase* r) {
    char title[kTitleTextMax + 1];
    const uint32_t node = r->node_id;
    const uint32_t cls = r->widget_class;
    switch (cls) {
        case 1:
            UIMMI_ReportScreenTexts(node, GUI_GetMainDisplayText(window, 0), GUI_GetMainDisplayText(window, 1),
                                    nullptr, 1);
            break;
        case 2: case 3: case 4: {
            char items[kListTextMax + 1];
            JoinShownItems(window, items, sizeof items);
            UIMMI_ReportScreenTexts(node, Title(r, title), items, nullptr, cls);
            break;
        }
        case 5:
            UIMMI_ReportScreenTexts(node, Title(r, title), GUI_EditorTextPointer(window), nullptr, 5);
            break;
        case 7:
            // This one node of class 7 is left to GUI_ReportPositionLines instead of being read as
            // a popup.
            if (node == kPositionNode) {
                GUI_ReportPositionLines(window);
            } else {
                GUI_PopupRecord* p = GUI_GetWidgetRecord(window);
                if (p != nullptr) {
                    UIMMI_ReportScreenTexts(node, GUI_PopupRow(p, 0), GUI_PopupRow(p, 1), GUI_PopupRow(p, 2), 7);
                } else {
                    // With no popup record the contents message still goes out with three empty
                    // texts, so the requester learns node and class.
                    UIMMI_ReportScreenTexts(node, nullptr, nullptr, nullptr, 7);
                }
            }
            break;
        case 8: {
            Pw_Window* referred = GUI_GetReferredWindow(window);
            const GUI_WidgetBase* rr = RecordOf(referred);
            // A class 8 window stands for another one, whose node id and class are then the ones
            // reported. Refusing a referred window of class 8 limits the recursion to one level
            // and rules out an endless loop between two such windows.
            if (rr != nullptr && rr->widget_class != 8) {
                ReportTextsOf(referred, rr);
            } else {
                UIMMI_ReportScreenTexts(node, nullptr, nullptr, nullptr, 8);
            }
            break;
        }
        default:
            UIMMI_ReportScreenTexts(node, Title(r, title), "", nullptr, cls);
            break;
    }
}

}  // namespace

extern "C" {

// Runs one remote command. The sender's address is taken from the message and, for commands 0 and
// 2, kept for later reports, which are sent from other calls long after this message. Unknown
// commands get no answer.
void UIMMI_Handle1CDB(const OS_Message* msg) {
    const uint8_t node = msgf::DestNode(msg);
    const uint8_t sub = msgf::DestSub(msg);
    switch (msgf::Half(msg, kCommandAt)) {
        case 0:
            // Sent before the busy check, so a refused requester also sees a begin followed by an
            // end with result 2. Its address is not stored then, and the reports of the pending
            // update keep going to the first requester.
            UIMMI_ReportBegin(node, sub);
            if (g.full_update_pending != 0) {
                UIMMI_ReportBusy(node, sub);
                return;
            }
            g.requester_node = node;
            g.requester_sub = sub;
            // The capture must be on before the redraw that the event below asks for, or its texts
            // would not be reported.
            UIMMI_BeginScreenTextCapture();
            g.full_update_pending = 1;
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvDisplayUpdate, 1);
            return;
        case 1:
            UIMMI_EndScreenTextCapture();
            UIMMI_ReportEnd(UIMMI_REPORT_DONE);
            return;
        case 2:
            g.requester_node = node;
            g.requester_sub = sub;
            // Nothing is sent yet; the first begin comes from the next UIMMI_BeginScreenReport
            // with a window that has a record.
            g.report_requested = 1;
            return;
        case 3:
            // A report under way is not ended here: UIMMI_ReportScreen sees this flag at 0 and
            // clears report_in_progress without sending.
            g.report_requested = 0;
            UIMMI_EndScreenTextCapture();
            // Must come before the requester is zeroed, since the end message is addressed to it.
            UIMMI_ReportEnd(UIMMI_REPORT_DONE);
            g.requester_node = 0;
            g.requester_sub = 0;
            return;
        default:
            return;
    }
}

void UIMMI_OnDisplayUpdateDone(uint8_t result) {
    // Display updates that no remote node asked for end here without a message.
    if (g.full_update_pending != 1) return;
    g.full_update_pending = 0;
    UIMMI_ReportEnd(result);
}

// Opens the report ahead of the redraw, so that glyphs drawn in between are sent too. Without a
// request or a window record it sends nothing and returns the flag as it stands.
uint8_t UIMMI_BeginScreenReport(Pw_Window* window) {
    if (RecordOf(window) != nullptr && g.report_requested != 0) {
        UIMMI_ReportBegin(g.requester_node, g.requester_sub);
        g.report_in_progress = 1;
    }
    return g.report_in_progress;
}

void UIMMI_ReportScreen(Pw_Window* window) {
    const GUI_WidgetBase* r = RecordOf(window);
    if (r == nullptr || g.report_requested == 0) {
        g.report_in_progress = 0;
        return;
    }
    // A request that arrived after the first hook has had no begin message, so this update is left
    // out and the next one is reported whole.
    if (g.report_in_progress == 0) return;
    ReportTextsOf(window, r);
    char title[UIMMI_REPORT_TEXT_MAX + 1];
    // Builds label2, a comma, then label1: "OK" and "Back" give "OK,Back", and an empty label1
    // gives "OK,". The comma stays, so the receiver can tell which label is missing.
    UTIL_StrCopyBounded(title, r->label2.text, sizeof title);
    UTIL_StrCatBounded(title, ",", sizeof title);
    if (r->label1.text[0] != '\0') UTIL_StrCatBounded(title, r->label1.text, sizeof title);
    SendText(kFormTitle, static_cast<uint16_t>(r->node_id), static_cast<uint16_t>(r->widget_class), 0, title);
    UIMMI_ReportEnd(UIMMI_REPORT_DONE);
    g.report_in_progress = 0;
}

uint8_t UIMMI_IsScreenReportInProgress(void) { return g.report_in_progress; }

// Packs the texts one after another without separators; the receiver splits them by the length
// bytes. Lengths 100, 40 and 10 are kept as 100, 30 and 0, because the room shrinks from 130 to 30
// to 0, and the sum is 130.
void UIMMI_ReportScreenTexts(uint32_t node_id, const char* text1, const char* text2, const char* text3,
                             uint32_t widget_class) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_SCREEN_CONTENTS_SIZE, UIMMI_MSG_SCREEN_CONTENTS, ToRequester());
    be::Put32(p + kScreenCodeAt, UIMMI_ScreenCodeOfNode(node_id));
    be::Put32(p + kScreenKindAt, UIMMI_ScreenKindOfClass(widget_class));
    const char* texts[3] = {text1, text2, text3};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // Each length byte counts the characters kept of its text: the area
        // holds the first 130 characters of the three together.
        const uint32_t room = UIMMI_REPORT_TEXT_MAX - sum;
        const size_t n = texts[i] != nullptr ? strnlen(texts[i], room) : 0;
        if (n != 0) std::memcpy(p + kScreenTextAt + sum, texts[i], n);
        p[kScreenLengthsAt + i] = static_cast<uint8_t>(n);
        sum += static_cast<uint32_t>(n);
    }
    p[kScreenSumAt] = static_cast<uint8_t>(sum);
    Send(p);
}

void UIMMI_ReportDrawnGlyph(uint32_t style, uint8_t character, int32_t x, int32_t y) {
    // Glyphs go out for a capture that still has room or for a running report.
    // UIMMI_ReportDrawnText serves the capture alone.
    const bool capturing = g.capture_on != 0 && g.capture_full == 0;
    if (!capturing && g.report_in_progress == 0) return;
    uint8_t* p = PERS_NewHeapRequest(UIMMI_REPORT_GLYPH_SIZE, UIMMI_MSG_REPORT_GLYPH, ToRequester());
    // Coordinates are cut to their low 16 bits, so -1 is sent as 0xFFFF.
    be::Put16(p + kGlyphXAt, static_cast<uint16_t>(x));
    be::Put16(p + kGlyphYAt, static_cast<uint16_t>(y));
    be::Put16(p + kGlyphStyleAt, static_cast<uint16_t>(style));
    p[kGlyphCharAt] = character;
    Send(p);
    CountCaptured();
}

void UIMMI_ReportDrawnText(uint32_t style, const char* text, int32_t x, int32_t y) {
    if (g.capture_on == 0 || g.capture_full != 0) return;
    SendText(kFormDrawn, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(style), text);
    CountCaptured();
}

void UIMMI_ReportBegin(uint8_t node, uint8_t sub_address) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_REPORT_BEGIN_SIZE, UIMMI_MSG_REPORT_BEGIN, To(node, sub_address));
    Send(p);  // u16 0 at 12
}

void UIMMI_ReportEnd(uint16_t result) {
    // Only a plain success is turned into 6; any other result passes unchanged. The full flag
    // outlives the capture, so commands 1 and 3 can stop it first and still report that the limit
    // was reached.
    if (result == UIMMI_REPORT_DONE && g.capture_full != 0) result = UIMMI_REPORT_DONE_FULL;
    SendEnd(ToRequester(), result);
}

void UIMMI_ReportBusy(uint8_t node, uint8_t sub_address) { SendEnd(To(node, sub_address), UIMMI_REPORT_BUSY); }

void UIMMI_ResetReportRequester(void) { g.requester_node = OS_GetLocalNodeId(); }

void UIMMI_BeginScreenTextCapture(void) {
    g.capture_on = 1;
    g.capture_count = 0;
    g.capture_full = 0;
}

void UIMMI_EndScreenTextCapture(void) { g.capture_on = 0; }

uint8_t UIMMI_IsScreenTextCaptureActive(void) { return g.capture_on; }

// The callers here send first and count afterwards, so the twentieth text is still reported: it
// raises the count to 20, sets the full flag and shuts out the twenty-first.
void UIMMI_CountCapturedText(void) {
    ++g.capture_count;
    if (g.capture_count > UIMMI_CAPTURE_LIMIT - 1) g.capture_full = 1;
}
uint32_t UIMMI_GetCapturedTextCount(void) { return g.capture_count; }
void UIMMI_StartTextCapture(void) { UIMMI_BeginScreenTextCapture(); }
void UIMMI_StopTextCapture(void) { UIMMI_EndScreenTextCapture(); }
uint8_t UIMMI_IsTextCaptureOn(void) { return UIMMI_IsScreenTextCaptureActive(); }
uint8_t UIMMI_IsTextCaptureFull(void) { return UIMMI_IsScreenTextCaptureFull(); }
uint8_t UIMMI_IsScreenReportActive(void) { return UIMMI_IsScreenReportInProgress(); }
void UIMMI_ReportDrawnChar(uint32_t style, uint8_t character, int32_t x, int32_t y) {
    UIMMI_ReportDrawnGlyph(style, character, x, y);
}
uint8_t UIMMI_IsScreenTextCaptureFull(void) { return g.capture_full; }

// The first row that holds the node decides. Node 10 lies in 4..18, whose code 0 means the node's
// own id, giving 10; node 24 gives 342; node 19 is in no row and gives 0.
uint32_t UIMMI_ScreenCodeOfNode(uint32_t node_id) {
    if (node_id >= kNodes) return 0;
    for (const CodeRow& row : kCodeRows) {
        if (node_id >= row.first && node_id <= row.last) return row.code != 0 ? row.code : node_id;
    }
    return 0;
}

uint32_t UIMMI_ScreenKindOfClass(uint32_t widget_class) {
    return widget_class < kClasses ? kKindOfClass[widget_class] : 0;
}

void UIMMI_RemoteResetForTest(void) { g = Remote{}; }

}  // extern "C"
