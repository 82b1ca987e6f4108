// The host stack's link half: inquiry, connections, pairing, the profiles
// (service records, headset audio gateway with its audio link, serial port)
// and their ACL traffic, on top of the core's command queue, ACL writes,
// worker thread and device records (bt_stack_links.h). ACL payloads carry
// the private header of bt_link_wire.h.
//
// Threads: the clx... calls come from the radio's tasks; each one only
// queues a job for the core's worker thread, where every state change and
// every event callback happens, so the state needs no lock. Handles are
// slots of a fixed table taken under the scheduler lock.
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "bt_host_stack.h"
#include "bt_link_half.h"
#include "bt_link_wire.h"
#include "bt_stack_links.h"

namespace {

// An HCI opcode is the command group shifted left by ten bits plus the command number. 0x0401 is
// group 1, command 1; 0x0C1A is group 3, command 0x1A.
constexpr uint16_t kOpInquiry = 0x0401;
constexpr uint16_t kOpInquiryCancel = 0x0402;
constexpr uint16_t kOpCreateConnection = 0x0405;
constexpr uint16_t kOpDisconnect = 0x0406;
constexpr uint16_t kOpLinkKeyReply = 0x040B;
constexpr uint16_t kOpLinkKeyNegativeReply = 0x040C;
constexpr uint16_t kOpPinCodeReply = 0x040D;
constexpr uint16_t kOpPinCodeNegativeReply = 0x040E;
constexpr uint16_t kOpAuthenticationRequested = 0x0411;
constexpr uint16_t kOpRemoteNameRequest = 0x0419;
constexpr uint16_t kOpWriteScanEnable = 0x0C1A;

constexpr uint8_t kEvInquiryComplete = 0x01;
constexpr uint8_t kEvInquiryResult = 0x02;
constexpr uint8_t kEvConnectionComplete = 0x03;
constexpr uint8_t kEvDisconnectionComplete = 0x05;
constexpr uint8_t kEvAuthenticationComplete = 0x06;
constexpr uint8_t kEvRemoteNameComplete = 0x07;
constexpr uint8_t kEvPinCodeRequest = 0x16;
constexpr uint8_t kEvLinkKeyRequest = 0x17;
constexpr uint8_t kEvLinkKeyNotification = 0x18;

// A value of 4 lets the inquiry run for about 5.12 s.
constexpr uint8_t kInquiryLength = 4;  // x 1.28 s
constexpr uint32_t kLinks = 4;
constexpr uint32_t kProfiles = 8;
constexpr uint32_t kFound = 16;
// This size also bounds the payload of one ACL packet: SendAcl cuts at it and JobSppSend splits by
// it.
constexpr uint32_t kRxQueue = 512;
// Event handles are masked to 12 bits, so this value can never equal one of them.
constexpr uint16_t kNoHandle = 0xFFFF;

enum class Kind : uint8_t { kFree, kAg, kSpp, kSdap };
// A request moves from kIdle through kWaitLink (the page is running) to kWaitPeer (a message is
// out). kWaitLink is skipped when the link is already up. Service discovery never reaches kOpen;
// its answer leads straight back to kIdle.
enum class Phase : uint8_t { kIdle, kWaitLink, kWaitPeer, kOpen };

// A slot is used from the moment the page starts, but up only after the connection event. Until
// then the handle is kNoHandle and nothing may be sent on it.
struct Link {
    bool used;
    bool up;
    uint8_t address[6];
    uint16_t device_id;
    uint16_t handle;
    bool bonding;  // authentication requested for a bonding
};

// One slot per handle given out; the handle is the slot's address, so slots never move. A non-idle
// phase is what keeps the device's link alive.
struct Profile {
    Kind kind;
    bool closing;  // handed back, slot freed by the worker
    ClxEventCallback callback;
    uint16_t device_id;
    Phase phase;
    // ProfileFailed reads it to choose between the ports event and the connected event of a serial
    // port, so it must be set before a request can fail.
    uint8_t op;  // what the profile waits for: kConnect, kSearch, kPortQuery, kOpen
    // audio gateway
    bool audio_pending;
    bool audio_connect;  // the pending request's direction
    // service discovery
    ClxServiceRecord* results;
    // Number of entries the caller's result array holds; OnServices stops writing there.
    uint32_t result_room;
    // serial port
    uint8_t* rx_buffer;
    uint32_t rx_room;
    // Bytes that arrived while no receive buffer was posted, oldest first. DeliverRx moves the
    // rest to the front after each delivery.
    uint8_t rx_queue[kRxQueue];
    uint32_t rx_queued;
};

struct State {
    Link links[kLinks];
    Profile profiles[kProfiles];
    // Indexed like links: a bonding that still waits for its link. BondLinkUp turns it into
    // Link::bonding.
    bool bond_pending[kLinks];
    // inquiry
    bool inquiring;
    // The radio has finished its inquiry but remote names may still be outstanding; the completion
    // event waits for them.
    bool inquiry_done;
    uint32_t names_pending;
    uint8_t found[kFound][6];
    uint32_t found_count;
    // Shares its index with found, so both entries must be written before found_count goes up.
    uint32_t found_class[kFound];
};

State g;
// Set through clxLinkSetBufferRelease and read by the jobs. While it is null, Release leaves
// buffers alone.
ClxBufferRelease* volatile g_release;

void Release(void* buffer) {
    if (buffer != nullptr && g_release != nullptr) g_release(buffer);
}

// ---- helpers

ClxHandle Stack() { return clxCoreStackHandle(); }

// Events of the stack as a whole carry a null profile. The data often lies on the stack of the
// calling function, so a callback must copy what it wants to keep.
void Gap(uint32_t event, const void* data, uint32_t status) {
    if (ClxEventCallback cb = clxCoreGapCallback()) cb(Stack(), nullptr, event, data, status);
}

// A profile being closed gets no more events, even if a job or packet for it is still processed.
void Emit(Profile* p, uint32_t event, const void* data, uint32_t status) {
    if (p->callback != nullptr && !p->closing) p->callback(Stack(), p, event, data, status);
}

// HCI parameters are little-endian: the bytes 2A 00 give 0x002A.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Command(uint16_t opcode, const uint8_t* params, uint8_t length, ClxCommandDone done = nullptr,
             void* context = nullptr) {
    clxCoreSendCommand(opcode, params, length, done, context);
}

