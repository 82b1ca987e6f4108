// The host stack's link half on whatever the controller sends: HCI events
// and ACL packets (the private channel/opcode header and its payloads),
// interleaved with the radio's requests, so that links, pairings and the
// profiles reach every state.
//
// Input: records, each a kind byte then its bytes:
//   0: HCI event: code, length, parameters;
//   1: ACL packet: handle (u16), length, data;
//   2: a request: which (byte) and a device (byte, one of three known).
// The work of the requests runs at once (no worker thread); commands and
// ACL packets the link half sends go nowhere (the stack does not run).
// Findings: a fatal stop, AddressSanitizer, an event data pointer outside
// its records, a receive buffer given back twice or never.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "board_run.h"
#include "platform/bt/bt_host_stack.h"
#include "platform/bt/bt_link_half.h"
#include "platform/bt/bt_stack_internal.h"
#include "platform/bt/bt_stack_links.h"

namespace {

const uint8_t* g_data;
size_t g_size;
std::set<void*> g_buffers;  // receive buffers the link half holds
ClxServiceRecord g_results[6];

uint32_t OnEvent(ClxHandle, ClxHandle, uint32_t event, const void* data, uint32_t) {
    if (event == CLX_EV_SPP_DATA_RECEIVED && data != nullptr) {
        const auto* d = static_cast<const ClxSppData*>(data);
        if (g_buffers.erase(d->buffer) != 1) fuzz::Finding("a receive buffer that was not given");
        if (d->length > 128) fuzz::Finding("more data than the buffer holds");
        delete[] d->buffer;
    }
    if (event == CLX_EV_SDAP_SERVICES_FOUND && data != nullptr) {
        const auto* l = static_cast<const ClxServiceList*>(data);
        if (l->count > 6 || (l->count != 0 && l->records != g_results)) fuzz::Finding("services outside the buffer");
    }
    return 1;
}

void Release(void* buffer) {
    if (g_buffers.erase(buffer) == 1) delete[] static_cast<uint8_t*>(buffer);
}

void Body() {
    clxDeviceReset();
    clxLinkRunJobsInline(true);
    clxLinkSetBufferRelease(&Release);
    const ClxLinkHandlers* h = clxLinkHandlers();
    h->shutdown();
    uint8_t addresses[3][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {0x55, 0x44, 0x33, 0x22, 0x11, 0}};
    uint16_t ids[3];
    for (int i = 0; i < 3; ++i) ids[i] = clxDeviceTouch(addresses[i], "peer", 1)->device_id;
    ClxHandle ag = clxHspAgCreateHandle(nullptr, &OnEvent);
    ClxHandle spp = clxSppCreateHandle(nullptr, "QeldComPort", 3, &OnEvent);
    ClxHandle sdap = clxSdapCreateHandle(nullptr, &OnEvent);
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const uint8_t kind = in.U8() % 3;
        if (kind == 0) {
            const uint8_t code = in.U8();
            const uint8_t n = in.U8();
            std::vector<uint8_t> p(in.rest(), in.rest() + (n < in.left() ? n : in.left()));
            in.Skip(n);
            h->hci_event(code, p.data(), static_cast<uint8_t>(p.size()));
        } else if (kind == 1) {
            const uint16_t handle = in.U16();
            const uint8_t n = in.U8();
            std::vector<uint8_t> p(in.rest(), in.rest() + (n < in.left() ? n : in.left()));
            in.Skip(n);
            h->acl(handle, p.data(), static_cast<uint16_t>(p.size()));
        } else {
            const uint8_t which = in.U8();
            const uint16_t id = ids[in.U8() % 3];
            switch (which % 12) {
                case 0: clxGapInitiateBonding(nullptr, id, 3); break;
                case 1: clxHspAgConnect(ag, id); break;
                case 2: clxHspAgDisconnect(ag); break;
                case 3: clxHspAgConnectAudio(ag, 8000, 8000, 0xFFFF, 0x60, 0xFF, 0xFFFF); break;
                case 4: clxHspAgDisconnectAudio(ag); break;
                case 5: clxSppDiscoverRemoteComPorts(spp, id); break;
                case 6: clxSppConnect(spp, id, 1); break;
                case 7: {
                    auto* b = new uint8_t[128];
                    g_buffers.insert(b);
                    clxSppReceive(spp, b, 128);
                    break;
                }
                case 8: {
                    auto* b = new uint8_t[8]();
                    g_buffers.insert(b);
                    clxSppSend(spp, b, 8);
                    break;
                }
                case 9: clxSppDisconnect(spp); break;
                case 10: clxSdapDiscoverRemoteServices(sdap, id, g_results, 6, nullptr, 0x11); break;
                default: clxGapStartInquiry(nullptr, nullptr); break;
            }
        }
    }
    clxA2lStartHandle(ag);
    clxA2lStartHandle(spp);
    clxA2lStartHandle(sdap);
    h->shutdown();
    for (void* b : g_buffers) delete[] static_cast<uint8_t*>(b);
    g_buffers.clear();
    clxLinkRunJobsInline(false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    fuzz::RunBare(&Body, run);
    return 0;
}
