// The dial-up service: configuration, the port records, the modem emulation
// of a listening port and the operating-system services of the IP stack's
// PPP (its timeouts run in the "CP task").
#include "net/dialup.h"
#include "net/xlink.h"

#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "netif/ppp/ppp.h"
#include "netif/ppp/pppos.h"

#include "drivers/port.h"
#include "net/ipsock.h"
#include "net/ipstack.h"
#include "net/serial_stream.h"
#include "otap/otap_bearer.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// One pending PPP timeout, held in a singly linked list. The timer carries only the serial, so an
// expiry that arrives after the entry was freed finds nothing instead of following a stale
// pointer.
struct TimeoutEntry {
    TimeoutEntry* next;
    OS_Timer* timer;
    DIALUP_PppFunction* function;
    void* argument;
    uint32_t serial;  // names the entry to its timer's expiry
};

struct State {
    // Blocks a second DIALUP_Init and makes DIALUP_StartPpp refuse with 1 while false;
    // DIALUP_CloseAll clears it.
    bool initialised = false;
    DIALUP_StatusCallback* callback = nullptr;
    // DIALUP_NO_PROFILE means that link changes are not announced as a bearer.
    uint16_t bearerProfile = DIALUP_NO_PROFILE;
    DIALUP_PortRecord records[DIALUP_PORTS]{};
    TimeoutEntry* timeouts = nullptr;  // in the order started
    uint32_t nextSerial = 1;
    // The stack's one PPP unit and the port object it serves (kept until
    // the unit is freed, after its port may have been unbound).
    ppp_pcb* pcb = nullptr;
    PORT_Port* pcbPort = nullptr;
    // The frame being handed over in pieces by the unit.
    uint8_t frame[DIALUP_FRAME_MAX];
    // Bytes of the current frame gathered so far; it goes back to 0 at each closing flag and
    // whenever a unit is created or freed.
    uint32_t frameLength = 0;
    // Set once a piece did not fit; the rest of that frame is then discarded up to its closing
    // flag, so no truncated frame reaches the port.
    bool frameOverflow = false;
};
State g;
struct netif g_pppNetif;

// Report codes of the port state machine.
constexpr uint32_t kErrOpenPort = 939;
constexpr uint32_t kErrOpenBusy = 958;
constexpr uint32_t kErrOpenStarting = 952;
constexpr uint32_t kErrOpenState = 962;
constexpr uint32_t kErrStartPort = 606;
constexpr uint32_t kErrStartIdle = 675;
constexpr uint32_t kErrStartState = 680;
constexpr uint32_t kErrReceiveRecord = 913;
constexpr uint32_t kErrReceiveNoUnit = 888;
constexpr uint32_t kErrStatusNoUnit = 436;
constexpr uint32_t kErrUpState = 532;
constexpr uint32_t kErrUpUnknown = 536;
constexpr uint32_t kErrDownLost = 472;
constexpr uint32_t kErrDownState = 574;
constexpr uint32_t kErrDownUnknown = 495;
constexpr uint32_t kErrResultState = 744;
constexpr uint32_t kErrResultUnknown = 749;
constexpr uint32_t kErrRestartPort = 820;
constexpr uint32_t kErrClosePort = 836;
constexpr uint32_t kErrCloseIdle = 864;
constexpr uint32_t kErrCloseUnknown = 868;
constexpr uint32_t kErrHangUpClose = 786;
constexpr uint32_t kErrHangUpUnknown = 809;

constexpr uint16_t kBearerMtu = 1500;
constexpr uint32_t kBearerMetric = 15;

// The loaded test comes first, so the parameter lookup is not made while database 1 is absent.
bool Readable(uint32_t id) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, 0); }

uint32_t ReadU(uint32_t id) { return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0); }

