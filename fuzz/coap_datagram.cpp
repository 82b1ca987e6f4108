// One UDP datagram from a fixed endpoint (192.0.2.7 port 40001) to the
// started application API (192.0.2.1, port 5683) over the IP stack and the
// socket layer, then the "CP task" and "PERS task" work run until idle,
// with virtual time passing in steps so that retransmissions, postponed and
// held answers run out.
//
// Input: the datagram's bytes (the CoAP message).
// Findings: a fatal stop, a read or write outside a buffer
// (AddressSanitizer), an answer that is not a datagram from port 5683 to
// the sender.
#include <cstdint>
#include <vector>

#include "api/api_frame.h"
#include "board_run.h"
#include "drivers/rtc.h"
#include "net/coap_server.h"
#include "net/ipsock.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "tests/net/ip_test_interface.h"

namespace {

using nettest::Ip;

constexpr uint32_t kRadio = Ip(192, 0, 2, 1);
constexpr uint32_t kPeer = Ip(192, 0, 2, 7);
constexpr uint16_t kPeerPort = 40001;

const uint8_t* g_data;
size_t g_size;

void Pump() {
    for (int n = 0; n < 10000; ++n) {
        if (fuzz::RunCalls(OS_TASK_CP) + fuzz::RunCalls(OS_TASK_PERS) == 0) return;
    }
    fuzz::Finding("the tasks' work does not end");
}

void Body() {
    IPSOCK_Init(0, 1);
    IPSOCK_InitSettings();
    COAP_ResetForTest();
    API_ResetForTest();
    RTC_Init();
    OS_NodeTableInit();
    {
        nettest::TestInterface wire;
        wire.Add(kRadio, Ip(255, 255, 255, 0), true);
        API_Start();
        Pump();
        if (API_GetEndpointState() != API_STATE_BOUND) fuzz::Finding("the endpoint did not bind");
        wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, std::vector<uint8_t>(g_data, g_data + g_size)));
        Pump();
        // Past the longest hold of an answer (45 s), a service step a second.
        for (int s = 0; s < 50; ++s) {
            OS_SleepMs(1000);
            API_RunServiceStep();
            Pump();
        }
        for (const auto& p : wire.sent) {
            if (p.at(9) != nettest::kProtoUdp) continue;
            if (nettest::SourcePortOf(p) != API_PORT || nettest::DestinationOf(p) != kPeer ||
                nettest::DestinationPortOf(p) != kPeerPort) {
                fuzz::Finding("an answer not from 5683 to the sender");
            }
        }
    }
    COAP_ResetForTest();
    API_ResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1400) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(Body);
    return 0;
}
