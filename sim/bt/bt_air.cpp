// The Bluetooth air and its scripted peers (see the header).
#include "sim/bt/bt_air.h"

#include <cstdio>
#include <cstring>

#include "plat/hooks.h"
#include "platform/bt/bt_link_wire.h"

namespace sim {

namespace {

namespace hci = plat::hci;

// Plays the controller's end of the radio link and the devices beyond it. HCI commands enter
// through OnCommand and data packets through OnAcl; both note the host, look up the peer by
// address or handle, change its state and queue an answer, mostly after the peer's answer_ms. The
// peer's handle and open flags are shared with the calls that let a peer act unasked. Answers
// queued through Event and Acl carry the generation number, which OnReset raises, so those from
// before a reset are dropped.
uint32_t ClassOf(BtPeerKind kind) {
    switch (kind) {
        case BtPeerKind::kHeadset: return btwire::kClassHeadset;
        case BtPeerKind::kSerial: return btwire::kClassSerial;
        default: return btwire::kClassKeys;
    }
}

// A kKeys peer passes this test and the next, so it offers both the headset and the serial
// service.
bool HasHeadset(BtPeerKind kind) { return kind != BtPeerKind::kSerial; }
bool HasSerial(BtPeerKind kind) { return kind != BtPeerKind::kHeadset; }

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void PutAddress(std::vector<uint8_t>& v, const uint8_t* a) { v.insert(v.end(), a, a + 6); }

}  // namespace

// Peers are held by pointer so that the returned reference, and those captured in queued
// callbacks, stay valid when peers_ grows.
BtAir::Peer& BtAir::AddPeer(const BtPeerConfig& config) {
    peers_.push_back(std::make_unique<Peer>());
    peers_.back()->config = config;
    return *peers_.back();
}

BtAir::Peer* BtAir::Find(const std::string& name) {
    for (auto& p : peers_) {
        if (p->config.name == name) return p.get();
    }
    return nullptr;
}

BtAir::Peer* BtAir::ByAddress(const uint8_t* address) {
    for (auto& p : peers_) {
        if (std::memcmp(p->config.address, address, 6) == 0) return p.get();
    }
    return nullptr;
}

// Handle 0 marks a peer without a link, so a search for 0 must find nobody rather than the first
// idle peer.
BtAir::Peer* BtAir::ByHandle(uint16_t handle) {
    for (auto& p : peers_) {
        if (p->handle != 0 && p->handle == handle) return p.get();
    }
    return nullptr;
}

// Drops the event while no host is known yet. The callback holds its own copy of params, since
// this call's vector is gone by the time it runs.
void BtAir::Event(uint8_t code, std::vector<uint8_t> params, uint64_t delay) {
    if (host_ == nullptr) return;
    plat::BtControllerHost* host = host_;
    const unsigned gen = generation_;
    host->After(delay, [this, host, gen, code, params] {
        if (gen == generation_) host->SendEvent(code, params.data(), params.size());
    });
}

void BtAir::Complete(uint16_t opcode, uint8_t status, const uint8_t* address) {
    std::vector<uint8_t> p{1};
    Put16(p, opcode);
    p.push_back(status);
    if (address != nullptr) PutAddress(p, address);
    Event(hci::kEvCommandComplete, p, 0);
}

// Frames the payload as channel, op, data. The handle is compared again when the packet is due: a
// link that dropped, or came back under a new handle, must not get data meant for the old one.
void BtAir::Acl(Peer& peer, uint8_t channel, uint8_t op, std::vector<uint8_t> payload, uint64_t delay) {
    if (host_ == nullptr || peer.handle == 0) return;
    plat::BtControllerHost* host = host_;
    const unsigned gen = generation_;
    const uint16_t handle = peer.handle;
    std::vector<uint8_t> packet{channel, op};
    packet.insert(packet.end(), payload.begin(), payload.end());
    host->After(delay, [this, host, gen, handle, packet, &peer] {
        if (gen != generation_ || peer.handle != handle) return;
        host->SendAcl(static_cast<uint16_t>(handle | 0x2000), packet.data(), packet.size());
    });
}

// The handle is copied into the event before it is cleared. Clearing it also makes packets still
// queued in Acl for this link fall away.
void BtAir::LinkLost(Peer& peer, uint8_t reason) {
    if (peer.handle == 0) return;
    std::vector<uint8_t> p{0};
    Put16(p, peer.handle);
    p.push_back(reason);
    peer.handle = 0;
    peer.headset_open = peer.audio_open = peer.serial_open = false;
    Event(hci::kEvDisconnectionComplete, p, 0);
}

// With no host yet there is no link to lose, so the flag is set directly. Later, a peer that
// leaves keeps its link for kSupervisionMs; if it is still away on the same handle by then, the
// link ends with reason 0x08, the HCI connection timeout.
void BtAir::SetInRange(Peer& peer, bool in_range) {
    if (host_ == nullptr) {
        peer.config.in_range = in_range;
        return;
    }
    host_->After(0, [this, &peer, in_range, gen = generation_] {
        if (gen != generation_) return;
        peer.config.in_range = in_range;
        if (in_range || peer.handle == 0) return;
        const uint16_t handle = peer.handle;
        host_->After(kSupervisionMs, [this, &peer, handle, gen] {
            if (gen == generation_ && peer.handle == handle && !peer.config.in_range) LinkLost(peer, 0x08);
        });
    });
}

// Reports a loss of audio that the radio did not ask for. The flag is tested inside the callback,
// as the audio may close before its turn.
void BtAir::DropAudio(Peer& peer) {
    if (host_ == nullptr) return;
    host_->After(0, [this, &peer, gen = generation_] {
        if (gen != generation_ || !peer.audio_open) return;
        peer.audio_open = false;
        Acl(peer, btwire::kChHeadset, btwire::kAudioDropped, {}, 0);
    });
}

void BtAir::SendSerial(Peer& peer, const uint8_t* data, size_t length) {
    if (host_ == nullptr) return;
    std::vector<uint8_t> bytes(data, data + length);
    host_->After(0, [this, &peer, bytes, gen = generation_] {
        if (gen != generation_ || !peer.serial_open) return;
        // Packets carry at most 200 bytes: 450 bytes go out as 200, 200 and 50. Empty input sends
        // nothing.
        for (size_t off = 0; off < bytes.size(); off += 200) {
            const size_t n = bytes.size() - off < 200 ? bytes.size() - off : 200;
            Acl(peer, btwire::kChSerial, btwire::kData, {bytes.begin() + off, bytes.begin() + off + n}, 0);
        }
    });
}

// Delays count from the open request, not from the previous line, so lines at 100 and 300 are 200
// apart.
void BtAir::StartKeyScript(Peer& peer) {
    for (const auto& [delay, text] : peer.config.key_script) {
        Acl(peer, btwire::kChSerial, btwire::kData, {text.begin(), text.end()}, delay);
    }
}

// Links and the inquiry end here without a disconnection event. Link keys stay valid, so a key the
// host has stored still authenticates after the reset.
void BtAir::OnReset() {
    ++generation_;
    inquiry_ = 0;
    for (auto& p : peers_) {
        p->handle = 0;
        p->paging = false;
        p->headset_open = p->audio_open = p->serial_open = false;
    }
}

void BtAir::OnCommand(plat::BtControllerHost& host, uint16_t opcode, const uint8_t* p, size_t n) {
    host_ = &host;
    // A case that returns has dealt with the command. One that breaks, because the parameters are
    // too short, leaves it to the base class, as does an opcode not listed.
    switch (opcode) {
        case hci::kInquiry: {
            host.CommandStatus(opcode, 0);
            // While inquiry_ is 0 none is running and answers still queued stay unsent. An inquiry
            // started over a running one takes the next number, which silences the older one.
            const unsigned gen = ++inquiry_;
            uint64_t delay = 0;
            for (auto& peer : peers_) {
                if (!peer->config.in_range) continue;
                // Delays add up, so peers answer in turn: with answer_ms of 100 and 50 the results
                // come at 100 and 150.
                delay += peer->config.answer_ms;
                std::vector<uint8_t> e{1};
                PutAddress(e, peer->config.address);
                e.push_back(1);  // page scan repetition mode
                e.push_back(0);
                e.push_back(0);
                const uint32_t cod = ClassOf(peer->config.kind);
                e.push_back(static_cast<uint8_t>(cod));
                e.push_back(static_cast<uint8_t>(cod >> 8));
                e.push_back(static_cast<uint8_t>(cod >> 16));
                Put16(e, 0);
                host.After(delay, [this, &host, gen, e] {
                    if (gen == inquiry_) host.SendEvent(hci::kEvInquiryResult, e.data(), e.size());
                });
            }
            // The fourth parameter byte is the length in units of 1.28 s: 8 gives 10240 ms. If it
            // is absent, 4 units make 5120 ms.
            const uint64_t length_ms = (n >= 4 ? p[3] : 4) * 1280ull;
            host.After(length_ms, [this, &host, gen] {
                if (gen != inquiry_) return;
                inquiry_ = 0;
                const uint8_t status = 0;
                host.SendEvent(hci::kEvInquiryComplete, &status, 1);
            });
            return;
        }
        case hci::kInquiryCancel:
            inquiry_ = 0;
            Complete(opcode, 0, nullptr);
            return;
        case hci::kRemoteNameRequest: {
            if (n < 6) break;
            host.CommandStatus(opcode, 0);
            Peer* peer = ByAddress(p);
            std::vector<uint8_t> e{static_cast<uint8_t>(peer != nullptr && peer->config.in_range ? 0 : hci::kPageTimeout)};
            PutAddress(e, p);
            std::vector<uint8_t> name(248, 0);
            if (peer != nullptr) std::memcpy(name.data(), peer->config.name.data(), peer->config.name.size());
            e.insert(e.end(), name.begin(), name.end());
            Event(hci::kEvRemoteNameComplete, e, peer != nullptr && peer->config.in_range ? peer->config.answer_ms
                                                                                           : kPageTimeoutMs);
            return;
        }
        case hci::kCreateConnection: {
            if (n < 6) break;
            host.CommandStatus(opcode, 0);
            Peer* peer = ByAddress(p);
            std::vector<uint8_t> e;
            // A peer already linked cannot be paged again and looks to the host like one that is
            // away.
            if (peer == nullptr || !peer->config.in_range || peer->handle != 0) {
                e = {hci::kPageTimeout, 0, 0};
                PutAddress(e, p);
                e.push_back(1);
                e.push_back(0);
                Event(hci::kEvConnectionComplete, e, kPageTimeoutMs);
                return;
            }
            // Taken before the completion event is due, so a second request in between is refused.
            // The wrap goes to 1, as 0 means no link.
            peer->handle = next_handle_++;
            if (next_handle_ > 0x0EFF) next_handle_ = 1;
            e = {0};
            Put16(e, peer->handle);
            PutAddress(e, p);
            e.push_back(1);
            e.push_back(0);
            Event(hci::kEvConnectionComplete, e, peer->config.answer_ms);
            return;
        }
        case hci::kDisconnect: {
            if (n < 2) break;
            host.CommandStatus(opcode, 0);
            Peer* peer = ByHandle(static_cast<uint16_t>((p[0] | (p[1] << 8)) & 0x0FFF));
            if (peer == nullptr) return;
            std::vector<uint8_t> e{0};
            Put16(e, peer->handle);
            e.push_back(hci::kLocalHostTerminated);
            peer->handle = 0;
            peer->headset_open = peer->audio_open = peer->serial_open = false;
            Event(hci::kEvDisconnectionComplete, e, 0);
            return;
        }
        case hci::kAuthenticationRequested: {
            if (n < 2) break;
            Peer* peer = ByHandle(static_cast<uint16_t>((p[0] | (p[1] << 8)) & 0x0FFF));
            // 0x02 is the HCI code for an unknown connection. For a known one the exchange opens
            // with a link key request: the host sends a key, or declines and is then asked for a
            // PIN.
            host.CommandStatus(opcode, peer != nullptr ? 0 : 0x02);
            if (peer == nullptr) return;
            std::vector<uint8_t> e;
            PutAddress(e, peer->config.address);
            Event(hci::kEvLinkKeyRequest, e, 0);
            return;
        }
        case hci::kLinkKeyReply:
        case hci::kLinkKeyNegativeReply:
        case hci::kPinCodeReply:
        case hci::kPinCodeNegativeReply: {
            if (n < 6) break;
            Complete(opcode, 0, p);
            Peer* peer = ByAddress(p);
            if (peer == nullptr || peer->handle == 0) return;
            std::vector<uint8_t> done{0};
            Put16(done, peer->handle);
            if (opcode == hci::kLinkKeyNegativeReply) {
                std::vector<uint8_t> e;
                PutAddress(e, p);
                Event(hci::kEvPinCodeRequest, e, peer->config.answer_ms);
                return;
            }
            if (opcode == hci::kLinkKeyReply) {
                // The key fills bytes 6 to 21, hence the 22. A wrong key, or a peer not yet
                // paired, ends in failure without a PIN request.
                const bool match = n >= 22 && peer->key_valid && std::memcmp(p + 6, peer->link_key, 16) == 0;
                done[0] = match ? 0 : hci::kAuthenticationFailure;
                Event(hci::kEvAuthenticationComplete, done, peer->config.answer_ms);
                return;
            }
            // Refusals and wrong PINs count too. The count goes into the key below, so the next
            // pairing gives a different key.
            ++peer->pin_replies;
            // p[6] is the PIN length and the PIN follows, so a PIN of 4 needs at least 11 bytes.
            // The length tests come first to keep memcmp inside both buffers. A negative reply
            // fails at the opcode test.
            const bool match = opcode == hci::kPinCodeReply && n >= 7 && p[6] == peer->config.pin.size() &&
                               n >= 7u + p[6] && std::memcmp(p + 7, peer->config.pin.data(), p[6]) == 0;
            if (!match) {
                done[0] = hci::kAuthenticationFailure;
                Event(hci::kEvAuthenticationComplete, done, peer->config.answer_ms);
                return;
            }
            for (int i = 0; i < 16; ++i) {
                // Computed rather than random, so equal runs give equal keys. For i = 0, an
                // address byte of 0x00 and pin_replies at 1, the result is 0x00 ^ 0x5A ^ 0x01 =
                // 0x5B.
                peer->link_key[i] = static_cast<uint8_t>(peer->config.address[i % 6] ^ (0x5A + 7 * i) ^ peer->pin_replies);
            }
            peer->key_valid = true;
            std::vector<uint8_t> k;
            PutAddress(k, p);
            k.insert(k.end(), peer->link_key, peer->link_key + 16);
            k.push_back(0);
            Event(hci::kEvLinkKeyNotification, k, peer->config.answer_ms);
            Event(hci::kEvAuthenticationComplete, done, peer->config.answer_ms);
            // The pairing itself succeeds; the link is then lost through the supervision delay in
            // SetInRange, not at once.
            if (peer->config.leave_when_paired) SetInRange(*peer, false);
            return;
        }
        default: break;
    }
    plat::BtControllerAir::OnCommand(host, opcode, p, n);
}

void BtAir::OnAcl(plat::BtControllerHost& host, uint16_t handle_flags, const uint8_t* data, size_t n) {
    host_ = &host;
    Peer* peer = ByHandle(handle_flags & 0x0FFF);
    // Packets for no live link, or too short for the channel and op bytes, are dropped without an
    // answer.
    if (peer == nullptr || n < btwire::kHeaderBytes) return;
    const BtPeerKind kind = peer->config.kind;
    const uint64_t delay = peer->config.answer_ms;
    const uint8_t* d = data + btwire::kHeaderBytes;
    const size_t m = n - btwire::kHeaderBytes;
    switch (data[0]) {
        case btwire::kChServices:
            if (data[1] == btwire::kSearch) {
                std::vector<uint8_t> r;
                if (HasHeadset(kind)) r.insert(r.end(), {0, 0, 0, static_cast<uint8_t>(btwire::kServiceHeadset)});
                if (HasSerial(kind)) r.insert(r.end(), {0, 0, 0, static_cast<uint8_t>(btwire::kServiceSerial)});
                // The count goes in front once the list is built: a kKeys peer has two entries of
                // 4 bytes, so r starts with 2 and is 9 bytes long.
                r.insert(r.begin(), static_cast<uint8_t>(r.size() / 4));
                Acl(*peer, btwire::kChServices, btwire::kSearchResult, r, delay);
            }
            return;
        case btwire::kChHeadset:
            switch (data[1]) {
                case btwire::kConnect:
                    peer->headset_open = HasHeadset(kind);
                    Acl(*peer, btwire::kChHeadset, btwire::kConnectResult,
                        {static_cast<uint8_t>(HasHeadset(kind) ? 0 : btwire::kStatusRefused)}, delay);
                    return;
                case btwire::kDisconnect: peer->headset_open = peer->audio_open = false; return;
                case btwire::kAudioOpen: {
                    ++peer->audio_requests;
                    // Audio needs the headset channel opened first. A refused request also clears
                    // audio_open.
                    const bool ok = peer->headset_open && peer->config.accept_audio;
                    peer->audio_open = ok;
                    Acl(*peer, btwire::kChHeadset, btwire::kAudioOpenResult,
                        {static_cast<uint8_t>(ok ? 0 : btwire::kStatusRefused)}, delay);
                    return;
                }
                case btwire::kAudioClose:
                    ++peer->audio_requests;
                    peer->audio_open = false;
                    Acl(*peer, btwire::kChHeadset, btwire::kAudioCloseResult, {0}, delay);
                    return;
                default: return;
            }
        case btwire::kChSerial:
            switch (data[1]) {
                case btwire::kPortQuery:
                    if (HasSerial(kind)) {
                        Acl(*peer, btwire::kChSerial, btwire::kPorts, {1, 0, 1, 1}, delay);
                    } else {
                        Acl(*peer, btwire::kChSerial, btwire::kPorts, {0}, delay);
                    }
                    return;
                case btwire::kOpen:
                    peer->serial_open = HasSerial(kind);
                    // A script waits for this line before it types at the
                    // device's port.
                    if (peer->serial_open) PLAT_BootLog(("bluetooth peer " + peer->config.name + ": serial port open").c_str());
                    Acl(*peer, btwire::kChSerial, btwire::kOpenResult,
                        {static_cast<uint8_t>(HasSerial(kind) ? 0 : btwire::kStatusRefused)}, delay);
                    if (peer->serial_open && kind == BtPeerKind::kKeys) StartKeyScript(*peer);
                    return;
                case btwire::kData:
                    // Data for a port that is not open is discarded. Otherwise the bytes after the
                    // header are kept in received and also passed to sink, if one is set.
                    if (!peer->serial_open) return;
                    peer->received.insert(peer->received.end(), d, d + m);
                    if (peer->sink) peer->sink(d, m);
                    return;
                case btwire::kClose: peer->serial_open = false; return;
                default: return;
            }
        default: return;
    }
}

}  // namespace sim
