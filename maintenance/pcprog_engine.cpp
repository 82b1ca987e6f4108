// The serial programming protocol's engine: the session, the reading loop,
// the framing in both directions, the command table and its decoding, the
// integrity checks, authentication and streamed answers.
#include <cstdio>
#include <cstring>

#include "dmr/voice/dmr_privacy_store.h"
#include "drivers/hal_keystore.h"
#include "maintenance/pcprog.h"
#include "maintenance/pcprog_session.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_tea.h"

// Runs one serial programming session at a time in the FS_CLIENT task: port notices only post
// calls, and PCPROG_ReadInput collects bytes until a carriage return. PCPROG_DecodeCommand then
// brings the text and binary forms to one layout, the code byte followed by the payload, and hands
// it to PCPROG_Execute. A result of PCPROG_LATER leaves reading stopped until PCPROG_Complete or
// the end of a stream; other results go at once through PCPROG_EndCommand, which prompts, resets
// the input and arms the port again. Errors gather in first_error and are answered just before the
// prompt.
const PCPROG_Command PCPROG_Commands[PCPROG_COMMAND_COUNT] = {
    {"varm", 155, 4, 8},  {"varh", 156, 8, 8},   {"vaw", 157, 7, 10000}, {"vac", 158, 5, 13},
    {"var", 159, 7, 7},   {"van", 160, 3, 3},    {"vav", 161, 3, 3},     {"vaf", 162, 7, 7},
    {"cre", 164, 5, 69},  {"cs", 163, 10, 10},   {"rs", 135, 2, 2},      {"ws", 139, 8, 10000},
    {"ld", 144, 2, 2},    {"lp", 153, 2, 2},     {"te", 151, 2, 2},      {"ar", 152, 2, 10000},
    {"st", 175, 14, 10000}, {"b", 128, 1, 1},    {"e", 129, 1, 1},       {"a", 130, 1, 1},
    {"i", 131, 9, 9},     {"l", 132, 1, 1},      {"r", 133, 3, 3},       {"x", 136, 15, 15},
    {"w", 137, 9, 10000}, {"d", 138, 3, 3},      {"p", 145, 3, 3},       {"g", 147, 9, 11},
    {"c", 148, 3, 11},
};