// Only links that are up can match, because a link being paged has no handle yet.
Link* LinkByHandle(uint16_t handle) {
    for (Link& l : g.links) {
        if (l.used && l.up && l.handle == handle) return &l;
    }
    return nullptr;
}

// Also finds links that are still being paged, which OnConnectionComplete relies on to match the
// event to its request.
Link* LinkByAddress(const uint8_t* address) {
    for (Link& l : g.links) {
        if (l.used && std::memcmp(l.address, address, 6) == 0) return &l;
    }
    return nullptr;
}

Link* LinkByDevice(uint16_t device_id) {
    for (Link& l : g.links) {
        if (l.used && l.device_id == device_id) return &l;
    }
    return nullptr;
}

uint32_t LinkIndex(const Link* l) { return static_cast<uint32_t>(l - g.links); }

// Builds header and payload in one packet on the stack. A payload above kRxQueue is cut off, so
// longer data must be split by the caller as JobSppSend does.
void SendAcl(const Link* l, uint8_t channel, uint8_t op, const uint8_t* payload = nullptr, uint32_t n = 0) {
    uint8_t packet[btwire::kHeaderBytes + kRxQueue];
    if (n > kRxQueue) n = kRxQueue;
    packet[0] = channel;
    packet[1] = op;
    if (n != 0) std::memcpy(packet + btwire::kHeaderBytes, payload, n);
    // The bits above the 12-bit handle are packet boundary flags, and 0x2000 marks the first
    // packet of a message. Handle 0x02A goes out as 0x202A.
    clxCoreSendAcl(static_cast<uint16_t>(l->handle | 0x2000), packet,
                   static_cast<uint16_t>(btwire::kHeaderBytes + n));
}

// A bonding counts as a user in both its stages, and so does a profile in any phase but kIdle.
// Closing profiles do not count.
bool LinkInUse(const Link* l) {
    if (g.bond_pending[LinkIndex(l)] || l->bonding) return true;
    for (const Profile& p : g.profiles) {
        if (p.kind != Kind::kFree && !p.closing && p.device_id == l->device_id && p.phase != Phase::kIdle) return true;
    }
    return false;
}

// Lets an ACL link go once nothing uses it.
void ReleaseIfUnused(Link* l) {
    // Callers must first set their profile to kIdle or clear the bonding flag, otherwise they
    // still count as users. A null link is accepted.
    if (l == nullptr || !l->used || LinkInUse(l)) return;
    if (l->up) {
        // Handle, low byte first, then the HCI reason 0x13, which tells the peer that the user
        // ended the connection. The slot is cleared at once, so the later disconnection event
        // finds no link and raises no callbacks.
        const uint8_t p[3] = {static_cast<uint8_t>(l->handle), static_cast<uint8_t>(l->handle >> 8), 0x13};
        Command(kOpDisconnect, p, sizeof p);
    }
    *l = Link{};
}

// ---- what a profile does once its link is up, or when it failed

void ProfileFailed(Profile* p, uint8_t status) {
    // The profile becomes idle before its callback runs. The event depends on the kind, and for a
    // serial port also on the step that was under way.
    const uint8_t op = p->op;
    p->phase = Phase::kIdle;
    switch (p->kind) {
        case Kind::kAg: Emit(p, CLX_EV_AG_CONNECTED, nullptr, status); break;
        case Kind::kSdap: Emit(p, CLX_EV_SDAP_SERVICES_FOUND, nullptr, status); break;
        case Kind::kSpp:
            Emit(p, op == btwire::kOpen ? CLX_EV_SPP_CONNECTED : CLX_EV_SPP_PORTS_FOUND, nullptr, status);
            break;
        default: break;
    }
}

void ProfileLinkUp(Profile* p, const Link* l) {
    // Set before sending, because the answer handlers ignore results for a profile that is not in
    // kWaitPeer.
    p->phase = Phase::kWaitPeer;
    switch (p->kind) {
        case Kind::kAg: SendAcl(l, btwire::kChHeadset, btwire::kConnect); break;
        case Kind::kSdap: SendAcl(l, btwire::kChServices, btwire::kSearch); break;
        // A serial port always begins with the port query; the open itself is sent later by
        // JobSppConnect, with a channel from the answer.
        case Kind::kSpp: {
            static constexpr char kName[] = "QeldComPort";
            // The name goes out without its terminating zero, as 11 bytes.
            SendAcl(l, btwire::kChSerial, btwire::kPortQuery, reinterpret_cast<const uint8_t*>(kName),
                    sizeof kName - 1);
            break;
        }
        default: break;
    }
}

// Needs a link that is up. The bonding ends in OnAuthenticationComplete, or in
// OnDisconnectionComplete if the link drops first; key and PIN requests may come in between.
void BondLinkUp(Link* l) {
    g.bond_pending[LinkIndex(l)] = false;
    l->bonding = true;
    const uint8_t p[2] = {static_cast<uint8_t>(l->handle), static_cast<uint8_t>(l->handle >> 8)};
    Command(kOpAuthenticationRequested, p, sizeof p);
}

void LinkFailed(Link* l, uint8_t status) {
    // Id and bonding state are read before the slot is wiped, and the slot is wiped before any
    // callback, so a retry started from a callback pages afresh instead of finding the dead link.
    const uint16_t id = l->device_id;
    const bool bond = g.bond_pending[LinkIndex(l)] || l->bonding;
    g.bond_pending[LinkIndex(l)] = false;
    *l = Link{};
    if (bond) Gap(CLX_EV_GAP_BONDING_COMPLETE, nullptr, status);
    // Every profile that waited for this page fails with the same status; several may share one
    // link.
    for (Profile& p : g.profiles) {
        if (p.kind != Kind::kFree && p.device_id == id && p.phase == Phase::kWaitLink) ProfileFailed(&p, status);
    }
}

void OnCreateConnectionDone(void* context, uint16_t, uint8_t status, const uint8_t*, uint8_t) {
    // Success only means the page has started; OnConnectionComplete reports how it ends. A refused
    // command is handled here, with the link's table index as context.
    if (status == 0) return;
    Link* l = &g.links[reinterpret_cast<uintptr_t>(context)];
    if (l->used && !l->up) LinkFailed(l, status);
}

