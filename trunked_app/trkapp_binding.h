// The binding between the trunked application and the trunking protocol
// provider that runs (MPT1327, DMR Tier III or the application API's
// voice-session provider). A provider binds by posting its 52-byte options
// record (trkapp_options.h); the application reaches the provider only
// through the record's operation tables, by the thin wrappers below, and
// stops it through the record's stop function. Everything here runs in the
// "PERS task"; providers only post.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"

// ---- binding states
enum TRKAPP_BindingState : uint32_t {
    TRKAPP_BIND_IDLE = 0,
    TRKAPP_BIND_STARTING = 1,
    TRKAPP_BIND_RUNNING = 2,
    TRKAPP_BIND_STOPPING = 3,
    TRKAPP_BIND_STOP_DEFERRED = 4,
    TRKAPP_BIND_SWITCHING = 5,
    TRKAPP_BIND_HANDOVER = 6,
};

// ---- the start request: a 20-byte big-endian image, copied by value and
// handed as it is to both protocol layers' starts.
inline constexpr uint32_t TRKAPP_START_REQUEST_SIZE = 20;
inline constexpr uint32_t TRKAPP_START_MODE_AT = 0;       // u32
inline constexpr uint32_t TRKAPP_START_NETWORK_AT = 4;    // u8 network/site set
inline constexpr uint32_t TRKAPP_START_PROTOCOL_AT = 8;   // u32 0 Tier III, 1 MPT1327
inline constexpr uint32_t TRKAPP_START_PARAM_AT = 12;     // u32 MPT1327 start parameter
inline constexpr uint32_t TRKAPP_START_SETTING_A_AT = 16; // u8 trunking core option byte A
inline constexpr uint32_t TRKAPP_START_CALL_MODE_AT = 17; // u8 trunking core call mode
inline constexpr uint32_t TRKAPP_START_SETTING_B_AT = 18; // u8 trunking core option byte B

struct TRKAPP_StartRequest {
    uint8_t bytes[TRKAPP_START_REQUEST_SIZE];
};
static_assert(sizeof(TRKAPP_StartRequest) == 20);

// Protocols: TRKAPP_PROTOCOL_* (settings item 79, trkapp_netcache.h).

// ---- operation tables (constant tables in the provider's memory; the
// options record points at them)
// A request operation: takes the slot's argument (a request block, a
// pointer, or for the u32 slots 17, 20, 28 a pointer to the u32 value; the
// slots without an argument get null); slot 27 answers a byte, the others'
// results are not used.
typedef uint32_t TRKAPP_RequestOp(const void* arg);
inline constexpr uint32_t TRKAPP_REQUEST_OPS = 29;
struct TRKAPP_RequestOps {
    TRKAPP_RequestOp* op[TRKAPP_REQUEST_OPS];
};

// The status-report operations (7 slots).
struct TRKAPP_StatusReportOps {
    uint32_t (*op0)(const void* block, uint32_t a, uint32_t b);
    uint32_t (*op1)(const void* block);
    void (*op2)(const void* block, uint8_t* out12);
    void (*op3)(const void* block, uint8_t* out12);
    void (*op4)(const void* block, void* out, uint32_t a, uint32_t b);  // out: the 184-byte data block
    uint32_t (*op5)(const void* block, const void* block2, void** out, uint32_t a, uint32_t b);
    uint32_t (*op6)(const void* block);
};

// The report-data operations (4 slots and a byte).
inline constexpr uint32_t TRKAPP_REPORT_DATA_OUT0_SIZE = 396;
inline constexpr uint32_t TRKAPP_REPORT_DATA_OUT1_SIZE = 184;
inline constexpr uint32_t TRKAPP_STATUS_OUT_SIZE = 12;
struct TRKAPP_ReportDataOps {
    uint32_t (*op0)(uint32_t value, uint8_t* out396);
    uint32_t (*op1)(const void* record, uint8_t* out184);
    void (*op2)(const void* block);
    uint32_t (*op3)(uint32_t value);
    uint8_t byte4;
};

