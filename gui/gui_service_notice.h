// The service activity notice: the text of the pop-up of node 143 that the
// display shows while the radio is serviced through a maintenance interface
// (cloned, calibrated, databases or firmware parts loaded): what is happening
// and on which unit, from the last reported service state. Keys have no
// effect on it; the engine closes it.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;

inline constexpr uint32_t GUI_SERVICE_NODE = 143;
inline constexpr uint32_t GUI_SERVICE_TEXT_MAX = 37;  // characters of the whole text
inline constexpr uint32_t GUI_SERVICE_KIND_ANIMATED = 6;
inline constexpr uint16_t GUI_SERVICE_SIGNAL_STATE = 0x1C6B;
inline constexpr uint16_t GUI_SERVICE_SIGNAL_RECORD = 0x1D15;
inline constexpr uint32_t GUI_SERVICE_RECORD_TEXT_AT = 29;  // text of a 0x1D15 message

extern "C" {
// The last reported service state: unit number, activity code, identity
// kind (0 "TORSO ID ", 1 "CH ID ").
void GUI_SetServiceState(uint8_t unit, uint32_t code, uint32_t identity);
// The notice's text for the current state (at most 37 characters, in a
// buffer of at least 38 bytes); the result is the pop-up kind to show it
// with: 6 (animated) for the information-record text, else 0.
uint32_t GUI_BuildServiceText(char* out, uint32_t size);
// Builds the text into the pop-up, with its kind, and locks its input.
void GUI_ShowServiceActivity(Pw_Window* popup);
// The notice's signals: 0x1C6B rebuilds the text, 0x1D15 shows the
// record's text animated. Non-zero when consumed.
int GUI_ServiceNoticeSignal(Pw_Window* popup, const OS_Message* message);

void GUI_ServiceNoticeResetForTest(void);
}