// The link to a device, paged when there is none. Null: no room or an
// unknown device (then nothing was started).
Link* EnsureLink(uint16_t device_id) {
    // The link returned may still be in paging, so callers must test up. This way a bonding and
    // several profiles can wait on a single page.
    if (Link* l = LinkByDevice(device_id)) return l;
    const ClxStoredDevice* d = clxDeviceById(device_id);
    if (d == nullptr) return nullptr;
    for (uint32_t i = 0; i < kLinks; ++i) {
        Link& l = g.links[i];
        if (l.used) continue;
        l = Link{};
        l.used = true;
        std::memcpy(l.address, d->address, 6);
        l.device_id = device_id;
        l.handle = kNoHandle;
        uint8_t p[13] = {};
        std::memcpy(p, d->address, 6);
        p[6] = 0x18;  // packet types DM1/DH1
        // High byte of the packet type field, which reads 0xCC18 in full and adds the three and
        // five slot packets. The page scan mode and clock offset after it stay zero.
        p[7] = 0xCC;
        p[12] = 1;  // role switch allowed
        Command(kOpCreateConnection, p, sizeof p, OnCreateConnectionDone, reinterpret_cast<void*>(uintptr_t{i}));
        return &l;
    }
    return nullptr;
}

// Starts a profile request that needs the device's link.
void StartOnLink(Profile* p, uint8_t op) {
    // Recorded first, since ProfileFailed below may need it to pick the event.
    p->op = op;
    Link* l = EnsureLink(p->device_id);
    if (l == nullptr) {
        ProfileFailed(p, btwire::kStatusNoLink);
        return;
    }
    if (l->up) {
        ProfileLinkUp(p, l);
    } else {
        // OnConnectionComplete or LinkFailed picks the profile up from here.
        p->phase = Phase::kWaitLink;
    }
}

// ---- jobs (worker thread)

struct Job {
    // One flat argument type for all jobs; each job reads only the fields its entry point filled,
    // the others stay zero.
    Profile* p;
    uint16_t device_id;
    // For JobProfileStart the request to make (connect, search or port query); for JobSppConnect
    // the remote serial channel.
    uint8_t channel;
    // The scan setting, whether a PIN was given, or the audio direction (1 opens, 0 closes),
    // depending on the job.
    uint8_t flag;
    uint8_t* buffer;
    uint32_t length;
    uint8_t pin_length;
    uint8_t pin[16];
    ClxServiceRecord* results;
    uint32_t count;
};

bool g_inline_jobs;

// In inline mode the job runs at once in the caller's context, on a copy because the job takes a
// non-const pointer, and its callbacks fire before the call returns. Otherwise false means the
// worker did not take the job.
bool Queue(ClxWorkerJob fn, const Job& job) {
    if (g_inline_jobs) {
        Job copy = job;
        fn(&copy, sizeof copy);
        return true;
    }
    return clxCoreRunInWorker(fn, &job, sizeof job);
}
Job& J(void* arg) { return *static_cast<Job*>(arg); }

void JobInquiry(void*, uint32_t) {
    // A new inquiry forgets the devices of the previous one, so they are asked for their names and
    // reported again.
    g.inquiring = true;
    g.inquiry_done = false;
    g.names_pending = 0;
    g.found_count = 0;
    // The general inquiry access code 0x9E8B33, low byte first, then the duration; the last zero
    // means no limit on the number of responses.
    const uint8_t p[5] = {0x33, 0x8B, 0x9E, kInquiryLength, 0};
    Command(kOpInquiry, p, sizeof p);
}

void JobInquiryCancel(void*, uint32_t) {
    // Does nothing once the radio has finished, so names still pending are reported and the
    // completion event still comes. A cancelled inquiry gets no completion event, since both flags
    // are cleared.
    if (!g.inquiring) return;
    g.inquiring = false;
    g.inquiry_done = false;
    Command(kOpInquiryCancel, nullptr, 0);
}

void JobScanEnable(void* arg, uint32_t) {
    const uint8_t p[1] = {J(arg).flag};
    Command(kOpWriteScanEnable, p, 1);
}

void JobBond(void* arg, uint32_t) {
    const uint16_t id = J(arg).device_id;
    Link* l = EnsureLink(id);
    // Bonding always ends in one event, so a device that cannot be paged is answered here instead
    // of leaving the caller waiting.
    if (l == nullptr) {
        Gap(CLX_EV_GAP_BONDING_COMPLETE, nullptr, btwire::kStatusNoLink);
        return;
    }
    if (l->up) {
        BondLinkUp(l);
    } else {
        g.bond_pending[LinkIndex(l)] = true;
    }
}

// Answers the request passed on by OnPinCodeRequest. The device id is turned back into an address,
// which is what the HCI reply needs.
void JobPinReply(void* arg, uint32_t) {
    const Job& j = J(arg);
    const ClxStoredDevice* d = clxDeviceById(j.device_id);
    if (d == nullptr) return;
    if (j.flag == 0) {
        Command(kOpPinCodeNegativeReply, d->address, 6);
        return;
    }
    // The reply has a fixed size: 6 address bytes, 1 length byte and 16 PIN bytes. The PIN 1234
    // sets p[6] to 4 and fills p[7] to p[10]; the rest stays zero.
    uint8_t p[23] = {};
    std::memcpy(p, d->address, 6);
    p[6] = j.pin_length;
    std::memcpy(p + 7, j.pin, j.pin_length);
    Command(kOpPinCodeReply, p, sizeof p);
}

void JobPairedList(void*, uint32_t) {
    // The records live on this stack, so the list is valid only during the callback.
    ClxDeviceRecord records[CLX_MAX_PAIRED];
    const ClxDeviceList list{records, clxDevicePaired(records, CLX_MAX_PAIRED)};
    Gap(CLX_EV_GAP_PAIRED_DEVICES, &list, 0);
}

void JobUnpair(void* arg, uint32_t) {
    const bool ok = clxDeviceClearKey(J(arg).device_id);
    Gap(CLX_EV_GAP_UNPAIR_COMPLETE, nullptr, ok ? 0 : btwire::kStatusNoLink);
}

void JobUnpairAll(void*, uint32_t) {
    clxDeviceClearAllKeys();
    Gap(CLX_EV_GAP_UNPAIR_ALL_COMPLETE, nullptr, 0);
}

void JobProfileStart(void* arg, uint32_t) {
    const Job& j = J(arg);
    Profile* p = j.p;
    // The handle was checked when the job was queued, but it may have been handed back before the
    // worker got here.
    if (p->kind == Kind::kFree || p->closing) return;
    p->device_id = j.device_id;
    if (p->kind == Kind::kSdap) {
        p->results = j.results;
        p->result_room = j.count;
    }
    StartOnLink(p, j.channel);
}

