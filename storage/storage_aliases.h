// The names by which call processing and analog signalling reach some
// storage services: each is the landed service under the caller's name, or
// a small form over one (the busy-list query, the file system's write-out
// and idle completion).
// Each runs in its caller's task, like the service it maps onto.
#pragma once

#include <cstdint>

typedef void FS_IdleCompletion(void);
struct OS_Message;

extern "C" {
uint32_t DB_CountChainNested011019(uint32_t list);        // DB_CountNestedChain011019
bool CP_FirstListChannel(uint32_t list, uint16_t* channel);  // DB_FindMarkedRingMember
// out := 0 first, then the ring walk of DB_FindRingEntryForKey, which answers
// false instead of stopping after a full turn without the key.
bool DB_FindListEntryOf(uint32_t channel, uint16_t* out);
uint8_t DB_IsEqualPair050F(uint32_t channel);  // DB_HasEqualPairChecked
bool FLASH_ProgramRaw(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                      const void* data);  // FLASH_WriteRegion
// Answers 0 for every channel and sets out to 0.
bool DB_GetBusyListEntry(uint32_t channel, uint16_t* out);

// Posts a write-out of what the file system holds; the completion (a
// function without arguments, or null) runs once the data is in flash.
// 0 accepted, 1 when no volume is mounted.
uint32_t FS_PostWriteOut(FS_IdleCompletion* completion);
// Stores a function that runs once, in the "FILESYSTEM task", when the file
// system has no job pending (checked at once and then every 50 ms).
void FS_SetIdleCompletion(FS_IdleCompletion* function);

// The directory's names of the channel-number checks: the highest number a
// channel takes (0xFFFCDF on a channel whose personality has kind 6, else 0;
// DB_GetLinkedValueLimit) and the parse of a decimal number, not 0, at most
// that, and unless allow_same is set not the radio's own number
// (DB_ParseDestinationNumber).
uint32_t DB_GetChannelMaxNumber(uint32_t channel);
bool DB_ParseChannelNumber(uint32_t channel, const char* text, uint32_t* out, uint32_t allow_same);

// Whether a kind-1 or kind-2 entry has element n of its ring; out := that
// member (DB_GetRingMember).
bool DB_GetLinkedEntryElement(uint32_t entry, uint32_t element, uint16_t* out);

// The configuration store's "PERS task" handler of 0x1C24, 0x2810 and
// 0x2841: a documented least form (nothing gives the store an effect for
// them), recorded in the stand-ins' call log.
void DB_HandlePersMessage(OS_Message* msg);
}
