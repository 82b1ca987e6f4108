// The service activity notice (see the header).
#include "gui/gui_service_notice.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_popup.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_inforec.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/os_msg.h"
#include "system/util_text.h"

namespace {

// Turns the last reported service state into the text and kind of a pop-up whose input is locked.
// GUI_SetServiceState stores the state in g and draws nothing, so it has to run before
// GUI_ShowServiceActivity or the state signal for the new values to appear. GUI_BuildServiceText
// then picks a plain text, the text of information record B, or a composed heading with a word and
// a unit number. The record signal bypasses g and shows the text carried in the message itself.
// Both routes end in Apply.
constexpr uint32_t kTextBytes = GUI_SERVICE_TEXT_MAX + 1;
constexpr uint32_t kTextIdle = 94;
constexpr uint32_t kTextHeading = 424;
constexpr uint32_t kTextCode11 = 138;
constexpr uint32_t kCodeIdle = 0;
constexpr uint32_t kCodeRecord = 8;
constexpr uint32_t kCode11 = 11;
// Information record B keeps the message's first 44 bytes as received
// (head included), so its text sits at the message's byte 29.
constexpr uint32_t kRecordTextAt = GUI_SERVICE_RECORD_TEXT_AT;
constexpr uint32_t kRecordBytes = 44;

struct Word {
    uint32_t code;
    const char* text;
};
constexpr Word kWords[] = {
    {1, "\nCLONE\n"}, {2, "\nCAL\n"}, {3, "\nDB\n"}, {6, "\nDSP\n"}, {9, "\nFPGA\n"}, {12, "\nTPM\n"},
};

struct State {
    uint8_t unit;
    uint32_t code;
    uint32_t identity;
} g{};

// Codes without an entry, such as 4, give UNKNOWN. Codes 0, 8 and 11 do not get here, because
// GUI_BuildServiceText handles them first.
const char* WordOf(uint32_t code) {
    for (const Word& w : kWords) {
        if (w.code == code) return w.text;
    }
    return "\nUNKNOWN\n";
}

// A text of at most 37 characters from bytes that need not be terminated.
void CopyRecordText(char* out, const uint8_t* from, uint32_t available) {
    // With n at most 37, the terminator lands at index 37 at the latest, the last byte of a
    // 38-byte buffer.
    const uint32_t n = available < GUI_SERVICE_TEXT_MAX ? available : GUI_SERVICE_TEXT_MAX;
    uint32_t i = 0;
    for (; i < n && from[i] != 0; ++i) out[i] = static_cast<char>(from[i]);
    out[i] = '\0';
}

void Apply(Pw_Window* popup, const char* text, uint32_t kind) {
    GUI_PopupSetText(popup, text);
    // Kind 0 means no kind of its own, so the pop-up keeps the one it has.
    if (kind != 0) GUI_SetPopupKind(popup, kind);
    if (GUI_PopupRecord* r = GUI_GetWidgetRecord(popup); r != nullptr) r->input_locked = 1;
}

}  // namespace

extern "C" {

void GUI_SetServiceState(uint8_t unit, uint32_t code, uint32_t identity) { g = State{unit, code, identity}; }

uint32_t GUI_BuildServiceText(char* out, uint32_t size) {
    if (out == nullptr || size == 0) return 0;
    char text[kTextBytes] = "";
    uint32_t kind = 0;
    if (g.code == kCodeIdle || g.code == kCode11) {
        UIMMI_GetText(g.code == kCodeIdle ? kTextIdle : kTextCode11, text, sizeof text);
    } else if (g.code == kCodeRecord) {
        kind = GUI_SERVICE_KIND_ANIMATED;
        if (const uint8_t* record = UIMMI_GetInfoRecordB(); record != nullptr) {
            CopyRecordText(text, record + kRecordTextAt, kRecordBytes - kRecordTextAt);
        }
    } else {
        UIMMI_GetText(kTextHeading, text, sizeof text);
        UTIL_StrCatBounded(text, WordOf(g.code), sizeof text);
        // An identity other than 0 or 1 gets no prefix, just the number. Code 2, identity 1 and
        // unit 12 give the heading, CAL on its own line, then "CH ID 12".
        if (g.identity == 0) UTIL_StrCatBounded(text, "TORSO ID ", sizeof text);
        if (g.identity == 1) UTIL_StrCatBounded(text, "CH ID ", sizeof text);
        char digits[3] = "";
        UTIL_FormatTwoDigits(g.unit, digits);
        UTIL_StrCatBounded(text, digits, sizeof text);
    }
    // The text is built at full size first, so a smaller caller buffer merely shortens it.
    UTIL_StrCopyBounded(out, text, size);
    return kind;
}

void GUI_ShowServiceActivity(Pw_Window* popup) {
    char text[kTextBytes];
    const uint32_t kind = GUI_BuildServiceText(text, sizeof text);
    Apply(popup, text, kind);
}

int GUI_ServiceNoticeSignal(Pw_Window* popup, const OS_Message* message) {
    if (message == nullptr) return 0;
    if (message->number == GUI_SERVICE_SIGNAL_STATE) {
        GUI_ShowServiceActivity(popup);
        if (popup != nullptr) Pw_WindowRepaint(popup);
        return 1;
    }
    if (message->number == GUI_SERVICE_SIGNAL_RECORD) {
        char text[kTextBytes] = "";
        // The test also keeps the unsigned subtraction below from wrapping. A 40-byte message
        // leaves 11 text bytes; one of 29 bytes or fewer shows an empty text.
        if (message->length > GUI_SERVICE_RECORD_TEXT_AT) {
            CopyRecordText(text, reinterpret_cast<const uint8_t*>(message) + GUI_SERVICE_RECORD_TEXT_AT,
                           message->length - GUI_SERVICE_RECORD_TEXT_AT);
        }
        Apply(popup, text, GUI_SERVICE_KIND_ANIMATED);
        if (popup != nullptr) Pw_WindowRepaint(popup);
        return 1;
    }
    return 0;
}

void GUI_ServiceNoticeResetForTest(void) { g = State{}; }

}  // extern "C"
