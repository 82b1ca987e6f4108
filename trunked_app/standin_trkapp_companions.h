// Stand-in until the data-terminal application protocol is built.
// The event handler feeds these three companions. Each function records its
// call (STANDIN_Call with its name and up to two values); the queries answer
// what a test set by name (0 otherwise). The data-terminal protocol's start
// keeps the one duty the application's start had: the MAP27 link's mode
// message 0x3001 when the link is configured. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- data-terminal application protocol
void TRKAPP_SetTerminalStatusBit(uint32_t bit, uint8_t on);
void TRKAPP_SendTerminalStatusMessage(void);
// Message 0x90 with a session id and a code.
void TRKAPP_SendTerminalEvent(uint16_t session, uint8_t code);
// Message 0x80 with the code.
void TRKAPP_SendTerminalAck(uint8_t code);
// Message 0x6000 (the received block belongs to the receiver: freed).
void TRKAPP_HandleTerminalMessage(OS_Message* msg);
void TRKAPP_SetTerminalLinkMode(uint8_t mode, uint16_t maxBlock);
void TRKAPP_OnTerminalLinkEvent(uint32_t event);
void TRKAPP_SetTerminalEnabled(uint8_t on);
void TRKAPP_ClearTerminalPending(void);
// The protocol's start: the MAP27 link's mode 0x3001 when it is configured.
void TRKAPP_StartTerminalProtocol(void);
bool TRKAPP_IsTerminalDataCallWithCap4(void);
void TRKAPP_BlockTerminalData(void);

// ---- tests
// The answer of a query of these stand-ins (by its name); 0 unless set.
void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value);
void TRKAPP_StandinAnswersResetForTest(void);
uint32_t TRKAPP_StandinAnswer(const char* name);
}
