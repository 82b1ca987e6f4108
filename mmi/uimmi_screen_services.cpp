// The MMI engine's services to the GUI toolkit and the screens (see the
// header). "UIMMI_ENGINE task".
#include "mmi/uimmi_screen_services.h"

#include "mmi/display/uimmi_messages.h"
#include "mmi/uimmi_requests.h"
#include "system/syserr.h"

namespace {

// Keeps a small static record of view positions, information-line numbers and an inactivity flag,
// which setters fill and getters read back. Option requests pass straight on to the request
// builders, and information-line texts to the confirmation, with nothing stored.
// UIMMI_ScreenServicesReset puts the whole record back to zero.
constexpr uint32_t kErrStyle = 622;
constexpr uint32_t kRecords = 2;

struct State {
    uint8_t position[kRecords];
    uint16_t number;
    uint16_t second_number;
    uint8_t inactivity;
};

State g{};

}  // namespace

extern "C" {

uint32_t UIMMI_GetFontForStyle(uint32_t style) {
    if (style < UIMMI_TEXT_STYLE_COUNT) return style;
    SYSERR_Report(kErrStyle, SYSERR_HERE(), style, 0);
    return 0;
}

void UIMMI_SetRecordPosition(uint8_t record, uint8_t position) {
    if (record < kRecords && position < UIMMI_RECORD_POSITIONS) g.position[record] = position;
}

// A record above 1 also reads as 0, so UIMMI_IsRecordAtFirstPosition(2) answers true.
uint8_t UIMMI_GetRecordPosition(uint8_t record) { return record < kRecords ? g.position[record] : 0; }

bool UIMMI_IsRecordAtFirstPosition(uint8_t record) { return UIMMI_GetRecordPosition(record) == 0; }

void UIMMI_RequestPersOption(uint32_t kind, uint32_t flag, uint32_t value) {
    // The request carries the value in one byte: 255 arrives whole, 256 as 0.
    UIMMI_RequestPers1C5B(kind, flag, static_cast<uint8_t>(value));
}

void UIMMI_RequestOptionValue(uint32_t kind) { UIMMI_RequestPers1C59(kind); }

void UIMMI_TakeInfoLineNumbers(uint16_t number, uint16_t second_number) {
    g.number = number;
    g.second_number = second_number;
}

void UIMMI_TakeInfoLineTexts(const char* text1, const char* text2) {
    // A null text becomes an empty one, so the confirmation gets two valid pointers.
    UIMMI_ConfirmInfoLineAction(text1 != nullptr ? text1 : "", text2 != nullptr ? text2 : "");
}

void UIMMI_GetInfoLineNumbers(uint16_t* number, uint16_t* second_number) {
    // Either pointer may be null when the caller wants just one number.
    if (number != nullptr) *number = g.number;
    if (second_number != nullptr) *second_number = g.second_number;
}

int UIMMI_GetKeypadInput(void*, uint32_t) { return 0; }

void UIMMI_SetInactivityWanted(uint8_t wanted) { g.inactivity = wanted != 0 ? 1 : 0; }
uint8_t UIMMI_IsInactivityWanted(void) { return g.inactivity; }

void UIMMI_ScreenServicesReset(void) { g = State{}; }

}  // extern "C"