// Builds the address with its first byte on top: the stored bytes 192, 168, 1, 2 give 0xC0A80102.
// DIALUP_StartPpp converts to network order when it hands the value to the stack.
uint32_t ReadAddress(uint32_t id) {
    uint8_t b[4] = {};
    DB_ReadBytes(nullptr, id, 0, sizeof b, 0, b, 0);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// A zeroed record would name port 0 and unit 0, which both count as real values, so the free
// markers are written after the reset. The serial and address settings are lost too; DIALUP_Close
// puts them back itself.
void ClearRecord(DIALUP_PortRecord& r) {
    r = DIALUP_PortRecord{};
    r.port = DIALUP_NO_PORT;
    r.pppUnit = -1;
    r.state = DIALUP_IDLE;
}

// Writes the whole text to the port; true when all of it was accepted.
bool Answer(PORT_Port* port, const char* text) {
    // The terminating NUL is not counted and so is not sent.
    const uint16_t n = static_cast<uint16_t>(std::strlen(text));
    return PORT_Write(port, reinterpret_cast<const uint8_t*>(text), n) == n;
}

// ---- timeouts

void UnlinkAndFree(TimeoutEntry** link) {
    // The link is the pointer that leads to the entry, either the list head or the previous
    // entry's next, so removing the first entry needs no special case. Callers must leave their
    // loop after this call: the link now leads to the following entry, or is null when the last
    // one was removed.
    TimeoutEntry* e = *link;
    *link = e->next;
    if (e->timer != nullptr) OS_TimerDelete(&e->timer);
    OS_Free(e);
}

// In the "CP task": the expiry of the entry with this serial.
void TimeoutDue(void* payload) {
    uint32_t serial;
    // Copied out by bytes, so the payload needs no particular alignment.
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
    // Both values are copied because the entry is freed before the call. Unlinking first also lets
    // the function start the same timeout again without the new entry being mistaken for the
    // expired one.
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
    // The list is not touched here, only in the handler that runs in the task. The serial has to
    // be written into the payload between the allocation and the send.
    void* p = OS_AllocCallMsg(OS_TASK_CP, TimeoutDue, sizeof *serial);
    std::memcpy(p, serial, sizeof *serial);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- the port state machine's helpers

DIALUP_PortRecord* RecordOfObject(const PORT_Port* port) {
    // A free record has a null port object, so without this test a null port would match the first
    // free record.
    if (port == nullptr) return nullptr;
    for (DIALUP_PortRecord& r : g.records) {
        if (r.portObject == port) return &r;
    }
    return nullptr;
}

// The table is indexed by the configured baud code and is not in ascending order: code 7 gives
// 115200 and code 8 gives 38400. Sorting it would change the announced rates. A code past the end,
// from 12 on, counts as 1200.
uint32_t LineSpeed(uint32_t baud_code) {
    static constexpr uint32_t kSpeeds[] = {1200,  2400,  4800,  9600,  14400,  19200,
                                           28800, 115200, 38400, 56000, 230400, 460800};
    return baud_code < sizeof kSpeeds / sizeof kSpeeds[0] ? kSpeeds[baud_code] : 1200;
}

bool BearerConfigured() { return g.bearerProfile != DIALUP_NO_PROFILE; }

// The caller must have filled linkAddresses first, since entry 0, our own address, names the
// bearer. The rate comes from the configured baud code and not from a measured speed.
void AnnounceBearerUp(const DIALUP_PortRecord& r, uint32_t metric) {
    OTAP_BearerRecord b{};
    b.kind = 0;  // not a shared channel
    b.sizeLimit = kBearerMtu;
    b.rate = LineSpeed(r.baudCode);
    b.metric = metric;
    b.profile = g.bearerProfile;
    OTAP_PostBearerUp(r.linkAddresses[0], &b);
}

// Sends the link change as one heap message whose ownership leaves with the forward, so it is not
// freed here. After the 8 header bytes come the node block at 8 to 11, the up flag at 12, the
// constant 1 at 16 and the peer at 20, which makes 24 bytes.
void PostLinkMessage(uint32_t up, uint32_t peer) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(DIALUP_MSG_LINK_BYTES));
    std::memset(m, 0, DIALUP_MSG_LINK_BYTES);
    auto* header = reinterpret_cast<OS_Message*>(m);
    *header = OS_Message{static_cast<uint16_t>(DIALUP_MSG_LINK_BYTES), DIALUP_MSG_LINK, OS_MSG_KIND_HEAP_BUILT};
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = 0;
    m[10] = node;
    m[11] = 0;
    be::Put32(m + 12, up);
    be::Put32(m + 16, 1);
    be::Put32(m + 20, peer);
    OS_ForwardMessage(OS_TASK_PERS, DIALUP_MSG_LINK, header);
}

void Status(uint32_t port, uint8_t up) {
    // The callback is null when the service was started through DIALUP_InitLogins.
    if (g.callback != nullptr) g.callback(port, up);
}

// The pointers are cleared so that a later pass, for example DIALUP_Close after ConnectResult,
// does not free the same blocks again.
void FreeModem(DIALUP_PortRecord& r) {
    OS_Free(r.clientDetector);
    OS_Free(r.atParser);
    r.clientDetector = nullptr;
    r.atParser = nullptr;
}

// The port index travels inside the pointer value itself, so nothing is allocated or freed for it.
// The result of the start is dropped, as a posted call has nobody to return it to.
void StartPppCall(void* arg) { DIALUP_StartPpp(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg))); }

