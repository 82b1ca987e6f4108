// Over-the-air programming entity: the radio's end of the OTAP protocol.
// It is started on request (once; a blocked start retries every second),
// holds the radio's entity id (0x01F501) and the manifest it works to,
// keeps the 12-byte state file "ru/u/entity", follows the bearers the
// network layers report and activates the best, and dispatches every
// received datagram by type.
// "FS_CLIENT task"; other tasks reach it through the Post functions.
#pragma once

#include <cstdint>

struct OS_Message;

#include "otap/otap_bearer.h"
#include "otap/otap_blockmap.h"
#include "otap/otap_datagram.h"

inline constexpr uint32_t OTAP_PARAM_ENTITY_ID = 0x01F501;
inline constexpr uint32_t OTAP_STATE_FILE_BYTES = 12;
inline constexpr uint32_t OTAP_START_RETRY_MS = 1000;
inline constexpr uint16_t OTAP_MSG_OPERATION_REPLY = 0x1D15;
inline constexpr uint32_t OTAP_MSG_OPERATION_REPLY_BYTES = 44;
inline constexpr uint16_t OTAP_MSG_OPERATION_REQUEST = 0x1D14;
inline constexpr uint32_t OTAP_MSG_OPERATION_REQUEST_BYTES = 16;

// Error reports.
inline constexpr uint32_t OTAP_ERR_BEARER_CONFIGURE = 110;
inline constexpr uint32_t OTAP_ERR_STATE_WRITE = 144;
inline constexpr uint32_t OTAP_ERR_STATE_WRITE_REFUSED = 159;
inline constexpr uint32_t OTAP_ERR_NO_ENTITY_ID = 168;

struct OTAP_Entity {
    uint32_t id;
    uint8_t lastNs;
    uint32_t manifest;  // 0xFFFFFFFF none
    uint32_t window;    // seconds
};

extern "C" {
// ---- from other tasks
void OTAP_PostStartEntity(void);
void OTAP_PostShutdownEntity(void);
// The start flag the settings store's start-up hands over; it triggers the
// entity's start.
void OTAP_SetStartFlag(uint32_t flag);
uint32_t OTAP_GetStartFlag(void);
// The settings store's start-up call: OTAP_SetStartFlag.
void OTAP_StartWithFlag(uint32_t flag);
// Whether the entity's start must wait (a copy or erase job is pending).
uint8_t OTAP_IsStartBlocked(void);

// An activation (0) or roll-back (1) asked for by the application side;
// answered with message 0x1D15 to the "PERS task". "PERS task".
void OTAP_RequestOperation(uint32_t operation);
// The application side's request 0x1D14 {address block, u32 operation}:
// OTAP_RequestOperation of its operation (a shorter message is dropped).
void OTAP_HandleRegistration(OS_Message* msg);
// True when the battery snapshot is valid with a charge above 9 % and the
// radio is not fully stunned.
bool OTAP_OperationAllowed(void);

// ---- "FS_CLIENT task"
void OTAP_StartEntity(void);
// The start once nothing blocks it (OTAP_StartEntity from its third step):
// the enable, an entity already running, the id, the creation.
void OTAP_StartEntityNow(void);
void OTAP_ShutdownEntity(void);
void OTAP_OnBearerUp(const OTAP_BearerEntry* entry);
void OTAP_OnBearerDown(uint32_t bearerId);
void OTAP_OnBearerActive(const OTAP_BearerEntry* best);
void OTAP_EntityReceive(const OTAP_AddressKey* source, const OTAP_Buffer* datagram);
void OTAP_OnRegistrationChange(void);
// A transfer event of the receiving (10..18) or sending (0..8) engine for
// the record's file: the file put in place (16) is kept for the manifest
// it belongs to or deleted; every event is logged. Nothing without a record
// or an entity.
void OTAP_TransferEvent(const OTAP_TransferRecord* record, uint32_t code);
void OTAP_SaveEntityState(bool synchronous);
// The running entity (null while none).
const OTAP_Entity* OTAP_GetEntity(void);
uint32_t OTAP_ActiveBearerId(void);
// Whether OTAP_ShutdownEntity ran (no start is honoured afterwards).
bool OTAP_EntityIsShutDown(void);
// State file bytes <-> fields (12 bytes, big-endian).
void OTAP_EncodeEntityState(const OTAP_Entity* entity, uint8_t* bytes);
bool OTAP_DecodeEntityState(const uint8_t* bytes, uint32_t length, OTAP_Entity* entity);

// Tests: a fresh start of the entity's module state (not the files).
void OTAP_EntityResetForTest(void);
}
