// Text and status message composition and sending.
// Runs in the "UIMMI_ENGINE task".
#include "mmi/display/uimmi_messages.h"

#include <cstdlib>
#include <cstring>

#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Takes a message from its editor to the "PERS task" and shows what became of it. The editor's
// callback puts the text into g.status_text; the send functions build a request image from it, and
// UIMMI_StartMessageSend keeps the image in g, opens the sending pop-up in record mode 0 and
// forwards a heap copy. Results reach UIMMI_OnSendResultEvent through that pop-up's handler, and
// the failure pop-up can send the kept request again. The text must be set before a send function
// is called, and the kept request lasts until the sending pop-up is destroyed or a new send
// starts.
constexpr uint32_t kErrSendArgs = 794;
constexpr uint32_t kErrResendArgs = 785;
constexpr uint32_t kErrMenuItem = 1115;
constexpr uint32_t kErrSendModeItem = 1180;
constexpr uint32_t kErrResultZero = 616;
constexpr uint32_t kErrReasonZero = 654;
constexpr uint32_t kErrResendNothing = 944;

// Request reason set on the address editor and cleared when the sending pop-up is initialised;
// both sides must use the same value.
constexpr uint16_t kReasonEditor = 64;
constexpr uint16_t kEvMessageList = 0x8056;
constexpr uint32_t kPopupSending = 361;
constexpr uint32_t kPopupRetry = 362;
constexpr uint32_t kRetryShortMs = 1200;
constexpr uint32_t kRetryLongMs = 10000;

// Text ids.
constexpr uint32_t kTextConfirm = 90;
constexpr uint32_t kTextInfoLine = 934;
constexpr uint32_t kTextSent = 158;
constexpr uint32_t kTextDelivered = 874;
constexpr uint32_t kTextFailed = 870;
constexpr uint32_t kTextRefused = 132;
constexpr uint32_t kTextBusy = 883;
constexpr uint32_t kTextQueued = 688;
constexpr uint32_t kTextNoLabel = 358;
constexpr uint32_t kTextBadNumber = 331;
constexpr uint32_t kTextTooLong = 534;

// Menus.
constexpr uint32_t kMenuMessage = 359;
constexpr uint32_t kMenuSendMode = 121;

struct State {
    char status_text[UIMMI_MESSAGE_TEXT_MAX + 1] = {};
    // 1 while a stored status text waits to be offered. UIMMI_OpenMessageEditor uses it up with
    // prefill 2 or 3, so the text is offered once and not again when the editor is reopened.
    uint8_t pending = 0;
    char template_text[UIMMI_MESSAGE_TEXT_MAX + 1] = {};
    uint8_t has_template = 0;
    // the send state, cleared as a whole
    uint32_t kept_kind = UIMMI_SEND_NONE;
    uint8_t result[UIMMI_SEND_RESULT_BYTES] = {};
    char label[UIMMI_SEND_LABEL_MAX + 1] = {};
    // One buffer for both request kinds; kept_kind tells which layout it holds and how many bytes
    // count.
    uint8_t request[UIMMI_TEXT_SEND_BYTES] = {};
    // the last entries
    char last_address[UIMMI_ADDRESS_MAX + 1] = {};
    char last_id[UIMMI_ADDRESS_MAX + 1] = {};
    // The editor's send mode, kept for item 75 of menu 121, since the menu is opened without it.
    uint32_t editor_value = 0;
};
State g;

void ClearSendState() {
    g.kept_kind = UIMMI_SEND_NONE;
    std::memset(g.result, 0, sizeof g.result);
    g.label[0] = '\0';
    std::memset(g.request, 0, sizeof g.request);
}

void PutText(uint8_t* image, uint32_t at, const char* text, uint32_t max) {
    // Null counts as empty text. At most max characters go in and the terminator follows them, so
    // the field needs max + 1 bytes.
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(strnlen(text, max)) : 0;
    if (n > 0) std::memcpy(image + at, text, n);
    image[at + n] = 0;
}

void GetText(const uint8_t* image, uint32_t at, uint32_t length, uint32_t max, char* out) {
    // The length comes out of the image and may be larger than the field; it is cut to max, and
    // out needs max + 1 bytes.
    const uint32_t n = length < max ? length : max;
    std::memcpy(out, image + at, n);
    out[n] = '\0';
}