// Puts the port back to starting and posts a new PPP start. The start is posted, not called,
// because this can run inside a callback of the ending unit, while the only unit is still taken.
void Restart(DIALUP_PortRecord& r) {
    if (r.port == DIALUP_NO_PORT) SYSERR_Report(kErrRestartPort, SYSERR_CALLER(), r.port, 0);
    r.state = DIALUP_STARTING;
    SIG_BroadcastRadioEvent(DIALUP_EVENT_WAITING);
    if (r.port != DIALUP_NO_PORT) {
        DIALUP_PostPppCall(StartPppCall, reinterpret_cast<void*>(static_cast<uintptr_t>(r.port)));
    }
}

// Ends the listening phase either way: a success leads to DIALUP_UP, a failure stops the reading
// and starts again. The modem emulation is freed in both cases, since it is used only while
// listening.
void ConnectResult(DIALUP_PortRecord& r, bool success) {
    FreeModem(r);
    if (r.state != DIALUP_LISTENING) {
        SYSERR_Report(r.state <= DIALUP_STARTING ? kErrResultState : kErrResultUnknown, SYSERR_CALLER(), r.port,
                      r.state);
        return;
    }
    if (success) {
        r.state = DIALUP_UP;
        SIG_BroadcastRadioEvent(DIALUP_EVENT_ESTABLISHED);
        Status(r.port, 1);
    } else {
        // Reading is stopped here because the new start calls PORTMGR_SerialStartReading again and
        // stores the port object it returns.
        PORTMGR_SerialStopReading(r.portObject);
        Restart(r);
        Status(r.port, 0);
    }
}

// "CP task": the unit ended earlier; it is freed here, outside the stack's
// own call chain (an end inside pppos_input is still using the unit).
void FreeUnit(void*) {
    // The unit may already have been freed by an earlier posted call.
    if (g.pcb == nullptr) return;
    ppp_free(g.pcb);
    // Only from here on can DIALUP_StartPpp create a new unit; it refuses while this pointer is
    // set.
    g.pcb = nullptr;
    g.pcbPort = nullptr;
    g.frameLength = 0;
    g.frameOverflow = false;
}

// "CP task": ppp_close runs LCP at once and may call back before it returns.
void CloseUnit(void* nocarrier) {
    // The unit can have ended and been freed between the post and this call.
    if (g.pcb == nullptr) return;
    // ERR_INPROGRESS is no failure: the unit is already terminating.
    const err_t e = ppp_close(g.pcb, static_cast<u8_t>(reinterpret_cast<uintptr_t>(nocarrier)));
    if (e != ERR_OK && e != ERR_INPROGRESS) SYSERR_Report(kErrHangUpClose, SYSERR_CALLER(), static_cast<uint32_t>(e), 0);
}

// With 0 lwIP ends the session in an orderly way through LCP; with 1 it takes the carrier as
// already gone and does not wait for the peer.
void PostCloseUnit(uint8_t nocarrier) {
    DIALUP_PostPppCall(CloseUnit, reinterpret_cast<void*>(static_cast<uintptr_t>(nocarrier)));
}

uint32_t HostOrder(const ip4_addr_t* a) { return lwip_ntohl(ip4_addr_get_u32(a)); }

// The unit's serial output: pieces of a frame until its closing flag, then
// the whole frame to the stream (which refuses it whole when full).
u32_t PppOutput(ppp_pcb*, u8_t* data, u32_t length, void* ctx) {
    // The buffer holds 2 * 1508 + 2 = 3018 bytes. With 3000 gathered, a piece of 18 still fits,
    // while one of 19 marks the frame as overflowed.
    if (!g.frameOverflow && g.frameLength + length <= sizeof g.frame) {
        std::memcpy(g.frame + g.frameLength, data, length);
        g.frameLength += length;
    } else {
        g.frameOverflow = true;
    }
    // PPP framing escapes 0x7E inside a frame, so a piece ending in this byte ends the frame. The
    // buffer is reset whether the frame was written or dropped, and the next frame starts clean.
    if (length != 0 && data[length - 1] == 0x7E) {
        if (!g.frameOverflow) DIALUP_WritePppFrame(static_cast<PORT_Port*>(ctx), g.frame, g.frameLength);
        g.frameLength = 0;
        g.frameOverflow = false;
    }
    // The full length is reported even for a dropped frame, so the stack sees no error; recovering
    // the loss is left to the protocols above.
    return length;
}