void JobAgDisconnect(void* arg, uint32_t) {
    Profile* p = J(arg).p;
    Link* l = LinkByDevice(p->device_id);
    // The peer is told only if the gateway was open; a request still waiting is simply dropped,
    // and its late answer is ignored because the phase is kIdle by then.
    if (p->phase == Phase::kOpen && l != nullptr && l->up) SendAcl(l, btwire::kChHeadset, btwire::kDisconnect);
    const bool audio = p->audio_pending;
    p->audio_pending = false;
    p->phase = Phase::kIdle;
    // A pending audio request is answered before the gateway's own event, so each request that was
    // started gets its result.
    if (audio) Emit(p, p->audio_connect ? CLX_EV_AG_AUDIO_CONNECTED : CLX_EV_AG_AUDIO_DISCONNECTED, nullptr,
                    btwire::kStatusClosed);
    Emit(p, CLX_EV_AG_DISCONNECTED, nullptr, 0);
    ReleaseIfUnused(l);
}

void JobAudio(void* arg, uint32_t) {
    const Job& j = J(arg);
    Profile* p = j.p;
    const bool connect = j.flag != 0;
    const uint32_t event = connect ? CLX_EV_AG_AUDIO_CONNECTED : CLX_EV_AG_AUDIO_DISCONNECTED;
    Link* l = LinkByDevice(p->device_id);
    // One audio request at a time: the peer's answer is matched by direction alone, so a second
    // request would make it ambiguous.
    if (p->phase != Phase::kOpen || l == nullptr || !l->up || p->audio_pending) {
        Emit(p, event, nullptr, btwire::kStatusNoLink);
        return;
    }
    p->audio_pending = true;
    p->audio_connect = connect;
    SendAcl(l, btwire::kChHeadset, connect ? btwire::kAudioOpen : btwire::kAudioClose);
}

void JobSppConnect(void* arg, uint32_t) {
    const Job& j = J(arg);
    Profile* p = j.p;
    Link* l = LinkByDevice(p->device_id);
    // This never pages. The link must already be up from the port query, whose completion leaves
    // the profile holding it.
    if (l == nullptr || !l->up) {
        // Makes ProfileFailed report a failed connect rather than a failed port query.
        p->op = btwire::kOpen;
        ProfileFailed(p, btwire::kStatusNoLink);
        return;
    }
    p->op = btwire::kOpen;
    p->phase = Phase::kWaitPeer;
    const uint8_t channel = j.channel;
    SendAcl(l, btwire::kChSerial, btwire::kOpen, &channel, 1);
}

// Hands a pending receive buffer back (status 23) so that its owner frees it.
void ReturnRxBuffer(Profile* p) {
    if (p->rx_buffer == nullptr) return;
    const ClxSppData d{p->rx_buffer, 0};
    // Cleared before the event, so the callback can post a new buffer without it being overwritten
    // afterwards.
    p->rx_buffer = nullptr;
    Emit(p, CLX_EV_SPP_DATA_RECEIVED, &d, btwire::kStatusClosed);
}

void JobSppDisconnect(void* arg, uint32_t) {
    Profile* p = J(arg).p;
    Link* l = LinkByDevice(p->device_id);
    if (p->phase == Phase::kOpen && l != nullptr && l->up) SendAcl(l, btwire::kChSerial, btwire::kClose);
    p->phase = Phase::kIdle;
    // Bytes received but not yet delivered are discarded, so they cannot turn up in the next
    // connection.
    p->rx_queued = 0;
    ReturnRxBuffer(p);
    Emit(p, CLX_EV_SPP_DISCONNECTED, nullptr, 0);
    ReleaseIfUnused(l);
}

// Completes one posted receive with what is there. With 300 bytes queued and room for 200, the
// event carries 200 and the last 100 move to the front for the next receive.
void DeliverRx(Profile* p) {
    if (p->rx_buffer == nullptr || p->rx_queued == 0) return;
    const uint32_t n = p->rx_queued < p->rx_room ? p->rx_queued : p->rx_room;
    std::memcpy(p->rx_buffer, p->rx_queue, n);
    std::memmove(p->rx_queue, p->rx_queue + n, p->rx_queued - n);
    p->rx_queued -= n;
    const ClxSppData d{p->rx_buffer, n};
    p->rx_buffer = nullptr;
    Emit(p, CLX_EV_SPP_DATA_RECEIVED, &d, 0);
}

void JobSppSend(void* arg, uint32_t) {
    const Job& j = J(arg);
    Profile* p = j.p;
    Link* l = LinkByDevice(p->device_id);
    const bool open = p->phase == Phase::kOpen && l != nullptr && l->up;
    // Splits into packets of at most kRxQueue bytes: 1200 bytes go out as 512, 512 and 176. A port
    // that is not open sends nothing.
    for (uint32_t off = 0; open && off < j.length; off += kRxQueue) {
        const uint32_t n = j.length - off < kRxQueue ? j.length - off : kRxQueue;
        SendAcl(l, btwire::kChSerial, btwire::kData, j.buffer + off, n);
    }
    // The job owns the buffer and releases it whether or not it was sent. The event that follows
    // means the data was passed to the ACL writes, not that the peer received it.
    Release(j.buffer);
    Emit(p, CLX_EV_SPP_SEND_COMPLETE, nullptr, open ? 0 : btwire::kStatusNoLink);
}

void JobSppReceive(void* arg, uint32_t) {
    const Job& j = J(arg);
    Profile* p = j.p;
    // A buffer still pending from an earlier call is released without an event.
    Release(p->rx_buffer);  // one receive at a time
    p->rx_buffer = j.buffer;
    p->rx_room = j.length;
    if (p->phase != Phase::kOpen) {
        ReturnRxBuffer(p);
        return;
    }
    // Bytes that arrived earlier complete the receive at once; otherwise the buffer waits for the
    // next data packet.
    DeliverRx(p);
}

void JobRelease(void* arg, uint32_t) {
    Profile* p = J(arg).p;
    // Looked up before the slot is wiped, because the device id is lost with it. Wiping sets the
    // kind to kFree, which makes the slot available to NewProfile.
    Link* l = LinkByDevice(p->device_id);
    Release(p->rx_buffer);
    *p = Profile{};
    ReleaseIfUnused(l);
}

// ---- HCI events (worker thread)

