// The "PERS task"'s test-command entry: its own command table, the gate, the
// answer for unimplemented commands and the wait for a radio event.
#include "pers/pers_testcmd.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "maintenance/sicctm_reply.h"
#include "maintenance/standin_sicctm_forward.h"
#include "callproc/context/cp_current_channel.h"
#include "storage/db_image.h"
#include "storage/flash.h"
#include "storage/nv_store.h"
#include "system/os_identity.h"
#include "system/syserr.h"

namespace {

// Commands that wait for a radio event, and the events that answer them.
constexpr uint32_t kAwaitTxEnd = 17;
constexpr uint32_t kAwaitTxStart = 18;
constexpr uint32_t kAwaitChannel = 160;
constexpr uint32_t kAwaitTxRequest = 215;

constexpr uint16_t kMsgTxEnded = 0x0C06;
constexpr uint16_t kMsgTxStarted = 0x0C07;
constexpr uint16_t kMsgTxResult = 0x0C0A;
constexpr uint16_t kMsgChannelClosed = 0x0C10;
constexpr uint16_t kMsgChannelRefused = 0x0C12;

// One formatted number: 20 characters, terminator included.
constexpr size_t kNumberBytes = 20;

SICCTM_CommandGate* g_gate = nullptr;
uint32_t g_awaited = 0;

void SetText(SICCTM_ReplyBody* reply, const char* text) {
    sidata_SetStringOrFail(&reply->results, text);
}

// Command 0: the answer for unimplemented commands, after checking that it
// was meant for id 0.
void Command0(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(SICCTM_ERR_CMD0_NO_REQUEST, SYSERR_CALLER(), 0, 0);
        return;
    }
    if (request->command != 0) {
        SYSERR_Report(SICCTM_ERR_CMD0_NOT_ZERO, SYSERR_CALLER(), request->command, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(SICCTM_ERR_CMD0_NO_REPLY, SYSERR_CALLER(), 0, 0);
        return;
    }
    SICCTM_ReplyNotImplementedPers(request, reply);
}

void FactorySerial(const SICCTM_Request*, SICCTM_ReplyBody* reply) {
    sidata_FormatString(&reply->results, "%" PRIu32, OS_GetFactorySerial());
}

void RadioSerial(const SICCTM_Request*, SICCTM_ReplyBody* reply) {
    uint32_t serial = 0;
    if (DB_GetRadioSerialNumber(&serial)) {
        sidata_FormatString(&reply->results, "%" PRIu32, serial);
    } else {
        SetText(reply, "Operation failed");
    }
}

void IdentityText(const SICCTM_Request*, SICCTM_ReplyBody* reply) {
    char text[OS_IDENTITY_TEXT_BYTES] = {};
    if (OS_GetIdentityText(text)) {
        SetText(reply, text);
    } else {
        SetText(reply, "Operation failed");
    }
}

void FirmwareVersion(const SICCTM_Request*, SICCTM_ReplyBody* reply) { SetText(reply, OS_GetFirmwareText()); }

void BoardInfo(const SICCTM_Request*, SICCTM_ReplyBody* reply) { SetText(reply, OS_GetBoardInfo()); }

void UniqueId(const SICCTM_Request*, SICCTM_ReplyBody* reply) {
    sidata_FormatString(&reply->results, "%016" PRIX64, FLASH_GetDeviceUniqueId());
}

// The reset is a settings change of its own; before the store is loaded
// there is nothing to reset and the command fails.
void ResetVolatileItems(const SICCTM_Request*, SICCTM_ReplyBody* reply) {
    if (!NV_Begin()) {
        SetText(reply, "Operation failed");
        return;
    }
    NV_ResetVolatileItems();
    NV_Commit(nullptr);
    SetText(reply, "Erasing");
}

void NotSupported(const SICCTM_Request*, SICCTM_ReplyBody* reply) { SetText(reply, "Not Supported on this build"); }

struct Row {
    uint32_t command;
    SICCTM_CommandHandler* handler;  // null: the "CP task" table runs it
};

// Searched in this order. Rows whose handler belongs to a module not built
// yet hold null and go on to the "CP task" table.
constexpr std::array<Row, 40> kTable{{
    {0x00, &Command0},
    {0x02, nullptr},  // signed-integer test handler
    {0x27, &FactorySerial},
    {0x28, &RadioSerial},
    {0x29, &IdentityText},
    {0x2A, &FirmwareVersion},
    {0x32, nullptr},  // text test handlers
    {0x33, nullptr},
    {0x34, nullptr},
    {0x35, &BoardInfo},
    {0x36, nullptr},  // status of the last flash job
    {0x39, &UniqueId},
    {0x3A, nullptr},  // unique identity test
    {0x41, nullptr},  // stack and heap statistics (cleared first)
    {0x40, nullptr},  // stack and heap statistics
    {0x43, &SICCTM_ReplyNotImplementedPers},
    {0x42, &SICCTM_ReplyNotImplementedPers},
    {0x3D, nullptr},  // error-store maintenance
    {0x3E, nullptr},  // success or failure test handler
    {0x10F, nullptr},  // Bluetooth device list
    {0x3F, &ResetVolatileItems},
    {0x4F, &SICCTM_ReplyNotImplementedPers},
    {0x87, nullptr},  // control-line power states
    {0xAE, nullptr},  // formatted signed numbers
    {0xBE, nullptr},
    {0xBF, nullptr},  // stun and kill state
    {0xB8, nullptr},  // MMI key function
    {0xBA, &NotSupported},
    {0xBB, nullptr},  // audio-feature records
    {0xBC, nullptr},  // voice-annunciation store
    {0xBD, nullptr},  // time-stamped records
    {0xC3, nullptr},  // flash file-system console
    {0xC4, nullptr},
    {0xC5, nullptr},  // over-the-air programming console
    {0xC6, nullptr},  // event-journal console
    {0xC7, nullptr},  // flash client console
    {0xC8, nullptr},  // Bluetooth device list
    {0xFC, nullptr},  // board and radio-hardware tests
    {0xFD, nullptr},
    {0xFE, nullptr},
}};

const Row* FindRow(uint32_t command) {
    for (const Row& row : kTable) {
        if (row.command == command) return &row;
    }
    return nullptr;
}

void PostStatus(uint32_t command, uint32_t status) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = status;
    SICCTM_PostReply(reply);
}

