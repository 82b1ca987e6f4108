// The conventional DMR services of the whole radio on the simulated air: the
// services' session started on a channel record as the transceiver
// controller starts it, against a scripted radio (sim::DmrPeer) in direct
// mode and through a repeater (sim::DmrRepeater). The peer's call alert,
// check and status are acknowledged on the air and reported to the "PERS
// task"; a digit string nobody refuses is reported delivered after the
// answer time; short data and IP datagrams go both ways; a repeater is woken
// before the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "dmr/services/dmr_svc_digits.h"
#include "radio_hw/dsp_support.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/air/dmr_radio_fixture.h"

namespace dmr_services_air_test {

namespace {

using dsptest::OnDsp;

constexpr uint32_t kPeerAddress = 2001;
constexpr uint32_t kGroup = 0x000200;

// What the services told the "PERS task" and their hooks.
struct Seen {
    std::vector<std::vector<uint8_t>> pers;  // plain messages, whole
    std::vector<DMR_SvcIndication> indications;
    std::vector<DMR_SvcResult> results;
};
Seen g_seen;

void OnIndication(const DMR_SvcIndication* i) { g_seen.indications.push_back(*i); }
void OnResult(const DMR_SvcResult* r) { g_seen.results.push_back(*r); }

// The messages of a number the "PERS task" got.
std::vector<std::vector<uint8_t>> Pers(uint16_t number) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_seen.pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The peer's log without its burst-by-burst lines.
std::string Joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& line : log) {
        if (line.find("heard burst") == std::string::npos && line.find("data block") == std::string::npos) {
            s += line + "\n";
        }
    }
    return s;
}

// The peer's decoded PDUs starting with the text, in order.
std::vector<sim::DmrPeer::Decoded> DecodedStarting(const sim::DmrPeer& p, const std::string& start) {
    std::vector<sim::DmrPeer::Decoded> out;
    for (const auto& d : p.decoded()) {
        if (d.text.rfind(start, 0) == 0) out.push_back(d);
    }
    return out;
}

// A CSBK's ten bytes (the CRC is the peer's) built from the field struct.
template <typename Fields>
std::array<uint8_t, 10> Csbk(uint32_t id, Fields fields) {
    std::array<uint8_t, 10> out{};
    uint8_t* buffer = nullptr;
    EXPECT_EQ(T3_EncodePdu(id, &fields, &buffer), 1u) << "message " << id;
    if (buffer != nullptr) {
        std::copy(buffer, buffer + 10, out.begin());
        OS_Free(buffer);
    }
    return out;
}

// The acknowledged opcode of an acknowledgement CSBK as the peer decoded it
// ("CSBK opcode 0x20 fid 16 data HEX", the data from byte 2: bits 19-24).
unsigned AckedOpcode(const std::string& text) {
    const size_t at = text.find("data ");
    if (at == std::string::npos) return 0x100;
    return static_cast<unsigned>(std::stoul(text.substr(at + 5, 2), nullptr, 16)) & 0x3F;
}

sim::DmrPeerAction CsbkAt(uint64_t at_us, const std::array<uint8_t, 10>& bytes, const char* text) {
    sim::DmrPeerAction a;
    a.kind = sim::DmrPeerAction::Kind::kCsbk;
    a.at_us = at_us;
    a.csbk = bytes;
    a.text = text;
    return a;
}

// The peer on the radio's channel in direct mode: it hears the radio's
// transmit frequency and sends on its receive frequency.
sim::DmrPeerConfig Peer(const dmrair::Air& air) {
    sim::DmrPeerConfig c;
    c.id = 7;
    c.address = kPeerAddress;
    c.freq_hz = air.tx_hz();
    c.tx_hz = air.rx_hz();
    c.colour_code = dmrair::kColourCode;
    c.timeslot = 1;
    return c;
}