// The kept request to the "PERS task" as a heap copy.
void Forward(uint16_t number, uint32_t size) {
    OS_Message* m = UIMMI_AllocPersRequest(size);
    auto* p = reinterpret_cast<uint8_t*>(m);
    // Only the fields after the 12 header bytes are copied, so the new message keeps its own
    // header. g.request stays as it was, which makes a resend possible.
    std::memcpy(p + 12, g.request + 12, size - 12);
    m->number = number;
    OS_ForwardMessage(OS_TASK_PERS, number, m);
}


GUI_PopupRecord* Popup(Pw_Window* w) { return w != nullptr ? GUI_GetWidgetRecord(w) : nullptr; }

// The sending pop-up takes the send results through its pre-handler.
int SendingPopupHandler(Pw_Event* e) {
    if (e->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    if (m == nullptr || m->number != UIMMI_MSG_SEND_RESULT) return 0;
    UIMMI_OnSendResultEvent(e->window, m);
    return 1;
}

void ShowLabelText(Pw_Window* popup) {
    GUI_PopupSetTextFormatted(popup, g.kept_kind == UIMMI_SEND_INFO_LINE ? kTextInfoLine : kTextConfirm, g.label,
                              nullptr, nullptr);
}

// Editors of the composition: value of the open editor (the send mode).
Pw_Window* OpenEditor(uint32_t node, uint32_t value, uint32_t entry_mode, const char* title, const char* text,
                      uint32_t max_length, uint32_t left_label, uint32_t right_label, GUI_EditorCallback* callback) {
    Pw_Window* w = GUI_CreateTextEditor(nullptr, 0);
    if (w == nullptr) return nullptr;
    GUI_EditorSetMode(w, entry_mode);
    GUI_SetWidgetNodeId(w, node);
    GUI_EditorSetValue(w, value);
    return GUI_OpenTextEditor(w, 0, title, text, max_length, left_label, right_label, callback);
}

int MenuSelect(Pw_Window* menu, uint32_t item) { return UIMMI_OnMessageMenuItem(menu, item); }
int SendModeSelect(Pw_Window* menu, uint32_t item) { return UIMMI_OnSendModeMenuItem(menu, item); }

void OpenMenu(uint32_t node, uint32_t title, UIMMI_MenuSelectFn* select, const UIMMI_ChoiceItem* items,
              uint32_t count) {
    UIMMI_ChoiceBody body{};
    body.on_select = select;
    body.title = title;
    body.left_label = 1;
    body.right_label = 22;
    body.item_count = count;
    // At most UIMMI_CHOICE_MAX_ITEMS entries are copied. items[0] is the default item and is read
    // only when count is above 0, so an empty menu may pass an unfilled array.
    for (uint32_t i = 0; i < count && i < UIMMI_CHOICE_MAX_ITEMS; ++i) body.items[i] = items[i];
    body.default_item = count > 0 ? items[0].item_id : 0;
    UIMMI_OpenMenuNode(node, 0, &body, 0);
}

}  // namespace

