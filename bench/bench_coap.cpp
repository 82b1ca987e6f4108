// A CoAP GET from datagram in to datagram out, every request with a new
// message id, so that each runs its handler (the held answers of earlier
// ones give way as the limits require):
// - BM_CoapGetDatagramInToOut: the CoAP layer alone. The datagram of a
//   confirmable GET of "time/v0" (a test resource answering a 20-byte
//   payload with content format 42) is handed to the layer's receive
//   entry, then the processing step runs until no work is pending, as the
//   API's work loop does; the piggy-backed answer leaves through the
//   socket's transmit entry.
// - BM_ApiGetTimeDatagramInToOut: the API as started, its endpoint bound
//   through the socket layer. The datagram arrives as the socket layer's
//   receive record (a buffer chain) at the API frame, which copies it out
//   and runs its work loop; the real time resource reads the clock and
//   encodes a TimeInfo; the answer is taken at the socket's transmit entry
//   (where the API would hand it to the socket layer).
// Counters (bench_calls.h): requests_per_second, us_per_request,
// instructions_per_request. A run fails when a request is not answered with
// 2.05 or an error is reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_calls.h"
#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "api/api_frame.h"
#include "drivers/board_ctrl.h"
#include "drivers/rtc.h"
#include "drivers/spibus.h"
#include "net/coap_message.h"
#include "net/coap_server.h"
#include "net/ipsock.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

bench::CallRun g_run;
uint16_t g_id = 0;

constexpr uint8_t kHandle = 4;
std::vector<uint8_t> g_datagram;
COAP_Packet g_packet;

int32_t TimeHandler(COAP_Message*, COAP_Message* response) {
    COAP_SetContentFormat(response, 42);
    COAP_SetPayloadBytes(response, "0123456789abcdefghij", 20);
    return COAP_HANDLER_READY;
}

// The request with the current id as the layer's datagram.
void NextId() {
    ++g_id;
    g_datagram[2] = static_cast<uint8_t>(g_id >> 8);
    g_datagram[3] = static_cast<uint8_t>(g_id);
}

bool Transmit(uint8_t, const COAP_Packet* p) {
    // ACK 2.05 with the request's id.
    if (p->length > 4 && p->data[0] == 0x61 && p->data[1] == 69 && p->data[2] == (g_id >> 8) &&
        p->data[3] == (g_id & 0xFF)) {
        g_run.good++;
    } else {
        g_run.wrong++;
    }
    return true;
}

void OneRequest() {
    NextId();
    COAP_HandleIncomingPacket(kHandle, &g_packet);
    for (int n = 0; n < 11 && COAP_WorkPending(); ++n) COAP_ProcessStep();
}

void Body(cyg_addrword_t) {
    COAP_ResetForTest();
    COAP_SetLimits(30, 100);
    COAP_Socket* s = COAP_NewSocket();
    s->alive = 1;
    s->handle = kHandle;
    s->local.kind = COAP_ENDPOINT_IPV4;
    s->local.port = 5683;
    s->transmit = Transmit;
    const COAP_ResourceOptions options{42, COAP_ALLOW_GET, 0};
    COAP_CreateResource("time/v0", "Time", &options, TimeHandler, nullptr, 0);
    g_datagram = {0x41, 0x01, 0x00, 0x00, 0x01, 0xb4, 't', 'i', 'm', 'e', 0x02, 'v', '0'};
    g_packet = COAP_Packet{};
    g_packet.data = g_datagram.data();
    g_packet.length = static_cast<uint16_t>(g_datagram.size());
    g_packet.source.kind = COAP_ENDPOINT_IPV4;
    g_packet.source.address[0] = 192;
    g_packet.source.address[2] = 2;
    g_packet.source.address[3] = 2;
    g_packet.source.port = 40000;
    g_packet.destination = s->local;
    g_id = 0;
    bench::BeginCallRun(g_run);
    g_run.cost = bench::TimeCalls(g_run.calls, OneRequest);
    bench::EndCallRun();
    COAP_ResetForTest();
    plat::RequestStop();
}

void BM_CoapGetDatagramInToOut(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_run.calls = bench::Scaled(200000);
    bench::RunTimedCalls(state, g_run, Body, "request", "a request was not answered with 2.05");
}
BENCHMARK(BM_CoapGetDatagramInToOut)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

uint8_t g_api_handle = 0;

void OneApiRequest() {
    NextId();
    IPSOCK_Chain* chain = IPSOCK_AllocBuffer(static_cast<uint16_t>(g_datagram.size()));
    if (chain == nullptr) {
        g_run.wrong++;
        return;
    }
    IPSOCK_WriteBuffer(chain, g_datagram.data(), static_cast<uint16_t>(g_datagram.size()));
    const IPSOCK_Receive record{g_api_handle, chain, 0xC0000202u, 40000};
    API_HandleDatagram(&record);
}

void ApiBody(cyg_addrword_t) {
    bench::BeginCallRun(g_run);
    OS_InitTaskSystem();
    bench::OpenTaskQueues({OS_TASK_CP, OS_TASK_PERS, OS_TASK_BUSY_BEE});
    PWR_Init();
    SPIBUS_Init();
    RTC_Init();
    IPSOCK_Init(0, 1);
    IPSOCK_InitSettings();
    API_Start();
    bench::RunTasksUntilIdle({OS_TASK_CP, OS_TASK_PERS});  // the open and the bind
    if (API_GetEndpointState() == API_STATE_BOUND) {
        g_api_handle = static_cast<uint8_t>(API_GetCoapHandle());
        COAP_FindSocket(g_api_handle)->transmit = Transmit;
        g_datagram = {0x41, 0x01, 0x00, 0x00, 0x01, 0xb4, 't', 'i', 'm', 'e', 0x02, 'v', '0'};
        g_id = 0;
        g_run.cost = bench::TimeCalls(g_run.calls, OneApiRequest);
    }
    bench::EndCallRun();
    plat::RequestStop();
}

void BM_ApiGetTimeDatagramInToOut(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_run.calls = bench::Scaled(200000);
    bench::RunTimedCalls(state, g_run, ApiBody, "request",
                         "a request was not answered with 2.05 (or the endpoint was not bound)");
}
BENCHMARK(BM_ApiGetTimeDatagramInToOut)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