// The radio booted on the air with the services' hooks installed (as the
// "PERS task" module's client record installs them) and the "PERS task"'s
// messages collected.
#define BOOT_RADIO(air)                                                                        \
    plat::Fpga().Reset();                                                                      \
    ASSERT_TRUE(dmrair::StartRadio());                                                         \
    g_seen = {};                                                                               \
    dmrair::g_plain_observer = [](uint32_t task, const OS_Message* m) {                        \
        if (task != OS_TASK_PERS) return;                                                      \
        const auto* b = reinterpret_cast<const uint8_t*>(m);                                   \
        g_seen.pers.emplace_back(b, b + m->length);                                            \
    };                                                                                         \
    dmrair::Air air;                                                                           \
    ASSERT_NE(air.rx_hz(), air.tx_hz())

void InstallHooks() {
    DMR_SvcClientRecord record{};
    record.word[3] = OS_FnToU32(OnIndication);
    record.word[4] = OS_FnToU32(OnResult);
    DMR_SvcPostClientRecord(&record);
    while (dmrair::RunTasks() != 0) {
    }
}

// Ends the test's session and the observer (the air and the channel record
// go with their scopes).
void Finish() {
    EXPECT_TRUE(dmrair::StopServices()) << "no code 12";
    dmrair::g_plain_observer = nullptr;
}

// The services' session comes up on a direct-mode channel (code 11); the
// peer's call alert, check and status to the radio are each acknowledged on
// the air (an acknowledgement CSBK naming the opcode, addressed to the peer),
// indicated, and the call alert and status are reported to the "PERS task"
// as 0x0C37 (event 4, the peer's address and the radio's).
TEST(DmrServicesAir, PeersCallAlertCheckAndStatusAreAcknowledgedAndReported) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            InstallHooks();

            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            const uint64_t t0 = air.clock.Now();
            T3_CallAlertFields alert{};
            alert.target = dmrair::kOwnAddress;
            alert.source = kPeerAddress;
            pc.actions.push_back(CsbkAt(t0 + 200000, Csbk(T3_MSG_CALL_ALERT, alert), "call alert"));
            T3_CheckFields check{};
            check.code = 1;
            check.firstAddress = kPeerAddress;
            check.secondAddress = dmrair::kOwnAddress;
            pc.actions.push_back(CsbkAt(t0 + 1200000, Csbk(T3_MSG_CHECK, check), "check"));
            T3_GroupStatusFields status{};
            status.code = 3;
            status.target = kGroup;
            status.source = kPeerAddress;
            pc.actions.push_back(CsbkAt(t0 + 2200000, Csbk(T3_MSG_GROUP_STATUS, status), "status"));
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            dmrair::RunFor(3500);
            const auto acks = DecodedStarting(peer, "CSBK opcode 0x20");
            ASSERT_EQ(acks.size(), 3u) << Joined(log);
            // Acknowledged opcode in bits 19-24, target the peer.
            const uint8_t opcodes[] = {DMR_OPCODE_CALL_ALERT, DMR_OPCODE_CHECK, DMR_OPCODE_STATUS};
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(AckedOpcode(acks[i].text), opcodes[i]) << acks[i].text;
            EXPECT_TRUE(DecodedStarting(peer, "CSBK opcode 0x26").empty()) << "a NACK went out\n" << Joined(log);
            // Each answer after its request.
            EXPECT_GT(acks[0].time_us, t0 + 200000);
            EXPECT_GT(acks[1].time_us, t0 + 1200000);
            EXPECT_GT(acks[2].time_us, t0 + 2200000);
            EXPECT_LT(acks[2].time_us, t0 + 3200000);

            ASSERT_EQ(g_seen.indications.size(), 3u);
            EXPECT_EQ(g_seen.indications[0].kind, 5u);
            EXPECT_EQ(g_seen.indications[0].first, kPeerAddress);
            EXPECT_EQ(g_seen.indications[1].kind, 4u);
            EXPECT_EQ(g_seen.indications[2].first, kPeerAddress);
            EXPECT_EQ(g_seen.indications[2].second, kGroup);

            const auto reports = Pers(DMR_MSG_SIGNAL_INDICATION);
            ASSERT_EQ(reports.size(), 2u);
            for (const auto& m : reports) {
                ASSERT_EQ(m.size(), DMR_SIGNAL_INDICATION_BYTES);
                EXPECT_EQ(be::Get32(&m[16]), 4u);
                EXPECT_EQ(be::Get32(&m[60]), kPeerAddress);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[30]), m[57]), "2001");
            }
            EXPECT_EQ(be::Get32(&reports[0][68]), DMR_EVENT_ALERT);
            EXPECT_EQ(be::Get32(&reports[0][64]), dmrair::kOwnAddress);
            EXPECT_EQ(be::Get32(&reports[1][68]), DMR_EVENT_STATUS);
            EXPECT_EQ(be::Get32(&reports[1][64]), kGroup);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// The radio's call alert to the peer: a peer that acknowledges it (its
