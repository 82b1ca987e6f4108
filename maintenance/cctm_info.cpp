// Identity and information commands of the "PERS task" table.
#include "maintenance/cctm_info.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "drivers/hal_tasks.h"
#include "maintenance/cctm_common.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_progkeys.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "storage/flash_status.h"
#include "system/be_bytes.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Answers queries for serial numbers, version and board texts, flash status and the OTP value, and
// carries out a console speed change and key functions. Handlers check the request first, then
// fill the reply or send a text or integer themselves and set the status. The speed change spans
// several calls: CCTM_ConsoleSpeed leaves its reply open, SpeedChanged starts a timer, and
// SpeedSettled posts the closing answer. Reception data flows the other way:
// CCTM_OnReceptionReport stores a record, which CCTM_LastReception prints and clears.
constexpr uint32_t kIdSpeed = 2;
constexpr uint32_t kIdLastReception = 174;
constexpr uint32_t kIdKeyFunction = 184;
constexpr uint32_t kConsoleFunction = 0;
constexpr uint32_t kKeyCodeWithCompletion = 78;
// Port settings codes for the typed values 0..3.
constexpr uint32_t kSpeedCodes[4] = {5, 7, 6, 11};

// Compared in CCTM_UniqueIdLock, where a match locks the OTP value; case and length must agree
// exactly.
constexpr char kUnlockWord[] = "WUBLJB";
constexpr uint32_t kDeviceTextMax = 512;
// Length of one printed row: 1 for the carriage return, then 6 + 1 + 3 + 1 + 5 + 2. It must change
// together with the row's format.
constexpr uint32_t kDeviceRowAdvance = 19;
constexpr uint32_t kRadioDeviceKind = 4;

// Holds the latest report until it is queried; a newer report overwrites it.
CCTM_ReceptionRecord g_record{};
OS_Timer* g_speed_timer = nullptr;

// Runs when the settling time is over and completes the reply that CCTM_ConsoleSpeed left open.
void SpeedSettled() {
    OS_TimerDelete(&g_speed_timer);
    CCTM_PostAnswer(kIdSpeed, SICCTM_STATUS_REPLY, nullptr, 1);
}

// The port manager has applied the new code: the prompt follows 500 ms later,
// when the far end has moved to the new speed too.
void SpeedChanged(uint32_t /*port_index*/, uint32_t /*code*/) {
    // A timer that still exists from an earlier change is reused, so no second one is created
    // beside it.
    if (g_speed_timer == nullptr) g_speed_timer = OS_TimerCreate(&SpeedSettled);
    if (g_speed_timer == nullptr) {
        SYSERR_Report(CCTM_ERR_SPEED_TIMER, SYSERR_HERE(), 0, 0);
        return;
    }
    OS_TimerStart(g_speed_timer, CCTM_SPEED_SETTLE_MS);
}

void ClearKeyFlag(void*) { UIMMI_ClearMode3KeyFlag(); }

// Posts the clearing of the flag to the "PERS task" instead of doing it in the context of whoever
// calls back.
void KeyFunctionDone(uint32_t /*user*/) { OS_PostCall(OS_TASK_PERS, &ClearKeyFlag); }

// Comparing the length first keeps the loop inside the text. Both letter cases pass; a prefix such
// as 0x does not.
bool IsHexText(const char* text, uint32_t length) {
    if (std::strlen(text) != length) return false;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

// Needs eight digits already tested by IsHexText. Setting bit 0x20 folds capitals to small
// letters, so B and b both give 11; "0000001F" gives 31.
uint32_t HexWord(const char* text) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        const uint32_t d = c <= '9' ? static_cast<uint32_t>(c - '0')
                                    : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        v = v << 4 | d;
    }
    return v;
}

// dst must have room for length + 1 bytes, as the source fields carry no terminator of their own:
// 13 for text12 and 3 for text2.
void CopyText(char* dst, const uint8_t* src, uint32_t length) {
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

}  // namespace