namespace {

// What stands outside the session member outlives a close: PCPROG_OpenService renews the session
// alone, and only PCPROG_ResetForTest puts the whole structure back to its defaults.
struct Module {
    bool open = false;
    PCPROG_Session session{};
    bool extended_texts = false;
    bool write_lock = false;
    bool challenge_pending = false;
    bool authenticated = false;
    uint32_t challenge_time = 0;
    uint32_t challenge_serial = 0;
    uint32_t challenge_key_id = 0;
    uint32_t checksum_mismatches = 0;
};
Module g;

// These four bytes steer the framing, so PCPROG_SendAnswer puts a DLE before them when they occur
// as data. The set must agree with the branches in PCPROG_ReadInput.
bool IsSpecial(uint8_t b) {
    return b == PCPROG_CR || b == PCPROG_DLE || b == PCPROG_PROMPT || b == PCPROG_BREAK;
}

void ReadInTask(void*) { PCPROG_ReadInput(); }
void StreamInTask(void*) { PCPROG_StreamNext(); }

// The call carries the port's id (the engine works on its one session).
void Post(OS_CallFunction* fn, uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, fn, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// Port notices arrive outside the task: they only post.
void OnRxNotice(uint32_t port_id) { Post(&ReadInTask, port_id); }
void OnTxNotice(uint32_t port_id) { Post(&StreamInTask, port_id); }

// One waiting byte is enough for a notice, because PCPROG_ReadInput drains whatever has arrived by
// the time it runs.
void ArmReceive(PCPROG_Session* s) { PORT_NotifyRxAvailable(s->port, 1, 0, &OnRxNotice); }

// A command that ended outside the reading loop (a stream, a deferred
// answer): bytes the tool sent meanwhile are read now.
void ResumeReading(PCPROG_Session* s) {
    // Posted rather than called, so the code that ended the command returns before the next
    // command is read.
    if (PORT_GetRxCount(s->port) > 0) Post(&ReadInTask, PORT_GetId(s->port));
}

void WriteFrame(PCPROG_Session* s, const uint8_t* frame, uint32_t length) {
    // A frame the port takes only in part is not sent again; the report carries the length it
    // should have had.
    if (PORT_Write(s->port, frame, static_cast<uint16_t>(length)) != length) {
        SYSERR_Report(PCPROG_REPORT_SHORT_WRITE, 0, length, 0);
    }
}

// The break character and a failed authentication: the radio restarts into
// the boot loader's normal start.
void RequestRestart(void) {
    OS_SetRebootArg(0);
    OS_SetResetCodeB(OS_GetBootArgCode());
    SIG_NotifyExternalAccess();
}

// Codes without a case here share the text "error"; the number that PCPROG_SendError puts before
// the text still tells them apart.
const char* ErrorText(uint32_t code) {
    switch (code) {
        case PCPROG_ERR_UNKNOWN: return "unknown command";
        case PCPROG_ERR_CHECKSUM: return "checksum wrong";
        case PCPROG_ERR_SEQUENCE: return "block sequence wrong";
        case PCPROG_ERR_NOT_AVAILABLE: return "table not available";
        case PCPROG_ERR_LENGTH: return "wrong length";
        case PCPROG_ERR_NO_SESSION: return "no update session";
        case PCPROG_ERR_TOO_LONG: return "line too long";
        case PCPROG_ERR_STORE: return "store refused";
        case PCPROG_ERR_NO_SESSION_TO_END: return "no update session to end";
        case PCPROG_ERR_RANGE: return "out of range";
        case PCPROG_ERR_NO_SERIAL: return "not available";
        case PCPROG_ERR_DATABASE: return "no such database";
        case PCPROG_ERR_PLATFORM: return "wrong platform";
        case PCPROG_ERR_CRC: return "CRC mismatch";
        case PCPROG_ERR_AUTH: return "authentication failed";
        case PCPROG_ERR_LOCKED: return "write locked";
        default: return "error";
    }
}

void RecordError(PCPROG_Session* s, uint32_t code) {
    // The first error of a command wins, since later ones are often its consequences. Zero means
    // none, and PCPROG_SendPrompt sets it back.
    if (code != PCPROG_OK && s->first_error == 0) s->first_error = code;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- service

uint32_t PCPROG_OpenService(PORT_Port* port) {
    if (port == nullptr) return 0;
    if (g.open) return 0;  // one session: the existing one is kept
    g.session = PCPROG_Session{};
    g.open = true;
    PCPROG_Session* s = &g.session;
    s->port = port;
    PCPROG_CursorInit(&s->cursor);
    DMR_ReconcileSettingsItem16();
    const uint32_t index = PORTMGR_FindPortByObject(port);
    // Ports 3 and 4 count as internal links, for which PCPROG_DecodeCommand asks no challenge.
    s->internal_link = index == 3 || index == 4;
    s->error_reported = false;
    // No command ran yet; ending one sends the first prompt and arms the receive notice.
    PCPROG_EndCommand(s);
    return 0;
}

// A port other than the session's is ignored. The notice is cancelled first, and once open is
// false, read and stream calls still in the queue return without touching the session.
void PCPROG_CloseService(PORT_Port* port) {
    if (!g.open || g.session.port != port) return;
    PORT_CancelRxNotify(port);
    PCPROG_AbortUpdate(&g.session.cursor);
    PCPROG_CursorRelease(&g.session.cursor);
    g.open = false;
    g.session.port = nullptr;
}

const PORTMGR_ServiceRecord PCPROG_ServiceOps = {&PCPROG_OpenService, &PCPROG_CloseService};

// Null while no session is open. The pointer leads to the one static session, which the next open
// reuses, so it should not be kept across a close.
PCPROG_Session* PCPROG_GetSession(void) { return g.open ? &g.session : nullptr; }

// ---------------------------------------------------------------- commands

void PCPROG_SendPrompt(PCPROG_Session* s) {
    if (s->first_error != 0) {
        // The error goes out ahead of the prompt, in the form (text or binary) of the command last
        // decoded.
        PCPROG_SendError(s, s->first_error);
        s->first_error = 0;
    }
    const uint8_t prompt = PCPROG_PROMPT;
    WriteFrame(s, &prompt, 1);
    // Marks the prompt as sent, so a command that prompts early does not get a second one from
    // PCPROG_EndCommand.
    s->prompt_sent = true;
}

void PCPROG_EndCommand(PCPROG_Session* s) {
    // A command whose prompt went out early keeps a later error for the
    // next prompt.
    if (!s->prompt_sent) PCPROG_SendPrompt(s);
    s->input_length = 0;
    s->payload_length = 0;
    s->hex_count = 0;
    s->escape_pending = false;
    s->prompt_sent = false;
    // Lets the loop in PCPROG_ReadInput go on with the next command if its bytes are already
    // waiting.
    s->reading_stopped = false;
    ArmReceive(s);
}

void PCPROG_ReadInput(void) {
    if (!g.open) return;
    PCPROG_Session* s = &g.session;
    const uint32_t index = PORTMGR_FindPortByObject(s->port);
    // A queued call may run after the port was given another function; its bytes are then left
    // alone.
    if (index >= PORTMGR_PORTS || PORTMGR_GetPortFunction(index) != PCPROG_FUNCTION) return;
    bool ended = false;
    while (!s->reading_stopped && PORT_GetRxCount(s->port) > 0) {
        uint8_t b = 0;
        if (PORT_Read(s->port, &b, 1) != 1) {
            SYSERR_Report(PCPROG_REPORT_SHORT_READ, 0, 0, 0);
            break;
        }
        bool data = false;
        // The byte after a DLE is data whatever its value: DLE followed by CR stores the CR and
        // does not end the command. The flag lives in the session, so the pair may arrive in two
        // separate reads.
        if (s->escape_pending) {
            s->escape_pending = false;
            data = true;
        } else if (b == PCPROG_DLE) {
            s->escape_pending = true;
        } else if (b == PCPROG_BREAK) {
            RequestRestart();
        } else if (b == PCPROG_CR) {
            const uint32_t result = PCPROG_DecodeCommand(s);
            // On PCPROG_LATER reading_stopped stays set, the loop ends, and bytes already received
            // wait in the port for the deferred end.
            if (result != PCPROG_LATER) {
                RecordError(s, result);
                PCPROG_EndCommand(s);
                ended = true;
            }
        } else {
            data = true;
        }
        // Once an error is recorded, further data bytes are dropped, so an overlong line is not
        // stored past the buffer and its first error is kept.
        if (data && s->first_error == 0) {
            if (s->input_length < PCPROG_INPUT_BYTES) {
                s->input[s->input_length++] = b;
            } else {
                RecordError(s, PCPROG_ERR_TOO_LONG);
            }
        }
    }
    // While a command is deferred the notice is not armed here, and after PCPROG_EndCommand it is
    // armed already.
    if (!s->reading_stopped && !ended) ArmReceive(s);
}

// Afterwards input[0] is the command code, the payload bytes follow it, payload_length counts
// both, and hex_count is the number of text digits the payload has or would have.
uint32_t PCPROG_DecodeCommand(PCPROG_Session* s) {
    // Set before the command runs, so that a deferred one finds reading stopped; PCPROG_Complete
    // also takes this flag as the sign that a command is under way.
    s->reading_stopped = true;
    s->binary = false;
    s->write_command = false;
    s->error_text_length = 0;
    const uint32_t n = s->input_length;
    // An empty line gets a fresh prompt, preceded by an error if one is still kept.
    if (n == 0) return s->first_error;
    const PCPROG_Command* row = nullptr;
    // The codes in the table are 128 or above, so the top bit tells a binary command from an ASCII
    // name.
    if (s->input[0] & 0x80) {
        s->binary = true;
        for (const PCPROG_Command& c : PCPROG_Commands) {
            if (c.code == s->input[0]) {
                row = &c;
                break;
            }
        }
    } else {
        // The first name that matches the start of the line wins, so the table must list longer
        // names before their own beginnings: "varm" before "var", "cre" and "cs" before "c". The
        // other way round, "cs" would be taken as "c" with a digit "s".
        for (const PCPROG_Command& c : PCPROG_Commands) {
            const uint32_t l = static_cast<uint32_t>(std::strlen(c.name));
            if (n >= l && std::memcmp(s->input, c.name, l) == 0) {
                row = &c;
                break;
            }
        }
    }
    if (row == nullptr) return PCPROG_ERR_UNKNOWN;
    const uint32_t name_length = static_cast<uint32_t>(std::strlen(row->name));
    if (s->binary) {
        // The table's lengths count text characters, name included. Two digits make one byte and
        // the name shrinks to the code byte: "cs" with 10 characters gives (10 - 2) / 2 + 1 = 5
        // bytes.
        const uint32_t bmin = (row->min_length - name_length) / 2 + 1;
        const uint32_t bmax = (row->max_length - name_length) / 2 + 1;
        if (n < bmin) return PCPROG_ERR_LENGTH;
        if (n > bmax) return PCPROG_ERR_TOO_LONG;
        s->payload_length = n;
        s->hex_count = 2 * n - 2;
    } else {
        if (n < row->min_length) return PCPROG_ERR_LENGTH;
        if (n > row->max_length) return PCPROG_ERR_TOO_LONG;
        const uint32_t hex = n - name_length;
        if (hex % 2 != 0) return PCPROG_ERR_LENGTH;
        // Digits are not validated: '0'..'9' count 0..9, anything else its
        // value minus 55 ('A'..'F' give 10..15).
        auto digit = [](uint8_t c) -> uint8_t {
            return static_cast<uint8_t>(c >= '0' && c <= '9' ? c - '0' : c - 55);
        };
        // Converted in place: both digits are read before the byte is stored, and position 1 + i
        // stays behind the digits still to come. The digits "3F" give 3 * 16 + 15 = 63.
        for (uint32_t i = 0; i < hex / 2; ++i) {
            const uint8_t hi = digit(s->input[name_length + 2 * i]);
            const uint8_t lo = digit(s->input[name_length + 2 * i + 1]);
            s->input[1 + i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        s->input[0] = row->code;
        s->payload_length = hex / 2 + 1;
        s->hex_count = hex;
    }
    // The command that meets this condition is not run. The challenge is sent in its place, and
    // the tool has to send the command again once it has answered.
    if (HAL_KeyStoreIsSecured() && !g.authenticated && !s->internal_link && !PCPROG_AllowedUnauthenticated(s)) {
        return PCPROG_MakeChallenge(s);
    }
    return PCPROG_Execute(s);
}

// ---------------------------------------------------------------- checks

uint32_t PCPROG_CheckChecksum(PCPROG_Session* s) {
    uint8_t sum = 0;
    if (s->payload_length < 2) {
        ++g.checksum_mismatches;
        return PCPROG_ERR_CHECKSUM;
    }
    for (uint32_t i = 1; i + 1 < s->payload_length; ++i) sum = static_cast<uint8_t>(sum + s->input[i]);
    if (static_cast<uint8_t>(-sum) != s->input[s->payload_length - 1]) {
        ++g.checksum_mismatches;
        return PCPROG_ERR_CHECKSUM;
    }
    return PCPROG_OK;
}

// The header counts all bytes up to the data, code byte included, and ends with the sequence and
// count bytes, so it must be at least 2.
uint32_t PCPROG_CheckBlockSequence(PCPROG_Session* s, uint32_t header, bool* first) {
    if (s->payload_length < header) return PCPROG_ERR_LENGTH;
    const uint8_t sequence = s->input[header - 2];
    const uint32_t count = s->input[header - 1];
    // The extra byte is the check byte, whose place is required even when it is not examined: a
    // header of 4 and a count of 10 need 15 bytes.
    if (s->payload_length < count + header + 1) return PCPROG_ERR_LENGTH;
    // A sequence byte with bit 7 set asks for no checksum test; the low seven bits hold the block
    // number.
    if ((sequence & 0x80) == 0) {
        const uint32_t r = PCPROG_CheckChecksum(s);
        if (r != PCPROG_OK) return r;
    }
    const uint8_t number = sequence & 0x7F;
    if (number != 0 && number != s->expected_sequence) return PCPROG_ERR_SEQUENCE;
    // Moves on only after all checks passed, so a refused block can be repeated under its own
    // number. Number 0 always starts a new transfer, hence 127 is followed by 1.
    s->expected_sequence = number == 127 ? 1 : static_cast<uint8_t>(number + 1);
    *first = number == 0;
    return PCPROG_OK;
}

// ---------------------------------------------------------------- answers

void PCPROG_SendAnswer(PCPROG_Session* s, uint8_t code, uint32_t length, const uint8_t* data) {
    uint8_t* f = s->answer;
    uint32_t n = 0;
    bool overflow = false;
    auto put = [&](uint8_t b) {
        // Bytes beyond the buffer are dropped and the whole answer is then withheld, so the tool
        // does not receive a frame cut short.
        if (n < PCPROG_ANSWER_BYTES) f[n++] = b; else overflow = true;
    };
    auto put_escaped = [&](uint8_t b) {
        if (IsSpecial(b)) put(PCPROG_DLE);
        put(b);
    };
    static const char kHex[] = "0123456789ABCDEF";
    if (s->binary) {
        // The code is written without an escape, so one that equals a framing byte could not be
        // told from framing.
        if (IsSpecial(code)) {
            SYSERR_Report(PCPROG_REPORT_FRAME, 0, code, 0);
            return;
        }
        // The check byte of a binary answer covers the code too, unlike that of a text answer or
        // of an incoming command.
        uint8_t sum = code;
        put(code);
        for (uint32_t i = 0; i < length; ++i) {
            put_escaped(data[i]);
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        if (code != PCPROG_ANSWER_DATA && code != PCPROG_ANSWER_CHALLENGE) put_escaped(static_cast<uint8_t>(-sum));
    } else {
        // Errors and challenges are readable text already, so they go out as characters without a
        // check byte.
        const bool raw = code == PCPROG_ANSWER_ERROR || code == PCPROG_ANSWER_ERROR_TEXT ||
                         code == PCPROG_ANSWER_CHALLENGE;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (raw) {
                put_escaped(data[i]);
            } else {
                put(static_cast<uint8_t>(kHex[data[i] >> 4]));
                put(static_cast<uint8_t>(kHex[data[i] & 0x0F]));
            }
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        if (!raw && code != PCPROG_ANSWER_DATA) {
            // With data 01 02 the sum is 3 and the line reads 0102FD, before the CR.
            const uint8_t c = static_cast<uint8_t>(-sum);
            put(static_cast<uint8_t>(kHex[c >> 4]));
            put(static_cast<uint8_t>(kHex[c & 0x0F]));
        }
    }
    put(PCPROG_CR);
    if (overflow) {
        SYSERR_Report(PCPROG_REPORT_FRAME, 0, length, 0);
        return;
    }
    WriteFrame(s, f, n);
}

// Binary commands get the code as one byte. Text commands get {C07} for code 7, or {E07-...} with
// words when extended texts are on; the remainder by 100 keeps the number at two digits.
void PCPROG_SendError(PCPROG_Session* s, uint32_t code) {
    s->error_reported = true;
    const uint8_t answer = g.extended_texts ? PCPROG_ANSWER_ERROR_TEXT : PCPROG_ANSWER_ERROR;
    if (s->binary) {
        const uint8_t e = static_cast<uint8_t>(code);
        PCPROG_SendAnswer(s, answer, 1, &e);
        return;
    }
    char text[PCPROG_ERROR_TEXT_BYTES + 16];
    int n;
    if (g.extended_texts) {
        // A text set while the command ran is kept; the standard one only fills an empty place.
        // PCPROG_DecodeCommand clears the length for each command.
        if (s->error_text_length == 0) {
            const int k = std::snprintf(s->error_text, sizeof s->error_text, "%s", ErrorText(code));
            s->error_text_length = k < 0 ? 0 : static_cast<uint32_t>(k);
        }
        n = std::snprintf(text, sizeof text, "{E%02u-%.*s}", static_cast<unsigned>(code % 100),
                          static_cast<int>(s->error_text_length), s->error_text);
    } else {
        n = std::snprintf(text, sizeof text, "{C%02u}", static_cast<unsigned>(code % 100));
    }
    if (n < 0) return;
    // snprintf returns the length it would have needed, so a cut text is limited to what the
    // buffer really holds.
    const uint32_t length = static_cast<uint32_t>(n) < sizeof text ? static_cast<uint32_t>(n) : sizeof text - 1;
    PCPROG_SendAnswer(s, answer, length, reinterpret_cast<const uint8_t*>(text));
}

// ---------------------------------------------------------------- streaming

uint32_t PCPROG_StartStreaming(uint32_t kind) {
    PCPROG_Session* s = &g.session;
    s->stream_prefix = static_cast<uint8_t>(kind);
    s->stream_counter = 0;
    s->streaming = true;
    PORT_NotifyTxSpace(s->port, PCPROG_STREAM_SPACE, &OnTxNotice);
    return PCPROG_LATER;
}

void PCPROG_StreamNext(void) {
    if (!g.open || !g.session.streaming) return;
    PCPROG_Session* s = &g.session;
    uint8_t block[2 + 2 + PCPROG_BLOCK_DATA];
    const uint32_t k = s->stream_prefix;
    uint32_t count = 0;
    // The data is filled in behind the place kept for prefix, counter and count, so nothing needs
    // moving afterwards.
    const uint32_t r = PCPROG_FillStreamBlock(s, block + k + 2, PCPROG_BLOCK_DATA, &count);
    // Slot data not there yet: the slot reader streams the block when it arrives.
    if (r == PCPROG_LATER) return;
    // A block of zero bytes is the normal end; an error ends the stream too and is answered before
    // the prompt.
    if (r != PCPROG_OK || count == 0) {
        s->streaming = false;
        s->slot_streaming = false;
        RecordError(s, r);
        PCPROG_EndCommand(s);
        ResumeReading(s);
        return;
    }
    if (k == 1) block[0] = static_cast<uint8_t>(s->cursor.table);
    if (k == 2) be::Put16(block, s->stream_slot);
    block[k] = s->stream_counter;
    block[k + 1] = static_cast<uint8_t>(count);
    PCPROG_SendAnswer(s, PCPROG_ANSWER_DATA_CHECKED, k + 2 + count, block);
    // Numbered like incoming blocks: 0 appears on the first block alone, and 127 is followed by 1.
    s->stream_counter = s->stream_counter == 127 ? 1 : static_cast<uint8_t>(s->stream_counter + 1);
    PORT_NotifyTxSpace(s->port, PCPROG_STREAM_SPACE, &OnTxNotice);
}

// ---------------------------------------------------------------- deferred answers

void PCPROG_SetResult(uint32_t code) {
    if (g.open) RecordError(&g.session, code);
}

void PCPROG_Complete(void) {
    // Without a command under way this does nothing, so a late completion adds no extra prompt.
    if (g.open && g.session.reading_stopped) {
        PCPROG_EndCommand(&g.session);
        ResumeReading(&g.session);
    }
}

// ---------------------------------------------------------------- authentication

uint32_t PCPROG_MakeChallenge(PCPROG_Session* s) {
    uint32_t serial = 0;
    if (!DB_GetRadioSerialNumber(&serial) || serial == 0) return PCPROG_ERR_NO_SERIAL;
    uint32_t key_id = 0;
    if (!HAL_KeyStoreChallengeId(&key_id)) return PCPROG_ERR_AUTH;
    // PCPROG_CheckResponse rebuilds the expected answer from these stored values, so they must be
    // the ones sent. A new challenge replaces the one before.
    g.challenge_time = static_cast<uint32_t>(OS_GetTimeUs());
    g.challenge_serial = serial;
    g.challenge_key_id = key_id;
    g.challenge_pending = true;
    char text[PCPROG_CHALLENGE_CHARS + 1];
    // The text has 2 + 8 + 2 + 8 + 8 = 28 characters, which PCPROG_CHALLENGE_CHARS must match.
    std::snprintf(text, sizeof text, "ac%08X01%08X%08X", static_cast<unsigned>(key_id), static_cast<unsigned>(serial),
                  static_cast<unsigned>(g.challenge_time));
    PCPROG_SendAnswer(s, PCPROG_ANSWER_CHALLENGE, PCPROG_CHALLENGE_CHARS, reinterpret_cast<const uint8_t*>(text));
    return PCPROG_OK;
}

uint32_t PCPROG_CheckResponse(const uint8_t* response, uint32_t length) {
    // An earlier success is given up before the new response is looked at.
    g.authenticated = false;
    bool ok = false;
    if (g.challenge_pending) {
        // A challenge serves for one response, right or wrong.
        g.challenge_pending = false;
        uint8_t key[16];
        if (length == 8 && HAL_KeyStoreDeriveKey(g.challenge_key_id, key) == 16) {
            uint8_t block[8];
            // The encrypted block holds the time first and then the serial, the reverse of their
            // order in the challenge text.
            be::Put32(block, g.challenge_time);
            be::Put32(block + 4, g.challenge_serial);
            UTIL_TeaEncryptBlock(block, key);
            ok = std::memcmp(block, response, 8) == 0;
        }
    }
    if (ok) {
        g.authenticated = true;
        return PCPROG_OK;
    }
    // The restart is put off, so the error returned here can still be answered.
    OS_CallAfterMs(PCPROG_AUTH_FAIL_DELAY_MS, &RequestRestart);
    return PCPROG_ERR_AUTH;
}

bool PCPROG_IsAuthenticated(void) { return g.authenticated; }

// ---------------------------------------------------------------- module state

void PCPROG_SetWriteLock(bool locked) { g.write_lock = locked; }
bool PCPROG_IsWriteLocked(void) { return g.write_lock; }
void PCPROG_SetExtendedTexts(bool on) { g.extended_texts = on; }
// PCPROG_EndUpdate reads this too: with extended texts on, a commit leaves the flagged settings as
// they are.
uint32_t PCPROG_GetModeBit(void) { return g.extended_texts ? 1 : 0; }
uint32_t PCPROG_ChecksumMismatches(void) { return g.checksum_mismatches; }

void PCPROG_ResetForTest(void) {
    if (g.open) PCPROG_CursorRelease(&g.session.cursor);
    g = Module{};
}

}  // extern "C"