// acknowledgement CSBK naming opcode 0x1F) gets it once and the result hook
// is told "answered" for the peer; a peer that stays silent gets it again
// after the answer time and the result is "no answer".
TEST(DmrServicesAir, RadiosCallAlertEndsWithThePeersAnswer) {
    const struct {
        const char* what;
        bool acknowledges;
        uint32_t result;
    } cases[] = {
        {"acknowledged", true, DMR_ALERT_ANSWERED},
        {"silent peer", false, DMR_ALERT_NO_ANSWER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = OnDsp(
            [&c] {
                BOOT_RADIO(air);
                dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
                ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
                InstallHooks();
                std::vector<std::string> log;
                sim::DmrPeerConfig pc = Peer(air);
                if (c.acknowledges) {
                    T3_AckFields ack{};
                    ack.flag = 1;
                    ack.code = DMR_OPCODE_CALL_ALERT;
                    ack.target = dmrair::kOwnAddress;
                    ack.source = kPeerAddress;
                    pc.answers.push_back({DMR_OPCODE_CALL_ALERT, Csbk(T3_MSG_ACK, ack)});
                }
                sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });
                dmrair::RunFor(300);

                ASSERT_EQ(DMR_AlertStart(kPeerAddress, DMR_ALERT_CALL_ALERT, 0), 1u);
                ASSERT_TRUE(dmrair::RunUntil([] { return !g_seen.results.empty(); }, 5000)) << Joined(log);
                dmrair::RunFor(300);
                ASSERT_EQ(g_seen.results.size(), 1u);
                EXPECT_EQ(g_seen.results[0].result, c.result);
                EXPECT_EQ(g_seen.results[0].address, kPeerAddress);
                const auto alerts = DecodedStarting(peer, "CSBK opcode 0x1F");
                if (c.acknowledges) {
                    EXPECT_EQ(alerts.size(), 1u) << Joined(log);
                } else {
                    EXPECT_GE(alerts.size(), 2u) << Joined(log);
                }
                EXPECT_EQ(dmrair::Faults(), "");
                Finish();
            },
            dsptest::Start::kNone);
        EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
    }
}

// ---- digit strings

std::vector<uint32_t> g_tx_results;
void OnTxResult(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t mask) { g_tx_results.push_back(mask); }
void OnTxOther(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t) {}
const CP_TxCompletionOps kRequester{OnTxResult, OnTxOther, OnTxOther, nullptr, nullptr};