extern "C" {

void CCTM_ConsoleSpeed(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdSpeed)) return;
    if (!CCTM_HasInts(request, 1) || !sidata_IsInt32sInRange(&request->params, 0, 0, 3)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The range test above keeps the index inside the four entries; a typed 2 gives code 6.
    const uint32_t code = kSpeedCodes[sidata_GetInt32s(&request->params, 0)];
    PORTMGR_PostSetPortSetting(CONSOLE_GetPortIndex(), kConsoleFunction, code, &SpeedChanged);
    reply->status = SICCTM_STATUS_REPLY;
    // The command stays open until SpeedSettled posts its answer.
    reply->final_part = 0;
}

void CCTM_FactorySerial(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 39)) return;
    CCTM_SetValue(reply, static_cast<int32_t>(OS_GetFactorySerial()));
}

void CCTM_RadioSerial(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 40)) return;
    uint32_t serial = 0;
    if (DB_GetRadioSerialNumber(&serial)) {
        // The result is a signed integer, so a serial number from 0x80000000 upwards is returned
        // as a negative one.
        CCTM_SetValue(reply, static_cast<int32_t>(serial));
    } else {
        reply->status = CCTM_STATUS_REFUSED;
    }
}

void CCTM_IdentityText(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 41)) return;
    char text[OS_IDENTITY_TEXT_BYTES] = {};
    // A failed read and an empty text both lead to the fixed sentence, not to a refusal.
    if (OS_GetIdentityText(text) && text[0] != '\0') {
        CCTM_SetText(reply, text);
    } else {
        CCTM_SetText(reply, "No valid radio build date.");
    }
}

void CCTM_FirmwareVersion(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 42)) return;
    CCTM_SetText(reply, OS_GetFirmwareText());
}

void CCTM_AirInterface(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 50)) return;
    CCTM_SetText(reply, "DMR");
}

void CCTM_Zero(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 51)) return;
    CCTM_SetText(reply, "0");
}

// Parameters are not examined: the command is refused with or without them.
void CCTM_Refused(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, 52)) return;
    reply->status = CCTM_STATUS_REFUSED;
}

void CCTM_BoardInfo(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 53)) return;
    CCTM_SetText(reply, OS_GetBoardInfo());
}

void CCTM_FlashPendingStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, 54)) return;
    const uint64_t status = FLASH_GetPendingStatus();
    // Sends the 16-bit parts from the highest down, the low byte of each first: 0x1122334455667788
    // goes out as 22 11 44 33 66 55 88 77.
    static constexpr uint32_t kOrder[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_BYTES);
    for (uint32_t index : kOrder) {
        sidata_AddByteOrFail(&reply->results, static_cast<uint8_t>(status >> (8 * index)));
    }
}