void ReportFound(uint32_t index, const char* name) {
    const ClxStoredDevice* d =
        clxDeviceTouch(g.found[index], name, btwire::KindFromClass(g.found_class[index]));
    // Without a device record there is no id to report, so the device is passed over.
    if (d == nullptr) return;
    ClxDeviceRecord r{};
    std::memcpy(r.name, d->name, sizeof r.name);
    r.name[32] = '\0';
    std::memcpy(r.address, d->address, 6);
    r.device_id = d->device_id;
    r.kind = d->kind;
    Gap(CLX_EV_GAP_DEVICE_FOUND, &r, 0);
}

// Called both when the inquiry ends and after each name, as either may come last. Clearing
// inquiry_done makes the event fire once.
void MaybeInquiryComplete() {
    if (g.inquiry_done && g.names_pending == 0) {
        g.inquiry_done = false;
        Gap(CLX_EV_GAP_INQUIRY_COMPLETE, nullptr, 0);
    }
}

void OnInquiryResult(const uint8_t* p, uint8_t n) {
    if (n < 1 || !g.inquiring) return;
    const uint32_t count = p[0];
    // Each response takes 14 bytes, grouped by field rather than by device: all addresses, then
    // all scan modes, and so on. Two responses need 29 bytes.
    if (1 + 14 * count > n) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* address = p + 1 + 6 * i;
        bool known = false;
        // A device can answer several times in one inquiry; it gets a single name request and a
        // single report. Once kFound devices are listed, further ones are ignored.
        for (uint32_t k = 0; k < g.found_count; ++k) known = known || std::memcmp(g.found[k], address, 6) == 0;
        if (known || g.found_count >= kFound) continue;
        std::memcpy(g.found[g.found_count], address, 6);
        // The class fields follow 9 bytes per response of earlier fields. With two responses, the
        // second one's class starts at offset 1 + 18 + 3 = 22.
        const uint8_t* cod = p + 1 + 9 * count + 3 * i;
        g.found_class[g.found_count] = static_cast<uint32_t>(cod[0] | (cod[1] << 8) | (cod[2] << 16));
        ++g.found_count;
        // Counted before the request goes out; every count must be matched by a name event, or the
        // completion event never comes.
        ++g.names_pending;
        uint8_t q[10] = {};
        std::memcpy(q, address, 6);
        // The page scan repetition mode this device announced, which the name request needs to
        // page it.
        q[6] = p[1 + 6 * count + i];
        Command(kOpRemoteNameRequest, q, sizeof q);
    }
}

void OnRemoteName(const uint8_t* p, uint8_t n) {
    if (n < 7) return;
    char name[33] = {};
    // A failed name request leaves the name empty, but the device is still reported and still
    // counted off. Longer names are cut to 32 bytes.
    if (p[0] == 0) {
        const uint32_t room = n - 7u < 32u ? n - 7u : 32u;
        std::memcpy(name, p + 7, room);
        name[32] = '\0';
    }
    for (uint32_t i = 0; i < g.found_count; ++i) {
        if (std::memcmp(g.found[i], p + 1, 6) != 0) continue;
        if (g.names_pending != 0) --g.names_pending;
        // After a cancel both flags are false, so names that still arrive are not reported.
        if (g.inquiring || g.inquiry_done) ReportFound(i, name);
        break;
    }
    MaybeInquiryComplete();
}

void OnConnectionComplete(const uint8_t* p, uint8_t n) {
    // Status, 2 handle bytes, 6 address bytes, link type and encryption mode make up the 11 bytes.
    if (n < 11) return;
    Link* l = LinkByAddress(p + 3);
    if (l == nullptr || l->up) {
        // Nobody asked for it: let it go.
        if (p[0] == 0 && l == nullptr) {
            const uint8_t q[3] = {p[1], static_cast<uint8_t>(p[2] & 0x0F), 0x13};
            Command(kOpDisconnect, q, sizeof q);
        }
        return;
    }
    if (p[0] != 0) {
        LinkFailed(l, p[0]);
        return;
    }
    l->up = true;
    l->handle = Get16(p + 1) & 0x0FFF;
    // The bonding and all profiles waiting for this device share the link and start together.
    if (g.bond_pending[LinkIndex(l)]) BondLinkUp(l);
    for (Profile& pr : g.profiles) {
        if (pr.kind != Kind::kFree && !pr.closing && pr.device_id == l->device_id && pr.phase == Phase::kWaitLink) {
            ProfileLinkUp(&pr, l);
        }
    }
}

void OnDisconnectionComplete(const uint8_t* p, uint8_t n) {
    // A non-zero status means the disconnect itself failed, so the link stays as it is.
    if (n < 4 || p[0] != 0) return;
    Link* l = LinkByHandle(Get16(p + 1) & 0x0FFF);
    if (l == nullptr) return;
    const uint16_t id = l->device_id;
    const bool bonding = l->bonding;
    *l = Link{};
    // The slot is already empty here, so callbacks see the link as gone. A reason of zero is
    // replaced, since it would read as a successful bonding.
    if (bonding) Gap(CLX_EV_GAP_BONDING_COMPLETE, nullptr, p[3] != 0 ? p[3] : btwire::kStatusClosed);
    for (Profile& pr : g.profiles) {
        if (pr.kind == Kind::kFree || pr.closing || pr.device_id != id || pr.phase == Phase::kIdle) continue;
        const bool open = pr.phase == Phase::kOpen;
        if (!open) {
            // A request still under way ends as a failed request; only open profiles get the
            // remote disconnection event.
            ProfileFailed(&pr, p[3]);
            continue;
        }
        pr.phase = Phase::kIdle;
        if (pr.kind == Kind::kAg) {
            if (pr.audio_pending) {
                pr.audio_pending = false;
                Emit(&pr, pr.audio_connect ? CLX_EV_AG_AUDIO_CONNECTED : CLX_EV_AG_AUDIO_DISCONNECTED, nullptr,
                     btwire::kStatusClosed);
            }
            Emit(&pr, CLX_EV_AG_REMOTE_DISCONNECTION, nullptr, 0);
        } else if (pr.kind == Kind::kSpp) {
            pr.rx_queued = 0;
            ReturnRxBuffer(&pr);
            Emit(&pr, CLX_EV_SPP_REMOTE_DISCONNECTION, nullptr, 0);
        }
    }
}

const ClxStoredDevice* DeviceOfEvent(const uint8_t* p, uint8_t n) {
    // The PIN, link key and key notification events all begin with the 6 address bytes.
    return n >= 6 ? clxDeviceByAddress(p) : nullptr;
}

