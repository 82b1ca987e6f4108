// Tier III registration: the trunking core asks the protocol to register the
// radio on a site (named by its 16-bit system identity code) or to
// deregister it. A registration is a random-access request (C_RAND, service
// kind 14) answered by the site's acknowledgement, possibly after a
// challenge the radio answers with its authentication response. Sites that
// refuse the radio are remembered for a while (the refused-site list, up to
// 8 entries) and classify as unusable. An accepted registration sets the
// core's current system pair and is renewed after the site's re-registration
// period.
//
// One request runs at a time; one further command may wait for it (the
// pending command). Results to the completion callback: 1 registered /
// deregistered (or nothing to do), 2 refused or failed, 0 request impossible;
// the second word is the authenticated flag of an accepted registration,
// else 0.
//
// Everything runs in the "CP task": the core's commands arrive as
// call-messages, timer expiries are posted there.
#pragma once

#include <cstdint>

#include "system/os_task.h"
#include "trunking/core/trk_ops.h"

struct T3_DecodedPdu;

// Request states.
inline constexpr uint32_t T3_REG_IDLE = 0;
inline constexpr uint32_t T3_REG_REQUEST_SENT = 1;
inline constexpr uint32_t T3_REG_CHALLENGE_ANSWERED = 2;
inline constexpr uint32_t T3_REG_DEREGISTRATION_SENT = 3;

// Command kinds.
inline constexpr uint32_t T3_REG_KIND_REGISTER = 1;
inline constexpr uint32_t T3_REG_KIND_REREGISTER = 2;  // at the network's request
inline constexpr uint32_t T3_REG_KIND_DEREGISTER = 3;

// Results.
inline constexpr uint32_t T3_REG_RESULT_ERROR = 0;
inline constexpr uint32_t T3_REG_RESULT_DONE = 1;
inline constexpr uint32_t T3_REG_RESULT_FAILED = 2;

// The service kind of registration C_RANDs and challenges.
inline constexpr uint8_t T3_REG_SERVICE_KIND = 14;

// Refused-site list.
inline constexpr uint32_t T3_REFUSED_SITES_MAX = 8;
inline constexpr uint32_t T3_REFUSED_TICK_MS = 1000;

// Timers.
inline constexpr uint32_t T3_DEREGISTRATION_WAIT_MS = 1000;
inline constexpr uint32_t T3_REREGISTRATION_HOUR_MS = 3600000;

// Gateway addresses and acknowledgement reasons.
inline constexpr uint32_t T3_GW_REGISTRATION = 0xFFFEC3;
inline constexpr uint32_t T3_GW_REGISTRATION_ALT = 0xFFFEC6;
inline constexpr uint32_t T3_GW_REGISTRATION_ALT2 = 0xFFFED7;
inline constexpr uint32_t T3_GW_PLAIN_ACK_CHALLENGE = 0xFFFECA;
inline constexpr uint32_t T3_CHALLENGE_MAX_IN_REGISTRATION = 0xFFFCDE;
inline constexpr uint32_t T3_CHALLENGE_MAX_IN_SERVICE = 0xFFFCDF;
inline constexpr uint8_t T3_REG_REASON_ACCEPTED = 0x62;
inline constexpr uint8_t T3_REG_REASON_ACCEPTED_PLAIN = 0x65;
inline constexpr uint8_t T3_REG_REASON_REFUSED = 0x2B;
inline constexpr uint8_t T3_REG_REASON_WAIT = 0x60;
inline constexpr uint8_t T3_REG_REASON_MORE_TIME = 0xE0;
inline constexpr uint8_t T3_ACK_REASON_PLAIN = 0x44;

// Error reports.
inline constexpr uint32_t T3_ERR_REG_NO_MESSAGE = 54;
inline constexpr uint32_t T3_ERR_REG_NO_AHOY_FIELDS = 55;
inline constexpr uint32_t T3_ERR_REG_NO_ACKD_FIELDS = 68;
inline constexpr uint32_t T3_ERR_REG_COMMAND_STATE = 299;
inline constexpr uint32_t T3_ERR_REG_ABORT_STATE = 324;
inline constexpr uint32_t T3_ERR_REG_STATE = 466;
inline constexpr uint32_t T3_ERR_REG_CHALLENGE_GATEWAY = 718;
inline constexpr uint32_t T3_ERR_REG_CHALLENGE_OPTION = 726;
// Fatal stop: the random access or the PDU layer completed without a status.
inline constexpr uint32_t T3_FATAL_REG_NULL_REPORT = 0x0AB0;

// A registration command as posted to the "CP task" (12 bytes).
struct T3_RegistrationCmd {
    uint32_t kind;  // 1, 2 or 3
    uint16_t systemCode;
    uint16_t spare;
    OS_Fn32<TRK_RegistrationDoneCallback> callback;
};
static_assert(sizeof(T3_RegistrationCmd) == 12);

// One refused site (12 bytes).
struct T3_RefusedSite {
    uint32_t model;
    uint16_t network;
    uint16_t site;       // scaled to the model's site-field width
    uint16_t countdown;  // seconds
    uint16_t spare;
};
static_assert(sizeof(T3_RefusedSite) == 12);

extern "C" {
// Protocol operation 17 (any task): kind 2 first resets the trunked
// application's status reports; posts the command to the "CP task".
void T3_OpStartRegistration(uint32_t kind, uint32_t systemCode, TRK_RegistrationDoneCallback* done);
// Protocol operation 11: abort a running registration without a result.
void T3_OpAbortRegistration(void);
// "CP task": a command of the core.
void T3_RegistrationCommand(const T3_RegistrationCmd* command);
// "CP task": starts a registration (kind 1 or 2) at once.
void T3_StartRegistration(uint32_t kind, uint16_t systemCode, TRK_RegistrationDoneCallback* done);

bool T3_IsSiteRefused(uint16_t systemCode);
// Empties the refused-site list (and stops its timer).
void T3_ClearRefusedSites(void);
// The core's current system pair names a registered site.
bool T3_IsRegistered(void);
// The network allows registration (the permitted byte is 1).
bool T3_IsRegistrationPermitted(void);
// Registered, or registration not permitted by the network.
bool T3_RegistrationAllowsService(void);
void T3_SetRegistrationPermitted(uint8_t flag);

void T3_RegistrationReset(void);
void T3_RegistrationInit(void);
void T3_RegistrationStop(void);

// Completions of the registration random access and of the answer to a
// challenge (status passed by address; a null report is a fatal stop).
void T3_OnRegistrationRaDone(uint32_t* status);
void T3_OnAuthRaDone(uint32_t* status);
// Every control-channel message (after the control-channel handling).
void T3_OnRegistrationPdu(const T3_DecodedPdu* pdu);
void T3_RegistrationAccepted(uint32_t value);
void T3_StartReRegistration(void);
void T3_FinishRegistration(void);
// The site withdrew the registration permission: a running request fails.
void T3_RegistrationAbortOnLeave(void);

// ---- inspection (tests and diagnostics)
uint32_t T3_RegistrationState(void);
uint32_t T3_RegistrationKind(void);
bool T3_RegistrationHasPending(void);
uint32_t T3_RefusedSiteCount(void);
// Entry i, newest first (a zeroed entry above the count).
T3_RefusedSite T3_RefusedSiteAt(uint32_t i);
uint8_t T3_ReRegistrationHours(void);
// Tests: the module at its power-up values, without touching what it held
// (timers and the random-access instance of an earlier boot are gone).
void T3_RegistrationForgetForTest(void);
}