// A digit string nobody refuses: the peer receives it as defined short data
// (DD format 1, BCD with the star and hash as 0xA and 0xB, no pad for an
// even count), and once the answer time has passed without a NACK the
// "PERS task" is told it was delivered (0x0C08 with 0x40000), not before.
TEST(DmrServicesAir, DigitStringWithoutNackIsReportedDeliveredAfterTheAnswerTime) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().digitDestination = kPeerAddress;
            ch.cfg().answerWaitMs = 900;
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            InstallHooks();
            CP_TxAccessResetForTest();
            g_tx_results.clear();
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);  // the channel heard free

            DMR_SvcRequest q{};
            q.type = DMR_REQ_DIGITS;
            q.tag = 0x31;
            q.slot = CP_TxAllocSlot(0x31, &kRequester);
            q.text = "12*#";
            q.flags = DMR_REQ_FLAG_ANSWER;
            DMR_DigitSend(&q);
            ASSERT_TRUE(dmrair::RunUntil([&peer] { return !peer.messages().empty(); }, 3000)) << Joined(log);
            const uint64_t heard_ms = OS_GetTimeMs();
            const sim::DmrPeer::Message& m = peer.messages()[0];
            EXPECT_EQ(m.dpf, 13u);
            EXPECT_EQ(m.dd, 1u);
            EXPECT_EQ(m.source, dmrair::kOwnAddress);
            EXPECT_EQ(m.destination, kPeerAddress);
            EXPECT_FALSE(m.group);
            EXPECT_EQ(m.payload, (std::vector<uint8_t>{0x12, 0xAB})) << Joined(log);

            auto delivered = [] {
                for (const auto& p : Pers(DMR_MSG_DIGIT_RESULT)) {
                    if (be::Get32(&p[12]) == DMR_ANS_ANSWERED) return true;
                }
                return false;
            };
            dmrair::RunFor(700);
            EXPECT_FALSE(delivered()) << "reported before the answer time";
            ASSERT_TRUE(dmrair::RunUntil(delivered, 1000));
            EXPECT_LE(OS_GetTimeMs() - heard_ms, 900u + 200u);
            const auto reports = Pers(DMR_MSG_DIGIT_RESULT);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0][8], q.slot);
            EXPECT_TRUE(g_tx_results.empty());
            EXPECT_TRUE(DecodedStarting(peer, "CSBK opcode 0x26").empty());
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- data transactions

struct SdsSeen {
    uint32_t source, destination;
    uint8_t group;
    std::vector<uint8_t> bytes;  // the received bytes read back from the hook's words
};
std::vector<SdsSeen> g_sds;
void OnSds(uint32_t source, uint32_t destination, uint8_t group, const uint16_t* words) {
    // The hook's words: word 0 the byte count plus the 12 header bytes, the
    // low byte of word 1 the first byte, the low byte of word 7 the second,
    // then two bytes a word from word 8.
    std::vector<uint8_t> bytes;
    const uint32_t n = words[0] >= 14 ? words[0] - 12u : 0;
    if (n >= 2) {
        bytes.push_back(static_cast<uint8_t>(words[1]));
        bytes.push_back(static_cast<uint8_t>(words[7]));
        for (uint32_t i = 2; i < n; ++i) {
            const uint16_t w = words[8 + (i - 2) / 2];
            bytes.push_back(static_cast<uint8_t>((i & 1) == 0 ? w >> 8 : w));
        }
    }
    g_sds.push_back({source, destination, group, bytes});
}
struct PacketSeen {
    DMR_PacketRx rx;
    std::vector<uint8_t> payload;
};
std::vector<PacketSeen> g_packets;
void OnPacket(const DMR_PacketRx* rx, const uint8_t* payload) {
    g_packets.push_back({*rx, std::vector<uint8_t>(payload, payload + rx->count)});
}

// Call processing's 0x180A for the record, handed to the "CP task"'s
// handler as the task's dispatcher does.
void DataRequest(uint8_t tag, const DMR_SvcDataRecord& record) {
    uint8_t message[DMR_DATA_MESSAGE_BYTES] = {};
    DMR_SvcEncodeDataRecord(tag, &record, message);
    DMR_SvcDataRequest(reinterpret_cast<const OS_Message*>(message));
}

// The radio's short data to the peer: 12 header bytes (byte 1 the type,
// bytes 5..12 the destination's digits "00002001"), then the message, as a
// 0x180A record. The record's pointers travel as 32 bits: the block lives on
// the checked heap, as call processing's does; `words` is it, for the
// caller to free.
DMR_SvcDataRecord ShortDataTo2001(const std::string& message, uint16_t** words) {
    std::vector<uint8_t> block(13, 0);
    block[1] = 0x07;
    std::memcpy(&block[5], "00002001", 8);
    for (char c : message) block.push_back(static_cast<uint8_t>(c));
    *words = static_cast<uint16_t*>(OS_Calloc((block.size() + 1) / 2, sizeof(uint16_t)));
    for (size_t i = 0; i < block.size(); ++i) {
        (*words)[i / 2] |= static_cast<uint16_t>(block[i] << ((i & 1) != 0 ? 0 : 8));
    }
    DMR_SvcDataRecord sds{};
    sds.flags = DMR_DATA_FLAG_SHORT | static_cast<uint32_t>(block.size()) << 17;
    sds.block = *words;
    return sds;
}

