// The serial programming protocol: a programming tool on a serial port (or
// the over-the-air update replaying recorded commands through an internal
// port pair) reads and writes the configuration databases, reads radio
// information and handles voice-annunciation slots.
//
// A command is a line ended by CR: text (the command name and upper-case
// hex pairs) or binary (a code byte and raw bytes, DLE escaping CR, DLE,
// '>' and '^'). The radio answers with data frames (160/161), error frames
// (162/163), the challenge (164) and the prompt ">" (no CR) once ready for
// the next command. '^' on the line asks the application host to restart.
//
// One session at a time. Open and close run in the "SISCM_LOW_LATENCY task"
// (the port manager's record for function code 1); reading, decoding,
// execution and answers run in the "FS_CLIENT task"; the port's notices
// only post there. The write lock, the authentication state and the count
// of checksum mismatches are module-wide and live for the run.
#pragma once

#include <cstdint>

#include "drivers/port.h"

struct PORTMGR_ServiceRecord;
struct DB_Version;
struct DB_FieldInfo;

inline constexpr uint32_t PCPROG_FUNCTION = 1;  // the port manager's function code

// Answer codes (first byte of a binary answer).
inline constexpr uint8_t PCPROG_ANSWER_DATA = 160;
inline constexpr uint8_t PCPROG_ANSWER_DATA_CHECKED = 161;
inline constexpr uint8_t PCPROG_ANSWER_ERROR = 162;
inline constexpr uint8_t PCPROG_ANSWER_ERROR_TEXT = 163;
inline constexpr uint8_t PCPROG_ANSWER_CHALLENGE = 164;

// Special characters.
inline constexpr uint8_t PCPROG_CR = 0x0D;
inline constexpr uint8_t PCPROG_DLE = 0x10;
inline constexpr uint8_t PCPROG_PROMPT = 0x3E;  // '>'
inline constexpr uint8_t PCPROG_BREAK = 0x5E;   // '^'

// Result codes of command handling.
inline constexpr uint32_t PCPROG_OK = 0;
inline constexpr uint32_t PCPROG_ERR_UNKNOWN = 1;
inline constexpr uint32_t PCPROG_ERR_CHECKSUM = 2;
inline constexpr uint32_t PCPROG_ERR_SEQUENCE = 3;
inline constexpr uint32_t PCPROG_ERR_NOT_AVAILABLE = 4;
inline constexpr uint32_t PCPROG_ERR_LENGTH = 5;
inline constexpr uint32_t PCPROG_ERR_NO_SESSION = 7;
inline constexpr uint32_t PCPROG_ERR_TOO_LONG = 8;
inline constexpr uint32_t PCPROG_ERR_STORE = 9;
inline constexpr uint32_t PCPROG_ERR_NO_SESSION_TO_END = 10;
inline constexpr uint32_t PCPROG_ERR_RANGE = 12;
inline constexpr uint32_t PCPROG_ERR_NO_SERIAL = 13;
inline constexpr uint32_t PCPROG_ERR_DATABASE = 14;
inline constexpr uint32_t PCPROG_ERR_PLATFORM = 22;
inline constexpr uint32_t PCPROG_ERR_CRC = 24;
inline constexpr uint32_t PCPROG_ERR_AUTH = 25;
inline constexpr uint32_t PCPROG_ERR_LOCKED = 34;
inline constexpr uint32_t PCPROG_LATER = 16;  // the answer comes later

// Reports.
inline constexpr uint32_t PCPROG_REPORT_SHORT_WRITE = 212;
inline constexpr uint32_t PCPROG_REPORT_INFO_TOO_LARGE = 388;
inline constexpr uint32_t PCPROG_REPORT_LIST_TABLES = 549;
inline constexpr uint32_t PCPROG_REPORT_FRAME = 600;
inline constexpr uint32_t PCPROG_REPORT_SHORT_READ = 695;
inline constexpr uint32_t PCPROG_REPORT_CRC_LENGTH = 742;
inline constexpr uint32_t PCPROG_REPORT_PLAY_SLOT = 764;
inline constexpr uint32_t PCPROG_REPORT_SLOT_OP = 829;
inline constexpr uint32_t PCPROG_REPORT_READ_SLOT = 838;
inline constexpr uint32_t PCPROG_REPORT_NO_CURSOR = 1028;

