// The notification resources: connected equipment puts a short notice on
// the radio's display ("notifications/v0"). A POST creates a notification
// with a resource of its own ("notifications/v0/<hex id>"); a PUT shows it
// through the MMI's application prompt (0x1D57) and must be repeated while
// it should stay up; GET (observable) reports whether it is shown and the
// user's choice; DELETE removes it. The display's reports (0x1D58) and
// state checks (0x1D5A) reach the module through the API listener. A
// notification shown or waiting that is not refreshed for 10 s is
// withdrawn (0x1D59); one otherwise idle for 10 s is removed. Everything
// runs in the "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_NOTIFICATIONS_MAX = 5;
inline constexpr uint32_t API_NOTIFY_PERIOD_MS = 5000;
inline constexpr uint64_t API_NOTIFY_STALE_MS = 9999;  // older than this: withdrawn or removed
inline constexpr uint32_t API_NOTIFY_OBSERVE_INTERVAL_S = 15;
inline constexpr uint32_t API_NOTIFY_STATUS_BYTES = 8;
inline constexpr uint32_t API_NOTIFY_PRIORITY_MAX = 5;

// Messages to and from the MMI.
inline constexpr uint16_t API_MSG_NOTIFY_SHOW = 0x1D57;
inline constexpr uint32_t API_NOTIFY_SHOW_BYTES = 120;
inline constexpr uint16_t API_MSG_NOTIFY_REPORT = 0x1D58;
inline constexpr uint32_t API_NOTIFY_REPORT_BYTES = 20;
inline constexpr uint16_t API_MSG_NOTIFY_WITHDRAW = 0x1D59;
inline constexpr uint32_t API_NOTIFY_WITHDRAW_BYTES = 20;
inline constexpr uint16_t API_MSG_NOTIFY_CHECK = 0x1D5A;
inline constexpr uint32_t API_NOTIFY_CHECK_BYTES = 24;

// Byte offsets of the show message 0x1D57.
inline constexpr uint32_t API_NOTIFY_AT_ID = 12;
inline constexpr uint32_t API_NOTIFY_AT_PRIORITY = 16;
inline constexpr uint32_t API_NOTIFY_AT_HEADING = 20;  // 15 bytes, length at 35
inline constexpr uint32_t API_NOTIFY_AT_TEXT = 36;     // 45 bytes, length at 81
inline constexpr uint32_t API_NOTIFY_AT_FIRST = 82;    // 15 bytes, length at 97
inline constexpr uint32_t API_NOTIFY_AT_SECOND = 98;   // 15 bytes, length at 113
inline constexpr uint32_t API_NOTIFY_AT_FLAGS = 114;   // three bytes

// Notification states.
inline constexpr uint32_t API_NOTIFY_CREATED = 0;
inline constexpr uint32_t API_NOTIFY_POSTED = 1;
inline constexpr uint32_t API_NOTIFY_SHOWN = 2;
inline constexpr uint32_t API_NOTIFY_ANSWERED = 3;
inline constexpr uint32_t API_NOTIFY_REFUSED = 4;

// Display events of 0x1D58.
inline constexpr uint32_t API_NOTIFY_EVENT_REFUSED = 0;
inline constexpr uint32_t API_NOTIFY_EVENT_SHOWN = 1;
inline constexpr uint32_t API_NOTIFY_EVENT_CLOSED = 2;
inline constexpr uint32_t API_NOTIFY_EVENT_FIRST = 3;
inline constexpr uint32_t API_NOTIFY_EVENT_SECOND = 4;

// CoAP 4.12 (precondition failed).
inline constexpr uint32_t API_CODE_412 = (4u << 5) | 12u;

extern "C" {
// Resets the id counter, creates "notifications/v0", the list and the
// cleanup timer; a second start is a fatal stop.
void API_StartNotifications(void);
// Once the API is active: copies 0x1D58 and 0x1D5A into call-messages of
// the "PERS task"; ignores the rest.
void API_OfferToNotifications(OS_Message* msg);

int32_t API_HandleNotifications(COAP_Message* request, COAP_Message* response);
int32_t API_HandleNotification(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyNotification(COAP_Observer* observer, COAP_Message* response);

// Decodes an API_NotificationRequest into the fields of a show message
// (120 bytes: display priority, the four texts with their length bytes,
// the flags); false for a payload that does not decode, a priority above 5
// or a text over its limit or not ASCII.
bool API_DecodeNotificationRequest(const uint8_t* data, uint32_t length, uint8_t* message);
// The display priority of a request's priority 0..5.
uint32_t API_NotificationDisplayPriority(uint32_t priority);

// ---- tests
uint32_t API_NotificationCountForTest(void);
// State of the notification with that path id, 0xFFFFFFFF when none.
uint32_t API_NotificationStateForTest(uint8_t path_id);
void API_NotifyResetForTest(void);
}