extern "C" {

// ================================================================ codecs

void UIMMI_EncodeTextSend(const UIMMI_TextSendRequest* r, uint8_t* image) {
    // The first 12 bytes stay untouched and the rest starts as zeros, so gaps and unused text
    // bytes are defined. The text "OK" puts length 2 at byte 24 and O, K and a zero byte from 28;
    // the dialled string has its length at 26 and its characters from 157.
    std::memset(image + 12, 0, UIMMI_TEXT_SEND_BYTES - 12);
    be::Put16(image + 12, r->destination_id);
    be::Put32(image + 16, r->destination_kind);
    be::Put32(image + 20, r->number);
    be::Put16(image + 24, static_cast<uint16_t>(strnlen(r->text, UIMMI_MESSAGE_TEXT_MAX)));
    be::Put16(image + 26, static_cast<uint16_t>(strnlen(r->dialled, UIMMI_ADDRESS_MAX)));
    PutText(image, 28, r->text, UIMMI_MESSAGE_TEXT_MAX);
    PutText(image, 157, r->dialled, UIMMI_ADDRESS_MAX);
}

int UIMMI_DecodeTextSend(const uint8_t* image, uint32_t size, UIMMI_TextSendRequest* out) {
    *out = UIMMI_TextSendRequest{};
    // out is cleared first, so a short image leaves default values and returns 0. GetText limits
    // the two stored lengths.
    if (size < UIMMI_TEXT_SEND_BYTES) return 0;
    out->destination_id = be::Get16(image + 12);
    out->destination_kind = be::Get32(image + 16);
    out->number = be::Get32(image + 20);
    GetText(image, 28, be::Get16(image + 24), UIMMI_MESSAGE_TEXT_MAX, out->text);
    GetText(image, 157, be::Get16(image + 26), UIMMI_ADDRESS_MAX, out->dialled);
    return 1;
}

void UIMMI_EncodeStatusSend(const UIMMI_StatusSendRequest* r, uint8_t* image) {
    std::memset(image + 12, 0, UIMMI_STATUS_SEND_BYTES - 12);
    be::Put16(image + 12, r->value);
    be::Put32(image + 16, r->word);
    be::Put16(image + 20, r->id);
    be::Put16(image + 22, static_cast<uint16_t>(strnlen(r->text, UIMMI_MESSAGE_TEXT_MAX)));
    PutText(image, 24, r->text, UIMMI_MESSAGE_TEXT_MAX);
}

int UIMMI_DecodeStatusSend(const uint8_t* image, uint32_t size, UIMMI_StatusSendRequest* out) {
    *out = UIMMI_StatusSendRequest{};
    if (size < UIMMI_STATUS_SEND_BYTES) return 0;
    out->value = be::Get16(image + 12);
    out->word = be::Get32(image + 16);
    out->id = be::Get16(image + 20);
    GetText(image, 24, be::Get16(image + 22), UIMMI_MESSAGE_TEXT_MAX, out->text);
    return 1;
}

int UIMMI_DecodeSendResult(const OS_Message* msg, UIMMI_SendResult* out) {
    *out = UIMMI_SendResult{};
    // The fixed fields need 28 bytes, and the test keeps length - 28 from wrapping. The block
    // takes what follows, up to its own size: a length of 29 fills one byte and leaves the rest
    // cleared.
    if (msg == nullptr || msg->length < 28) return 0;
    out->for_screen = msgf::Word(msg, 12);
    out->result = msgf::Word(msg, 16);
    out->reason = msgf::Word(msg, 20);
    const uint32_t n = msg->length - 28u < UIMMI_SEND_RESULT_BYTES ? msg->length - 28u : UIMMI_SEND_RESULT_BYTES;
    msgf::Copy(msg, 28, out->block, n);
    return 1;
}

// ================================================================ texts

void UIMMI_SetStatusText(const char* text) {
    // Longer text is cut to UIMMI_MESSAGE_TEXT_MAX characters and null becomes an empty text. The
    // editor's callback, whose text needs no new offer, sets pending back to 0 afterwards.
    UTIL_StrCopyBounded(g.status_text, text != nullptr ? text : "", sizeof g.status_text);
    g.pending = 1;
}

void UIMMI_CopyStatusText(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    UTIL_StrCopyBounded(buffer, g.status_text, size);
}

int UIMMI_GetTemplateText(char* buffer, uint32_t size) {
    // Returns 1 as soon as a template has been saved, even an empty one, so a null buffer can be
    // used just to ask. With 0 the buffer is not written.
    if (g.has_template == 0) return 0;
    if (buffer != nullptr && size > 0) UTIL_StrCopyBounded(buffer, g.template_text, size);
    return 1;
}

void UIMMI_SaveTemplateText(const char* text) {
    UTIL_StrCopyBounded(g.template_text, text != nullptr ? text : "", sizeof g.template_text);
    g.has_template = 1;
}

// ================================================================ composing

void UIMMI_OpenMessageEditor(uint32_t prefill, uint32_t value, uint32_t node, const char* title) {
    char text[UIMMI_MESSAGE_TEXT_MAX + 1] = "";
    bool preview = false;
    // prefill picks the starting text: 0 none, 1 the template, 2 and 3 the status text. The entry
    // mode below is 0 for prefill 0 and 3, and 3 for the rest. value is the send mode, which the
    // callback reads back from the editor.
    if (prefill == 1) {
        UIMMI_GetTemplateText(text, sizeof text);
    } else if (prefill == 2 || prefill == 3) {
        UTIL_StrCopyBounded(text, g.status_text, sizeof text);
        preview = g.pending != 0;
        g.pending = 0;
    }
    const uint32_t mode = prefill == 0 || prefill == 3 ? 0 : 3;
    Pw_Window* w = GUI_CreateTextEditor(nullptr, 1);
    if (w == nullptr) return;
    GUI_EditorSetMode(w, mode);
    GUI_SetWidgetNodeId(w, node);
    GUI_EditorSetValue(w, value);
    // The choice is set before the editor opens and shown after it; UIMMI_OnMessageEditorEvent
    // finds it again through GUI_EditorIsChoice when the text is accepted.
    if (preview) GUI_EditorSetChoice(w, 24, 16, 0);
    GUI_OpenTextEditor(w, 0, title, text, UIMMI_GetMaxMessageLength(), 1, 20, UIMMI_OnMessageEditorEvent);
    if (preview) GUI_EditorShowChoice(w, nullptr, 0);
    if (!UIMMI_IsModeRequestPending() && !UIMMI_IsViewActive()) GUI_EditorRequestMode(w, 1, 2, 1);
}

uint32_t UIMMI_OnMessageEditorEvent(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                    uint8_t second_flag, uint32_t event, uint8_t* out) {
    (void)first_flag;
    (void)answer;
    (void)second_flag;
    switch (event) {
        case 0:
            if (out != nullptr) *out = 1;
            return 0;
        case 1:
        case 2: {
            UIMMI_SetStatusText(text);
            // UIMMI_SetStatusText has just raised pending, but this text comes from the editor
            // itself and must not be offered as a new one next time.
            g.pending = 0;
            const uint32_t length = static_cast<uint32_t>(std::strlen(g.status_text));
            if (!UIMMI_ComposeDialString(g.status_text, static_cast<uint8_t>(length))) return 1;
            const uint32_t value = GUI_EditorGetValue(editor);
            const bool preview = GUI_EditorIsChoice(editor) != 0;
            // Three ways on. In a record mode other than 0, screen 420 (with 3, for an offered
            // text) or 421 (with the send mode) takes over. In mode 0 an offered text is sent
            // straight away, and anything else goes through the send-mode menu.
            if (UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()) != 0) {
                GUI_OpenScreenWithArg(editor, preview ? 420 : 421, preview ? 3 : value, 0);
            } else if (preview) {
                UIMMI_SendComposedText(UIMMI_OvrGetViewValue(), value);
            } else {
                g.editor_value = value;
                const UIMMI_ChoiceItem items[] = {{75, 871, nullptr}, {76, 872, nullptr}, {77, 873, nullptr}};
                OpenMenu(kMenuSendMode, 238, SendModeSelect, items, 3);
            }
            return 0;
        }
        case 7:
            if (editor != nullptr && GUI_EditorGetLastChar(editor) == '*') {
                if (out != nullptr) *out = 1;
                return 1;
            }
            return 2;
        case 10:
            UIMMI_SetStatusText(text);
            g.pending = 0;
            // The text is kept twice, as status text and as the template that prefill 1 brings
            // back.
            UIMMI_SaveTemplateText(text);
            return 2;
        case 11: {
            uint32_t result = 2;
            // Only this case beeps and returns 3, but the editor's limit is read again either way,
            // because it may differ from the one it was opened with.
            if (UIMMI_ViewQueryU() == 0) {
                GUI_PopupTextBeep(kTextTooLong);
                result = 3;
            }
            if (editor != nullptr) GUI_EditorSetMaxLength(editor, UIMMI_GetMaxMessageLength());
            return result;
        }
        default:
            return 2;
    }
}

