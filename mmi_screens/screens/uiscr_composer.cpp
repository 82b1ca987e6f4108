// The two-field composer with the text editor.
// Runs in the "UIMMI_ENGINE task".
#include "mmi_screens/screens/uiscr_composer.h"

#include <cstring>

#include "gui/gui_format.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_texteditor.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_indreq.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Takes the user through a short field and then a long field, and posts what was entered to the
// PERS task as a fixed-layout message. UISCR_StartCompose must come first, because it fills the
// single request that the editors, menus and callbacks all read. An editor callback opens a send
// menu above the editor, the chosen item posts the text, and the answer returns as a signal to the
// editor window. Depending on the send kind, a successful answer opens the long field, refreshes
// the editor or closes down to the anchor screen. Call requests use the same message.
constexpr uint32_t kErrAnswerShort = 579;
constexpr uint32_t kErrAnswerLong = 607;
constexpr uint32_t kErrKindItem = 679;
constexpr uint32_t kErrSendItem = 861;

constexpr uint32_t kMenuKind = 354;
constexpr uint32_t kMenuSend = 352;
constexpr uint16_t kEvMessageList = 0x8056;
constexpr uint32_t kTextNotAllowed = 714;
constexpr uint32_t kTextRefused = 700;
constexpr uint32_t kTextFull = 697;

// Holds one request at a time: a new UISCR_StartCompose overwrites the fields that editors and
// menus still open would read.
struct State {
    UISCR_ComposeRequest req{};
};
State g;

// Direct entry skips the kind menu and selects send kind 5 instead of 3 for the long field. Entry
// kind 5 counts as direct only while a short field is stored, so the result can change once a
// successful answer has filled that field.
bool Direct() {
    return g.req.entry_kind == 4 || (g.req.entry_kind == 5 && g.req.short_field[0] != '\0');
}

void Notice(uint32_t text_id) {
    UIMMI_IndicationOn6();
    GUI_PopupText(text_id);
}

void Title(uint32_t text_id, char* out, uint32_t size) { UIMMI_GetText(text_id, out, size); }

// Both field editors get the same node id and the same signal handler, so code that finds an
// editor by node must tell them apart by callback, as ResetToField does. The value passed in
// travels with the editor; the long field uses it to carry the chosen kind until the send menu
// reads it back. Returns null when no editor could be created.
Pw_Window* OpenEditor(uint32_t entry_mode, uint32_t title_text, const char* text, uint32_t max_length,
                      uint32_t left, uint32_t right, uint32_t value, GUI_EditorCallback* callback) {
    Pw_Window* w = GUI_CreateTextEditor(nullptr, 0);
    if (w == nullptr) return nullptr;
    GUI_EditorSetMode(w, entry_mode);
    GUI_SetWidgetNodeId(w, UISCR_COMPOSE_NODE);
    GUI_EditorSetValue(w, value);
    GUI_SetWidgetHandler(w, UISCR_ComposeHandleEvent);
    char title[24];
    Title(title_text, title, sizeof title);
    return GUI_OpenTextEditor(w, 0, title, text, max_length, left, right, callback);
}

void OpenSendMenu(const uint32_t* items, uint32_t count, const char* text) {
    UIMMI_ChoiceBody body{};
    body.on_select = UISCR_ComposeSendMenu;
    body.title = 190;
    body.left_label = 1;
    body.right_label = 22;
    // Items without text: the menu shows the choice text of each id.
    for (uint32_t i = 0; i < count; ++i) body.items[body.item_count++] = UIMMI_ChoiceItem{items[i], 0, nullptr};
    // Callers put the send item first when sending is possible, so it is then the preselected one;
    // otherwise the preselection falls on the leave or restore item.
    body.default_item = count > 0 ? items[0] : 0;
    (void)text;  // the editor below keeps the text the menu acts on
    UIMMI_OpenMenuNode(kMenuSend, 0, &body, 0);
}

// Maps the stored kind to a menu item that is really on offer. Item 55 is the fallback because
// UISCR_OpenKindMenu adds it unconditionally: with kind 4 stored but item 54 not offered, the
// result is 55.
uint32_t DefaultKindItem(bool has53, bool has54, bool has78) {
    const uint32_t k = g.req.chosen_kind;
    if ((k == 0 || k == 2) && has53) return 53;
    if (k == 4 && has54) return 54;
    if (k == 8 && has78) return 78;
    return 55;
}

