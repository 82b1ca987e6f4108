// Serial bytes from the computer into the radio's dial-up networking: the
// stream service on UART port index 1 (a port object the target drives),
// the modem emulation and the radio's PPP unit, in virtual time, on the
// dial-up configuration (echo interval 3 s, programming bearer profile 0).
//
// Input: a mode byte, then steps.
//   mode bit 0  0: the port is listening: the steps are all the computer
//                  sends from the start (modem lines, the cable handshake,
//                  LCP, IPCP; sim::PppPeer stays silent);
//               1: the computer (sim::PppPeer) first dials and brings the
//                  link up (IPCP open); the steps then reach IP, and a test
//                  radio interface "x0" (10.0.0.1) with the NAT on stands
//                  beside the link
// Each step is an op byte (low 3 bits the op, the rest n) and its bytes:
//   0  raw bytes: a length byte, then that many bytes of the input
//   1  one PPP frame (flag, escapes, FCS made valid): a 16-bit protocol, a
//      length byte, that many bytes of information
//   2  virtual time runs for (n + 1) x 100 ms
//   3  a line of the modem dialogue: n selects "ATZ\r", "ATDT1\r",
//      "CLIENT", "AT\r", "+++", "ATH\r"
//   4  an IP packet from the computer (link up: framed by the computer):
//      a length byte, that many bytes
//   5  a UDP datagram from the computer: n selects the radio, an address
//      beyond x0, or x0's own; then a 16-bit port and a length byte's
//      worth of payload
//   6  a packet arrives on x0 from outside: a length byte, that many bytes
//   7  the computer hangs up (LCP Terminate-Request) and dials again
// At the end the port is unbound while whatever state the link is in (the
// unit is closed in the "CP task").
// Findings: a fatal stop, a read or write outside a buffer or a use after
// free (AddressSanitizer), and, in mode 1 with only IP steps (4, 5, 6, 2),
// a frame of the radio that reaches the computer broken (the stream drops
// whole frames only) or a link that did not stay up.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_run.h"
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "net/dialup.h"
#include "net/ipif.h"
#include "net/ipnat.h"
#include "net/ipstack.h"
#include "net/portmgr.h"
#include "net/serial_stream.h"
#include "otap/otap_bearer.h"
#include "signalling/stun/sig_stun.h"
#include "sim/ppp_peer.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_defer.h"
#include "system/os_ptr32.h"
#include "tests/net/nat_netifs.h"
#include "tests/net/net_packets.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/variant.h"

namespace {

using fakeport::Bytes;
using fakeport::FakePort;

constexpr uint32_t kPort = 1;
constexpr uint32_t kRadio = nettest::Ip(192, 0, 2, 1);
constexpr uint32_t kComputer = nettest::Ip(192, 0, 2, 2);
constexpr uint32_t kX0 = nettest::Ip(10, 0, 0, 1);
constexpr uint32_t kBeyond = nettest::Ip(198, 51, 100, 7);
constexpr uint32_t kMaxVirtualMs = 60000;

const uint8_t* g_data;
size_t g_size;
std::vector<uint8_t> g_db1;

struct Rig {
    FakePort port;
    sim::PppPeer peer;
    netif x0{};
    bool x0_added = false;
    bool mute = false;  // the computer's own bytes never reach the radio
    uint32_t virtual_ms = 0;
    explicit Rig(sim::PppPeer::Options o) : peer(o) {}
};
Rig* g_rig;

int64_t NowUs() { return static_cast<int64_t>(OS_GetTimeMs()) * 1000; }

// The "BUSY_BEE task" without a thread: each deferred function at once.
unsigned RunDeferred() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(q, call->function);
        OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        ++n;
    }
    return n;
}

void RunTasks() {
    for (int i = 0; i < 50; ++i) {
        const unsigned n = fuzz::RunCalls(OS_TASK_CP) + RunDeferred() + fuzz::RunCalls(OS_TASK_SISCM_LOW_LATENCY) +
                           fuzz::RunCalls(OS_TASK_PERS) + fuzz::RunCalls(OS_TASK_FS_CLIENT);
        if (n == 0) return;
    }
}

// Virtual time in 10 ms steps: the computer's bytes into the port, the
// radio's tasks, the radio's bytes to the computer.
void Step(uint32_t ms) {
    Rig& r = *g_rig;
    for (uint32_t t = 0; t < ms && r.virtual_ms < kMaxVirtualMs; t += 10, r.virtual_ms += 10) {
        OS_SleepMs(10);
        const Bytes due = r.peer.Poll(NowUs());
        if (!r.mute) r.port.rx.insert(r.port.rx.end(), due.begin(), due.end());
        if (!r.port.rx.empty()) fakeport::FireRx(&r.port);
        RunTasks();
        for (int i = 0; i < 20 && r.port.tx_callback != nullptr && r.port.tx_space != 0; ++i) {
            fakeport::FireTx(&r.port);
            RunTasks();
        }
        if (!r.port.written.empty()) {
            const Bytes out = std::move(r.port.written);
            r.port.written.clear();
            r.peer.OnBytes(NowUs(), out.data(), out.size());
        }
    }
}

// Bytes straight onto the line, then a short run.
void ToRadio(const Bytes& b) {
    g_rig->port.rx.insert(g_rig->port.rx.end(), b.begin(), b.end());
    Step(20);
}

void LoadDb1() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, g_db1.data(), static_cast<uint32_t>(g_db1.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}

void StartStack() {
    netif_list = nullptr;
    netif_default = nullptr;
    lwip_init();
    IPLINK_Init();
    ip_set_forwarding(1);
    icmp_set_echo_enabled(1);
}

