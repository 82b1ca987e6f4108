// What the test console's command handlers share: the check every handler
// makes first (its request, its reply body and that the request carries its
// own command id), and the small ways of filling or posting an answer.
// Any task; nothing is kept.
#pragma once

#include <cstdint>

#include "system/sidata.h"

// Reported, the handler carries on where it can: no request, no reply body,
// a request for another command id.
inline constexpr uint32_t CCTM_ERR_NO_REQUEST = 3301;
inline constexpr uint32_t CCTM_ERR_NO_REPLY = 3302;
inline constexpr uint32_t CCTM_ERR_FOREIGN_ID = 3303;

inline constexpr uint32_t CCTM_STATUS_REFUSED = 4;

extern "C" {
// Reports a null request or reply body and a request whose id is not
// `command`; false when either pointer is null (nothing can be answered).
bool CCTM_CheckRequest(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command);
// The request's flavour and, for flavour 2, its number of values.
bool CCTM_IsNone(const SICCTM_Request* request);
bool CCTM_HasInts(const SICCTM_Request* request, uint32_t count);
// A command that takes no values: the request checked (CCTM_CheckRequest),
// and one that brings values answered "bad parameters". True when the
// command may run.
bool CCTM_CheckNoParams(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command);
// Status 0 with a text / one signed value as the answer.
void CCTM_SetText(SICCTM_ReplyBody* reply, const char* text);
void CCTM_SetValue(SICCTM_ReplyBody* reply, int32_t value);
// A fresh reply for the command: status, text (null: none) and final flag.
void CCTM_PostAnswer(uint32_t command, uint32_t status, const char* text, uint8_t final_part);
// The same answer from a completion in another task: posted through the
// "PERS task" (a call-message), so it follows the reply of the handler that
// started the job even when the job ends before that reply is posted. The
// text (at most 340 characters) is copied.
void CCTM_PostAnswerLater(uint32_t command, uint32_t status, const char* text, uint8_t final_part);
}
