// Pop-ups: requests (any task), the 0x8023 codec, and the pop-up windows of
// the "UIMMI_ENGINE task".
#include "gui/gui_popup.h"

#include <cstring>

#include "mmi/uimmi_engine.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_text.h"

namespace {

// Field positions of the 0x8023 image.
constexpr uint32_t kAtNode = 8;
// Bytes 14 and 15 behind the two single-byte fields stay unused, which puts the text id at a
// multiple of four.
constexpr uint32_t kAtTextFromId = 12;
constexpr uint32_t kAtFormat = 13;
constexpr uint32_t kAtTextId = 16;
// Three fixed text fields of 26 bytes each start at 20, 46 and 72 and end before 98; two zero
// bytes then lead to the time at 100.
constexpr uint32_t kAtTexts = 20;
constexpr uint32_t kAtTime = 100;
constexpr uint32_t kAtKeep = 104;
constexpr uint32_t kAtCloseHook = 108;
// The last field takes four bytes, so the image must be at least 116 bytes long. A moved position
// has to fit both the encoder and the decoder, which share these constants.
constexpr uint32_t kAtCallback = 112;

// The engine-state gate of the requests: state 4 lets only the power-down
// pop-ups through, state 5 only node 128 and the notice of text 57.
bool RequestPasses(uint32_t node, uint32_t text_id) {
    // The text id matters only in state 5 and only for the notice node; in state 4 the node alone
    // decides.
    switch (UIMMI_GetEngineState()) {
        case 4: return node == 75 || node == 76 || node == 377;
        case 5: return node == 128 || (node == GUI_POPUP_NOTICE && text_id == 57);
        default: return true;
    }
}

// Tests read what was requested last.
uint32_t g_request_count;
// Holds the fields as they were before encoding, so tests need not decode the message.
GUI_PopupRequestFields g_last_request;
uint32_t g_notice_count;
uint32_t g_last_notice;

// The plain notice of GUI_PopupText: node 149, the text by id, 2100 ms.
bool IsPlainNotice(const GUI_PopupRequestFields& f) {
    // Looks at the first text only. GUI_PopupTextBeep fails this test through its keep value of 1,
    // while GUI_PopupTimed passes it when its time equals the default.
    return f.node == GUI_POPUP_NOTICE && f.text_from_id == 1 && f.format == 0 &&
           f.time_ms == GUI_POPUP_DEFAULT_MS && f.keep == 0 && f.close_hook == nullptr && f.callback == nullptr &&
           f.texts[0][0] == '\0';
}

}  // namespace

