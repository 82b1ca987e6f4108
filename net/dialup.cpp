// The dial-up service: configuration, the port records, the modem emulation
// of a listening port and the operating-system services of the IP stack's
// PPP (its timeouts run in the "CP task").
#include "net/dialup.h"

#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "net/ipsock.h"
#include "drivers/port.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

struct TimeoutEntry {
    TimeoutEntry* next;
    OS_Timer* timer;
    DIALUP_PppFunction* function;
    void* argument;
    uint32_t serial;  // names the entry to its timer's expiry
};

struct State {
    bool initialised = false;
    DIALUP_StatusCallback* callback = nullptr;
    uint16_t bearerProfile = DIALUP_NO_PROFILE;
    DIALUP_PortRecord records[DIALUP_PORTS]{};
    TimeoutEntry* timeouts = nullptr;  // in the order started
    uint32_t nextSerial = 1;
};
State g;

bool Readable(uint32_t id) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, 0); }

uint32_t ReadU(uint32_t id) { return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0); }

uint32_t ReadAddress(uint32_t id) {
    uint8_t b[4] = {};
    DB_ReadBytes(nullptr, id, 0, sizeof b, 0, b, 0);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

void ClearRecord(DIALUP_PortRecord& r) {
    r = DIALUP_PortRecord{};
    r.port = DIALUP_NO_PORT;
    r.pppUnit = -1;
    r.state = DIALUP_IDLE;
}

// Writes the whole text to the port; true when all of it was accepted.
bool Answer(PORT_Port* port, const char* text) {
    const uint16_t n = static_cast<uint16_t>(std::strlen(text));
    return PORT_Write(port, reinterpret_cast<const uint8_t*>(text), n) == n;
}

// ---- timeouts

void UnlinkAndFree(TimeoutEntry** link) {
    TimeoutEntry* e = *link;
    *link = e->next;
    if (e->timer != nullptr) OS_TimerDelete(&e->timer);
    OS_Free(e);
}

// In the "CP task": the expiry of the entry with this serial.
void TimeoutDue(void* payload) {
    uint32_t serial;
    std::memcpy(&serial, payload, sizeof serial);
    TimeoutEntry* named = nullptr;
    for (TimeoutEntry* e = g.timeouts; e != nullptr; e = e->next) {
        if (e->serial == serial) named = e;
    }
    if (named == nullptr) {
        // Removed after its timer had fired.
        SYSERR_Report(DIALUP_ERR_TIMEOUT_GONE, SYSERR_CALLER(), serial, 0);
        return;
    }
    DIALUP_PppFunction* const function = named->function;
    void* const argument = named->argument;
    for (TimeoutEntry** link = &g.timeouts; *link != nullptr; link = &(*link)->next) {
        if ((*link)->function == function && (*link)->argument == argument) {
            UnlinkAndFree(link);
            break;
        }
    }
    function(argument);
}

// Outside the tasks: the timer only posts.
void TimeoutFired(uint32_t* serial) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, TimeoutDue, sizeof *serial);
    std::memcpy(p, serial, sizeof *serial);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

uint8_t DIALUP_ReadConfigFlag18C00(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, DIALUP_PARAM_EXTERNAL_LINK, SYSERR_CALLER());
    return DB_ReadParam(nullptr, DIALUP_PARAM_EXTERNAL_LINK, 0, 0, 0, 0, 0) != 0 ? 1 : 0;
}

uint32_t DIALUP_GetPort(void) {
    if (Readable(DIALUP_PARAM_ENABLED) && ReadU(DIALUP_PARAM_ENABLED) != 0 && Readable(DIALUP_PARAM_PORT)) {
        return ReadU(DIALUP_PARAM_PORT);
    }
    return DIALUP_NO_PORT_CODE;
}

void DIALUP_Init(DIALUP_StatusCallback* callback) {
    if (g.initialised) return;
    if (!Readable(DIALUP_PARAM_ENABLED) || ReadU(DIALUP_PARAM_ENABLED) == 0) return;
    g.callback = callback;
    SIG_BroadcastRadioEvent(DIALUP_EVENT_WAITING);
    for (DIALUP_PortRecord& r : g.records) ClearRecord(r);
    for (uint32_t id : {DIALUP_PARAM_BAUD, DIALUP_PARAM_MODE, DIALUP_PARAM_OUR_ADDR, DIALUP_PARAM_PEER_ADDR}) {
        if (!Readable(id)) return;
    }
    const uint32_t mode = ReadU(DIALUP_PARAM_MODE);
    // Serial mode selection 0, 1, 2 as the option bits 1, 3, 2.
    uint16_t bits = 1;
    if (mode == 1) {
        bits = 3;
    } else if (mode == 2) {
        bits = 2;
    } else if (mode != 0) {
        SYSERR_Report(DIALUP_ERR_BAD_MODE, SYSERR_CALLER(), mode, 0);
    }
    const uint32_t baud = ReadU(DIALUP_PARAM_BAUD);
    const uint32_t ours = ReadAddress(DIALUP_PARAM_OUR_ADDR);
    const uint32_t peer = ReadAddress(DIALUP_PARAM_PEER_ADDR);
    for (DIALUP_PortRecord& r : g.records) {
        r.options = static_cast<uint16_t>(bits << 6);
        r.baudCode = baud;
        r.ourAddress = ours;
        r.peerAddress = peer;
    }
    if (Readable(DIALUP_PARAM_ECHO)) {
        const uint32_t echo = ReadU(DIALUP_PARAM_ECHO);
        if (echo != 0) SIG_BroadcastRadioEvent(DIALUP_EVENT_ECHO);
        IPSOCK_SetLcpEchoInterval(echo);
    }
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, DIALUP_PARAM_BEARER, SYSERR_CALLER());
    g.bearerProfile = DIALUP_NO_PROFILE;
    if (ReadU(DIALUP_PARAM_BEARER) != 0) g.bearerProfile = static_cast<uint16_t>(ReadU(DIALUP_PARAM_PROFILE));
    g.initialised = true;
}

