// The dial-up service: a computer on a serial port reaches the radio's IP
// network with PPP. This module emulates a modem on the port (AT command
// lines and the direct-cable "CLIENT" handshake), keeps one record per
// port, and gives the IP stack's PPP its timeouts and task services. It
// also answers the configuration switch of the external link.
#pragma once

#include <cstdint>

struct PORT_Port;

enum DIALUP_RadioEventCode : uint32_t {
    DIALUP_EVENT_WAITING = 24,      // started with dial-up configured, or PPP restarted on a port
    DIALUP_EVENT_ECHO = 26,         // started with an LCP echo interval configured
    DIALUP_EVENT_LINK_UP = 25,      // PPP reports the link up
    DIALUP_EVENT_LINK_LOST = 27,    // PPP reports the connection lost
    DIALUP_EVENT_AUTH_FAILED = 28,  // PPP reports an authentication failure
    DIALUP_EVENT_PROTOCOL_FAILED = 29,
    DIALUP_EVENT_ESTABLISHED = 30,  // a port's dial-up session is established
};

// The one-bit external-link field of the radio configuration.
inline constexpr uint32_t DIALUP_PARAM_EXTERNAL_LINK = 0x018C00;

// Dial-up configuration (database 1, table 0xEC).
inline constexpr uint32_t DIALUP_PARAM_PORT = 0x01EC00;       // port selection code
inline constexpr uint32_t DIALUP_PARAM_BAUD = 0x01EC01;       // baud-rate code
inline constexpr uint32_t DIALUP_PARAM_ENABLED = 0x01EC02;    // non-zero: dial-up on
inline constexpr uint32_t DIALUP_PARAM_OUR_ADDR = 0x01EC03;   // the radio's end
inline constexpr uint32_t DIALUP_PARAM_PEER_ADDR = 0x01EC04;  // given to the computer
inline constexpr uint32_t DIALUP_PARAM_MODE = 0x01EC05;       // serial mode 0..2
inline constexpr uint32_t DIALUP_PARAM_BEARER = 0x01EC09;     // non-zero: programming bearer
inline constexpr uint32_t DIALUP_PARAM_PROFILE = 0x01EC0A;    // bearer profile, 0xFFFF none
inline constexpr uint32_t DIALUP_PARAM_ECHO = 0x01EC0B;       // LCP echo interval, seconds

inline constexpr uint32_t DIALUP_PORTS = 11;
inline constexpr uint32_t DIALUP_NO_PORT = 11;
inline constexpr uint32_t DIALUP_NO_PORT_CODE = 12;  // port selection code "none"
inline constexpr uint16_t DIALUP_NO_PROFILE = 0xFFFF;
inline constexpr uint16_t DIALUP_CONNECT_SPEED = 4800;

// Report codes.
inline constexpr uint32_t DIALUP_ERR_TIMEOUT_GONE = 160;  // a cancelled timeout's expiry
inline constexpr uint32_t DIALUP_ERR_BAD_MODE = 1001;
inline constexpr uint32_t DIALUP_ERR_NO_UNIT = 638;  // PPP could not be opened on a port

// Link change to the application ("PERS task"), 24 bytes: the node address
// block, then u32 up, u32 1, u32 peer address (0 when down), big-endian.
inline constexpr uint16_t DIALUP_MSG_LINK = 0x1CF7;
inline constexpr uint32_t DIALUP_MSG_LINK_BYTES = 24;

// Link-status codes as the state machine takes them.
inline constexpr int32_t DIALUP_LINK_OK = 0;
inline constexpr int32_t DIALUP_LINK_CLOSED = -5;  // closed by the radio
inline constexpr int32_t DIALUP_LINK_LOST = -6;
inline constexpr int32_t DIALUP_LINK_AUTH = -7;
inline constexpr int32_t DIALUP_LINK_PROTOCOL = -8;
inline constexpr int32_t DIALUP_LINK_ENDED = -1;  // any other end: link down without broadcast

// A whole PPP frame as the stack writes it (1500-byte packet, header and
// check, every byte escaped, two flags).
inline constexpr uint32_t DIALUP_FRAME_MAX = 2 * (1500 + 8) + 2;

enum DIALUP_State : uint32_t {
    DIALUP_IDLE = 0,
    DIALUP_LISTENING = 1,  // PPP opened, modem emulation active
    DIALUP_UP = 2,
    DIALUP_DOWN = 3,       // link lost, waiting for the PPP unit to end
    DIALUP_HUNG_UP = 4,    // closed by the radio
    DIALUP_STARTING = 5,   // a PPP start is posted
};

inline constexpr uint32_t DIALUP_AT_LINE = 43;
struct DIALUP_AtParser {
    char line[DIALUP_AT_LINE];
    uint32_t writePos;  // past the end until an "A" arrives
    PORT_Port* portObject;
    uint16_t speed;
    uint8_t connected;  // set once the CONNECT answer went out whole
};