inline constexpr uint32_t PCPROG_INPUT_BYTES = 520;
inline constexpr uint32_t PCPROG_ANSWER_BYTES = 1040;
inline constexpr uint32_t PCPROG_ERROR_TEXT_BYTES = 256;
inline constexpr uint16_t PCPROG_STREAM_SPACE = 539;  // transmit space before each streamed block
inline constexpr uint32_t PCPROG_BLOCK_DATA = 255;    // data bytes of one streamed block
inline constexpr uint32_t PCPROG_BAUD_DELAY_MS = 50;
inline constexpr uint32_t PCPROG_AUTH_FAIL_DELAY_MS = 250;
inline constexpr uint32_t PCPROG_INFO_RECORDS = 13;
inline constexpr uint32_t PCPROG_CHALLENGE_CHARS = 28;
inline constexpr uint16_t PCPROG_RESTART_MESSAGE = 0x2842;  // posted by SIG_NotifyExternalAccess

// Command codes.
enum : uint8_t {
    PCPROG_CMD_BEGIN = 128,        // "b"
    PCPROG_CMD_END = 129,          // "e"
    PCPROG_CMD_ABORT = 130,        // "a"
    PCPROG_CMD_SESSION = 131,      // "i"
    PCPROG_CMD_LIST = 132,         // "l"
    PCPROG_CMD_READ = 133,         // "r"
    PCPROG_CMD_READ_MORE = 135,    // "rs"
    PCPROG_CMD_RANGE = 136,        // "x"
    PCPROG_CMD_WRITE = 137,        // "w"
    PCPROG_CMD_PLATFORM = 138,     // "d"
    PCPROG_CMD_WRITE_MORE = 139,   // "ws"
    PCPROG_CMD_LIST_DEVICE = 144,  // "ld"
    PCPROG_CMD_DATABASE = 145,     // "p"
    PCPROG_CMD_BAUD = 147,         // "g"
    PCPROG_CMD_CRC = 148,          // "c"
    PCPROG_CMD_TEXTS = 151,        // "te"
    PCPROG_CMD_AUTH = 152,         // "ar"
    PCPROG_CMD_LIST_PORTS = 153,   // "lp"
    PCPROG_CMD_VA_PLAY = 155,      // "varm"
    PCPROG_CMD_VA_READ_ALT = 156,  // "varh"
    PCPROG_CMD_VA_WRITE = 157,     // "vaw"
    PCPROG_CMD_VA_OP3 = 158,       // "vac"
    PCPROG_CMD_VA_READ = 159,      // "var"
    PCPROG_CMD_VA_COUNT = 160,     // "van"
    PCPROG_CMD_VA_START = 161,     // "vav"
    PCPROG_CMD_VA_FINISH = 162,    // "vaf"
    PCPROG_CMD_COPY_RANGE = 163,   // "cs"
    PCPROG_CMD_COPY_TABLES = 164,  // "cre"
    PCPROG_CMD_STORE_KEY = 175,    // "st"
};

// One row of the command table: the text limits count the whole line
// before the CR (name and hex characters).
struct PCPROG_Command {
    const char* name;
    uint8_t code;
    uint16_t min_length;
    uint16_t max_length;
};
inline constexpr uint32_t PCPROG_COMMAND_COUNT = 29;
extern const PCPROG_Command PCPROG_Commands[PCPROG_COMMAND_COUNT];

// The record cursor: which database and table the commands work on, the
// range of records and fields, and the bit packer of table reads.
struct PCPROG_RecordCursor {
    void* update;         // the database update session (none until "b")
    DB_Version* version;  // the database object used for reading
    uint32_t database;    // 0..3, 1 at start
    uint32_t table;
    uint32_t first_record, last_record;
    uint32_t first_field, last_field;
    uint32_t record, field;
    uint32_t element;
    bool finished;
    bool write_mode;
    uint32_t acc_low, acc_high;  // bit packer: 64-bit accumulator
    uint32_t bits;
    // Descriptor scratch: the current field's width, prefix and count.
    uint8_t width, prefix_bytes, max_count;
    uint32_t used;  // elements of the current field to emit
    bool prefix_done;
    uint32_t info_index;  // table 0: the next information record
};

struct PCPROG_Session {
    PORT_Port* port;
    bool internal_link;
    bool error_reported;
    uint32_t first_error;
    char error_text[PCPROG_ERROR_TEXT_BYTES];
    uint32_t error_text_length;
    bool reading_stopped;
    bool prompt_sent;
    bool streaming;
    bool slot_streaming;
    bool escape_pending;
    bool binary;
    bool write_command;
    uint8_t expected_sequence;
    uint8_t stream_prefix;
    uint8_t stream_counter;
    uint16_t stream_slot;
    uint32_t input_length;
    uint32_t payload_length;  // bytes including the code
    uint32_t hex_count;
    uint8_t input[PCPROG_INPUT_BYTES];
    uint8_t answer[PCPROG_ANSWER_BYTES];
    PCPROG_RecordCursor cursor;
};