// The unit's status: 0 when IPCP is up; otherwise the unit has ended.
void PppStatus(ppp_pcb* pcb, int code, void* ctx) {
    auto* port = static_cast<PORT_Port*>(ctx);
    if (code == PPPERR_NONE) {
        const struct netif* n = ppp_netif(pcb);
        // The order must match linkAddresses: ours, peer, netmask, then two name servers, which
        // are left at 0 here.
        const uint32_t addresses[5] = {HostOrder(netif_ip4_addr(n)), HostOrder(netif_ip4_gw(n)),
                                       HostOrder(netif_ip4_netmask(n)), 0, 0};
        DIALUP_LinkStatus(port, DIALUP_LINK_OK, addresses);
        return;
    }
    // Posted before the status is handled, because that may post a new start through Restart. With
    // the calls run in the order posted, the old unit is gone by the time DIALUP_StartPpp looks
    // for a free one.
    DIALUP_PostPppCall(FreeUnit, nullptr);
    int32_t end = DIALUP_LINK_ENDED;
    switch (code) {
        // A close from our side is kept apart because DIALUP_LinkStatus returns early for it and
        // does not restart the port.
        case PPPERR_USER: end = DIALUP_LINK_CLOSED; break;
        case PPPERR_CONNECT: end = DIALUP_LINK_LOST; break;
        case PPPERR_AUTHFAIL: end = DIALUP_LINK_AUTH; break;
        case PPPERR_PROTOCOL: end = DIALUP_LINK_PROTOCOL; break;
        case PPPERR_PEERDEAD: end = DIALUP_LINK_LOST; break;
        default: break;
    }
    // A port unbound meanwhile has no record: its unit is just freed.
    if (RecordOfObject(port) != nullptr) DIALUP_LinkStatus(port, end, nullptr);
}

// The PPP interface's link going down is the loss of an established link.
void PppLinkChanged(struct netif* n) {
    // Link up is ignored here, since PppStatus reports it together with the addresses.
    if (netif_is_link_up(n) || g.pcbPort == nullptr) return;
    if (RecordOfObject(g.pcbPort) != nullptr) DIALUP_LinkStatus(g.pcbPort, DIALUP_LINK_LOST, nullptr);
}

}  // namespace