void UIMMI_OpenMessageMenu(uint32_t flags, uint32_t style_flag) {
    (void)flags;
    (void)style_flag;
    UIMMI_ChoiceItem items[3];
    // At most three items, the size of the array. Item 51 needs both key slot 10 and
    // UIMMI_ViewQueryW; with nothing allowed the menu is opened without items.
    uint32_t n = 0;
    if (UIMMI_ViewQueryV() != 0) items[n++] = {50, 716, nullptr};
    if (UIMMI_IsKeySlot10Active() != 0) {
        if (UIMMI_ViewQueryW() != 0) items[n++] = {51, 717, nullptr};
        items[n++] = {52, 718, nullptr};
    }
    OpenMenu(kMenuMessage, 61, MenuSelect, items, n);
}

int UIMMI_OnMessageMenuItem(Pw_Window* menu, uint32_t item_id) {
    // The menu's value travels on to the editor as its send mode; without a menu it is 0. Item 51
    // starts from the template, 52 from an empty text.
    const uint32_t value = menu != nullptr ? GUI_GetWidgetValue(menu) : 0;
    switch (item_id) {
        case 51: UIMMI_OpenMessageEditor(1, value, 91, ""); break;
        case 52: UIMMI_OpenMessageEditor(0, value, 91, ""); break;
        case 50:
            GUI_OpenScreenDefault(menu, UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()) == 1 ? 90 : 163, 0);
            break;
        default:
            UIMMI_IndicationOn6();
            SYSERR_Report(kErrMenuItem, SYSERR_HERE(), item_id, 0);
            return 2;
    }
    UIMMI_IndicationOn5();
    return 2;
}