extern "C" {
// ---- "SISCM_LOW_LATENCY task": the port manager's record for function code 1
uint32_t PCPROG_OpenService(PORT_Port* port);
void PCPROG_CloseService(PORT_Port* port);
extern const PORTMGR_ServiceRecord PCPROG_ServiceOps;

// ---- "FS_CLIENT task"
// Takes the waiting bytes of the session's port (the receive notice posts it).
void PCPROG_ReadInput(void);
// Decodes and executes the line in the input buffer: a result code.
uint32_t PCPROG_DecodeCommand(PCPROG_Session* session);
// Builds one answer frame of the current command's form and writes it.
void PCPROG_SendAnswer(PCPROG_Session* session, uint8_t code, uint32_t length, const uint8_t* data);
void PCPROG_SendError(PCPROG_Session* session, uint32_t code);
// Sends the prompt now (the writing commands, once their block is checked).
void PCPROG_SendPrompt(PCPROG_Session* session);
// Finishes the current command (answers its error and the prompt unless
// already sent) and waits for the next line.
void PCPROG_EndCommand(PCPROG_Session* session);
// Begins a streamed answer with kind = prefix bytes per block (0, 1, 2): 16.
uint32_t PCPROG_StartStreaming(uint32_t kind);
// Sends the next streamed block (the transmit-space notice posts it).
void PCPROG_StreamNext(void);
// Checks the trailing checksum of the payload: 0 or 2 (counted).
uint32_t PCPROG_CheckChecksum(PCPROG_Session* session);
// The block-writing commands' header (h bytes with the code, the sequence
// byte at h - 2 and the count at h - 1): 0, 5, 2 or 3; *first when the
// block starts a new sequence.
uint32_t PCPROG_CheckBlockSequence(PCPROG_Session* session, uint32_t header, bool* first);
// Deferred answers: records the result unless one is recorded, then ends
// the command.
void PCPROG_SetResult(uint32_t code);
void PCPROG_Complete(void);
// Authentication: builds and sends the challenge (0, 13 or 25); checks
// the tool's 8-byte answer (0 or 25).
uint32_t PCPROG_MakeChallenge(PCPROG_Session* session);
uint32_t PCPROG_CheckResponse(const uint8_t* response, uint32_t length);
bool PCPROG_IsAuthenticated(void);

// ---- any task
void PCPROG_SetWriteLock(bool locked);
void PCPROG_SetExtendedTexts(bool on);
bool PCPROG_IsWriteLocked(void);
// Bit 0 of the protocol's mode word: extended error texts.
uint32_t PCPROG_GetModeBit(void);
uint32_t PCPROG_ChecksumMismatches(void);
// The session (null while none is open).
PCPROG_Session* PCPROG_GetSession(void);

// ---- commands (pcprog_commands.cpp)
// Executes the decoded command by its code.
uint32_t PCPROG_Execute(PCPROG_Session* session);
// True when the command may run before the tool is authenticated.
bool PCPROG_AllowedUnauthenticated(const PCPROG_Session* session);
void PCPROG_CursorInit(PCPROG_RecordCursor* cursor);
void PCPROG_CursorRelease(PCPROG_RecordCursor* cursor);
// The cursor's current field from the database's answer about it (result
// and descriptor of DB_GetFieldInfo): an absent field carries nothing (no
// width, no elements, its prefix done); any other failure is
// PCPROG_ERR_NO_SERIAL. The used length is left at 0 for the caller, which
// knows how to find it.
uint32_t PCPROG_CursorTakeField(PCPROG_RecordCursor* cursor, uint32_t result, const DB_FieldInfo* info);
uint32_t PCPROG_SelectTable(uint32_t table, PCPROG_RecordCursor* cursor);
uint32_t PCPROG_SetRange(PCPROG_RecordCursor* cursor, uint32_t table, uint32_t first_record, uint32_t last_record,
                         uint32_t first_field, uint32_t last_field);
uint32_t PCPROG_PrepareRead(PCPROG_RecordCursor* cursor);
uint32_t PCPROG_ReadTableBits(PCPROG_RecordCursor* cursor, uint32_t limit, uint8_t* out, uint32_t* count);
uint32_t PCPROG_ReadInfoRecord(uint32_t index, uint32_t database, uint32_t limit, uint8_t* out, uint32_t* count);
uint32_t PCPROG_TableCrc(PCPROG_RecordCursor* cursor, uint32_t table, uint32_t expected, uint8_t* out,
                         uint32_t limit, uint32_t* count, bool check);
// Fills one streamed block's data: 0 with *count (0 = the stream ends) or an error.
uint32_t PCPROG_FillStreamBlock(PCPROG_Session* session, uint8_t* out, uint32_t limit, uint32_t* count);

// ---- tests
void PCPROG_ResetForTest(void);
}