void AddX0(Rig& r) {
    const ip4_addr_t a = nattest::Addr(kX0), m = nattest::Addr(0), g = nattest::Addr(0);
    netif_add(&r.x0, &a, &m, &g, nullptr, nattest::InitNetif, netif_input);
    r.x0.name[0] = 'x';
    r.x0.name[1] = '0';
    netif_set_up(&r.x0);
    if (ipnat_add(&r.x0, 0) != 0) fuzz::Finding("the NAT could not be added to x0");
    r.x0_added = true;
}

Bytes Take(fuzz::Input& in, size_t n) {
    n = n < in.left() ? n : in.left();
    Bytes b(in.rest(), in.rest() + n);
    in.Skip(n);
    return b;
}

const char* const kLines[] = {"ATZ\r", "ATDT1\r", "CLIENT", "AT\r", "+++", "ATH\r"};

void Body() {
    LoadDb1();
    StartStack();
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    OTAP_BearerResetForTest();
    PORTMGR_ResetForTest();
    PORTMGR_SerialResetForTest();
    DIALUP_ResetForTest();
    DIALUP_Init(nullptr);
    if (!DIALUP_IsInitialised()) fuzz::Finding("dial-up did not start on its configuration");

    fuzz::Input in(g_data, g_size);
    const bool up_first = (in.U8() & 1) != 0;
    sim::PppPeer::Options o;
    o.dialogue = sim::PppPeer::Dialogue::kModem;
    Rig rig(o);
    rig.mute = !up_first;
    g_rig = &rig;
    fakeport::InitFake(&rig.port, kPort);
    PORTMGR_TestSetPort(kPort, PORTMGR_NO_FUNCTION, &rig.port.header);
    PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
    RunTasks();

    bool only_ip = up_first;
    if (up_first) {
        Step(3000);
        if (!rig.peer.ip_up()) fuzz::Finding("the scripted dial did not bring the link up");
        AddX0(rig);
    }
    while (in.left() > 0 && rig.virtual_ms < kMaxVirtualMs) {
        const uint8_t op = in.U8();
        const uint8_t n = op >> 3;
        switch (op & 7) {
            case 0:
                only_ip = false;
                ToRadio(Take(in, in.U8()));
                break;
            case 1: {
                only_ip = false;
                const uint16_t protocol = in.U16();
                ToRadio(sim::pppwire::Frame(protocol, Take(in, in.U8())));
                break;
            }
            case 2: Step((n + 1u) * 100u); break;
            case 3: {
                only_ip = false;
                const char* line = kLines[n % (sizeof kLines / sizeof kLines[0])];
                ToRadio(Bytes(line, line + std::strlen(line)));
                break;
            }
            case 4:
                rig.peer.SendIp(Take(in, in.U8()));
                Step(50);
                break;
            case 5: {
                const uint32_t to = n % 3 == 0 ? kRadio : n % 3 == 1 ? kBeyond : kX0;
                const uint16_t port = in.U16();
                rig.peer.SendIp(nettest::Udp(kComputer, 1024, to, port, Take(in, in.U8())));
                Step(50);
                break;
            }
            case 6: {
                const Bytes b = Take(in, in.U8());
                if (rig.x0_added && !b.empty()) {
                    pbuf* p = nattest::ToPbuf(b);
                    if (p != nullptr && rig.x0.input(p, &rig.x0) != ERR_OK) pbuf_free(p);
                }
                Step(50);
                break;
            }
            case 7:
                only_ip = false;
                rig.peer.Close(NowUs());
                Step(500);
                rig.peer.Restart(NowUs());
                break;
        }
    }
    Step(100);
    if (only_ip) {
        if (rig.peer.bad_frames() != 0) fuzz::Finding("a frame of the radio reached the computer broken");
        if (!rig.peer.ip_up()) fuzz::Finding("the link went down under IP traffic alone");
    }
    // Unbound whatever the link's state: the unit closes in the "CP task".
    PORTMGR_UnbindPort(kPort);
    RunTasks();
    Step(100);
    if (rig.x0_added) {
        ipnat_remove(&rig.x0);
        netif_remove(&rig.x0);
    }
    PORTMGR_SerialResetForTest();
    PORTMGR_ResetForTest();
    g_rig = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    // The dial-up variant of the default configuration (database 1).
    const std::string overlay =
        "base default.cfg\n0x01EC00 = 1\n0x01EC01 = 7\n0x01EC02 = 1\n0x01EC03 = 192 0 2 1\n"
        "0x01EC04 = 192 0 2 2\n0x01EC08 = 1\n0x01EC09 = 1\n0x01EC0A = 0\n0x01EC0B = 3\n";
    std::string text;
    std::vector<std::string> errors;
    codeplug::Config config;
    if (!codeplug::GenerateVariant(codeplug::EmbeddedDefaultConfig(), overlay, "default.cfg", "ppp_input.overlay",
                                   text, errors) ||
        !codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors)) {
        std::fprintf(stderr, "ppp_input: configuration: %s\n", errors.empty() ? "?" : errors[0].c_str());
        std::abort();
    }
    g_db1 = codeplug::ConfigDatabaseImage(config, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return -1;
    g_data = data;
    g_size = size;
    static const uint32_t kQueues[] = {OS_TASK_BUSY_BEE, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_FS_CLIENT};
    fuzz::RunOnBoard(Body, kQueues, 3, (3600 + kMaxVirtualMs / 1000 + 60) * 1000ull);
    return 0;
}