void OnPinCodeRequest(const uint8_t* p, uint8_t n) {
    const ClxStoredDevice* d = DeviceOfEvent(p, n);
    // A device without a record has no id the callback could answer with, so the request is
    // refused at once.
    if (d == nullptr) {
        if (n >= 6) Command(kOpPinCodeNegativeReply, p, 6);
        return;
    }
    ClxDeviceRecord r{};
    std::memcpy(r.name, d->name, sizeof r.name);
    r.name[32] = '\0';
    std::memcpy(r.address, d->address, 6);
    r.device_id = d->device_id;
    r.kind = d->kind;
    Gap(CLX_EV_GAP_PIN_REQUEST, &r, 0);
}

void OnLinkKeyRequest(const uint8_t* p, uint8_t n) {
    if (n < 6) return;
    const ClxStoredDevice* d = DeviceOfEvent(p, n);
    // A stored key lets the devices authenticate without a PIN. The negative reply below makes the
    // controller pair anew, which leads to a PIN request.
    if (d != nullptr && d->key_valid) {
        uint8_t q[22];
        std::memcpy(q, p, 6);
        std::memcpy(q + 6, d->link_key, 16);
        Command(kOpLinkKeyReply, q, sizeof q);
        return;
    }
    Command(kOpLinkKeyNegativeReply, p, 6);
}

void OnLinkKeyNotification(const uint8_t* p, uint8_t n) {
    // 6 address bytes and the 16 byte key; the key type that follows is not used.
    if (n < 22) return;
    if (const ClxStoredDevice* d = DeviceOfEvent(p, n)) clxDeviceSetKey(d->device_id, p + 6);
}

void OnAuthenticationComplete(const uint8_t* p, uint8_t n) {
    if (n < 3) return;
    Link* l = LinkByHandle(Get16(p + 1) & 0x0FFF);
    if (l == nullptr || !l->bonding) return;
    // Cleared before releasing, as the flag itself would keep the link. After a bonding the link
    // is dropped unless a profile is using it.
    l->bonding = false;
    Gap(CLX_EV_GAP_BONDING_COMPLETE, nullptr, p[0]);
    ReleaseIfUnused(l);
}

// Returns 1 for events handled here, even if their content was ignored, and 0 for all others.
uint32_t OnHciEvent(uint8_t code, const uint8_t* p, uint8_t n) {
    switch (code) {
        case kEvInquiryResult: OnInquiryResult(p, n); return 1;
        case kEvInquiryComplete:
            // An inquiry that was cancelled has already cleared the flag, so its completion is
            // swallowed.
            if (g.inquiring) {
                g.inquiring = false;
                g.inquiry_done = true;
                MaybeInquiryComplete();
            }
            return 1;
        case kEvRemoteNameComplete: OnRemoteName(p, n); return 1;
        case kEvConnectionComplete: OnConnectionComplete(p, n); return 1;
        case kEvDisconnectionComplete: OnDisconnectionComplete(p, n); return 1;
        case kEvAuthenticationComplete: OnAuthenticationComplete(p, n); return 1;
        case kEvPinCodeRequest: OnPinCodeRequest(p, n); return 1;
        case kEvLinkKeyRequest: OnLinkKeyRequest(p, n); return 1;
        case kEvLinkKeyNotification: OnLinkKeyNotification(p, n); return 1;
        default: return 0;
    }
}

// ---- ACL packets from a device (worker thread)

Profile* ProfileOn(uint16_t device_id, Kind kind) {
    // Idle profiles are skipped, so a late answer for an ended request finds nobody.
    for (Profile& p : g.profiles) {
        if (p.kind == kind && !p.closing && p.device_id == device_id && p.phase != Phase::kIdle) return &p;
    }
    return nullptr;
}

void OnServices(Link* l, uint8_t op, const uint8_t* d, uint32_t n) {
    Profile* p = ProfileOn(l->device_id, Kind::kSdap);
    if (p == nullptr || op != btwire::kSearchResult || p->phase != Phase::kWaitPeer || n < 1) return;
    const uint32_t count = d[0];
    // One count byte and 4 bytes per service; a packet shorter than its count promises is dropped
    // whole.
    if (1 + 4 * count > n) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count && kept < p->result_room; ++i) {
        const uint8_t* k = d + 1 + 4 * i;
        // Big-endian, unlike the HCI fields: 00 00 11 08 becomes 0x1108. The entries go straight
        // into the caller's array, which must stay valid until the event.
        p->results[kept].kind = static_cast<uint32_t>((k[0] << 24) | (k[1] << 16) | (k[2] << 8) | k[3]);
        p->results[kept].channel = 0;
        ++kept;
    }
    // Idle before the event and released after it, so the link goes down unless something else
    // uses it.
    p->phase = Phase::kIdle;
    const ClxServiceList list{p->results, kept};
    Emit(p, CLX_EV_SDAP_SERVICES_FOUND, &list, 0);
    ReleaseIfUnused(l);
}

void OnHeadset(Link* l, uint8_t op, const uint8_t* d, uint32_t n) {
    Profile* p = ProfileOn(l->device_id, Kind::kAg);
    if (p == nullptr) return;
    // An answer without a status byte counts as refused, never as success.
    const uint8_t status = n >= 1 ? d[0] : btwire::kStatusRefused;
    switch (op) {
        case btwire::kConnectResult:
            if (p->phase != Phase::kWaitPeer) return;
            p->phase = status == 0 ? Phase::kOpen : Phase::kIdle;
            Emit(p, CLX_EV_AG_CONNECTED, nullptr, status);
            if (status != 0) ReleaseIfUnused(l);
            return;
        case btwire::kDisconnected:
            if (p->phase != Phase::kOpen) return;
            p->phase = Phase::kIdle;
            if (p->audio_pending) {
                p->audio_pending = false;
                Emit(p, p->audio_connect ? CLX_EV_AG_AUDIO_CONNECTED : CLX_EV_AG_AUDIO_DISCONNECTED, nullptr,
                     btwire::kStatusClosed);
            }
            Emit(p, CLX_EV_AG_REMOTE_DISCONNECTION, nullptr, 0);
            return;
        case btwire::kAudioOpenResult:
        case btwire::kAudioCloseResult: {
            const bool connect = op == btwire::kAudioOpenResult;
            // Drops answers nobody waits for, and those for the opposite direction.
            if (!p->audio_pending || p->audio_connect != connect) return;
            p->audio_pending = false;
            Emit(p, connect ? CLX_EV_AG_AUDIO_CONNECTED : CLX_EV_AG_AUDIO_DISCONNECTED, nullptr, status);
            return;
        }
        case btwire::kAudioDropped:
            // The device closed its audio link by itself: the gateway is
            // reported as disconnected by the remote side.
            if (p->phase == Phase::kOpen) Emit(p, CLX_EV_AG_REMOTE_DISCONNECTION, nullptr, 0);
            // The phase stays kOpen, so the link is kept and a later audio request can still be
            // sent.
            return;
        default: return;
    }
}