void Send(uint32_t send_kind, const char* short_text, const char* long_text, uint32_t chosen) {
    UISCR_PostCompose(send_kind, short_text, long_text, chosen, UISCR_ComposeAnchorTag(), 0, 0, 0);
}

void ResetEditor(Pw_Window* editor, const char* text) {
    if (editor == nullptr) return;
    GUI_EditorSetText(editor, text);
    GUI_WidgetRedraw(editor);
}

// An editor of the composer back to its field: the first editor to the
// short field, a second one to the long field.
void ResetToField(Pw_Window* editor) {
    // The widget class has to be checked before the cast, since the callback field exists only in
    // an editor record. The window may be null when UISCR_CloseToNode found no match.
    const GUI_WidgetBase* head = editor != nullptr ? GUI_GetWindowRecord(editor) : nullptr;
    if (head == nullptr || head->widget_class != GUI_EDITOR_CLASS) return;
    const auto* r = reinterpret_cast<const GUI_TextEditorRecord*>(head);
    const bool first = r->callback == UISCR_ComposeShortFieldCallback;
    ResetEditor(editor, first ? g.req.short_field : g.req.long_field);
}

}  // namespace

extern "C" {

// Writes from byte 12 on and leaves the message header before it untouched, so the caller can set
// the header first. Clearing the rest keeps gaps such as byte 15 and the unused text bytes at
// zero.
void UISCR_EncodeCompose(const UISCR_ComposeImage* image, uint8_t* out) {
    std::memset(out + 12, 0, UISCR_COMPOSE_BYTES - 12);
    be::Put16(out + 12, image->origin_word);
    out[14] = image->origin_byte;
    be::Put32(out + 16, image->send_kind);
    const uint32_t s = static_cast<uint32_t>(strnlen(image->short_text, UISCR_COMPOSE_SHORT_MAX));
    std::memcpy(out + 20, image->short_text, s);
    // Texts carry no terminator of their own; the length byte behind the field gives their size.
    // "ABC" fills bytes 20 to 22 and puts 3 in byte 35. The short text has 15 bytes before its
    // length byte, the long one 63 (36 to 98), so the two maximum constants must not exceed these.
    out[35] = static_cast<uint8_t>(s);
    const uint32_t l = static_cast<uint32_t>(strnlen(image->long_text, UISCR_COMPOSE_LONG_MAX));
    std::memcpy(out + 36, image->long_text, l);
    out[99] = static_cast<uint8_t>(l);
    be::Put16(out + 100, image->words[0]);
    be::Put16(out + 102, image->words[1]);
    be::Put16(out + 104, image->words[2]);
    be::Put32(out + 108, image->chosen_kind);
    out[112] = 0;
    out[113] = image->tag;
}

int UISCR_DecodeCompose(const uint8_t* in, uint32_t size, UISCR_ComposeImage* out) {
    *out = UISCR_ComposeImage{};
    // The image is already cleared at this point, so a message that is too short returns 0 and
    // leaves an empty image, not old data.
    if (size < UISCR_COMPOSE_BYTES) return 0;
    out->origin_word = be::Get16(in + 12);
    out->origin_byte = in[14];
    out->send_kind = be::Get32(in + 16);
    // The length byte comes from the message, so it is capped before the copy; a larger value
    // would run past the destination. The terminator comes from the cleared image.
    const uint32_t s = in[35] < UISCR_COMPOSE_SHORT_MAX ? in[35] : UISCR_COMPOSE_SHORT_MAX;
    std::memcpy(out->short_text, in + 20, s);
    const uint32_t l = in[99] < UISCR_COMPOSE_LONG_MAX ? in[99] : UISCR_COMPOSE_LONG_MAX;
    std::memcpy(out->long_text, in + 36, l);
    out->words[0] = be::Get16(in + 100);
    out->words[1] = be::Get16(in + 102);
    out->words[2] = be::Get16(in + 104);
    out->chosen_kind = be::Get32(in + 108);
    out->tag = in[113];
    return 1;
}

// Builds the image, encodes it into a newly allocated request and forwards it to PERS. The origin
// fields come from the stored request, not from the arguments, so they belong to the latest
// UISCR_StartCompose. Null texts are sent as empty ones, and texts that are too long are cut to
// the image's buffers.
void UISCR_PostCompose(uint32_t send_kind, const char* short_text, const char* long_text, uint32_t chosen_kind,
                       uint8_t tag, uint16_t word100, uint16_t word102, uint16_t word104) {
    UISCR_ComposeImage image{};
    image.origin_word = g.req.origin_word;
    image.origin_byte = g.req.origin_byte;
    image.send_kind = send_kind;
    UTIL_StrCopyBounded(image.short_text, short_text != nullptr ? short_text : "", sizeof image.short_text);
    UTIL_StrCopyBounded(image.long_text, long_text != nullptr ? long_text : "", sizeof image.long_text);
    image.words[0] = word100;
    image.words[1] = word102;
    image.words[2] = word104;
    image.chosen_kind = chosen_kind;
    image.tag = tag;
    OS_Message* m = UIMMI_AllocPersRequest(UISCR_COMPOSE_BYTES);
    auto* p = reinterpret_cast<uint8_t*>(m);
    p[11] = 0;  // source sub-address 0
    m->number = UISCR_MSG_COMPOSE;
    UISCR_EncodeCompose(&image, p);
    OS_ForwardMessage(OS_TASK_PERS, UISCR_MSG_COMPOSE, m);
}

// Reuses the compose layout for a call: the name travels as the short text, the number as the long
// text, the entry index in the tag byte 113, and the two ids and the flags in the words at 100,
// 102 and 104.
void UISCR_RequestCall(uint32_t call_kind, const char* name, const char* number_text, uint32_t party_kind,
                       uint8_t entry_index, uint16_t id_a, uint16_t id_b, uint16_t flags) {
    UISCR_PostCompose(call_kind, name, number_text, party_kind, entry_index, id_a, id_b, flags);
}

// Reads the tag of the list in the anchor screen, or gives 255 when that screen is not open or is
// not of widget class 4. The class check must precede the cast, as other classes have a different
// record.
uint8_t UISCR_ComposeAnchorTag(void) {
    Pw_Window* w = GUI_FindWidgetById(UISCR_COMPOSE_ANCHOR_NODE);
    const GUI_WidgetBase* head = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    if (head == nullptr || head->widget_class != 4) return 255;
    return reinterpret_cast<const UISCR_ListScreen*>(head)->list.tag;
}

// Walks up the parents from the given window and remembers the window just passed. With a menu
// above an editor above the anchor, the match on the anchor closes the editor, and the menu goes
// with it. If the given window itself matches, nothing is closed and it is returned; if no window
// matches, nothing is closed and the result is null.
Pw_Window* UISCR_CloseToNode(uint32_t node, Pw_Window* window) {
    Pw_Window* below = nullptr;
    for (Pw_Window* at = window; at != nullptr; below = at, at = at->parent) {
        const GUI_WidgetBase* head = GUI_GetWindowRecord(at);
        if (head == nullptr || GUI_MaskNodeId(head->node_id) != node) continue;
        if (below != nullptr) GUI_CloseWindow(below);  // takes the screens above along
        return at;
    }
    return nullptr;
}

int UISCR_ComposeIsDirect(void) { return Direct() ? 1 : 0; }

// Copies the request, so the caller's structure is not needed afterwards. The last byte of each
// field is forced to zero because later code treats both as C strings. The returned pointer refers
// to the shared state, whose contents change as answers arrive, and it is returned even if the
// editor could not be opened.
const UISCR_ComposeRequest* UISCR_StartCompose(const UISCR_ComposeRequest* request) {
    if (request == nullptr) return nullptr;
    g.req = *request;
    g.req.short_field[UISCR_COMPOSE_SHORT_MAX] = '\0';
    g.req.long_field[UISCR_COMPOSE_LONG_MAX] = '\0';
    const bool kind4 = g.req.entry_kind == 4;
    OpenEditor(2, 188, g.req.short_field, UISCR_COMPOSE_SHORT_MAX, kind4 ? 59 : 1, kind4 ? 14 : 20, 0,
               UISCR_ComposeShortFieldCallback);
    return &g.req;
}

void UISCR_OpenKindMenu(void) {
    const bool first = UIMMI_GetMessagingOption(1) != 0;
    // Option 1 decides between two sets: with it the menu offers 53, perhaps 54, and 55; without
    // it 55 and perhaps 78. Items 53 and 78 therefore never appear together.
    const bool has53 = first;
    const bool has54 = first && UIMMI_GetMessagingOption(2) != 0;
    const bool has78 = !first && UIMMI_GetMessagingOption(3) != 0;
    UIMMI_ChoiceBody body{};
    body.on_select = UISCR_ComposeKindSelected;
    body.title = 195;
    body.left_label = 1;
    body.right_label = 22;
    if (has53) body.items[body.item_count++] = UIMMI_ChoiceItem{53, 634, nullptr};
    if (has54) body.items[body.item_count++] = UIMMI_ChoiceItem{54, 367, nullptr};
    body.items[body.item_count++] = UIMMI_ChoiceItem{55, 643, nullptr};
    if (has78) body.items[body.item_count++] = UIMMI_ChoiceItem{78, 878, nullptr};
    body.default_item = DefaultKindItem(has53, has54, has78);
    UIMMI_OpenMenuNode(kMenuKind, 0, &body, 0);
}

// Leads to the kind menu or straight to the long editor. Direct entry goes to the editor even when
// a kind menu is configured. The argument is returned unchanged and has no influence on the
// choice.
uint32_t UISCR_OpenLongFieldEditor(uint32_t value) {
    const bool direct = Direct();
    if (!direct && g.req.kind_menu != 0) {
        UISCR_OpenKindMenu();
        return value;
    }
    uint32_t left = 1;
    uint32_t right = 20;
    if (direct) {
        left = g.req.entry_kind == 5 ? 21 : 29;
        const bool kind23 = g.req.chosen_kind == 2 || g.req.chosen_kind == 3;
        // The right label is 0 only for kinds 2 and 3 with the long field withheld; other direct
        // cases get 14.
        right = !kind23 || g.req.long_withheld == 0 ? 14 : 0;
    }
    OpenEditor(2, g.req.kind_menu != 0 ? 198 : 189, g.req.long_field, g.req.long_max, left, right, 0,
               UISCR_ComposeLongFieldCallback);
    return value;
}

int UISCR_ComposeKindSelected(Pw_Window* menu, uint32_t item_id) {
    (void)menu;
    UIMMI_IndicationOn5();
    const UIMMI_ChoiceBody* body = UIMMI_GetNodeChoiceBody(kMenuKind);
    // The menu's default item stands for the stored kind, so choosing it again reopens the stored
    // text, while a different kind starts empty. With kind 4 stored and item 54 offered, 54 keeps
    // the text and 55 clears it. Item 78 takes its preset in either case.
    const bool current = body != nullptr && body->default_item == item_id;
    uint32_t mode = 0;
    uint32_t kind = 5;
    uint32_t title = 189;
    uint32_t max = g.req.long_max;
    const char* text = current ? g.req.long_field : "";
    switch (item_id) {
        case 53: kind = 2; max = 8; break;
        case 54: mode = 2; kind = 4; title = 197; max = 34; break;
        case 55: kind = 5; title = 196; max = 4; break;
        case 78: mode = 3; kind = 8; title = 239; max = 8; text = g.req.kind8_preset; break;
        default: SYSERR_Report(kErrKindItem, SYSERR_HERE(), item_id, 0); break;
    }
    // The kind is handed over as the editor's value and not yet written to the request, so leaving
    // the editor without sending keeps the stored kind.
    Pw_Window* w = OpenEditor(mode, title, text, max, 1, 20, kind, UISCR_ComposeLongFieldCallback);
    if (w != nullptr && item_id == 78) GUI_EditorSetModeParam(w, 4);
    return 2;  // the menu stays below the editor
}

// Event 0 either restores the stored short text or reports 1 through the out pointer. Events 1 and
// 2 go on to the long field when an answer is set, and otherwise open the send menu; they differ
// only in the return value.
uint32_t UISCR_ComposeShortFieldCallback(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                         uint8_t second_flag, uint32_t event, uint8_t* out) {
    switch (event) {
        case 0:
            if (answer != 1 && first_flag != 0) {
                ResetEditor(editor, g.req.short_field);
            } else if (out != nullptr) {
                *out = 1;
            }
            return 2;
        case 1:
        case 2: {
            if (out != nullptr) *out = 0;
            if (answer != 0) {
                UISCR_OpenLongFieldEditor(0);
            } else {
                const bool filled = text != nullptr && text[0] != '\0';
                // Three slots are enough: at most one send item, one of 41 or 42, and item 40 when
                // there is text.
                uint32_t items[3];
                uint32_t n = 0;
                if (first_flag != 0) {
                    items[n++] = 38;
                } else if (filled && (second_flag != 0 || g.req.entry_kind == 5)) {
                    items[n++] = 36;
                }
                items[n++] = first_flag != 0 ? 42 : 41;
                if (filled) items[n++] = 40;
                OpenSendMenu(items, n, text);
            }
            return event == 2 ? 2 : 0;
        }
        default:
            return 2;
    }
}

uint32_t UISCR_ComposeLongFieldCallback(Pw_Window* editor, const char* text, uint8_t first_flag, uint8_t answer,
                                        uint8_t second_flag, uint32_t event, uint8_t* out) {
    const uint32_t value = editor != nullptr ? GUI_EditorGetValue(editor) : 0;
    // Value 8 is the kind set by menu item 78. Its character check accepts an asterisk, digits and
    // capital letters with 2 and turns down others with 1, so a lower-case letter gives 1.
    if (value == 8) {
        if (event == 7) {
            const uint8_t c = GUI_EditorGetLastChar(editor);
            return c == '*' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? 2 : 1;
        }
        if (event == 9) {
            const uint32_t p = GUI_EditorGetModeParam(editor);
            return p == 3 || p == 4 ? 0 : 3;
        }
    }
    switch (event) {
        case 0:
            if (answer != 1 && first_flag != 0) {
                ResetEditor(editor, g.req.long_field);
            } else if (out != nullptr) {
                *out = 1;
            }
            return 2;
        case 3:
            if (first_flag != 0 && g.req.kind_menu != 0) {
                UISCR_OpenKindMenu();
                UIMMI_IndicationOn5();
                return 3;
            }
            return 2;
        case 4: {
            const uint32_t k = g.req.chosen_kind;
            // Kinds 2 and 4 to 9 get a heading made of the kind's text and the stored field;
            // others leave the editor as it is. Kinds 5 and 6 are joined to the field by a space,
            // the rest by a line break.
            if (g.req.kind_menu == 0 || k < 2 || k > 9 || k == 3) return 2;
            uint32_t id = 367;
            if (k == 2) id = 634;
            if (k == 5 || k == 6) id = 643;
            if (k == 8) id = 878;
            char kind_text[40];
            UIMMI_GetText(id, kind_text, sizeof kind_text);
            char shown[66];
            GUI_FormatTexts(shown, sizeof shown, "%s%s%s", kind_text, k == 5 || k == 6 ? " " : "\n",
                            g.req.long_field);
            GUI_EditorSetText(editor, shown);
            return 2;
        }
        default:
            break;
    }
    if (answer != 0) {
        if (g.req.entry_kind == 5) {
            // Entry kind 5 posts at once without a send menu. A withheld long field is sent empty,
            // so its content does not leave with the message. The stored words are rotated: words
            // 1, 2 and 0 go to offsets 100, 102 and 104.
            UISCR_PostCompose(3, g.req.short_field, g.req.long_withheld != 0 ? "" : g.req.long_field,
                              g.req.chosen_kind, UISCR_ComposeAnchorTag(), g.req.words[1], g.req.words[2],
                              g.req.words[0]);
        } else if (out != nullptr) {
            *out = 2;
        }
        return 2;
    }
    // The send item appears only from this length on. Kind 8 needs 8 characters, which is also the
    // limit its editor was opened with, so exactly 8 fit. Kind 2 needs 3 when the kind menu is in
    // use and option 4 is set: two characters then offer no send item, but still item 40.
    uint32_t min = 1;
    if (value == 8) {
        min = 8;
    } else if (g.req.kind_menu != 0 && value == 2 && UIMMI_GetMessagingOption(4) != 0) {
        min = 3;
    }
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    const bool direct = Direct();
    uint32_t items[3];
    uint32_t n = 0;
    if (length >= min && (second_flag != 0 || g.req.entry_kind == 5)) items[n++] = direct ? 39 : 37;
    items[n++] = direct ? 43 : 41;
    if (length > 0) items[n++] = 40;
    OpenSendMenu(items, n, text);
    return 2;
}

// Takes the text from the editor directly below the menu, so that editor must be the menu's
// parent. If it is not an editor, the text stays empty and the value 0.
int UISCR_ComposeSendMenu(Pw_Window* menu, uint32_t item_id) {
    Pw_Window* editor = menu != nullptr ? menu->parent : nullptr;
    char text[UISCR_COMPOSE_LONG_MAX + 2] = "";
    uint32_t value = 0;
    if (editor != nullptr && GUI_GetWindowRecord(editor) != nullptr &&
        GUI_GetWindowRecord(editor)->widget_class == GUI_EDITOR_CLASS) {
        GUI_GetEditorText(editor, text, sizeof text);
        value = GUI_EditorGetValue(editor);
    }
    switch (item_id) {
        case 36:
        case 38:
        case 37:
        case 39: {
            if (value == 1) {
                Notice(kTextNotAllowed);
                return 0;
            }
            if (item_id == 36 || item_id == 38) {
                // Items 36, 37, 38 and 39 become send kinds 2, 3, 4 and 5. Even kinds carry the
                // short field alone; odd ones add the long text to the stored short field. The
                // answer handler splits its cases by the same numbers.
                Send(item_id == 36 ? 2 : 4, text, "", g.req.chosen_kind);
                if (item_id == 38) return 0;
            } else {
                // A kind picked in the kind menu, held as the editor's value, takes precedence
                // over the stored one; 0 means that none was picked.
                Send(item_id == 37 ? 3 : 5, g.req.short_field, text, value != 0 ? value : g.req.chosen_kind);
            }
            UIMMI_IndicationOn5();
            return 0;
        }
        case 40:
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvMessageList, 0);
            UIMMI_IndicationOn5();
            return 0;
        case 41:
            UISCR_CloseToNode(UISCR_COMPOSE_ANCHOR_NODE, menu);
            UIMMI_IndicationOn5();
            return 2;
        case 42:
            ResetEditor(editor, g.req.short_field);
            UIMMI_IndicationOn5();
            return 0;
        case 43: {
            // The first window with the compose node below the menu is the editor that opened it,
            // so just the menu closes and that editor shows its stored field again.
            ResetToField(UISCR_CloseToNode(UISCR_COMPOSE_NODE, menu));
            UIMMI_IndicationOn5();
            return 2;
        }
        default:
            UIMMI_IndicationOn6();
            SYSERR_Report(kErrSendItem, SYSERR_HERE(), item_id, 0);
            return 2;
    }
}

