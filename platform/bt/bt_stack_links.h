// The host stack's link half plugs into its core here.
//
// The core (bt_stack_core.cpp and its neighbours) starts the stack, runs its
// threads and pools, carries HCI commands and events over H4 and keeps the
// device records. Everything about remote devices -- inquiry, connections,
// pairing, the profiles and ACL traffic -- belongs to the link half, which
// implements the GAP, audio-gateway, serial-port and service-discovery calls
// of bt_host_stack.h on top of the services below.
//
// Threads: the core calls every handler in its worker thread, the same
// thread that calls the event callbacks, so the link half needs no lock
// against itself. Calls from task 14 (the clx... requests) may use the core
// services below from that task; the core serialises them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bt_host_stack.h"

extern "C" {

// ---- handlers the link half gives the core -------------------------------

struct ClxLinkHandlers {
    // The stack has started (controller configured, device records loaded),
    // just before 0x850F is delivered. May be null.
    void (*started)(ClxHandle stack);
    // An HCI event the core does not consume itself (everything but Command
    // Complete and Command Status of commands sent through the core):
    // event code, parameters and their length. Answers 1 when handled.
    uint32_t (*hci_event)(uint8_t code, const uint8_t* params, uint8_t length);
    // An HCI ACL data packet: the 16-bit handle-and-flags word and its data.
    void (*acl)(uint16_t handle_flags, const uint8_t* data, uint16_t length);
    // The stack is going away (clxStackShutdown): forget every link.
    void (*shutdown)(void);
};

// The link half's table. The core holds a weak default that answers null
// (no link half: unhandled events are dropped); the link half defines it.
const ClxLinkHandlers* clxLinkHandlers(void);
// Overrides clxLinkHandlers() (tests); null returns to it.
void clxCoreSetLinkHandlers(const ClxLinkHandlers* handlers);

// ---- core services for the link half ----------------------------------------

// The stack handle and the GAP event callback given to clxInitClarinoxBlue.
ClxHandle clxCoreStackHandle(void);
ClxEventCallback clxCoreGapCallback(void);

// Outcome of a queued command: Command Complete (with its return parameters
// after the status) or Command Status (no return parameters). Runs in the
// worker thread.
typedef void (*ClxCommandDone)(void* context, uint16_t opcode, uint8_t status, const uint8_t* ret,
                               uint8_t ret_length);
// Queues one HCI command (opcode = OGF << 10 | OCF). The core sends commands
// one at a time, the next after the controller answered the previous one.
// done may be null. Answers false when the stack does not run.
bool clxCoreSendCommand(uint16_t opcode, const uint8_t* params, uint8_t length, ClxCommandDone done,
                        void* context);
// Writes one ACL data packet (0x02, handle and flags, length, data).
bool clxCoreSendAcl(uint16_t handle_flags, const uint8_t* data, uint16_t length);

// Runs fn(copy of arg) in the worker thread; arg (up to 512 bytes) is copied.
typedef void (*ClxWorkerJob)(void* arg, uint32_t length);
bool clxCoreRunInWorker(ClxWorkerJob fn, const void* arg, uint32_t length);
// Calls callback(stack handle, profile, event, copy of data or null, status)
// in the worker thread; data (up to 512 bytes, flat) is copied.
bool clxCorePostEvent(ClxEventCallback callback, ClxHandle profile, uint32_t event, const void* data,
                      uint32_t length, uint32_t status);
// Runs fn(arg) after ms in the worker thread (a one-shot timer; 0 is none).
// Answers an id for clxCoreCancelTimer.
uint32_t clxCoreStartTimer(uint32_t ms, ClxWorkerJob fn, const void* arg, uint32_t length);
void clxCoreCancelTimer(uint32_t id);

// ---- device records ------------------------------------------------------------

// A device the stack knows: found by an inquiry, paired, or both. Paired
// records (key_valid) persist through the store hook.
struct ClxStoredDevice {
    uint8_t address[6];  // least significant byte first
    char name[33];
    uint16_t device_id;  // 1.., never 0
    uint32_t kind;
    uint8_t link_key[16];
    bool key_valid;
};
inline constexpr uint32_t CLX_MAX_DEVICES = 32;
inline constexpr uint32_t CLX_MAX_PAIRED = 16;

// The record of an address, created (with a new id, no key) when unknown;
// null when the table is full. The name and kind are updated when given.
const ClxStoredDevice* clxDeviceTouch(const uint8_t address[6], const char* name, uint32_t kind);
const ClxStoredDevice* clxDeviceById(uint16_t device_id);
const ClxStoredDevice* clxDeviceByAddress(const uint8_t address[6]);
// Sets (pairs) or clears (unpairs) the link key of a device and stores the
// paired records through the store hook. False for an unknown id.
bool clxDeviceSetKey(uint16_t device_id, const uint8_t key[16]);
bool clxDeviceClearKey(uint16_t device_id);
void clxDeviceClearAllKeys(void);
// The paired records, up to max, in the order they were paired.
uint32_t clxDevicePaired(ClxDeviceRecord* out, uint32_t max);

// The persisted form of the paired records (what the store hook receives and
// the load hook gives back): u8 version 1, u8 count, then per record the
// address (6), u16 device id, u32 kind, the link key (16), u8 name length and
// the name; big-endian numbers. Decode answers false for malformed data and
// then leaves the table without paired records.
uint32_t clxDeviceEncode(uint8_t* out, uint32_t size);
bool clxDeviceDecode(const uint8_t* data, uint32_t length);

}  // extern "C"