// The tag of each 0x0C09 (done) and 0x0C08 (failed) the "PERS task" got.
std::vector<uint32_t> Tags(uint16_t number) {
    std::vector<uint32_t> out;
    for (const auto& m : Pers(number)) out.push_back(m[8]);  // the request slot byte
    return out;
}

// A full IPv4 + UDP datagram as another radio's IP stack sends it: header
// checksum filled in, UDP checksum 0.
std::vector<uint8_t> UdpIp(uint32_t source_ip, uint32_t destination_ip, uint16_t port,
                           const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(28 + payload.size(), 0);
    d[0] = 0x45;
    be::Put16(&d[2], static_cast<uint16_t>(d.size()));
    be::Put16(&d[4], 0x1234);
    d[8] = 64;
    d[9] = 17;
    be::Put32(&d[12], source_ip);
    be::Put32(&d[16], destination_ip);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += be::Get16(&d[i]);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    be::Put16(&d[10], static_cast<uint16_t>(~sum));
    be::Put16(&d[20], port);
    be::Put16(&d[22], port);
    be::Put16(&d[24], static_cast<uint16_t>(8 + payload.size()));
    std::copy(payload.begin(), payload.end(), d.begin() + 28);
    return d;
}

// Short data and an IP datagram both ways with the peer. The radio's short
// data (0x180A, its destination written as digits in the block) reaches the
// peer as raw short data from the radio; the radio's datagram (port 1, an
// individual address) goes confirmed to the peer as an IPv4 + UDP datagram
// to the peer's IP address; each transaction ends in 0x0C09 with its tag.
// The peer's short data reaches the short-data hook, the peer's datagram to
// the radio's port reaches the packet hook with its payload.
TEST(DmrServicesAir, ShortDataAndIpDatagramsBothWays) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().packetData = 1;
            ch.cfg().packetOption1 = 12;
            ch.cfg().packetOption2 = 225;
            ch.cfg().port1 = 4001;
            ch.cfg().port1Id = 1;
            ch.cfg().port2 = 5017;
            ch.cfg().port2Id = 2;
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            InstallHooks();
            DMR_SdsSetHook(OnSds);
            DMR_PacketSetHook(OnPacket);
            g_sds.clear();
            g_packets.clear();
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);

            // The radio's short data.
            uint16_t* words = nullptr;
            DataRequest(0x41, ShortDataTo2001("HELLO", &words));
            ASSERT_TRUE(dmrair::RunUntil([] { return !Pers(DMR_MSG_DATA_DONE).empty(); }, 4000)) << Joined(log);
            EXPECT_EQ(Tags(DMR_MSG_DATA_DONE), (std::vector<uint32_t>{0x41}));
            ASSERT_EQ(peer.messages().size(), 1u) << Joined(log);
            EXPECT_EQ(peer.messages()[0].source, dmrair::kOwnAddress);
            EXPECT_EQ(peer.messages()[0].destination, kPeerAddress);
            EXPECT_EQ(peer.messages()[0].dpf, 14u);
            EXPECT_EQ(peer.messages()[0].payload, (std::vector<uint8_t>{0x07, 'H', 'E', 'L', 'L', 'O'}));
            OS_Free(words);

            // The radio's datagram.
            const std::vector<uint8_t> out = dmrair::Pattern(300, 11, 3);
            auto* data = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(out.size())));
            std::memcpy(data, out.data(), out.size());
            DMR_SvcDataRecord ip{};
            ip.kind = DMR_DATA_PACKET_PORT1;
            ip.length = static_cast<uint16_t>(out.size());
            ip.destination = kPeerAddress;
            ip.data = data;
            DataRequest(0x42, ip);
            ASSERT_TRUE(dmrair::RunUntil([] { return Pers(DMR_MSG_DATA_DONE).size() >= 2; }, 8000)) << Joined(log);
            EXPECT_EQ(Tags(DMR_MSG_DATA_DONE), (std::vector<uint32_t>{0x41, 0x42}));
            EXPECT_TRUE(Pers(DMR_MSG_DATA_FAILED).empty());
            ASSERT_EQ(peer.messages().size(), 2u) << Joined(log);
            const sim::DmrPeer::Message& m = peer.messages()[1];
            EXPECT_TRUE(m.confirmed);
            EXPECT_EQ(m.destination, kPeerAddress);
            ASSERT_EQ(m.payload.size(), 28 + out.size());
            EXPECT_EQ(m.payload[0], 0x45);
            EXPECT_EQ(m.payload[9], 17);
            EXPECT_EQ(be::Get32(&m.payload[12]), 12u << 24 | dmrair::kOwnAddress);
            EXPECT_EQ(be::Get32(&m.payload[16]), 12u << 24 | kPeerAddress);
            EXPECT_EQ(be::Get16(&m.payload[22]), 4001u);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), m.payload.begin() + 28));
            OS_Free(data);

            // The peer's short data and datagram to the radio.
            sim::DmrPeerAction sd;
            sd.kind = sim::DmrPeerAction::Kind::kShort;
            sd.to = dmrair::kOwnAddress;
            sd.sap = 10;
            sd.payload = {0x07, 'O', 'K'};
            sd.text = "short";
            peer.Act(sd);
            const std::vector<uint8_t> in = dmrair::Pattern(120, 5, 9);
            sim::DmrPeerAction dg;
            dg.kind = sim::DmrPeerAction::Kind::kData;
            dg.to = dmrair::kOwnAddress;
            dg.confirmed = true;
            dg.sap = 4;
            dg.payload = UdpIp(12u << 24 | kPeerAddress, 12u << 24 | dmrair::kOwnAddress, 4001, in);
            dg.text = "datagram";
            dmrair::RunFor(1500);
            peer.Act(dg);
            ASSERT_TRUE(dmrair::RunUntil([] { return !g_packets.empty(); }, 6000)) << Joined(log);
            dmrair::RunFor(500);
            ASSERT_EQ(g_sds.size(), 1u) << Joined(log);
            EXPECT_EQ(g_sds[0].source, kPeerAddress);
            EXPECT_EQ(g_sds[0].destination, dmrair::kOwnAddress);
            EXPECT_EQ(g_sds[0].group, 0u);
            EXPECT_EQ(g_sds[0].bytes, sd.payload);
            ASSERT_EQ(g_packets.size(), 1u);
            EXPECT_EQ(g_packets[0].rx.source, kPeerAddress);
            EXPECT_EQ(g_packets[0].rx.destination, dmrair::kOwnAddress);
            EXPECT_EQ(g_packets[0].rx.kind, 1u);
            EXPECT_EQ(g_packets[0].payload, in);
            EXPECT_EQ(peer.outcomes().back(), "ack") << Joined(log);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// A status send that arrives as soon as the session reported its mode