int UIMMI_OnSendModeMenuItem(Pw_Window* menu, uint32_t item_id) {
    switch (item_id) {
        // The send mode was stored when the menu was opened; the text itself is still in
        // g.status_text.
        case 75: UIMMI_SendComposedText(UIMMI_OvrGetViewValue(), g.editor_value); break;
        case 76: GUI_ScheduleRedraw(0); break;
        case 77:
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvMessageList, 0);
            if (menu != nullptr && menu->parent != nullptr) GUI_WidgetRedraw(menu->parent);
            break;
        default:
            UIMMI_IndicationOn6();
            SYSERR_Report(kErrSendModeItem, SYSERR_HERE(), item_id, 0);
            if (menu != nullptr && menu->parent != nullptr) GUI_WidgetRedraw(menu->parent);
            return 2;
    }
    UIMMI_IndicationOn5();
    return 0;  // the menu closes
}

Pw_Window* UIMMI_StartMessageEntry(Pw_Window*, uint32_t node, uint32_t, uint32_t) {
    // Node 91 starts empty, and the other node with this opener, 120, starts from the template;
    // both editors get node id 91. If the dial entry doesn't begin, event 0x8025 is posted.
    if (UIMMI_BeginDialEntry(5)) {
        UIMMI_OpenMessageEditor(node == 91 ? 0 : 1, 2, 91, "");
        UIMMI_IndicationOn5();
    } else {
        OS_PostEvent(OS_TASK_UIMMI_ENGINE, 0x8025, 0);
    }
    return nullptr;
}

Pw_Window* UIMMI_OpenEditorForNode(Pw_Window*, uint32_t node, uint32_t, uint32_t) {
    // 162 gives the template and send mode 2, 357 the template and 5, 358 an empty text and 5, any
    // other node an empty text and 2. Send mode 5 makes UIMMI_SendComposedText return without
    // sending.
    UIMMI_OpenMessageEditor(node == 162 || node == 357 ? 1 : 0, node == 357 || node == 358 ? 5 : 2, node, "");
    return nullptr;
}

Pw_Window* UIMMI_PostMessageListEvent(Pw_Window* parent, uint32_t, uint32_t, uint32_t) {
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvMessageList, 0);
    if (parent != nullptr) GUI_WidgetRedraw(parent);
    UIMMI_IndicationOn5();
    return nullptr;
}

Pw_Window* UIMMI_PostMessageListEvent1(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvMessageList, 1);
    UIMMI_IndicationOn5();
    return nullptr;
}

int UIMMI_OnReplyMenuItem(Pw_Window* menu, uint32_t item_id) { return UIMMI_OnMessageMenuItem(menu, item_id); }

void UIMMI_ComposeWithText(uint32_t node, const char* text, uint32_t value, const char* title) {
    // Storing the text raises pending, so the editor opened next offers it as a choice.
    UIMMI_SetStatusText(text);
    UIMMI_OpenMessageEditor(2, value, node, title);
}

void UIMMI_ComposeFromInfoText(void) {
    char text[131] = "";
    GUI_GetInfoText(text, sizeof text);
    // Outside conventional operation the editor opens at once with entry mode 3. Otherwise the
    // dial entry must begin first; if it doesn't, the stored status text stays as it was. Prefill
    // 3 gives the same text with entry mode 0.
    if (UIMMI_IsNotConventional()) {
        UIMMI_SetStatusText(text);
        UIMMI_OpenMessageEditor(2, 2, 161, "");
    } else if (UIMMI_BeginDialEntry(5)) {
        UIMMI_SetStatusText(text);
        UIMMI_OpenMessageEditor(3, 2, 91, "");
    }
}

// ================================================================ sending

void UIMMI_SendTextMessage(uint16_t id, uint32_t kind, uint32_t number) {
    // Kinds 0 and 1 are used without a number; 2 goes with a number the user entered. The dialled
    // string stays empty, and the pop-up shows the current record's name.
    UIMMI_TextSendRequest r{};
    r.destination_id = id;
    r.destination_kind = kind;
    r.number = number;
    UTIL_StrCopyBounded(r.text, g.status_text, sizeof r.text);
    uint8_t image[UIMMI_TEXT_SEND_BYTES] = {};
    UIMMI_EncodeTextSend(&r, image);
    char label[UIMMI_SEND_LABEL_MAX + 1] = "";
    UIMMI_GetCurrentRecordName(label, sizeof label);
    UIMMI_StartMessageSend(UIMMI_SEND_TEXT, image, label);
}