// The protocol switch block {start function, protocol} (8 bytes as posted).
typedef void TRKAPP_StartFunction(const TRKAPP_StartRequest* request);
// Called once after the next install that follows a hand-over.
typedef void TRKAPP_HandoverCallback(void);

// ---- error numbers
inline constexpr uint32_t TRKAPP_ERR_START_NOT_IDLE = 239;
inline constexpr uint32_t TRKAPP_ERR_PROTOCOL_RANGE = 2301;
inline constexpr uint32_t TRKAPP_ERR_RECORD_NOT_STARTING = 422;
inline constexpr uint32_t TRKAPP_ERR_STOP_NOT_RUNNING = 314;
inline constexpr uint32_t TRKAPP_ERR_FINISH_NOT_STOPPING = 460;
inline constexpr uint32_t TRKAPP_ERR_SWITCH_NOT_RUNNING = 520;
inline constexpr uint32_t TRKAPP_ERR_SWITCH_KIND = 307;
inline constexpr uint32_t TRKAPP_ERR_SWITCH_NO_START = 521;  // fatal
// The no-provider stubs' reports.
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP0 = 71;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP1 = 77;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP2 = 84;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP3 = 90;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP4 = 98;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP5 = 108;
inline constexpr uint32_t TRKAPP_ERR_NO_STATUS_OP6 = 114;
inline constexpr uint32_t TRKAPP_ERR_NO_REPORT_OP0 = 57;
inline constexpr uint32_t TRKAPP_ERR_NO_REPORT_OP1 = 64;