// started, while layer 2 is still activating its timeslot (call processing
// takes the mode as running from then on): it waits for the link and goes
// out once the timeslot is active; the confirmed status is acknowledged by
// the peer and the transaction ends in 0x0C09.
TEST(DmrServicesAir, StatusSentWhileTheTimeslotIsStillActivatingGoesOutOnceActive) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().statusOption = 1;  // individual statuses are confirmed
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            ASSERT_NE(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);
            InstallHooks();

            auto* status = static_cast<uint16_t*>(OS_Malloc(sizeof(uint16_t)));
            *status = 17;
            DMR_SvcDataRecord record{};
            record.kind = DMR_DATA_STATUS;
            record.destination = kPeerAddress;
            record.data = reinterpret_cast<const uint8_t*>(status);
            DataRequest(0x61, record);
            const bool ended = dmrair::RunUntil(
                [] { return !Pers(DMR_MSG_DATA_DONE).empty() || !Pers(DMR_MSG_DATA_FAILED).empty(); }, 6000);
            OS_Free(status);
            ASSERT_TRUE(ended) << Joined(log);
            EXPECT_EQ(Tags(DMR_MSG_DATA_STARTED), (std::vector<uint32_t>{0x61}));
            EXPECT_EQ(Tags(DMR_MSG_DATA_DONE), (std::vector<uint32_t>{0x61})) << Joined(log);
            EXPECT_TRUE(Pers(DMR_MSG_DATA_FAILED).empty()) << Joined(log);
            ASSERT_EQ(peer.messages().size(), 1u) << Joined(log);
            EXPECT_EQ(peer.messages()[0].source, dmrair::kOwnAddress);
            EXPECT_EQ(peer.messages()[0].destination, kPeerAddress);
            ASSERT_TRUE(peer.messages()[0].status.has_value()) << Joined(log);
            EXPECT_EQ(*peer.messages()[0].status, 17u);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- through a repeater