void AppendNumber(sidata_ParamList* out, const char* format, auto value) {
    char number[kNumberBytes];
    std::snprintf(number, sizeof number, format, value);
    sidata_AppendString(out, number);
}

void AppendParameters(const sidata_ParamList& in, sidata_ParamList* out) {
    switch (sidata_GetFlavour(&in)) {
        case sidata_FLAVOUR_NONE:
            sidata_AppendString(out, "<none>");
            return;
        case sidata_FLAVOUR_INT_32S:
            for (uint32_t i = 0; i < sidata_GetInt32sCount(&in); ++i) {
                const int64_t v = sidata_GetInt32s(&in, i);
                // A negative value is its magnitude behind a minus sign.
                if (v < 0) {
                    AppendNumber(out, "-%" PRId64 " ", -v);
                } else {
                    AppendNumber(out, "%" PRId64 " ", v);
                }
            }
            return;
        case sidata_FLAVOUR_INT_32U:
            for (uint32_t i = 0; i < sidata_GetInt32uCount(&in); ++i) {
                AppendNumber(out, "%" PRIu32 " ", sidata_GetInt32u(&in, i));
            }
            return;
        case sidata_FLAVOUR_BYTES:
            for (uint32_t i = 0; i < sidata_GetBytesCount(&in); ++i) {
                AppendNumber(out, "%02u ", static_cast<unsigned>(sidata_GetByte(&in, i)));
            }
            return;
        case sidata_FLAVOUR_STRING:
            sidata_AppendString(out, sidata_GetString(&in));
            return;
        case sidata_FLAVOUR_INT_16S_WITH_PREFIX:
            sidata_AppendString(out, "sidata_FLAVOUR_INT_16S_WITH_PREFIX");
            return;
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S:
            sidata_AppendString(out, "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S");
            return;
        case sidata_FLAVOUR_COMMAND_LINE:
            sidata_AppendString(out, "sidata_FLAVOUR_COMMAND_LINE");
            return;
        default:
            SYSERR_Fatal(SICCTM_FATAL_FLAVOUR, sidata_GetFlavour(&in), SYSERR_CALLER());
    }
}

}  // namespace

extern "C" {

void SICCTM_DispatchPersCommand(const SICCTM_Request* request) {
    const uint32_t command = request->command;
    if (g_gate != nullptr && g_gate(command) == 0) {
        PostStatus(command, SICCTM_STATUS_REFUSED);
        return;
    }
    const Row* row = FindRow(command);
    if (row == nullptr || row->handler == nullptr) {
        SICCTM_ForwardToCp(request);
        return;
    }
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = SICCTM_STATUS_HANDLED;
    row->handler(request, &reply->body);
    SICCTM_PostReply(reply);
}

void SICCTM_SetCommandGate(SICCTM_CommandGate* gate) {
    if (gate != nullptr && g_gate != nullptr && g_gate != gate) {
        SYSERR_Report(SICCTM_ERR_GATE_REPLACED, SYSERR_CALLER(), 0, 0);
    }
    g_gate = gate;
}

void SICCTM_ReplyNotImplementedPers(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(SICCTM_ERR_NO_REQUEST, SYSERR_CALLER(), 0, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(SICCTM_ERR_NO_REPLY, SYSERR_CALLER(), request->command, 0);
        return;
    }
    reply->status = SICCTM_STATUS_NOT_IMPLEMENTED;
    sidata_SetStringOrFail(&reply->results, SICCTM_NOT_IMPLEMENTED_PREFIX);
    AppendParameters(request->params, &reply->results);
}

void SICCTM_SetAwaitedCommand(uint32_t command) { g_awaited = command; }

uint32_t SICCTM_GetAwaitedCommand(void) { return g_awaited; }

void SICCTM_CheckAwaitedEvent(uint16_t number) {
    if (g_awaited == 0) return;
    // The reply status for this event, or -1 when it does not answer.
    int32_t status = -1;
    switch (g_awaited) {
        case kAwaitTxEnd:
            if (number == kMsgTxEnded) status = SICCTM_STATUS_REPLY;
            break;
        case kAwaitTxStart:
            CP_CheckAndNotifyContext();
            if (number == kMsgTxResult) status = SICCTM_STATUS_REFUSED;
            if (number == kMsgTxStarted) status = SICCTM_STATUS_REPLY;
            break;
        case kAwaitChannel:
            if (number == kMsgChannelClosed) status = SICCTM_STATUS_REPLY;
            if (number == kMsgChannelRefused) status = SICCTM_STATUS_REFUSED;
            break;
        case kAwaitTxRequest:
            if (number == kMsgTxResult) status = SICCTM_STATUS_REFUSED;
            if (number == kMsgTxEnded || number == kMsgTxStarted) status = SICCTM_STATUS_REPLY;
            break;
        default:
            SYSERR_Fatal(SICCTM_FATAL_AWAITED, g_awaited, SYSERR_CALLER());
    }
    if (status < 0) return;
    PostStatus(g_awaited, static_cast<uint32_t>(status));
    g_awaited = 0;
}

void SICCTM_PersResetForTest(void) {
    g_gate = nullptr;
    g_awaited = 0;
}

}  // extern "C"
