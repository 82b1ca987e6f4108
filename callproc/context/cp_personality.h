// The digital personality of the current channel and the channel
// configuration getters of the radio data services and test interfaces.
//
// When the radio moves to a channel whose linked entry is of kind 6, the
// personality is installed: the group-0x1C callbacks, the radio data
// services' transaction mode, and a one-entry cache from a channel to its
// personality value (0x010525) that the list module's and radio data
// services' hooks read. Runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_MSG_DATA_CHANNEL_VALUE = 0x2801;
inline constexpr uint32_t CP_ENTRY_NAME_CHARS = 45;
inline constexpr uint32_t CP_ENTRY_NAME_RECORD_BYTES = 184;
inline constexpr uint32_t CP_ENTRY_NAME_SHORT_RECORD_BYTES = 88;
inline constexpr uint32_t CP_ENTRY_NAME_ID_OFFSET = 48;  // u32 party id, after the length byte and the text

extern "C" {
void CP_SelectPersonality(uint16_t entry);
void CP_ClearPersonality(void);
uint16_t CP_GetCurrentPersonality(void);
void CP_InstallPersonalityHooks(uint16_t linked_entry);
uint16_t CP_PersonalityValueOfChannel(uint16_t channel);
uint16_t CP_PersonalityWordOfChannel(uint16_t channel);
// 0x2801 (16 bytes): 8, 9 requester, 10, 11 local, u16 table-0xCA row at
// 12, u16 channel at 14; taken on a channel of personality kind 6.
void CP_SetDataChannelValue(const OS_Message* msg);
uint16_t CP_FindPairEntry(uint32_t a, uint32_t b);
// The entry of a status list (table 0x01D0: status in 0x01D000, list in
// 0x01D001) that holds the status; 0xFFFF when absent.
uint16_t CP_FindStatusEntry(uint32_t status, uint16_t list);
uint32_t CP_GetPersonalityIdentity(void);
uint32_t CP_FormatEntryNameById(uint16_t entry, uint32_t a, char* buffer, uint32_t size, uint8_t* length);
// Record: byte length, 45 characters and a terminator, u32 party id (big-endian) at CP_ENTRY_NAME_ID_OFFSET.
void CP_FormatEntryName45(uint16_t record_index, uint32_t party_id, uint8_t* record);       // 184 bytes
void CP_FormatEntryName45Short(uint16_t record_index, uint32_t party_id, uint8_t* record);  // 88 bytes

// Getters: one configuration value of the entry (the database must be loaded).
uint16_t CP_GetValue010525(uint32_t entry);
uint32_t CP_GetValue01CA00(uint32_t entry);
uint8_t CP_GetChannelByteRaw534(uint32_t entry);
uint16_t CP_GetChannelWordRaw535(uint32_t entry);
bool CP_GetFlag01156A(uint32_t entry);
bool CP_GetFlag011546(uint32_t entry);
bool CP_GetFlag011547(uint32_t entry);
uint8_t CP_GetMapped011548(uint32_t entry);
uint32_t CP_GetValue011549(uint32_t entry);
bool CP_GetFlag011553(uint32_t entry);
uint16_t CP_GetValue01154F(uint32_t entry);
uint16_t CP_GetValue01154C(uint32_t entry);
bool CP_GetFlag011561(uint32_t entry);
bool CP_GetFlag01155B(uint32_t entry);
bool CP_GetFlag011559(uint32_t entry);
bool CP_GetFlag01155E(uint32_t entry);
uint32_t CP_GetMillis01155D(uint32_t entry);
uint16_t CP_GetValue01D003(uint32_t entry);
uint16_t CP_GetValue01D004(uint32_t entry);
uint32_t CP_GetValue011556(uint32_t entry);

void CP_PersonalityResetForTest(void);

// The directory row a channel names, for the data services' directory
// action. Least form: no configuration value links a channel to a row of the
// programmed directory, so every channel answers "no row" (false, row
// 0xFFFF) and the directory action does nothing; each call is recorded in
// the stand-ins' call log.
bool CP_GetChannelDirectoryRow(uint32_t channel, uint16_t* row);
}
