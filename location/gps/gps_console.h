// Test-console commands of the GPS receiver and its stored data: 409 shows
// and erases the aiding store and the stored position, shows the clock and
// writes test positions; 343 switches the receiver's port (port 2) between
// the GPS driver (or whoever held it) and a console link that passes the
// receiver's output to the console; 344 sends one of 18 fixed UBX commands
// or raw bytes over that link; 342 reads the receiver's CFG-NAV5 settings
// over the link, prints them or changes one field.
// The handlers are rows of the "CP task" command table; the link's open,
// close, read and write and the CFG-NAV5 follow-ups run in the "PERS task"
// (posted by the port's notifications). The pending-command byte is the
// hand-over: the handlers set it only when it is free, the write clears it.
#pragma once

#include <cstdint>

#include "net/portmgr.h"
#include "system/sidata.h"

struct PORT_Port;

// The internal command ids of the four commands (typed as 342, 343, 344
// and 409): the ids the dispatcher hands them with.
inline constexpr uint32_t GPS_CMD_NAV5 = 103;
inline constexpr uint32_t GPS_CMD_PORT = 104;
inline constexpr uint32_t GPS_CMD_RECEIVER = 105;
inline constexpr uint32_t GPS_CMD_STORE = 168;
// The ids under which each command's replies are posted.
inline constexpr uint32_t GPS_REPLY_NAV5 = 103;
inline constexpr uint32_t GPS_REPLY_PORT = 104;
inline constexpr uint32_t GPS_REPLY_RECEIVER = 105;
inline constexpr uint32_t GPS_REPLY_STORE = 168;

inline constexpr uint32_t GPS_PORT_FUNCTION_CONSOLE = 7;
inline constexpr uint8_t GPS_PENDING_NONE = 0xFF;
inline constexpr uint8_t GPS_PENDING_RAW = 0xFE;
inline constexpr uint8_t GPS_RECEIVER_COMMANDS = 18;
inline constexpr uint8_t GPS_COMMAND_READ_NAV5 = 13;
inline constexpr uint32_t GPS_NAV5_FIELDS = 13;
inline constexpr uint32_t GPS_NAV5_FRAME_BYTES = 44;
inline constexpr uint32_t GPS_CONSOLE_NOTIFY_BYTES = 20;
inline constexpr uint32_t GPS_CONSOLE_NOTIFY_MS = 2000;  // 200 ticks
inline constexpr uint32_t GPS_DUMP_EPHEMERIS_BYTES = 17920;
inline constexpr uint32_t GPS_DUMP_ALMANAC_BYTES = 7680;

// Reply status words.
inline constexpr uint32_t GPS_CCTM_OK = 0;
inline constexpr uint32_t GPS_CCTM_BAD_PARAMS = 3;
inline constexpr uint32_t GPS_CCTM_BUSY = 4;

// Error reports.
inline constexpr uint32_t GPS_ERR_CCTM_NAV5_ARGS = 477;
inline constexpr uint32_t GPS_ERR_CCTM_PORT_ARGS = 276;
inline constexpr uint32_t GPS_ERR_CCTM_RECEIVER_ARGS = 571;
inline constexpr uint32_t GPS_ERR_CCTM_STORE_ARGS = 323;
inline constexpr uint32_t GPS_ERR_CCTM_PORT_OPTION = 297;
inline constexpr uint32_t GPS_ERR_NAV5_NO_FRAME = 512;
inline constexpr uint32_t GPS_ERR_RECEIVER_NO_FRAME = 645;
inline constexpr uint32_t GPS_ERR_LINK_OPEN = 726;
inline constexpr uint32_t GPS_ERR_LINK_CLOSE = 763;
inline constexpr uint32_t GPS_ERR_LINK_READ_UNBOUND = 797;
inline constexpr uint32_t GPS_ERR_LINK_READ_NO_PORT = 805;
inline constexpr uint32_t GPS_ERR_CONSOLE_TEXT_FULL = 892;
inline constexpr uint32_t GPS_ERR_COMMAND_SHORT = 1050;

// One receiver command of 344: complete UBX frames, checksums included.
struct GPS_ReceiverCommand {
    const uint8_t* frames;
    uint16_t length;
};

// One CFG-NAV5 field as 342 shows and sets it (offset in the whole frame).
struct GPS_Nav5Field {
    const char* name;  // the help line
    uint8_t size;
    uint8_t offset;
    uint8_t index;
    uint8_t is_signed;
};

// A row of the "CP task" command table.
struct GPS_CctmCommandRow {
    uint32_t command;
    SICCTM_CommandHandler* handler;
};

extern "C" {
extern const GPS_ReceiverCommand GPS_ReceiverCommandFrame[GPS_RECEIVER_COMMANDS];
extern const GPS_Nav5Field GPS_Nav5FieldTable[GPS_NAV5_FIELDS];
extern const GPS_CctmCommandRow GPS_CctmCommandRows[4];

// ---- command handlers ("CP task")
void GPS_CctmStoreCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 409
void GPS_CctmPortCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 343
void GPS_CctmReceiverCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 344
void GPS_CctmNav5Command(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 342

// ---- the console link service (function code 7 on port 2)
extern const PORTMGR_ServiceRecord GPS_ConsoleServiceOps;
uint32_t GPS_ConsoleOpen(PORT_Port* port);
void GPS_ConsoleClose(PORT_Port* port);
// "PERS task" (posted by the port's transmit-space and receive notifications).
void GPS_ConsoleWriteCommand(uint32_t port_id);
void GPS_ConsoleRead(uint32_t port_id);
void GPS_PrintNav5Settings(void);
void GPS_Nav5SetField(void);

// ---- tests
uint8_t GPS_ConsolePendingForTest(void);
void GPS_ConsoleResetForTest(void);
}
