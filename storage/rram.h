// Retained-RAM client areas.
//
// The board RAM between the end of the persistent section and the start of
// the program code is not cleared by a restart. It is divided into named
// client areas that keep their contents across warm restarts: a module finds
// its data again after a reboot. A table in the last 40 bytes of the area
// records the layout; guard units around every client and a magic word on the
// table detect damage. A changed client version, a damaged layout, a wipe-all
// request or a hard reset (boot-loader reset letter 'H') rebuilds the layout
// and zeroes the data.
//
// Placement: the area starts at the first 8-byte boundary after the
// persistent section (0x40000400 + 468 bytes, so 0x400005D8) and ends where
// the program code starts, at the reset entry 0x40400000. The table lies at
// 0x403FFFD8..0x40400000, the client records just below it, and the clients
// are placed downward from there. Everything is measured in 8-byte units.
// Laid out once in cyg_user_start, before the tasks; a client finds its
// area from its own task, usually in its init. Not locked.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

inline constexpr uint32_t RRAM_AREA_BASE = 0x400005D8;
inline constexpr uint32_t RRAM_AREA_END = 0x40400000;
inline constexpr uint32_t RRAM_UNIT = 8;
inline constexpr uint32_t RRAM_TABLE_MAGIC = 0xEC57A71C;
inline constexpr uint32_t RRAM_LAYOUT_VERSION = 4;
inline constexpr uint32_t RRAM_NAME_BYTES = 30;
inline constexpr uint32_t RRAM_NAME_COMPARE = 29;
inline constexpr uint32_t RRAM_FRONT_GUARD = 0xC0FFEEEE;
inline constexpr uint32_t RRAM_BACK_GUARD = 0xDECAFBAD;
inline constexpr uint32_t RRAM_CONSOLE_COMMAND = 199;

// One constant entry of the client list.
struct RRAM_ClientDescriptor {
    OS_Ptr32<const char> name;
    uint16_t spare;
    uint16_t version;
    uint32_t minimum_bytes;
    uint32_t weight;  // share of the spare space
};
static_assert(sizeof(RRAM_ClientDescriptor) == 16);

// The record of one client area.
struct RRAM_Client {
    OS_Ptr32<uint8_t> area;  // first unit of data, just after the front guard
    char name[RRAM_NAME_BYTES];  // terminated; the last byte must be 0
    uint16_t unused;
    uint32_t size;           // data units, guards excluded
    uint16_t version;        // descriptor version the data was made with
    uint8_t zeroed;          // 1: (re)initialised at this start; 0: preserved
    uint8_t invalidated;     // set by the console: zero at the next start
};
static_assert(sizeof(RRAM_Client) == 44);

// The layout table, in the last 40 bytes of the area.
struct RRAM_Table {
    uint32_t magic;
    OS_Ptr32<uint8_t> base;  // start of the data part
    OS_Ptr32<uint8_t> free;  // lowest address given to a client so far
    uint32_t size;           // data part in units
    uint32_t layout_version;
    uint8_t wipe_all;        // set by the console: rebuild at the next start
    uint8_t unused[3];
    OS_Ptr32<RRAM_Client> clients;
    uint32_t count;
    uint32_t keep;           // keep argument of the start that last rebuilt
    uint32_t reserved;
};
static_assert(sizeof(RRAM_Table) == 40);

struct SICCTM_Request;
struct SICCTM_ReplyBody;

extern "C" {
// Start-up, from cyg_user_start after the boot-loader arguments: keep is 1
// unless the reset letter was 'H'. Sets the area up with the built-in client
// list (one client, "eventJournal").
void RRAM_Init(uint32_t keep);
// The set-up itself over any area (units of 8 bytes). A second set-up in the
// same start or an area of 5 units or less is a fatal stop.
void RRAM_Setup(void* area, uint32_t units, const RRAM_ClientDescriptor* descriptors,
                uint32_t count, uint32_t keep);

// A client's data, its size in bytes and whether it was zeroed at this
// start. An unknown name is a fatal stop.
void RRAM_GetClient(const char* name, void** area, uint32_t* size_bytes, uint8_t* zeroed);
bool RRAM_ClientExists(const char* name);
// Console flags, acted on at the next start.
void RRAM_InvalidateClient(const char* name);
void RRAM_MarkWipeAll(void);

// Client names in descriptor order: First/Next return the name (null at the
// end) and move the iterator; IterDone tells whether it has passed the end.
const char* RRAM_FirstClient(uint32_t* iter);
const char* RRAM_NextClient(uint32_t* iter);
bool RRAM_IterDone(const uint32_t* iter);

// The table of the current set-up (null before it).
RRAM_Table* RRAM_GetTable(void);

// Test-console command 199: list, invalidate, asciidump, hexdump.
void RRAM_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

// Host aid: forget the set-up of this start (as a restart clears the
// module's variables).
void RRAM_ResetForTest(void);
}