void CCTM_UniqueId(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, 57)) return;
    if (CCTM_IsNone(request)) {
        const uint64_t id = OS_ReadOtpValue();
        // A value of 0 is answered as unknown instead of being printed.
        if (id == 0) {
            reply->status = SICCTM_STATUS_UNKNOWN;
            return;
        }
        char text[17];
        // Padding both halves to eight digits keeps the leading zeros: 0x1F is printed as
        // 000000000000001F, which with the terminator fills the 17 bytes.
        std::snprintf(text, sizeof text, "%08" PRIX32 "%08" PRIX32, static_cast<uint32_t>(id >> 32),
                      static_cast<uint32_t>(id));
        SICCTM_SendTextReply(57, text);
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    if (request->params.flavour != sidata_FLAVOUR_STRING) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Tested before the text is looked at, so a locked value gives a refusal even for malformed
    // input.
    if (OS_IsOtpLocked()) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    const char* text = sidata_GetString(&request->params);
    if (!IsHexText(text, 16)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The first eight digits form the first word and the last eight the second: "0000000100000002"
    // writes 1 and 2.
    reply->status = OS_WriteOtpValue(HexWord(text), HexWord(text + 8)) ? SICCTM_STATUS_REPLY
                                                                       : SICCTM_STATUS_UNKNOWN;
}

void CCTM_UniqueIdLock(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, 58)) return;
    if (CCTM_IsNone(request)) {
        SICCTM_SendIntReply(58, OS_IsOtpLocked() ? 1 : 0);
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    if (request->params.flavour != sidata_FLAVOUR_STRING) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Once locked, a further attempt is refused whatever word it brings; the query form above
    // still works.
    if (OS_IsOtpLocked()) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    if (std::strcmp(sidata_GetString(&request->params), kUnlockWord) != 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // A lock that fails is a fatal stop, not an error status.
    if (!OS_LockOtp()) SYSERR_Fatal(CCTM_FATAL_OTP_LOCK, 0, SYSERR_HERE());
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_LastReception(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdLastReception)) return;
    // An empty text is shown as 0, so the line keeps its five fields and a reader can split it at
    // the spaces.
    const char* t12 = g_record.text12[0] != '\0' ? g_record.text12 : "0";
    const char* t2 = g_record.text2[0] != '\0' ? g_record.text2 : "0";
    char text[96];
    std::snprintf(text, sizeof text, " %" PRId32 " %s %s %" PRId32 " %" PRId32, static_cast<int32_t>(g_record.third),
                  t12, t2, static_cast<int32_t>(g_record.second), static_cast<int32_t>(g_record.first));
    SICCTM_SendTextReply(kIdLastReception, text);
    // Cleared last, because t12 and t2 may point into the record. A second query therefore does
    // not repeat the same reception.
    g_record = CCTM_ReceptionRecord{};
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_KeyFunction(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdKeyFunction)) return;
    if (!CCTM_HasInts(request, 1) || !sidata_IsInt32sInRange(&request->params, 0, 0, 999)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t code = static_cast<uint32_t>(sidata_GetInt32s(&request->params, 0));
    // Code 78 alone gets a completion callback, which leads to the mode 3 key flag being cleared;
    // other codes pass a null pointer.
    UIMMI_RequestKeyFunction(code, code == kKeyCodeWithCompletion ? &KeyFunctionDone : nullptr, 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_DeviceList(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // Ids 271 and 200 share this handler. Whatever is not 271 is checked as 200, which also covers
    // a null request.
    if (request != nullptr && request->command == 271) {
        if (!CCTM_CheckRequest(request, reply, 271)) return;
    } else if (!CCTM_CheckRequest(request, reply, 200)) {
        return;
    }
    if (!CCTM_IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    struct Row {
        uint8_t device;
        uint32_t kind;
    };
    const Row rows[] = {{static_cast<uint8_t>(HAL_GetPlatformId()), kRadioDeviceKind}};
    char text[kDeviceTextMax + 1] = "Device Mac Type  Present";
    uint32_t used = static_cast<uint32_t>(std::strlen(text));
    uint32_t number = 0;
    for (const Row& row : rows) {
        // Stops before a row that would not fit whole. The heading has 24 characters, so the first
        // row brings the total to 43 of 512.
        if (used + kDeviceRowAdvance > kDeviceTextMax) break;
        std::snprintf(text + used, kDeviceTextMax + 1 - used, "\r%6u %3u %5s Y", static_cast<unsigned>(number),
                      static_cast<unsigned>(row.device), row.kind == 0 ? "Head" : "Torso");
        used += kDeviceRowAdvance;
        ++number;
    }
    // Sent under the id that was asked, 200 or 271.
    SICCTM_SendTextReply(request->command, text);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_OnReceptionReport(OS_Message* msg) {
    // A short message is dropped before its fields are read, and the previous record stays as it
    // was.
    if (msg == nullptr || msg->length < CCTM_REPORT_BYTES) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    g_record.third = be::Get32(b + CCTM_REPORT_THIRD_AT);
    g_record.second = be::Get32(b + CCTM_REPORT_SECOND_AT);
    g_record.first = be::Get32(b + CCTM_REPORT_FIRST_AT);
    CopyText(g_record.text12, b + CCTM_REPORT_TEXT12_AT, 12);
    CopyText(g_record.text2, b + CCTM_REPORT_TEXT2_AT, 2);
}

void SICCTM_OnTxTest0C37(OS_Message* msg) { CCTM_OnReceptionReport(msg); }

const CCTM_ReceptionRecord* CCTM_GetReceptionRecordForTest(void) { return &g_record; }

// Returns both pieces of state kept here, the record and the timer, to their start.
void CCTM_InfoResetForTest(void) {
    g_record = CCTM_ReceptionRecord{};
    if (g_speed_timer != nullptr) OS_TimerDelete(&g_speed_timer);
}

}  // extern "C"
