// Information records, settings reset and the text pop-up rows.
#include "mmi/uimmi_inforec.h"

#include <cstring>

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_texteditor.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi_screens/uitext_lookup.h"
#include "pers/pers_requests.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kErrTooManyPainters = 64;
// 0x1D39
constexpr uint32_t kResetMustBeZeroAt = 12;
constexpr uint32_t kResetKindAt = 13;
constexpr uint16_t kResetDoneValue = 2;
// 0x1D45
constexpr uint32_t kTextKindAt = 12, kTextTagAt = 16, kTextLengthAt = 18, kTextAt = 20;
constexpr uint32_t kTextField = 129;
// The record a text pop-up is filled from.
constexpr uint32_t kRecordNameAt = 18, kRecordFlagAt = 148, kRecordDetailAt = 154;
constexpr uint32_t kTextStatus = 810, kTextLine = 811, kTextFlagSet = 812, kTextFlagClear = 813;
constexpr char kNoBreakSpace = static_cast<char>(0xA0);
constexpr int64_t kNoFlagShown = -1;

struct TextPopupRows {
    char title[21];
    char rows[UIMMI_TEXT_POPUP_MAX_ROWS][36];
    uint32_t row_count;
    char line[39];  // the line to wrap
    char status[21];
    char name[21];
    int64_t last_flag = kNoFlagShown;
    UIMMI_RowPainter* painters[UIMMI_TEXT_POPUP_MAX_PAINTERS];
    uint32_t painter_count;
};

struct InfoRec {
    uint8_t record_a[UIMMI_INFO_RECORD_A_SIZE];
    uint8_t record_b[UIMMI_INFO_RECORD_B_SIZE];
    uint8_t record_b_received;
    // the last text sent
    uint8_t tag;
    char text[UIMMI_TEXT_REQUEST_MAX + 1];
    TextPopupRows popup;
};
InfoRec g{};

void Send(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

PERS_NodeAddress OwnLocalBoth() {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    return PERS_NodeAddress{own, sub, own, sub};
}

void SendText(uint32_t kind, uint8_t tag, const char* text, uint16_t length) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_TEXT_REQUEST_SIZE, UIMMI_MSG_TEXT_REQUEST, OwnLocalBoth());
    be::Put32(p + kTextKindAt, kind);
    p[kTextTagAt] = tag;
    be::Put16(p + kTextLengthAt, length);
    if (text != nullptr) std::memcpy(p + kTextAt, text, strnlen(text, UIMMI_TEXT_REQUEST_MAX));
    Send(p);
}

// The settings store calls this once the reset is durable: the reply goes
// to the node and sub-address the request was addressed to.
void SettingsResetDone(NV_ChangeRecord* record, uint32_t argument) {
    OS_Free(record);
    const auto node = static_cast<uint8_t>(argument >> 8);
    const auto sub = static_cast<uint8_t>(argument);
    uint8_t* p = PERS_NewHeapRequest(UIMMI_SETTINGS_RESET_DONE_SIZE, UIMMI_MSG_SETTINGS_RESET_DONE,
                                     PERS_NodeAddress{node, sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress()});
    be::Put16(p + 12, kResetDoneValue);
    Send(p);
}

// ---- row painters: each copies its stored text
void PaintName(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.name, size); }
void PaintStatus(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.status, size); }
void PaintRow0(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.rows[0], size); }
void PaintRow1(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.rows[1], size); }
void PaintRow2(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.rows[2], size); }
void PaintRow3(char* buffer, uint32_t size) { UTIL_StrCopyBounded(buffer, g.popup.rows[3], size); }
UIMMI_RowPainter* const kRowPainters[UIMMI_TEXT_POPUP_MAX_ROWS] = {PaintRow0, PaintRow1, PaintRow2, PaintRow3};

// Copies a text field of the record (bounded by the field and the record).
void RecordText(const OS_Message* m, uint32_t at, char* out, uint32_t size) { msgf::Text(m, at, out, size); }

}  // namespace