void UIMMI_SendTextToId(uint16_t id, const char* dialled) {
    // Sends the entered string in dialled and leaves number at 0; the same string serves as the
    // pop-up's label.
    UIMMI_TextSendRequest r{};
    r.destination_id = id;
    r.destination_kind = 2;
    UTIL_StrCopyBounded(r.text, g.status_text, sizeof r.text);
    UTIL_StrCopyBounded(r.dialled, dialled != nullptr ? dialled : "", sizeof r.dialled);
    uint8_t image[UIMMI_TEXT_SEND_BYTES] = {};
    UIMMI_EncodeTextSend(&r, image);
    UIMMI_StartMessageSend(UIMMI_SEND_TEXT, image, r.dialled);
}

void UIMMI_SendStatusMessage(uint16_t id, uint16_t value, uint32_t word) {
    UIMMI_StatusSendRequest r{};
    r.value = value;
    r.word = word;
    r.id = id;
    UTIL_StrCopyBounded(r.text, g.status_text, sizeof r.text);
    uint8_t image[UIMMI_TEXT_SEND_BYTES] = {};
    UIMMI_EncodeStatusSend(&r, image);
    char label[UIMMI_SEND_LABEL_MAX + 1] = "";
    UIMMI_GetCurrentRecordName(label, sizeof label);
    UIMMI_StartMessageSend(UIMMI_SEND_STATUS, image, label);
}

void UIMMI_ConfirmInfoLineAction(const char* text1, const char* text2) {
    // No request is stored. The kind makes the pop-up use text 934, and UIMMI_StartMessageSend has
    // nothing to forward for it.
    ClearSendState();
    g.kept_kind = UIMMI_SEND_INFO_LINE;
    UTIL_StrCopyBounded(g.label, text1 != nullptr ? text1 : "", sizeof g.label);
    // The second text goes on its own line: "AB" and "12" become "AB", a line break and "12". A
    // null or empty one adds no line break.
    if (text2 != nullptr && text2[0] != '\0') {
        const size_t at = std::strlen(g.label);
        UTIL_StrCopyBounded(g.label + at, "\n", sizeof g.label - at);
        UTIL_StrCopyBounded(g.label + at + 1, text2, sizeof g.label - at - 1);
    }
    GUI_PopupQuestionWithTexts(kTextInfoLine, g.label, nullptr, UIMMI_OnSendConfirmKey);
}

void UIMMI_SendComposedText(uint16_t id, uint32_t send_mode) {
    if (send_mode == 5 || send_mode == 6) return;  // information-line and alert sends are their screens'
    // For 0 and 1 the send goes out at once; any other answer first asks the user for an address,
    // and that editor's callback does the sending.
    switch (UIMMI_ViewQueryBX()) {
        case 0: UIMMI_SendTextMessage(id, 0, 0); break;
        case 1: UIMMI_SendTextMessage(id, 1, 0); break;
        default: UIMMI_OpenAddressEntry(0); break;
    }
}

void UIMMI_OpenAddressEntry(uint32_t) {
    // One answer picks both the prefilled entry and the callback, so the two always belong
    // together.
    const bool numeric = UIMMI_ViewQueryAM() != 0;
    Pw_Window* w = OpenEditor(189, 1, 0, "", numeric ? g.last_address : g.last_id, UIMMI_ADDRESS_MAX, 1, 24,
                              numeric ? UIMMI_OnAddressEntryEvent : UIMMI_OnIdEntryEvent);
    if (w == nullptr) return;
    if (!numeric) GUI_EditorSetModeParam(w, GUI_CASE_DIGITS);
    GUI_EditorSetRequestReason(w, kReasonEditor);
}

uint32_t UIMMI_OnAddressEntryEvent(Pw_Window*, const char* text, uint8_t, uint8_t, uint8_t, uint32_t event,
                                   uint8_t* out) {
    if (event == 0) {
        if (out != nullptr) *out = 1;
        return 0;
    }
    if (event != 1 && event != 2) return 2;
    const unsigned long number = std::strtoul(text != nullptr ? text : "", nullptr, 10);
    char own[16] = "";
    UIMMI_GetRecordNumber(UIMMI_GetCurrentRecordIndex(), own, sizeof own);
    // Compared as numbers, so leading zeros don't matter: 0123 and 123 are the same. A record
    // without a number of its own blocks nothing here.
    const bool is_own = own[0] != '\0' && std::strtoul(own, nullptr, 10) == number;
    // Refused entries return 1 with a beep and are neither sent nor remembered as the next
    // prefill.
    if (is_own || number > UIMMI_MAX_NUMERIC_DESTINATION) {
        GUI_PopupTextBeep(kTextBadNumber);
        return 1;
    }
    UIMMI_SendTextMessage(UIMMI_OvrGetViewValue(), 2, static_cast<uint32_t>(number));
    UTIL_StrCopyBounded(g.last_address, text, sizeof g.last_address);
    return 0;
}

