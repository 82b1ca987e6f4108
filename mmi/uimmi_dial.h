// Dial-string entries: screens and menus in which the user composes a number
// or a command build one dial string through a small stack of entries (up to
// four) that share one 138-byte heap buffer. Each entry's type decides the
// fixed prefix and suffix around the digits typed; finishing the outermost
// entry sends the string as a dial request.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_DIAL_ENTRIES = 4;
inline constexpr uint32_t UIMMI_DIAL_CHARS = 137;  // the buffer holds 137 characters and a NUL

struct UIMMI_DialEntry {
    uint8_t active;
    uint32_t type;     // 1..14
    uint8_t start;     // where the entry's text begins in the buffer
    uint8_t composed;  // its text has been written
};

extern "C" {
// Frees the buffer and clears every entry.
void UIMMI_ResetDialEntries(void);
// Pushes an entry; 0 (error 244) when four are already open.
bool UIMMI_BeginDialEntry(uint32_t type);
// Writes the current entry's text around digits (null: none); 1 when every
// piece fitted (and when there is nothing to compose).
bool UIMMI_ComposeDialString(const char* digits, uint8_t length);
// Pops the current entry, taking its text back out.
void UIMMI_EndDialEntry(void);
// Completes the string and sends it (finishing types) or aborts.
void UIMMI_FinishDialEntry(void);
// Copies length characters at position when they fit the 137 characters.
bool UIMMI_AppendDial(uint32_t position, const char* text, uint32_t length);
// buffer (at least 138 bytes) = the string; answers its length.
uint8_t UIMMI_GetDialString(char* buffer);
uint8_t UIMMI_DialSpaceLeft(void);
uint32_t UIMMI_GetDialEntryType(void);
bool UIMMI_HasDialEntry(void);
bool UIMMI_IsSingleType2Entry(void);
// Menu item id -> dial entry type; 0 (and type 0) for any other id. type may
// be null.
bool UIMMI_ClassifyDialCode(uint32_t item_id, uint32_t* type);
// The entry screens' name of the same: a node id that starts a dial entry.
bool UIMMI_GetNodeDialEntryType(uint32_t node, uint32_t* type);
// Error 831, reset, redraw.
void UIMMI_AbortDialEntry(void);

// Tests: forgets the stack and its buffer without freeing it (the buffer
// lived in an earlier run's heap).
void UIMMI_DialResetForTest(void);
// Tests: the entry count and an entry of the stack.
uint8_t UIMMI_DialEntryCountForTest(void);
UIMMI_DialEntry UIMMI_DialEntryForTest(uint32_t index);
}
