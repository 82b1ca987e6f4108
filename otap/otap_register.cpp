// Over-the-air programming registration (see the header).
#include "otap/otap_register.h"

#include "otap/otap_bearer.h"
#include "otap/otap_entity.h"
#include "otap/otap_log.h"
#include "otap/otap_udp.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"

namespace {

// Announces the entity to one server and keeps the flag that says whether it is registered. A
// start takes the server from the address table, prepares one reusable REGISTER_COMMAND and arms a
// random first delay. Each expiry posts a call to the FS_CLIENT task, which sends the command and
// arms the next, usually longer, delay. An answer from that server sets the flag and puts the
// timer on the fixed period. Everything shares the single state g, so an attempt does nothing
// before a start has filled it or after a stop has emptied it.
struct Registration {
    bool registered;
    bool hasServer;
    OTAP_AddressKey server;
    OTAP_UnicastDatagram* command;
    // Upper bound for the first delay only; 0 means that the initial delay is used instead.
    uint32_t firstBound;
    uint32_t initial;
    uint32_t period;
    uint32_t retries;
    uint32_t retriesLeft;
    uint32_t current;
    OS_Timer* timer;
};
Registration g{};

// Notifies on every call, even when the value stays the same.
void SetRegistered(bool registered) {
    g.registered = registered;
    OTAP_OnRegistrationChange();
}

// 0..n-1; 0 when n is 0.
uint32_t RandomBelow(uint32_t n) { return n == 0 ? 0 : UTIL_RandomBelow(n); }

void AttemptCall(void* /*payload*/) { OTAP_RegistrationBackoff(); }
// The timer callback only posts, so the attempt itself runs on the FS_CLIENT task.
void TimerExpired(void) { OS_PostCall(OS_TASK_FS_CLIENT, &AttemptCall); }

void ResetBackoff() {
    g.firstBound = 0;
    g.retriesLeft = g.retries;
    g.current = g.initial;
}

}  // namespace

extern "C" {

bool OTAP_IsRegistered(void) { return g.registered; }
// Has to be set before the start that should use it. A response, or a used-up round of retries,
// puts it back to 0.
void OTAP_SetFirstRegistrationDelay(uint32_t ms) { g.firstBound = ms; }
void OTAP_PostRegistrationAttempt(void) { OS_PostCall(OS_TASK_FS_CLIENT, &AttemptCall); }

void OTAP_StartRegistration(uint32_t entityId, uint32_t initialMs, uint32_t periodMs, uint32_t retries,
                            uint32_t required) {
    if (entityId == 0xFFFFFFFF) SYSERR_Report(OTAP_ERR_REG_NO_ID, SYSERR_HERE(), 0, 0);
    if (initialMs == 0) SYSERR_Report(OTAP_ERR_REG_NO_DELAY, SYSERR_HERE(), 0, 0);
    // With entity id 0, or when registration is not required, the entity counts as registered
    // without any exchange, and neither timer nor command is created.
    if (entityId == 0 || required != 1) {
        SetRegistered(true);
        return;
    }
    SetRegistered(false);
    if (entityId == 0xFFFFFFFF || initialMs == 0) return;
    g.period = periodMs;
    g.initial = initialMs;
    g.retries = retries;
    // Timer and command are created once and reused by later starts; a stop releases both.
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&TimerExpired);
    const OTAP_AddressKey* server = OTAP_AddressTableFirst(0);
    if (server == nullptr) {
        SYSERR_Report(OTAP_ERR_REG_NO_SERVER, SYSERR_HERE(), 0, 0);
        return;
    }
    g.server = *server;
    g.hasServer = true;
    if (g.command == nullptr) g.command = OTAP_NewDatagram(OTAP_REGISTER_COMMAND);
    if (g.command == nullptr) {
        SYSERR_Report(OTAP_ERR_REG_NO_COMMAND, SYSERR_HERE(), 0, 0);
        return;
    }
    OTAP_SetT(g.command, 0);
    OTAP_SetR(g.command, true);
    OTAP_SetWindow(g.command, 0);
    OTAP_SetRegisterId(g.command, entityId);
    OTAP_LogPrint(OTAP_LOG_NORMAL, "Starting registration of entity %08X with server at %s", entityId,
                  OTAP_UdpAddressText(&g.server));
    g.current = g.firstBound != 0 ? g.firstBound : g.initial;
    g.retriesLeft = g.retries;
    // The delay lies in 1..current-1, so that entities starting together spread out: current 5000
    // gives 1..4999 ms. A current of 1 gives exactly 1, because RandomBelow(0) is 0.
    OS_TimerStart(g.timer, 1 + RandomBelow(g.current - 1));
}