uint32_t UIMMI_OnIdEntryEvent(Pw_Window* editor, const char* text, uint8_t, uint8_t, uint8_t, uint32_t event,
                              uint8_t* out) {
    if (event == 0) {
        if (out != nullptr) *out = 1;
        return 0;
    }
    if (event == 9) {
        const uint32_t c = editor != nullptr ? GUI_EditorGetModeParam(editor) : 0;
        return c == GUI_CASE_UPPER || c == GUI_CASE_DIGITS ? 2 : 3;
    }
    if (event != 1 && event != 2) return 2;
    UIMMI_SendTextToId(UIMMI_OvrGetViewValue(), text);
    UTIL_StrCopyBounded(g.last_id, text != nullptr ? text : "", sizeof g.last_id);
    return 0;
}

void UIMMI_StartMessageSend(uint32_t kind, const uint8_t* request, const char* label) {
    // New sends need both pointers; a resend needs both null and a kept kind. A wrong combination
    // is reported and changes nothing, since the kept state is cleared only after the checks.
    if (kind == UIMMI_SEND_TEXT || kind == UIMMI_SEND_STATUS) {
        if (request == nullptr || label == nullptr) {
            SYSERR_Report(kErrSendArgs, SYSERR_HERE(), kind, 0);
            return;
        }
        // Wipes g.request and g.label, so request and label must not point into them.
        ClearSendState();
        g.kept_kind = kind;
        std::memcpy(g.request, request, kind == UIMMI_SEND_TEXT ? UIMMI_TEXT_SEND_BYTES : UIMMI_STATUS_SEND_BYTES);
        UTIL_StrCopyBounded(g.label, label, sizeof g.label);
        // The pop-up is opened before the request goes out, as its handler takes the result. In
        // other record modes no pop-up is opened here.
        if (UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()) == 0) {
            GUI_PopupQuestionWithTexts(kTextConfirm, g.label, nullptr, UIMMI_OnSendConfirmKey);
        }
    } else if (kind == UIMMI_SEND_AGAIN) {
        if (g.kept_kind == UIMMI_SEND_NONE || request != nullptr || label != nullptr) {
            SYSERR_Report(kErrResendArgs, SYSERR_HERE(), g.kept_kind, 0);
            return;
        }
    } else {
        SYSERR_Report(kErrSendArgs, SYSERR_HERE(), kind, 0);
        return;
    }
    // New sends and resends meet here; a resend forwards the kept image again without the question
    // pop-up.
    switch (g.kept_kind) {
        case UIMMI_SEND_TEXT: Forward(UIMMI_MSG_TEXT_SEND, UIMMI_TEXT_SEND_BYTES); break;
        case UIMMI_SEND_STATUS: Forward(UIMMI_MSG_STATUS_SEND, UIMMI_STATUS_SEND_BYTES); break;
        default: break;  // the information line's action is its screen's
    }
}

uint32_t UIMMI_OnSendConfirmKey(Pw_Window* popup, uint32_t key, uint8_t* out) {
    switch (key) {
        case GUI_POPUP_EV_KEY13:
        case GUI_POPUP_EV_KEY14:
            if (out != nullptr) *out = 0;
            return 2;
        case GUI_POPUP_EV_KEY23:
        case GUI_POPUP_EV_INACTIVITY:
            if (out != nullptr) *out = 0;
            return 3;
        case GUI_POPUP_EV_DESTROYED:
            // Drops the kept request with the pop-up; UIMMI_SEND_AGAIN is then refused until a new
            // send.
            ClearSendState();
            return 3;
        case GUI_POPUP_EV_INIT:
            if (popup != nullptr) {
                GUI_SetWidgetNodeId(popup, kPopupSending);
                GUI_SetPopupKind12(popup, 3);
                ShowLabelText(popup);
                GUI_SetWidgetHandler(popup, SendingPopupHandler);
            }
            UIMMI_ClearRequestReason(kReasonEditor, 1);
            return 3;
        default:
            return 3;
    }
}