void OnSerial(Link* l, uint8_t op, const uint8_t* d, uint32_t n) {
    Profile* p = ProfileOn(l->device_id, Kind::kSpp);
    if (p == nullptr) return;
    switch (op) {
        case btwire::kPorts: {
            // The check of op makes a repeated port answer harmless: after the first one it is
            // kOpen.
            if (p->phase != Phase::kWaitPeer || p->op != btwire::kPortQuery || n < 1) return;
            const uint32_t count = d[0];
            // Each port takes 3 bytes: a big-endian 16-bit value and the channel. Only the first 8
            // ports are passed on.
            if (1 + 3 * count > n) return;
            ClxPortRecord ports[8];
            uint32_t kept = 0;
            for (uint32_t i = 0; i < count && kept < 8; ++i) {
                const uint8_t* r = d + 1 + 3 * i;
                ports[kept++] = ClxPortRecord{static_cast<uint16_t>((r[0] << 8) | r[1]), r[2]};
            }
            // The port query is answered; the link stays for the open that follows.
            p->phase = Phase::kWaitPeer;
            // From here a dropped link is reported as a failed connect. The waiting phase keeps
            // the link up until the owner connects, disconnects or hands the handle back.
            p->op = btwire::kOpen;
            const ClxPortList list{ports, kept};
            Emit(p, CLX_EV_SPP_PORTS_FOUND, &list, 0);
            return;
        }
        case btwire::kOpenResult: {
            if (p->phase != Phase::kWaitPeer || p->op != btwire::kOpen) return;
            const uint8_t status = n >= 1 ? d[0] : btwire::kStatusRefused;
            p->phase = status == 0 ? Phase::kOpen : Phase::kIdle;
            Emit(p, CLX_EV_SPP_CONNECTED, nullptr, status);
            if (status != 0) ReleaseIfUnused(l);
            return;
        }
        case btwire::kData: {
            if (p->phase != Phase::kOpen) return;
            // With 500 bytes queued there is room for 12, so a packet of 40 loses its last 28. A
            // posted buffer is filled right after, which makes room again.
            const uint32_t room = kRxQueue - p->rx_queued;
            const uint32_t k = n < room ? n : room;  // a full queue drops the rest
            std::memcpy(p->rx_queue + p->rx_queued, d, k);
            p->rx_queued += k;
            DeliverRx(p);
            return;
        }
        case btwire::kClosed:
            if (p->phase != Phase::kOpen) return;
            p->phase = Phase::kIdle;
            p->rx_queued = 0;
            // After the queue is emptied, a pending receive comes back with zero bytes, then the
            // disconnection is reported.
            ReturnRxBuffer(p);
            Emit(p, CLX_EV_SPP_REMOTE_DISCONNECTION, nullptr, 0);
            return;
        default: return;
    }
}

// Each ACL packet is taken as one complete message; byte 0 selects the channel and byte 1 the
// operation. The flag bits above the handle are ignored.
void OnAcl(uint16_t handle_flags, const uint8_t* data, uint16_t length) {
    Link* l = LinkByHandle(handle_flags & 0x0FFF);
    if (l == nullptr || data == nullptr || length < btwire::kHeaderBytes) return;
    const uint8_t* d = data + btwire::kHeaderBytes;
    const uint32_t n = length - btwire::kHeaderBytes;
    switch (data[0]) {
        case btwire::kChServices: OnServices(l, data[1], d, n); break;
        case btwire::kChHeadset: OnHeadset(l, data[1], d, n); break;
        case btwire::kChSerial: OnSerial(l, data[1], d, n); break;
        default: break;
    }
}

// Starting and stopping both wipe links and profiles without events. Handles created earlier stop
// working, because AsProfile finds their slots free.
void OnStarted(ClxHandle) { g = State{}; }
void OnShutdown() { g = State{}; }

const ClxLinkHandlers kHandlers{OnStarted, OnHciEvent, OnAcl, OnShutdown};

Profile* NewProfile(Kind kind, ClxEventCallback callback) {
    // Several tasks may create handles at once; the lock keeps two of them from taking the same
    // slot. With all slots in use the result is null.
    cyg_scheduler_lock();
    Profile* found = nullptr;
    for (Profile& p : g.profiles) {
        if (p.kind == Kind::kFree) {
            p = Profile{};
            p.kind = kind;
            p.callback = callback;
            found = &p;
            break;
        }
    }
    cyg_scheduler_unlock();
    return found;
}

Profile* AsProfile(ClxHandle h, Kind kind) {
    auto* p = static_cast<Profile*>(h);
    // Accepts only addresses inside the table whose slot is of the expected kind, so null, a freed
    // slot or another profile's handle all give null.
    if (p < g.profiles || p >= g.profiles + kProfiles || p->kind != kind || p->closing) return nullptr;
    return p;
}

// Calls that go through here return 1 when queued and 0 on failure. The inquiry and scan calls and
// clxA2lStartHandle do the reverse and return 0 for success.
uint32_t Async(ClxWorkerJob fn, const Job& job) { return Queue(fn, job) ? 1 : 0; }

}  // namespace