void DIALUP_InitLogins(uint32_t, uint32_t) { DIALUP_Init(nullptr); }

bool DIALUP_IsInitialised(void) { return g.initialised; }

// ---- modem emulation

void DIALUP_AtParserInit(DIALUP_AtParser* parser, PORT_Port* port, uint16_t speed) {
    std::memset(parser, 0, sizeof *parser);
    parser->writePos = DIALUP_AT_LINE;
    parser->portObject = port;
    parser->speed = speed;
}

void DIALUP_AtParserInput(DIALUP_AtParser* p, const uint8_t* data, uint32_t length) {
    if (p->connected) return;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == 'A') p->writePos = 0;
        if (p->writePos >= DIALUP_AT_LINE) continue;
        p->line[p->writePos] = c;
        if (c == '\r' || c == '\n') {
            p->line[p->writePos] = '\0';
            if (!p->connected && p->line[0] == 'A' && p->line[1] == 'T') {
                for (uint32_t k = 2; k < DIALUP_AT_LINE; ++k) {
                    if (p->line[k] == 'D') {
                        char text[16];
                        std::snprintf(text, sizeof text, "CONNECT %hu\r", p->speed);
                        if (Answer(p->portObject, text)) {
                            p->connected = 1;
                            break;
                        }
                    } else if (p->line[k] == '\0') {
                        Answer(p->portObject, "OK\r");
                        break;
                    }
                }
            }
        }
        ++p->writePos;
    }
}

void DIALUP_ClientDetectorInit(DIALUP_ClientDetector* detector, PORT_Port* port) {
    std::memset(detector, 0, sizeof *detector);
    detector->writePos = DIALUP_CLIENT_LEN;
    detector->portObject = port;
}

void DIALUP_ClientDetectorInput(DIALUP_ClientDetector* d, const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == 'C') d->writePos = 0;
        if (d->writePos >= DIALUP_CLIENT_LEN) continue;
        d->buffer[d->writePos++] = c;
        if (d->writePos == DIALUP_CLIENT_LEN && std::memcmp(d->buffer, "CLIENT", DIALUP_CLIENT_LEN) == 0) {
            Answer(d->portObject, "CLIENTSERVER");
        }
    }
}

// ---- PPP's operating-system services

uint32_t DIALUP_PostPppCall(DIALUP_PppFunction* function, void* argument) {
    struct Call {
        DIALUP_PppFunction* function;
        void* argument;
    };
    const Call call{function, argument};
    void* p = OS_AllocCallMsg(
        OS_TASK_CP,
        [](void* payload) {
            Call c;
            std::memcpy(&c, payload, sizeof c);
            c.function(c.argument);
        },
        sizeof call);
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_CP);
    return 0;
}

void DIALUP_PppTimeout(uint32_t ms, DIALUP_PppFunction* function, void* argument) {
    if (ms == 0) {
        function(argument);
        return;
    }
    auto* e = static_cast<TimeoutEntry*>(OS_Calloc(1, sizeof(TimeoutEntry)));
    e->function = function;
    e->argument = argument;
    e->serial = g.nextSerial++;
    if (g.nextSerial == 0) g.nextSerial = 1;
    TimeoutEntry** link = &g.timeouts;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
    e->timer = OS_TimerCreateWithArg(TimeoutFired, e->serial);
    OS_TimerStart(e->timer, ms);
}

uint32_t DIALUP_PppUntimeout(DIALUP_PppFunction* function, void* argument) {
    for (TimeoutEntry** link = &g.timeouts; *link != nullptr; link = &(*link)->next) {
        if ((*link)->function == function && (*link)->argument == argument) {
            UnlinkAndFree(link);
            return 1;
        }
    }
    return 0;
}

void DIALUP_PppSleep(uint32_t ms) { OS_SleepMs(ms); }

uint32_t DIALUP_PppMagicSeed(void) { return static_cast<uint32_t>(cyg_current_time()); }

// ---- inspection

const DIALUP_PortRecord* DIALUP_GetRecord(uint32_t port_index) {
    return port_index < DIALUP_PORTS ? &g.records[port_index] : nullptr;
}

uint16_t DIALUP_GetBearerProfile(void) { return g.bearerProfile; }

uint32_t DIALUP_PendingTimeouts(void) {
    uint32_t n = 0;
    for (TimeoutEntry* e = g.timeouts; e != nullptr; e = e->next) ++n;
    return n;
}

void DIALUP_ResetForTest(void) {
    while (g.timeouts != nullptr) UnlinkAndFree(&g.timeouts);
    g = State{};
    for (DIALUP_PortRecord& r : g.records) ClearRecord(r);
}

}  // extern "C"