// On a repeater channel whose repeater sleeps, the radio's short data goes
// only after the repeater was woken: on the downlink the BS activation
// (opcode 0x38) and the radio's wake-up burst come back before the radio
// sends the data header, the repeater woke once, the peer (listening on the
// downlink) gets the message and the transaction ends in 0x0C09.
TEST(DmrServicesAir, RepeaterIsWokenBeforeTheData) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.tx_hz());  // repeater: receive and transmit apart
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            InstallHooks();
            std::vector<std::string> log;
            auto logger = [&log](const std::string& s) { log.push_back(s); };
            sim::DmrRepeaterConfig rc;
            rc.id = 5;
            rc.uplink_hz = air.tx_hz();
            rc.downlink_hz = air.rx_hz();
            rc.colour_code = dmrair::kColourCode;
            sim::DmrRepeater repeater(air.medium, rc, logger);
            sim::DmrPeerConfig pc = Peer(air);
            pc.freq_hz = air.rx_hz();  // hears the downlink, sends on the uplink
            pc.tx_hz = air.tx_hz();
            sim::DmrPeer peer(air.medium, pc, logger);
            dmrair::RunFor(300);
            ASSERT_FALSE(repeater.awake());

            uint16_t* words = nullptr;
            DataRequest(0x51, ShortDataTo2001("WU", &words));
            const bool done =
                dmrair::RunUntil([] { return !Pers(DMR_MSG_DATA_DONE).empty() || !Pers(DMR_MSG_DATA_FAILED).empty(); },
                                 8000);
            OS_Free(words);
            ASSERT_TRUE(done) << Joined(log);
            dmrair::RunFor(300);
            EXPECT_EQ(Tags(DMR_MSG_DATA_DONE), (std::vector<uint32_t>{0x51})) << Joined(log);
            EXPECT_EQ(repeater.wakes(), 1u) << Joined(log);
            ASSERT_EQ(peer.messages().size(), 1u) << Joined(log);
            EXPECT_EQ(peer.messages()[0].payload, (std::vector<uint8_t>{0x07, 'W', 'U'}));

            size_t activation = SIZE_MAX;
            size_t header = SIZE_MAX;
            for (size_t i = 0; i < peer.decoded().size(); ++i) {
                const std::string& t = peer.decoded()[i].text;
                if (activation == SIZE_MAX && t.rfind("CSBK opcode 0x38", 0) == 0) activation = i;
                if (header == SIZE_MAX && t.rfind("data header", 0) == 0) header = i;
            }
            ASSERT_NE(activation, SIZE_MAX) << Joined(log);
            ASSERT_NE(header, SIZE_MAX) << Joined(log);
            EXPECT_LT(activation, header) << Joined(log);
            // The wake-up burst (a preamble CSBK, opcode 0x3D) comes back on
            // the downlink before the radio sends the data's header: the
            // repeater repeats a burst one frame (60 ms) after it heard it.
            size_t wakeup = SIZE_MAX;
            for (size_t i = activation; i < header; ++i) {
                if (peer.decoded()[i].text.rfind("CSBK opcode 0x3D", 0) == 0) {
                    wakeup = i;
                    break;
                }
            }
            ASSERT_NE(wakeup, SIZE_MAX) << Joined(log);
            EXPECT_LT(peer.decoded()[wakeup].time_us, peer.decoded()[header].time_us - 60000) << Joined(log);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace

}  // namespace dmr_services_air_test

#undef BOOT_RADIO