extern "C" {

uint32_t GUI_PopupRequestCountForTest(void) { return g_request_count; }
void GUI_PopupRequestResetForTest(void) {
    g_request_count = 0;
    g_last_request = GUI_PopupRequestFields{};
    g_notice_count = 0;
    g_last_notice = 0;
}
const GUI_PopupRequestFields* GUI_LastPopupRequestForTest(void) { return &g_last_request; }
uint32_t GUI_PopupTextCountForTest(void) { return g_notice_count; }
uint32_t GUI_LastPopupTextForTest(void) { return g_last_notice; }

void GUI_EncodePopupRequest(const GUI_PopupRequestFields* f, uint8_t* out) {
    // Clearing first gives the gaps between the fields and the unused ends of the texts a fixed
    // value of zero.
    std::memset(out, 0, GUI_POPUP_REQUEST_BYTES);
    // The head is written through the message structure in the machine's own byte order, the
    // numbers behind it by be::Put32. The buffer must therefore be aligned for OS_Message and hold
    // the full request size.
    auto* head = reinterpret_cast<OS_Message*>(out);
    head->length = GUI_POPUP_REQUEST_BYTES;
    head->number = GUI_POPUP_REQUEST_NUMBER;
    head->kind = 0;
    be::Put32(out + kAtNode, f->node);
    out[kAtTextFromId] = f->text_from_id;
    out[kAtFormat] = f->format;
    be::Put32(out + kAtTextId, f->text_id);
    for (uint32_t i = 0; i < 3; ++i) {
        // The bound covers the terminating NUL, so a longer text is cut and cannot run into the
        // next field.
        UTIL_StrCopyBounded(reinterpret_cast<char*>(out + kAtTexts + i * GUI_POPUP_TEXT_BYTES), f->texts[i],
                            GUI_POPUP_TEXT_BYTES);
    }
    be::Put32(out + kAtTime, f->time_ms);
    out[kAtKeep] = f->keep;
    // Function pointers travel as 32-bit numbers, with 0 standing for none. They mean something
    // only to the program that encoded them.
    be::Put32(out + kAtCloseHook, f->close_hook != nullptr ? OS_FnToU32(f->close_hook) : 0u);
    be::Put32(out + kAtCallback, f->callback != nullptr ? OS_FnToU32(f->callback) : 0u);
}

int GUI_DecodePopupRequest(const OS_Message* message, GUI_PopupRequestFields* f) {
    // Cleared before the checks, so after a refused message the caller finds zeros and not old
    // contents. The message may be null, but f may not.
    std::memset(f, 0, sizeof *f);
    if (message == nullptr || message->number != GUI_POPUP_REQUEST_NUMBER ||
        message->length < GUI_POPUP_REQUEST_BYTES) {
        return 0;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(message);
    f->node = be::Get32(in + kAtNode);
    f->text_from_id = in[kAtTextFromId];
    f->format = in[kAtFormat];
    f->text_id = be::Get32(in + kAtTextId);
    for (uint32_t i = 0; i < 3; ++i) {
        // bounded: a text field without its NUL is cut at 25 characters
        std::memcpy(f->texts[i], in + kAtTexts + i * GUI_POPUP_TEXT_BYTES, GUI_POPUP_TEXT_BYTES - 1);
        f->texts[i][GUI_POPUP_TEXT_BYTES - 1] = '\0';
    }
    f->time_ms = be::Get32(in + kAtTime);
    f->keep = in[kAtKeep];
    f->close_hook = OS_U32ToPtr<GUI_PopupCloseHook>(be::Get32(in + kAtCloseHook));
    f->callback = OS_U32ToPtr<GUI_PopupCallback>(be::Get32(in + kAtCallback));
    return 1;
}

void GUI_ShowPopupCore(uint32_t node, uint8_t text_from_id, uint8_t format, uint32_t text_id, const char* text1,
                       const char* text2, const char* text3, uint32_t time_ms, uint8_t keep,
                       GUI_PopupCloseHook* close_hook, GUI_PopupCallback* callback) {
    // A request that the engine state blocks is dropped silently: the caller gets no sign of it,
    // and the test counters do not move.
    if (!RequestPasses(node, text_id)) return;
    GUI_PopupRequestFields f{};
    f.node = node;
    f.text_from_id = text_from_id;
    f.format = format;
    f.text_id = text_id;
    const char* texts[3] = {text1, text2, text3};
    for (uint32_t i = 0; i < 3; ++i) {
        // A null text keeps the empty string from the zeroed structure, so callers pass null for
        // the texts they do not use.
        if (texts[i] != nullptr) UTIL_StrCopyBounded(f.texts[i], texts[i], GUI_POPUP_TEXT_BYTES);
    }
    f.time_ms = time_ms;
    f.keep = keep;
    f.close_hook = close_hook;
    f.callback = callback;
    // The alignment is needed because the encoder writes the head through an OS_Message pointer.
    alignas(4) uint8_t m[GUI_POPUP_REQUEST_BYTES];
    GUI_EncodePopupRequest(&f, m);
    // Counted before the post, so the counters tell what was requested and not whether the engine
    // task has handled it.
    g_request_count++;
    g_last_request = f;
    if (IsPlainNotice(f)) {
        g_notice_count++;
        g_last_notice = f.text_id;
    }
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
}

void GUI_ShowPopup(uint32_t node, uint8_t text_from_id, uint8_t format, uint32_t text_id, const char* text1,
                   const char* text2, const char* text3, uint32_t time_ms, uint8_t keep,
                   GUI_PopupCloseHook* close_hook) {
    // Passes no callback; a request that needs one goes through GUI_ShowPopupCore or one of the
    // question functions.
    GUI_ShowPopupCore(node, text_from_id, format, text_id, text1, text2, text3, time_ms, keep, close_hook,
                      nullptr);
}

void GUI_PopupText(uint32_t text_id) {
    GUI_ShowPopupCore(GUI_POPUP_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr, GUI_POPUP_DEFAULT_MS, 0,
                      nullptr, nullptr);
}

void GUI_ShowPopupWithData(uint32_t node, uint8_t text_from_id, uint32_t text_id, const char* text1,
                           const char* text2, const char* text3) {
    GUI_ShowPopupCore(node, text_from_id, 0, text_id, text1, text2, text3, GUI_POPUP_DEFAULT_MS, 0, nullptr,
                      nullptr);
}

void GUI_PopupTextBeep(uint32_t text_id) {
    // Differs from GUI_PopupText only in the keep value of 1.
    GUI_ShowPopupCore(GUI_POPUP_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr, GUI_POPUP_DEFAULT_MS, 1,
                      nullptr, nullptr);
}

void GUI_PopupTimed(uint32_t text_id, uint32_t time_ms) {
    // The time is passed on unchanged, 0 included, which is the value the question pop-ups use.
    GUI_ShowPopupCore(GUI_POPUP_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr, time_ms, 0, nullptr, nullptr);
}

void GUI_PopupTextWithHook(uint32_t text_id, GUI_PopupCloseHook* close_hook) {
    GUI_ShowPopupCore(GUI_POPUP_NOTICE, 1, 0, text_id, nullptr, nullptr, nullptr, GUI_POPUP_DEFAULT_MS, 0,
                      close_hook, nullptr);
}

void GUI_PopupWithCallback(uint32_t text_id, GUI_PopupCallback* callback) {
    // Questions carry a time of 0 in place of the default and give a callback, where the notices
    // have none.
    GUI_ShowPopupCore(GUI_POPUP_QUESTION, 1, 0, text_id, nullptr, nullptr, nullptr, 0, 0, nullptr, callback);
}

void GUI_PopupQuestionWithTexts(uint32_t text_id, const char* text1, const char* text2,
                                GUI_PopupCallback* callback) {
    // Format is 1 here and 0 in GUI_PopupWithCallback, because this request brings texts along
    // with the text id. The third text stays empty.
    GUI_ShowPopupCore(GUI_POPUP_QUESTION, 1, 1, text_id, text1, text2, nullptr, 0, 0, nullptr, callback);
}

}  // extern "C"