extern "C" {

// ---- information records

void UIMMI_StoreInfoRecordA(const OS_Message* msg) { msgf::Copy(msg, 0, g.record_a, sizeof g.record_a); }

void UIMMI_StoreInfoRecordB(const OS_Message* msg) {
    msgf::Copy(msg, 0, g.record_b, sizeof g.record_b);
    g.record_b_received = 1;
}

const uint8_t* UIMMI_GetInfoRecordA(void) { return g.record_a; }
const uint8_t* UIMMI_GetInfoRecordB(void) { return g.record_b; }
uint8_t UIMMI_InfoRecordBReceived(void) { return g.record_b_received; }

// ---- settings reset

void UIMMI_HandleSettingsReset(const OS_Message* msg) {
    const uint8_t kind = msgf::Byte(msg, kResetKindAt);
    if (msgf::Byte(msg, kResetMustBeZeroAt) != 0 || kind > 1) return;
    if (!NV_Begin()) return;
    if (kind == 1) {
        NV_ResetFlaggedItems();
    } else {
        NV_ResetVolatileItems();
    }
    // One record per request, so that a second request while the first is
    // still being written gets its own reply.
    auto* record = static_cast<NV_ChangeRecord*>(OS_Malloc(sizeof(NV_ChangeRecord)));
    *record = NV_ChangeRecord{};
    record->argument = static_cast<uint32_t>(msgf::DestNode(msg)) << 8 | msgf::DestSub(msg);
    record->function = &SettingsResetDone;
    NV_Commit(record);
}

// ---- text request

void UIMMI_PostNewText(uint8_t tag, const char* text) {
    g.popup.last_flag = kNoFlagShown;
    g.tag = tag;
    if (text == nullptr) {
        SendText(UIMMI_TEXT_KIND_NEW, tag, nullptr, kTextField);
        return;
    }
    UTIL_StrCopyBounded(g.text, text, sizeof g.text);
    SendText(UIMMI_TEXT_KIND_NEW, tag, g.text, static_cast<uint16_t>(std::strlen(g.text)));
}

void UIMMI_PostTextRequest(uint32_t kind) {
    SendText(kind, g.tag, g.text, static_cast<uint16_t>(std::strlen(g.text)));
    UTIL_StrCopyBounded(g.popup.name, g.text, sizeof g.popup.name);
}

// ---- the text pop-up

void UIMMI_FillTextPopup(Pw_Window* popup, const uint8_t* record) {
    if (record == nullptr) return;
    const auto* m = reinterpret_cast<const OS_Message*>(record);
    TextPopupRows& t = g.popup;
    RecordText(m, kRecordNameAt, t.name, sizeof t.name);
    UTIL_StrCopyBounded(t.title, t.name, sizeof t.title);
    GUI_PopupRecord* r = popup != nullptr ? GUI_GetWidgetRecord(popup) : nullptr;
    if (r != nullptr) UTIL_StrCopyBounded(r->title, t.name, sizeof r->title);

    const uint32_t flag = msgf::Word(m, kRecordFlagAt);
    char text[sizeof t.status];
    UIMMI_GetText(kTextStatus, t.status, sizeof t.status);
    UIMMI_GetText(flag != 0 ? kTextFlagSet : kTextFlagClear, text, sizeof text);
    UTIL_StrCatBounded(t.status, text, sizeof t.status);

    char detail[sizeof t.line];
    RecordText(m, kRecordDetailAt, detail, sizeof detail);
    UIMMI_GetText(kTextLine, t.line, sizeof t.line);
    const char separator[2] = {kNoBreakSpace, '\0'};
    UTIL_StrCatBounded(t.line, separator, sizeof t.line);
    UTIL_StrCatBounded(t.line, detail, sizeof t.line);

    const bool changed = static_cast<int64_t>(flag) != t.last_flag;
    t.last_flag = flag;
    if (popup == nullptr) return;
    if (changed) GUI_LayoutPopup(popup);
    GUI_WidgetRedraw(popup);
}

void UIMMI_AddRowPainter(UIMMI_RowPainter* painter) {
    TextPopupRows& t = g.popup;
    if (t.painter_count >= UIMMI_TEXT_POPUP_MAX_PAINTERS) {
        SYSERR_Report(kErrTooManyPainters, SYSERR_HERE(), t.painter_count, 0);
        return;
    }
    t.painters[t.painter_count++] = painter;
}

UIMMI_RowPainter* const* UIMMI_BuildTextPopupRows(Pw_Window* window, uint32_t* out_count) {
    TextPopupRows& t = g.popup;
    t.painter_count = 0;
    std::memset(t.painters, 0, sizeof t.painters);
    UIMMI_AddRowPainter(PaintName);
    UIMMI_AddRowPainter(PaintStatus);
    GUI_PopupRecord* r = window != nullptr ? GUI_GetWidgetRecord(window) : nullptr;
    const uint32_t style = r != nullptr ? r->text_style : 2;
    const int16_t width = r != nullptr ? GUI_PopupTextWidth(r) : 0;
    GUI_WrapLine lines[UIMMI_TEXT_POPUP_MAX_ROWS] = {};
    uint8_t all_fit = 0;
    const char* rest = nullptr;
    t.row_count = GUI_WrapText(t.line, style, &all_fit, width > 0 ? static_cast<uint32_t>(width) : 0,
                               UIMMI_TEXT_POPUP_MAX_ROWS, lines, &rest);
    if (t.row_count > UIMMI_TEXT_POPUP_MAX_ROWS) t.row_count = UIMMI_TEXT_POPUP_MAX_ROWS;
    std::memset(t.rows, 0, sizeof t.rows);
    for (uint32_t i = 0; i < t.row_count; ++i) UTIL_StrCopyBounded(t.rows[i], lines[i].text, sizeof t.rows[i]);
    UIMMI_AddRowPainter(kRowPainters[0]);  // the first row always
    for (uint32_t i = 1; i < t.row_count; ++i) UIMMI_AddRowPainter(kRowPainters[i]);
    if (out_count != nullptr) *out_count = t.painter_count;
    return t.painters;
}

void UIMMI_InfoRecResetForTest(void) { g = InfoRec{}; }

}  // extern "C"