extern "C" {

const ClxLinkHandlers* clxLinkHandlers(void) { return &kHandlers; }

// To be set before serial buffers are passed in, since JobSppSend relies on it to free them.
void clxLinkSetBufferRelease(ClxBufferRelease* release) { g_release = release; }
void clxLinkRunJobsInline(bool inline_jobs) { g_inline_jobs = inline_jobs; }

// Links still being paged count too. The table is read without a lock, so the number is a snapshot
// while the worker runs.
uint32_t clxLinkCount(void) {
    uint32_t n = 0;
    for (const Link& l : g.links) n += l.used ? 1 : 0;
    return n;
}

uint32_t clxLinkProfileCount(void) {
    uint32_t n = 0;
    for (const Profile& p : g.profiles) n += p.kind != Kind::kFree ? 1 : 0;
    return n;
}

uint32_t clxGapStartInquiry(ClxHandle, const ClxInquiryParams*) { return Queue(JobInquiry, Job{}) ? 0 : 1; }
uint32_t clxGapStopInquiry(ClxHandle) { return Queue(JobInquiryCancel, Job{}) ? 0 : 1; }
uint32_t clxGapSetDiscoverable(ClxHandle, bool on) {
    Job j{};
    j.flag = on ? 3 : 2;  // inquiry and page scan, or page scan only
    return Queue(JobScanEnable, j) ? 0 : 1;
}
uint32_t clxGapSetConnectable(ClxHandle, bool on) {
    Job j{};
    // Each scan call writes the whole setting, so the last of the two calls wins; switching on
    // here also enables inquiry scan, and switching off disables both.
    j.flag = on ? 3 : 0;
    return Queue(JobScanEnable, j) ? 0 : 1;
}
// Sends nothing; the result only tells whether the stack handle exists.
uint32_t clxGapSetBondable(ClxHandle, bool) { return clxCoreStackHandle() != nullptr ? 0 : 1; }

uint32_t clxGapInitiateBonding(ClxHandle, uint16_t device_id, uint32_t) {
    Job j{};
    j.device_id = device_id;
    return Async(JobBond, j);
}

uint32_t clxGapPinCodeReply(ClxHandle, uint16_t device_id, const ClxPin* pin) {
    Job j{};
    j.device_id = device_id;
    // A null PIN refuses the pairing. The digits are copied into the job before returning, cut to
    // the 16 bytes the HCI reply can hold.
    if (pin != nullptr) {
        j.flag = 1;
        j.pin_length = pin->length > 16 ? 16 : pin->length;
        std::memcpy(j.pin, pin->text, j.pin_length);
    }
    return Async(JobPinReply, j);
}

uint32_t clxGapGetListOfPairedDevices(ClxHandle) { return Async(JobPairedList, Job{}); }
uint32_t clxGapUnpairDevice(ClxHandle, uint16_t device_id) {
    Job j{};
    j.device_id = device_id;
    return Async(JobUnpair, j);
}
uint32_t clxGapUnpairAllDevices(ClxHandle) { return Async(JobUnpairAll, Job{}); }

ClxHandle clxHspAgCreateHandle(ClxHandle, ClxEventCallback callback) { return NewProfile(Kind::kAg, callback); }

uint32_t clxHspAgConnect(ClxHandle ag, uint16_t device_id) {
    Job j{};
    j.p = AsProfile(ag, Kind::kAg);
    if (j.p == nullptr) return 0;
    j.device_id = device_id;
    j.channel = btwire::kConnect;
    return Async(JobProfileStart, j);
}

uint32_t clxHspAgDisconnect(ClxHandle ag) {
    Job j{};
    j.p = AsProfile(ag, Kind::kAg);
    return j.p == nullptr ? 0 : Async(JobAgDisconnect, j);
}

// Only the handle is used; the audio parameters are ignored.
uint32_t clxHspAgConnectAudio(ClxHandle ag, uint32_t, uint32_t, uint16_t, uint16_t, uint8_t, uint16_t) {
    Job j{};
    j.p = AsProfile(ag, Kind::kAg);
    j.flag = 1;
    return j.p == nullptr ? 0 : Async(JobAudio, j);
}

uint32_t clxHspAgDisconnectAudio(ClxHandle ag) {
    Job j{};
    j.p = AsProfile(ag, Kind::kAg);
    return j.p == nullptr ? 0 : Async(JobAudio, j);
}

ClxHandle clxSppCreateHandle(ClxHandle, const char*, uint32_t, ClxEventCallback callback) {
    return NewProfile(Kind::kSpp, callback);
}

uint32_t clxSppDiscoverRemoteComPorts(ClxHandle spp, uint16_t device_id) {
    Job j{};
    j.p = AsProfile(spp, Kind::kSpp);
    if (j.p == nullptr) return 0;
    j.device_id = device_id;
    j.channel = btwire::kPortQuery;
    return Async(JobProfileStart, j);
}

// The device id is ignored: the connection goes to the device of the last port discovery on this
// handle, which therefore has to come first.
uint32_t clxSppConnect(ClxHandle spp, uint16_t, uint8_t channel) {
    Job j{};
    j.p = AsProfile(spp, Kind::kSpp);
    j.channel = channel;
    return j.p == nullptr ? 0 : Async(JobSppConnect, j);
}

uint32_t clxSppDisconnect(ClxHandle spp) {
    Job j{};
    j.p = AsProfile(spp, Kind::kSpp);
    return j.p == nullptr ? 0 : Async(JobSppDisconnect, j);
}

// Once the job is queued the buffer belongs to it. On a return of 0 nothing has taken it, and it
// remains the caller's.
uint32_t clxSppSend(ClxHandle spp, uint8_t* buffer, uint32_t length) {
    Job j{};
    j.p = AsProfile(spp, Kind::kSpp);
    j.buffer = buffer;
    j.length = length;
    return j.p == nullptr ? 0 : Async(JobSppSend, j);
}

// The buffer normally comes back in the data event, with the bytes received or with a closed
// status and length zero.
uint32_t clxSppReceive(ClxHandle spp, uint8_t* buffer, uint32_t length) {
    Job j{};
    j.p = AsProfile(spp, Kind::kSpp);
    j.buffer = buffer;
    j.length = length;
    return j.p == nullptr ? 0 : Async(JobSppReceive, j);
}

ClxHandle clxSdapCreateHandle(ClxHandle, ClxEventCallback callback) { return NewProfile(Kind::kSdap, callback); }

uint32_t clxSdapDiscoverRemoteServices(ClxHandle sdap, uint16_t device_id, ClxServiceRecord* results, uint32_t count,
                                       uint32_t*, uint32_t) {
    Job j{};
    j.p = AsProfile(sdap, Kind::kSdap);
    if (j.p == nullptr) return 0;
    j.device_id = device_id;
    j.channel = btwire::kSearch;
    j.results = results;
    j.count = count;
    return Async(JobProfileStart, j);
}

uint32_t clxA2lStartHandle(ClxHandle profile) {
    auto* p = static_cast<Profile*>(profile);
    // Serves profiles of every kind, so it checks only the table range and that the slot is taken.
    if (p < g.profiles || p >= g.profiles + kProfiles || p->kind == Kind::kFree) return 1;
    Job j{};
    j.p = p;
    if (!Queue(JobRelease, j)) return 1;
    p->closing = true;
    return 0;
}

}  // extern "C"
