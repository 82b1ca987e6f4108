// The packet-data channel service: gives at most two clients the DMR
// Tier III packet-data channel. It registers clients, asks the priority
// arbiter for the shared channel for them, sets up and ends a Tier III
// packet-data context through the three jobs the Tier III layer supplies,
// hands send requests to Tier III one at a time, and turns grants,
// refusals, pre-emptions, context changes and send results into calls of
// the client's five callbacks.
//
// Runs in the "PERS task" (beside the arbiter). Clients reach it only
// through the posters below (each copies its argument into a call-message);
// it reaches a client only through the client's callbacks.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

inline constexpr uint32_t DMR_PD_IP_GATEWAY = 0xFFFEC3;
inline constexpr uint8_t DMR_PD_NO_SLOT = 255;
inline constexpr uint32_t DMR_PD_CLIENTS = 2;
inline constexpr uint32_t DMR_PD_ARB_PRIORITY = 4;
// Option word bit of the call event records when the start option is set.
inline constexpr uint32_t DMR_PD_OPTION_BIT = 0x200;
inline constexpr uint32_t DMR_PD_CALL_EVENT_SIZE = 60;
inline constexpr uint32_t DMR_PD_EVENT_ACTIVATE = 6;

extern "C" {

// Result of a channel request (0 connected, 1 refused).
struct DMR_PdStatus {
    uint32_t result;
    uint32_t zero;
    uint8_t b0;
    uint8_t b1;
    uint8_t pad[2];
};
static_assert(sizeof(DMR_PdStatus) == 12);

// The argument of the yield callback.
struct DMR_PdYield {
    uint8_t slot;
    uint8_t pad[3];
    uint32_t zero;
};

// A client's five callbacks; each takes a pointer to its argument:
// status (DMR_PdStatus), ended (u32 0), abort (8 bytes, never called by
// the service), yield (DMR_PdYield), suspend/resume (u32 1 suspended,
// 0 resumed).
typedef void DMR_PdCallback(const void* argument);
struct DMR_PdClientOps {
    DMR_PdCallback* status;
    DMR_PdCallback* ended;
    DMR_PdCallback* abort;
    DMR_PdCallback* yield;
    DMR_PdCallback* suspendResume;
};

// Given with the ops: the client's slot byte (0 or 1, 255 = no slot) is
// written before done is called.
typedef void DMR_PdRegisteredFn(void);
struct DMR_PdRegistration {
    uint8_t* slot;
    DMR_PdRegisteredFn* done;
};

// Completion of a send: 0 sent, 1 failed.
typedef void DMR_PdSendDoneFn(uint32_t result);

// A send request (36 bytes), copied by value into the call-message. The
// fields from destination to the data pointer go to the Tier III send job
// unchanged; the data must stay valid until the completion.
struct DMR_PdSendRequest {
    uint32_t kind;         // 1
    uint32_t destination;  // DMR_PD_IP_GATEWAY
    uint32_t three;        // 3
    uint16_t zeroA;
    uint8_t sendOptions;
    uint8_t pad0;
    uint16_t zeroB;
    uint8_t zeroC;
    uint8_t pad1;
    uint16_t zeroD;
    uint8_t eight;  // 8
    uint8_t pad2;
    OS_Ptr32<const uint8_t> data;
    uint16_t length;
    uint16_t pad3;
    OS_Fn32<DMR_PdSendDoneFn> completion;
};
static_assert(sizeof(DMR_PdSendRequest) == 36);

// The three Tier III jobs the service drives (12 bytes).
typedef void DMR_PdT3SendFn(const void* sendRequest36);
typedef void DMR_PdT3ActivateFn(const void* callEvent60);
typedef void DMR_PdT3ReleaseFn(void);
struct DMR_PdT3Callbacks {
    OS_Fn32<DMR_PdT3SendFn> send;
    OS_Fn32<DMR_PdT3ActivateFn> activate;
    OS_Fn32<DMR_PdT3ReleaseFn> release;
};
static_assert(sizeof(DMR_PdT3Callbacks) == 12);

// A channel request (24 bytes; only the slot is read).
struct DMR_PdRequest {
    uint8_t slot;
    uint8_t rest[23];
};
static_assert(sizeof(DMR_PdRequest) == 24);

// The context start callback: 1 up, 0 or 2 ended, other values failed.
typedef void DMR_PdStartFn(uint32_t value);

// Arbitration states.
enum DMR_PdArbStateValue : uint32_t {
    DMR_PD_ARB_IDLE = 0,
    DMR_PD_ARB_WAITING = 1,
    DMR_PD_ARB_ACTIVE = 2,
    DMR_PD_ARB_PREEMPTED = 3,
    DMR_PD_ARB_STOPPING = 4,
};

// ---- posters (any task)
void DMR_PdSvcPostInit(const DMR_PdT3Callbacks* callbacks);
void DMR_PdSvcPostRegister(const DMR_PdClientOps* ops, const DMR_PdRegistration* registration);
void DMR_PdSvcPostUnregister(uint8_t slot);
void DMR_PdSvcPostRequest(const DMR_PdRequest* request);
void DMR_PdSvcPostRelease(uint8_t slot, uint32_t value);
void DMR_PdSvcPostSend(const DMR_PdSendRequest* request);
void DMR_PdSvcPostStop(void);
void DMR_PdSvcPostContinue(void);

// ---- in the "PERS task"
void DMR_PdSvcInit(const DMR_PdT3Callbacks* callbacks);
void DMR_PdSvcRegister(const DMR_PdClientOps* ops, const DMR_PdRegistration* registration);
void DMR_PdSvcUnregister(uint8_t slot);
void DMR_PdSvcShutdownCheck(void);
void DMR_PdSvcRequest(uint8_t slot);
void DMR_PdSvcRelease(uint8_t slot);
void DMR_PdSvcSend(const DMR_PdSendRequest* request);
void DMR_PdSvcNotifyAll(uint32_t word);

// The arbitration machine's events.
void DMR_PdArbRequest(void);
void DMR_PdArbOnGrant(uint32_t* userData);
void DMR_PdArbOnPreempt(uint32_t* userData);
void DMR_PdArbOnWait(uint32_t* userData);
void DMR_PdArbStop(void);
void DMR_PdArbContinue(void);

// The Tier III context.
void DMR_PdT3Start(DMR_PdStartFn* startCallback);
void DMR_PdT3Attach(const DMR_PdT3Callbacks* callbacks);
void DMR_PdT3Detach(void);
uint8_t DMR_PdT3ReadOption(void);
void DMR_PdStartResult(uint32_t value);
void DMR_PdT3OnState(const uint32_t* state);
void DMR_PdT3Teardown(uint32_t code);
// (code, {u32, u32 peer address}, context id) as posted by the offer listener.
void DMR_PdT3OnOffer(const void* offer16);
void DMR_PdT3OnSendResult(const uint32_t* result);

// ---- tests
uint32_t DMR_PdArbGetState(void);
uint8_t DMR_PdT3ContextUp(void);
uint32_t DMR_PdT3OfferedContext(void);
void DMR_PdSvcResetForTest(void);
}