extern "C" {

// ---- posting entry points (any task); TRKAPP_PostOptionsRecord and
// TRKAPP_PostOptionsFinished are declared with the record.
// block: 8 bytes {u32 start function (32-bit field), u32 protocol}.
void TRKAPP_PostProtocolSwitch(const uint8_t* block);
// 1: MPT1327, 2: DMR Tier III; another kind reports 307 and posts a switch
// without a start function (protocol 2).
void TRKAPP_SwitchProtocol(uint8_t kind);
// Posts a step of the trunked list module to the "PERS task".
void TRKAPP_PostDeferredWork(void);

// ---- in the "PERS task"
void TRKAPP_StartBinding(const TRKAPP_StartRequest* request, uint32_t startFlag);
void TRKAPP_RequestStop(void);
void TRKAPP_Shutdown(void);
void TRKAPP_StopForState(uint32_t state, uint32_t argument);
void TRKAPP_HandleProtocolSwitch(const uint8_t* block);
uint32_t TRKAPP_StartHandover(TRKAPP_HandoverCallback* callback);
void TRKAPP_FinishStop(void);
uint32_t TRKAPP_GetBindingState(void);
uint32_t TRKAPP_IsRunning(void);
uint32_t TRKAPP_IsStopDeferred(void);
uint32_t TRKAPP_HasNetworkOption(void);
uint32_t TRKAPP_IsRestrictionClear(uint32_t bit);
uint32_t TRKAPP_IsReservedStatus(uint32_t status);
// The saved start request (the last one given to TRKAPP_StartBinding).
const TRKAPP_StartRequest* TRKAPP_GetSavedStartRequest(void);

// ---- request-operation wrappers: 1 when the slot was called, 0 when the
// slot is empty (nothing called); slot 27 answers the operation's byte.
uint32_t TRKAPP_CallRequestOp0(const void* block);
uint32_t TRKAPP_CallRequestOp1(const void* block);
uint32_t TRKAPP_CallRequestOp2(const void* block);
uint32_t TRKAPP_CallRequestOp3(void);
uint32_t TRKAPP_CallRequestOp4(const void* block);
uint32_t TRKAPP_CallRequestOp5(const void* block);
uint32_t TRKAPP_CallRequestOp6(const void* block);
uint32_t TRKAPP_CallRequestOp7(const void* block);
uint32_t TRKAPP_CallRequestOp8(const void* block);
uint32_t TRKAPP_CallRequestOp9(const void* block);
uint32_t TRKAPP_CallRequestOp10(const void* block);
uint32_t TRKAPP_CallRequestOp11(const void* addressBlock);
uint32_t TRKAPP_CallRequestOp12(const void* requestFrom132);
uint32_t TRKAPP_CallRequestOp13(const void* block);
uint32_t TRKAPP_CallRequestOp14(const uint8_t* twoBytes);
uint32_t TRKAPP_CallRequestOp15(const uint8_t* value);
uint32_t TRKAPP_CallRequestOp16(const uint8_t* optionBits);
uint32_t TRKAPP_CallRequestOp17(uint32_t value);
uint32_t TRKAPP_CallRequestOp18(const void* block);
uint32_t TRKAPP_CallRequestOp19(void);
uint32_t TRKAPP_CallRequestOp20(uint32_t value);
uint32_t TRKAPP_CallRequestOp21(void);
uint32_t TRKAPP_CallRequestOp22(const void* identityBlock);
uint32_t TRKAPP_CallRequestOp23(const void* block);
uint32_t TRKAPP_CallRequestOp24(const void* block);
uint32_t TRKAPP_CallRequestOp25(void);
uint32_t TRKAPP_CallRequestOp26(const uint8_t* twoBytes);
uint8_t TRKAPP_CallRequestOp27(const uint8_t* status);
uint32_t TRKAPP_CallRequestOp28(uint32_t value);
uint32_t TRKAPP_HasRequestOp1(void);
uint32_t TRKAPP_HasRequestOp5(void);
uint32_t TRKAPP_HasRequestOp6(void);
uint32_t TRKAPP_HasRequestOp7(void);
uint32_t TRKAPP_HasRequestOp8(void);
uint32_t TRKAPP_HasRequestOp9(void);
uint32_t TRKAPP_HasRequestOp10(void);
uint32_t TRKAPP_HasRequestOp11(void);
uint32_t TRKAPP_HasRequestOp12(void);
uint32_t TRKAPP_HasRequestOp13(void);
uint32_t TRKAPP_HasRequestOp22(void);
uint32_t TRKAPP_HasRequestOp23(void);
uint32_t TRKAPP_HasRequestOp27(void);

// ---- status-report wrappers (table, then slot; the absent results as
// given per slot)
uint32_t TRKAPP_CallStatusReportOp0(const void* block, uint32_t a, uint32_t b);  // 4 absent
uint32_t TRKAPP_CallStatusReportOp1(const void* block);                          // 4 absent
void TRKAPP_CallStatusReportOp2(const void* block, uint8_t* out12);              // zeros absent
void TRKAPP_CallStatusReportOp3(const void* block, uint8_t* out12);              // zeros absent
void TRKAPP_CallStatusReportOp4(const void* block, void* out, uint32_t a, uint32_t b);
uint32_t TRKAPP_CallStatusReportOp5(const void* block, const void* block2, void** out, uint32_t a,
                                    uint32_t b);  // 0 and *out null absent
uint32_t TRKAPP_CallStatusReportOp6(const void* block);  // 0 absent

// ---- report-data wrappers (low byte of the result, 0 when absent)
uint8_t TRKAPP_CallReportDataOp0(uint32_t value, uint8_t* out396);
uint8_t TRKAPP_CallReportDataOp1(const void* record, uint8_t* out184);
void TRKAPP_CallReportDataOp2(const void* block);
uint8_t TRKAPP_CallReportDataOp3(void);
uint8_t TRKAPP_GetReportDataByte(void);

// ---- tests
void TRKAPP_ResetBindingForTest(void);
// Binds the record as running without the install's start steps (for tests
// of modules that only need a provider's slots, without a configuration).
void TRKAPP_BindRecordForTest(const TRKAPP_OptionsRecord* record);
// Protocol switches asked for since the reset; the last kind.
uint32_t TRKAPP_SwitchProtocolsForTest(uint8_t* last);
}