void OTAP_RegistrationBackoff(void) {
    if (g.command == nullptr || !g.hasServer || g.timer == nullptr) return;
    // The flag drops on each attempt, periodic renewals included, and comes back only with a
    // response.
    SetRegistered(false);
    OTAP_SetNs(g.command, OTAP_NextNs());
    OTAP_LogPrint(OTAP_LOG_ALL, "Re-attempting registration");
    // A refused send costs no retry and does not grow the delay; the same attempt is repeated
    // after a fixed pause.
    if (!OTAP_SendBuffer(&g.server, OTAP_DatagramBuffer(g.command), nullptr)) {
        OS_TimerStart(g.timer, OTAP_REGISTRATION_REFUSED_MS);
        return;
    }
    // Doubles up to the period, or without a limit when the period is 0. With initial 1000 and
    // period 5000, current goes 2000, 4000, 5000 and stays there.
    if (g.current < g.period / 2 || g.period == 0) {
        g.current *= 2;
    } else {
        g.current = g.period;
    }
    if (g.retriesLeft > 0) --g.retriesLeft;
    // Zero retries means that attempts go on without end. With 3 retries, the first two attempts
    // take this path and the third falls through to the long pause.
    if (g.retries == 0 || g.retriesLeft > 0) {
        OS_TimerStart(g.timer, OTAP_REGISTRATION_GAP_MS + RandomBelow(g.current - 1));
        return;
    }
    // The round is used up: the back-off starts afresh, but only after a whole period has passed.
    g.retriesLeft = g.retries;
    g.current = g.initial;
    g.firstBound = 0;
    OS_TimerStart(g.timer, g.period + OTAP_REGISTRATION_GAP_MS + RandomBelow(g.initial - 1));
}

void OTAP_HandleRegistrationResponse(const OTAP_AddressKey* source, const OTAP_UnicastDatagram* d) {
    if (d == nullptr) {
        SYSERR_Report(OTAP_ERR_REG_NO_DATAGRAM, SYSERR_HERE(), 0, 0);
        return;
    }
    // Only the server chosen at the start may change the state; datagrams from other sources are
    // ignored.
    if (source == nullptr || !g.hasServer || !OTAP_AddressKeyEqual(source, &g.server)) return;
    if (OTAP_GetType(d) == OTAP_REGISTER_RESPONSE) {
        ResetBackoff();
        OTAP_LogPrint(OTAP_LOG_NORMAL, "Registration response from server at %s", OTAP_UdpAddressText(source));
        if (g.timer != nullptr) {
            if (g.period != 0) {
                // A running period timer makes the next renewal. With period 0 the timer stops and
                // nothing is renewed by time.
                OS_TimerStart(g.timer, g.period);
            } else {
                OS_TimerStop(g.timer);
            }
        }
        SetRegistered(OTAP_GetRegistered(d));
        return;
    }
    // Any other datagram type from the server restarts the back-off and registers again at once,
    // without waiting for the timer.
    if (OS_TimerIsValid(g.timer)) {
        ResetBackoff();
        OTAP_PostRegistrationAttempt();
    }
}

void OTAP_StopRegistration(void) {
    SetRegistered(false);
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    OTAP_FreeDatagram(g.command);
    // An attempt already posted finds no command here and returns without sending.
    g.command = nullptr;
    if (g.hasServer) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "Registration stopped for server at %s", OTAP_UdpAddressText(&g.server));
        g.hasServer = false;
    }
}

uint32_t OTAP_RegistrationCurrentDelay(void) { return g.current; }
uint32_t OTAP_RegistrationRetriesLeft(void) { return g.retriesLeft; }
uint32_t OTAP_RegistrationTimerMs(void) {
    return g.timer != nullptr && OS_TimerIsRunning(g.timer) ? OS_TimerRemainingMs(g.timer) : 0;
}
void OTAP_RegistrationResetForTest(void) { g = Registration{}; }
}