// Returns 0 for events that are not a compose answer, and 1 for an answer even when its sub-kind
// is none of 2 to 5. The length must be at least 20 because the two words read end at byte 19.
int UISCR_ComposeHandleEvent(Pw_Event* event) {
    if (event->kind != Pw_EV_SIGNAL) return 0;
    const auto* m = reinterpret_cast<const OS_Message*>(event->arg1);
    if (m == nullptr || m->number != UISCR_MSG_COMPOSE_ANSWER || m->length < 20) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(m);
    const uint32_t sub = be::Get32(p + 12);
    const uint32_t result = be::Get32(p + 16);
    Pw_Window* editor = event->window;
    if (sub == 2 || sub == 4) {
        if (result == 0) {
            // The short text is stored only now, after PERS has accepted it; a refused text stays
            // in the editor while the request keeps the earlier one. It must be stored before the
            // long editor opens, since Direct() looks at the short field.
            GUI_GetEditorText(editor, g.req.short_field, sizeof g.req.short_field);
            if (sub == 4) {
                ResetEditor(editor, g.req.short_field);
            } else {
                UISCR_OpenLongFieldEditor(0);
            }
            UIMMI_IndicationOn5();
        } else if (result == 1) {
            Notice(kTextRefused);
        } else if (result == 3) {
            Notice(kTextFull);
        } else {
            SYSERR_Report(kErrAnswerShort, SYSERR_HERE(), sub, result);
        }
    } else if (sub == 3 || sub == 5) {
        if (result == 0) {
            if (sub == 5) {
                GUI_GetEditorText(editor, g.req.long_field, sizeof g.req.long_field);
                g.req.chosen_kind = GUI_EditorGetValue(editor);
                ResetToField(UISCR_CloseToNode(UISCR_COMPOSE_NODE, editor));
            } else {
                // After send kind 3 the entry is complete, so both editors close and the anchor
                // screen is on top again; the long text is not stored.
                UISCR_CloseToNode(UISCR_COMPOSE_ANCHOR_NODE, editor);
            }
        } else if (result == 2) {
            Notice(kTextNotAllowed);
        } else {
            SYSERR_Report(kErrAnswerLong, SYSERR_HERE(), sub, result);
            UIMMI_IndicationOn6();
        }
    }
    return 1;
}

const UISCR_ComposeRequest* UISCR_ComposeStateForTest(void) { return &g.req; }
void UISCR_ComposeResetForTest(void) { g = State{}; }

}  // extern "C"