inline constexpr uint32_t DIALUP_CLIENT_LEN = 6;
struct DIALUP_ClientDetector {
    char buffer[DIALUP_CLIENT_LEN];
    uint32_t writePos;  // past the end until a "C" arrives
    PORT_Port* portObject;
};

struct DIALUP_PortRecord {
    uint32_t port;  // DIALUP_NO_PORT = free
    int32_t pppUnit;
    PORT_Port* portObject;
    uint16_t options;  // bits 6-7 serial mode selection, bit 9 default route (never set)
    uint32_t baudCode;
    uint32_t ourAddress;
    uint32_t peerAddress;
    uint32_t state;  // DIALUP_State
    DIALUP_ClientDetector* clientDetector;
    DIALUP_AtParser* atParser;
    uint32_t linkAddresses[5];  // ours, peer, netmask, name servers 1 and 2
};

typedef void DIALUP_StatusCallback(uint32_t port, uint8_t up);
typedef void DIALUP_PppFunction(void* arg);

extern "C" {
// Any task: 1 when the configuration (database 1) selects the external link
// (the trunking protocols' air interface runs at the other end of the link:
// DMR layer 2 implementation B, MPT1327 codewords over the MAP27 link), 0
// for the radio's own air interface. Database 1 not loaded is a fatal stop.
uint8_t DIALUP_ReadConfigFlag18C00(void);

// The port selection code of the dial-up port, 0x01EC00, whether or not
// the serial stream is enabled there (0x01EC02): the external link of the
// trunked start takes this port too. 12 (none) when it is not readable.
uint32_t DIALUP_GetPort(void);

// "PERS task" start: reads the configuration and prepares the port records;
// does nothing when dial-up is not enabled, when already initialised, or
// when a needed value cannot be read (the module then stays uninitialised).
void DIALUP_Init(DIALUP_StatusCallback* callback);
// The start's older call form: both arguments are 0 and mean no callback.
void DIALUP_InitLogins(uint32_t a, uint32_t b);
bool DIALUP_IsInitialised(void);

// Modem emulation of a listening port, byte by byte.
void DIALUP_AtParserInit(DIALUP_AtParser* parser, PORT_Port* port, uint16_t speed);
void DIALUP_AtParserInput(DIALUP_AtParser* parser, const uint8_t* data, uint32_t length);
void DIALUP_ClientDetectorInit(DIALUP_ClientDetector* detector, PORT_Port* port);
void DIALUP_ClientDetectorInput(DIALUP_ClientDetector* detector, const uint8_t* data, uint32_t length);

// ---- the serial stream service's upper layer
// "SISCM_LOW_LATENCY task": the port was bound to the stream service; the
// PPP start is posted to the "CP task".
void DIALUP_Open(uint32_t port_index);
// "SISCM_LOW_LATENCY task": the port was unbound; the PPP unit is closed in
// the "CP task" and the record is free again.
void DIALUP_Close(uint32_t port_index);
// "CP task": bytes read from a port: to PPP, and while listening to the
// modem emulation.
void DIALUP_ReceiveBytes(PORT_Port* port, const uint8_t* data, uint32_t length);
// "CP task": opens PPP on a starting port; returns 0 when it listens.
uint32_t DIALUP_StartPpp(uint32_t port_index);
// "CP task": a link report of the PPP unit serving `port` (addresses: ours,
// peer, netmask, name servers; null when down).
void DIALUP_LinkStatus(PORT_Port* port, int32_t code, const uint32_t* addresses);
// Hangs up every port and clears the initialised flag.
void DIALUP_CloseAll(void);
// Any task: a new metric for the bearer whose link peer is `peer`
// (network order as in the link addresses). Posted to the "CP task": every
// port up with that peer, when the programming bearer is configured, is
// announced down and up again with the metric.
void DIALUP_UpdateBearerMetric(uint32_t peer, uint32_t metric);

// ---- operating-system services of the IP stack's PPP ("CP task")
// Posts function(argument) to the "CP task"; returns 0.
uint32_t DIALUP_PostPppCall(DIALUP_PppFunction* function, void* argument);
// 0 ms calls function(argument) at once; otherwise it is called in the "CP
// task" after ms milliseconds unless removed before. An expiry whose entry
// was removed meanwhile reports 160 and calls nothing.
void DIALUP_PppTimeout(uint32_t ms, DIALUP_PppFunction* function, void* argument);
// Removes the first entry with this function and argument; 1 when removed.
uint32_t DIALUP_PppUntimeout(DIALUP_PppFunction* function, void* argument);
void DIALUP_PppSleep(uint32_t ms);
uint32_t DIALUP_PppMagicSeed(void);

// ---- inspection (tests)
const DIALUP_PortRecord* DIALUP_GetRecord(uint32_t port_index);
uint16_t DIALUP_GetBearerProfile(void);
uint32_t DIALUP_PendingTimeouts(void);
// The stack's PPP interface (for tests reaching the link's far end).
struct netif* DIALUP_PppNetif(void);
void DIALUP_ResetForTest(void);
}