uint32_t UIMMI_OnSendResultEvent(Pw_Window* popup, const OS_Message* msg) {
    UIMMI_SendResult r{};
    // 0 means the message was too short or not for screen 1. Past this line the answer is 1, even
    // for result codes without a case.
    if (!UIMMI_DecodeSendResult(msg, &r) || r.for_screen != 1) return 0;
    switch (r.result) {
        case 0: SYSERR_Report(kErrResultZero, SYSERR_HERE(), 0, 0); break;
        case 1:
            std::memcpy(g.result, r.block, sizeof g.result);
            // Text 358 fills in only when the result block starts with 0 and no label was kept; a
            // label given at the start of the send stays.
            if (g.result[0] == 0 && g.label[0] == '\0') UIMMI_GetText(kTextNoLabel, g.label, sizeof g.label);
            if (popup != nullptr) {
                ShowLabelText(popup);
                GUI_WidgetRedraw(popup);
            }
            break;
        case 3:
            UIMMI_IndicationOn5();
            GUI_PopupText(kTextSent);
            break;
        case 4: GUI_PopupText(kTextDelivered); break;
        case 5:
            // Reasons 4 and 5 show text 132, and 1, 2, 3, 6, 7 and 9 show 870, both with the
            // callback that can send again. 8 and 10 only beep with their own text. 0 is reported
            // as an error, and any other code just schedules a redraw.
            switch (r.reason) {
                case 0: SYSERR_Report(kErrReasonZero, SYSERR_HERE(), 0, 0); break;
                case 4:
                case 5:
                    UIMMI_IndicationOn6();
                    GUI_PopupWithCallback(kTextRefused, UIMMI_OnSendFailureKey);
                    break;
                case 8:
                    UIMMI_IndicationOn6();
                    GUI_PopupTextBeep(kTextBusy);
                    break;
                case 10:
                    UIMMI_IndicationOn6();
                    GUI_PopupTextBeep(kTextQueued);
                    break;
                case 1: case 2: case 3: case 6: case 7: case 9:
                    UIMMI_IndicationOn6();
                    GUI_PopupWithCallback(kTextFailed, UIMMI_OnSendFailureKey);
                    break;
                default: GUI_ScheduleRedraw(0); break;
            }
            break;
        default: break;
    }
    return 1;
}

uint32_t UIMMI_OnSendFailureKey(Pw_Window* popup, uint32_t key, uint8_t* out) {
    switch (key) {
        case GUI_POPUP_EV_KEY14:
            if (out != nullptr) *out = 1;
            // The kept request is gone if the sending pop-up has been destroyed by now; then only
            // an error is reported.
            if (g.kept_kind != UIMMI_SEND_NONE) {
                UIMMI_StartMessageSend(UIMMI_SEND_AGAIN, nullptr, nullptr);
            } else {
                SYSERR_Report(kErrResendNothing, SYSERR_HERE(), 0, 0);
            }
            return 0;
        case GUI_POPUP_EV_TIMEOUT:
            if (out != nullptr) *out = 0xFF;
            return 0;
        case GUI_POPUP_EV_INIT:
            if (popup != nullptr) {
                const GUI_PopupRecord* p = Popup(popup);
                // The callback serves the pop-ups for both text 132 and 870, so it reads back
                // which one was opened; 870 is the fallback without a record.
                const uint32_t text = p != nullptr ? p->text_id : kTextFailed;
                GUI_SetWidgetNodeId(popup, kPopupRetry);
                GUI_PopupSetTextById(popup, text, 5);
                // While a view is active the pop-up is timed to 1200 ms, otherwise to 10000 ms.
                GUI_SetPopupTimed(popup, 5, UIMMI_IsViewActive() ? kRetryShortMs : kRetryLongMs);
            }
            return 3;
        case GUI_POPUP_EV_KEY13:
            if (out != nullptr) *out = 0xFF;
            return 1;
        default:
            return 0;
    }
}

void UIMMI_InstallMessageOpeners(void) {
    // Static, so the table still exists after the call that hands it over.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {91, UIMMI_StartMessageEntry},  {120, UIMMI_StartMessageEntry}, {162, UIMMI_OpenEditorForNode},
        {357, UIMMI_OpenEditorForNode}, {358, UIMMI_OpenEditorForNode},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

void UIMMI_OpenMenu359(uint32_t flags, uint32_t flag) { UIMMI_OpenMessageMenu(flags, flag); }
void UIMMI_OpenNumberEntry(void) { UIMMI_OpenAddressEntry(0); }

uint32_t UIMMI_MessagesKeptKind(void) { return g.kept_kind; }
const char* UIMMI_MessagesKeptLabel(void) { return g.label; }
void UIMMI_MessagesResetForTest(void) { g = State{}; }

}  // extern "C"