extern "C" {

// The external link's selection (its older name).
uint8_t DIALUP_ReadConfigFlag18C00(void) { return XLINK_IsSelected() ? 1 : 0; }

uint32_t DIALUP_GetPort(void) {
    // Does not depend on DIALUP_Init having run; the parameter is read afresh at each call.
    return Readable(DIALUP_PARAM_PORT) ? ReadU(DIALUP_PARAM_PORT) : DIALUP_NO_PORT_CODE;
}

void DIALUP_Init(DIALUP_StatusCallback* callback) {
    if (g.initialised) return;
    // Nothing has been registered yet at this point, so a disabled service leaves the serial
    // stream's upper layer untouched.
    if (!Readable(DIALUP_PARAM_ENABLED) || ReadU(DIALUP_PARAM_ENABLED) == 0) return;
    g.callback = callback;
    SIG_BroadcastRadioEvent(DIALUP_EVENT_WAITING);
    // Static because the port manager is given its address, which must outlive this call.
    static const PORTMGR_SerialUpperOps kUpper{DIALUP_ReceiveBytes, DIALUP_Open, DIALUP_Close};
    PORTMGR_SetSerialUpperOps(&kUpper);
    for (DIALUP_PortRecord& r : g.records) ClearRecord(r);
    // All four values are checked before any is read, so the records are either filled completely
    // or stay cleared with the service uninitialised.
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
        // An unknown mode is reported but does not stop the start: bits keeps its value 1, the
        // same as for mode 0.
        SYSERR_Report(DIALUP_ERR_BAD_MODE, SYSERR_CALLER(), mode, 0);
    }
    const uint32_t baud = ReadU(DIALUP_PARAM_BAUD);
    const uint32_t ours = ReadAddress(DIALUP_PARAM_OUR_ADDR);
    const uint32_t peer = ReadAddress(DIALUP_PARAM_PEER_ADDR);
    for (DIALUP_PortRecord& r : g.records) {
        // The selection sits in bits 6 and 7, so modes 0, 1 and 2 are stored as 0x40, 0xC0 and
        // 0x80. DIALUP_StartPpp shifts it back and maps 1, 3 and 2 to the modes 0, 1 and 2.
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
    // Set last, so that DIALUP_StartPpp refuses to work on a configuration that was not read to
    // its end.
    g.initialised = true;
}

void DIALUP_InitLogins(uint32_t, uint32_t) { DIALUP_Init(nullptr); }

bool DIALUP_IsInitialised(void) { return g.initialised; }

// ---- modem emulation

void DIALUP_AtParserInit(DIALUP_AtParser* parser, PORT_Port* port, uint16_t speed) {
    std::memset(parser, 0, sizeof *parser);
    // Starting at the end of the line makes the input ignore everything until an "A" sets the
    // position to 0.
    parser->writePos = DIALUP_AT_LINE;
    parser->portObject = port;
    parser->speed = speed;
}

// Collects a command line across calls and answers it at a CR or LF. For "ATZ\r" the scan meets Z,
// then the NUL at index 3, and answers OK; for "ATDT5\r" it meets D at index 2 and answers
// CONNECT. After a complete CONNECT answer all further input is ignored.
void DIALUP_AtParserInput(DIALUP_AtParser* p, const uint8_t* data, uint32_t length) {
    if (p->connected) return;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        // An "A" restarts the line wherever it comes, so noise or a half-received command before
        // it is forgotten.
        if (c == 'A') p->writePos = 0;
        // Also drops the rest of a line that is too long: after 43 characters nothing is stored
        // until the next "A".
        if (p->writePos >= DIALUP_AT_LINE) continue;
        p->line[p->writePos] = c;
        if (c == '\r' || c == '\n') {
            // The terminator is replaced by a NUL, which is what ends the scan below.
            p->line[p->writePos] = '\0';
            if (!p->connected && p->line[0] == 'A' && p->line[1] == 'T') {
                for (uint32_t k = 2; k < DIALUP_AT_LINE; ++k) {
                    if (p->line[k] == 'D') {
                        // The longest text, for speed 65535, has 14 characters and a NUL, so it
                        // fits in 16 bytes.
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
        // "CLIENT" has its only "C" at the front, so restarting there cannot miss a match: in
        // "CLICLIENT" the second "C" drops the first three characters and the word is still found.
        if (c == 'C') d->writePos = 0;
        if (d->writePos >= DIALUP_CLIENT_LEN) continue;
        d->buffer[d->writePos++] = c;
        // The word may arrive split over several calls, as buffer and position persist. After six
        // characters the position is at the end, so input is ignored until the next "C".
        if (d->writePos == DIALUP_CLIENT_LEN && std::memcmp(d->buffer, "CLIENT", DIALUP_CLIENT_LEN) == 0) {
            Answer(d->portObject, "CLIENTSERVER");
        }
    }
}

// ---- the stream service's upper layer and the port state machine

void DIALUP_Open(uint32_t port_index) {
    if (port_index >= DIALUP_PORTS) {
        SYSERR_Report(kErrOpenPort, SYSERR_CALLER(), port_index, 0);
        SYSERR_Fatal(0, port_index, SYSERR_CALLER());
    }
    DIALUP_PortRecord& r = g.records[port_index];
    // Only an idle record may be opened; in other states the call is reported and the running
    // session is left as it is. The state becomes starting before the post because DIALUP_StartPpp
    // accepts no other state.
    switch (r.state) {
        case DIALUP_IDLE:
            r.port = port_index;
            r.state = DIALUP_STARTING;
            DIALUP_PostPppCall(StartPppCall, reinterpret_cast<void*>(static_cast<uintptr_t>(port_index)));
            break;
        case DIALUP_LISTENING:
        case DIALUP_UP:
        case DIALUP_HUNG_UP: SYSERR_Report(kErrOpenBusy, SYSERR_CALLER(), port_index, r.state); break;
        case DIALUP_STARTING: SYSERR_Report(kErrOpenStarting, SYSERR_CALLER(), port_index, r.state); break;
        default: SYSERR_Report(kErrOpenState, SYSERR_CALLER(), port_index, r.state); break;
    }
}

// Returns 0 when the port now listens, 5 when it already has a session, 3 when no unit could be
// had on a port that had one before, and 1 for the other refusals.
uint32_t DIALUP_StartPpp(uint32_t port_index) {
    if (!g.initialised) return 1;
    if (port_index >= DIALUP_PORTS) {
        SYSERR_Report(kErrStartPort, SYSERR_CALLER(), port_index, 0);
        SYSERR_Fatal(0, port_index, SYSERR_CALLER());
    }
    DIALUP_PortRecord& r = g.records[port_index];
    switch (r.state) {
        case DIALUP_IDLE:
        case DIALUP_HUNG_UP: SYSERR_Report(kErrStartIdle, SYSERR_CALLER(), port_index, r.state); return 1;
        case DIALUP_LISTENING:
        case DIALUP_UP:
        case DIALUP_DOWN: return 5;
        case DIALUP_STARTING: break;
        default: SYSERR_Report(kErrStartState, SYSERR_CALLER(), port_index, r.state); return 1;
    }
    PORTMGR_SerialSetBaudCode(r.baudCode, port_index);
    const uint32_t bits = (r.options >> 6) & 3u;
    PORTMGR_SerialSetMode(bits == 3 ? 1 : bits == 2 ? 2 : 0, port_index);
    // The object returned here identifies the port from now on: it is the unit's context and the
    // key by which RecordOfObject finds the record.
    r.portObject = PORTMGR_SerialStartReading(port_index);

    ppp_pcb* pcb = g.pcb == nullptr ? pppos_create(&g_pppNetif, PppOutput, PppStatus, r.portObject) : nullptr;
    if (pcb == nullptr) {
        // The stack has one PPP unit: this port stays starting.
        SYSERR_Report(DIALUP_ERR_NO_UNIT, SYSERR_CALLER(), port_index, 0);
        return r.pppUnit >= 0 ? 3 : 1;
    }
    g.pcb = pcb;
    g.pcbPort = r.portObject;
    g.frameLength = 0;
    g.frameOverflow = false;
    // Serves as a mark that PPP was opened on this port; it stays 0 through restarts and returns
    // to -1 when the record is cleared.
    r.pppUnit = 0;
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(r.ourAddress));
    ppp_set_ipcp_ouraddr(pcb, &a);
    ip4_addr_set_u32(&a, lwip_htonl(r.peerAddress));
    ppp_set_ipcp_hisaddr(pcb, &a);
    // Passive and silent together make LCP wait for the computer to speak first, so no PPP frames
    // are sent into the modem dialogue.
    ppp_set_passive(pcb, 1);
    ppp_set_silent(pcb, 1);
    pcb->settings.lcp_echo_interval = static_cast<u8_t>(lcp_get_echo_interval());
    ppp_set_netif_linkcallback(pcb, PppLinkChanged);

    // The state and both detectors are in place before ppp_connect, so a callback or received byte
    // finds a complete listening record.
    r.state = DIALUP_LISTENING;
    r.clientDetector = static_cast<DIALUP_ClientDetector*>(OS_Malloc(sizeof(DIALUP_ClientDetector)));
    DIALUP_ClientDetectorInit(r.clientDetector, r.portObject);
    r.atParser = static_cast<DIALUP_AtParser*>(OS_Malloc(sizeof(DIALUP_AtParser)));
    DIALUP_AtParserInit(r.atParser, r.portObject, DIALUP_CONNECT_SPEED);
    ppp_connect(pcb, 0);
    return 0;
}

void DIALUP_ReceiveBytes(PORT_Port* port, const uint8_t* data, uint32_t length) {
    DIALUP_PortRecord* r = RecordOfObject(port);
    if (r == nullptr) return;
    if (r->state == DIALUP_IDLE || r->port == DIALUP_NO_PORT) {
        SYSERR_Report(kErrReceiveRecord, SYSERR_CALLER(), r->port, r->state);
        return;
    }
    // Bytes that arrive before PPP is open are dropped without a report, as this is normal between
    // open and start.
    if (r->state == DIALUP_STARTING) return;
    if (r->pppUnit < 0 || g.pcb == nullptr) {
        SYSERR_Report(kErrReceiveNoUnit, SYSERR_CALLER(), r->port, r->state);
        return;
    }
    // PPP sees the bytes first, and the modem emulation gets the same bytes only if the port is
    // still listening afterwards. The state has to be read again, because ConnectResult may have
    // freed the detectors during this call.
    pppos_input(g.pcb, const_cast<u8_t*>(data), static_cast<int>(length));
    // PPP may have changed the state (IPCP up, or the unit ended).
    if (r->state != DIALUP_LISTENING) return;
    if (r->clientDetector == nullptr || r->atParser == nullptr) SYSERR_Fatal(0, r->port, SYSERR_CALLER());
    DIALUP_ClientDetectorInput(r->clientDetector, data, length);
    DIALUP_AtParserInput(r->atParser, data, length);
}

// Moves the port's state on a report from the unit, then tells the bearer layer and the
// application. The broadcast goes out even when no record belongs to the port; the rest needs one.
void DIALUP_LinkStatus(PORT_Port* port, int32_t code, const uint32_t* addresses) {
    DIALUP_PortRecord* r = RecordOfObject(port);
    if (r != nullptr && r->pppUnit < 0) SYSERR_Report(kErrStatusNoUnit, SYSERR_CALLER(), r->port, r->state);
    switch (code) {
        case DIALUP_LINK_OK: SIG_BroadcastRadioEvent(DIALUP_EVENT_LINK_UP); break;
        case DIALUP_LINK_LOST: SIG_BroadcastRadioEvent(DIALUP_EVENT_LINK_LOST); break;
        case DIALUP_LINK_AUTH: SIG_BroadcastRadioEvent(DIALUP_EVENT_AUTH_FAILED); break;
        case DIALUP_LINK_PROTOCOL: SIG_BroadcastRadioEvent(DIALUP_EVENT_PROTOCOL_FAILED); break;
        default: break;
    }
    if (code == DIALUP_LINK_OK && addresses != nullptr && r != nullptr) {
        // Kept because ConnectResult changes the state, while the checks below ask what it was
        // before.
        const uint32_t before = r->state;
        switch (before) {
            case DIALUP_LISTENING: ConnectResult(*r, true); break;
            case DIALUP_DOWN: r->state = DIALUP_UP; break;
            case DIALUP_IDLE:
            case DIALUP_UP:
            case DIALUP_HUNG_UP:
            case DIALUP_STARTING: SYSERR_Report(kErrUpState, SYSERR_CALLER(), r->port, before); break;
            default: SYSERR_Report(kErrUpUnknown, SYSERR_CALLER(), r->port, before); break;
        }
        // Must come before the bearer announcement and the link message, which both take their
        // addresses from the record.
        std::memcpy(r->linkAddresses, addresses, sizeof r->linkAddresses);
        if (BearerConfigured()) AnnounceBearerUp(*r, kBearerMetric);
        const bool known = before == DIALUP_LISTENING || before == DIALUP_DOWN;
        if (!known) SYSERR_Report(kErrDownState, SYSERR_CALLER(), r->port, before);
        PostLinkMessage(known ? 1 : 0, r->linkAddresses[1]);
        return;
    }
    if (r == nullptr || code == DIALUP_LINK_CLOSED) return;
    // The bearer was announced up with the link; only the status that ends
    // an up link (ours or the computer's hang-up) announces it down: the
    // unit's later status in DIALUP_DOWN would announce it a second time.
    const bool wasUp = r->state == DIALUP_UP || r->state == DIALUP_HUNG_UP;
    // A lost session passes here twice: the interface going down takes DIALUP_UP to DIALUP_DOWN,
    // then the unit's own end finds DIALUP_DOWN and restarts the port. Restarting at the first
    // report would be too early, as the unit has not ended yet.
    switch (r->state) {
        case DIALUP_LISTENING: ConnectResult(*r, false); break;
        case DIALUP_UP:
            r->state = DIALUP_DOWN;
            if (code != DIALUP_LINK_LOST) SYSERR_Report(kErrDownLost, SYSERR_CALLER(), r->port, static_cast<uint32_t>(code));
            break;
        case DIALUP_DOWN: Restart(*r); break;
        case DIALUP_HUNG_UP: r->state = DIALUP_DOWN; break;
        case DIALUP_IDLE:
        case DIALUP_STARTING: SYSERR_Report(kErrDownState, SYSERR_CALLER(), r->port, r->state); break;
        default: SYSERR_Report(kErrDownUnknown, SYSERR_CALLER(), r->port, r->state); break;
    }
    if (wasUp && BearerConfigured()) OTAP_PostBearerDown(r->linkAddresses[0]);
    PostLinkMessage(0, 0);
}

void DIALUP_UpdateBearerMetric(uint32_t peer, uint32_t metric) {
    struct Update {
        uint32_t peer;
        uint32_t metric;
    };
    const Update update{peer, metric};
    void* p = OS_AllocCallMsg(
        OS_TASK_CP,
        [](void* payload) {
            Update u;
            std::memcpy(&u, payload, sizeof u);
            if (!BearerConfigured()) return;
            for (DIALUP_PortRecord& r : g.records) {
                if (r.state != DIALUP_UP || r.linkAddresses[1] != u.peer) continue;
                // The metric is part of the up announcement, so the bearer is withdrawn and
                // announced again to change it.
                OTAP_PostBearerDown(r.linkAddresses[0]);
                AnnounceBearerUp(r, u.metric);
            }
        },
        sizeof update);
    std::memcpy(p, &update, sizeof update);
    OS_SendCallMsg(OS_TASK_CP);
}

void DIALUP_Close(uint32_t port_index) {
    if (port_index >= DIALUP_PORTS) {
        SYSERR_Report(kErrClosePort, SYSERR_CALLER(), port_index, 0);
        SYSERR_Fatal(0, port_index, SYSERR_CALLER());
    }
    DIALUP_PortRecord& r = g.records[port_index];
    switch (r.state) {
        case DIALUP_IDLE: SYSERR_Report(kErrCloseIdle, SYSERR_CALLER(), port_index, 0); return;
        case DIALUP_LISTENING:
        case DIALUP_STARTING:
            // A port still waiting for its first unit has -1 here and nothing to close.
            if (r.pppUnit >= 0) PostCloseUnit(0);
            break;
        case DIALUP_UP:
        case DIALUP_DOWN:
        case DIALUP_HUNG_UP:
            if (r.pppUnit >= 0) PostCloseUnit(1);
            break;
        default: SYSERR_Report(kErrCloseUnknown, SYSERR_CALLER(), port_index, r.state); return;
    }
    FreeModem(r);
    // The record is freed at once, while the unit closes later in its own task. Its final status
    // then finds no record for the port object and only frees the unit. The configured values are
    // put back, so the port can be opened again without a new DIALUP_Init.
    const DIALUP_PortRecord kept = r;
    ClearRecord(r);
    r.options = kept.options;
    r.baudCode = kept.baudCode;
    r.ourAddress = kept.ourAddress;
    r.peerAddress = kept.peerAddress;
}

void DIALUP_CloseAll(void) {
    for (DIALUP_PortRecord& r : g.records) {
        switch (r.state) {
            case DIALUP_IDLE:
            case DIALUP_STARTING:
                if (r.port != DIALUP_NO_PORT) Restart(r);
                break;
            case DIALUP_LISTENING:
            case DIALUP_HUNG_UP:
            case DIALUP_DOWN: break;
            case DIALUP_UP:
                // Set before the close is posted, so that the link loss it causes is taken as our
                // own hang-up and leads to DIALUP_DOWN.
                r.state = DIALUP_HUNG_UP;
                PostCloseUnit(0);
                Status(r.port, 0);
                break;
            default: SYSERR_Report(kErrHangUpUnknown, SYSERR_CALLER(), r.port, r.state); break;
        }
    }
    g.initialised = false;
}

struct netif* DIALUP_PppNetif(void) { return &g_pppNetif; }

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
    // Zeroed memory leaves next and timer null, so the entry is a proper list end as soon as it is
    // linked.
    auto* e = static_cast<TimeoutEntry*>(OS_Calloc(1, sizeof(TimeoutEntry)));
    e->function = function;
    e->argument = argument;
    e->serial = g.nextSerial++;
    // When the counter wraps after 0xFFFFFFFF it continues at 1, so 0 is never used as a serial.
    if (g.nextSerial == 0) g.nextSerial = 1;
    TimeoutEntry** link = &g.timeouts;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
    // The entry is already linked when the timer starts, so even a very short timeout finds it.
    // Appending at the end keeps the oldest entry first, which is the one DIALUP_PppUntimeout
    // removes among equal ones.
    e->timer = OS_TimerCreateWithArg(TimeoutFired, e->serial);
    OS_TimerStart(e->timer, ms);
}

uint32_t DIALUP_PppUntimeout(DIALUP_PppFunction* function, void* argument) {
    for (TimeoutEntry** link = &g.timeouts; *link != nullptr; link = &(*link)->next) {
        // Function and argument must both match, since the same function can be pending for
        // different arguments.
        if ((*link)->function == function && (*link)->argument == argument) {
            UnlinkAndFree(link);
            return 1;
        }
    }
    return 0;
}

void DIALUP_PppSleep(uint32_t ms) { OS_SleepMs(ms); }

// Takes the low 32 bits of the kernel's tick count, so the seed depends on the moment of the call.
uint32_t DIALUP_PppMagicSeed(void) { return static_cast<uint32_t>(cyg_current_time()); }

// ---- inspection

const DIALUP_PortRecord* DIALUP_GetRecord(uint32_t port_index) {
    // Gives the live record, not a copy, so its contents change as the port's state moves on.
    return port_index < DIALUP_PORTS ? &g.records[port_index] : nullptr;
}

uint16_t DIALUP_GetBearerProfile(void) { return g.bearerProfile; }

uint32_t DIALUP_PendingTimeouts(void) {
    uint32_t n = 0;
    for (TimeoutEntry* e = g.timeouts; e != nullptr; e = e->next) ++n;
    return n;
}

// Forgets everything, as at a new boot (the timeout entries and the PPP unit
// of an earlier test boot went with that boot's heap and pools).
void DIALUP_ResetForTest(void) {
    g = State{};
    // The fresh state has zeroed records, which would read as port 0 with unit 0, so each gets its
    // free markers.
    for (DIALUP_PortRecord& r : g.records) ClearRecord(r);
}

}  // extern "C"
