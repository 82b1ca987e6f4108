// The host's OTAP server: its codec against golden datagrams worked out by
// hand from the datagram layout, the parse rules, the event-log dumps, its
// answers to registrations and its scenarios.
#include "sim/otap/otap_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/otap/otap_wire.h"

namespace otap_server_test {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sim::otapwire;
using sim::OtapServer;

constexpr uint32_t kRadio = 0xC0000201;  // 192.0.2.1

// The expected values pin down the CRC variant, since many 16-bit CRCs share a polynomial and
// differ in start value and final inversion. 0xCE3C is the published check value of CRC-16/GSM for
// the digits 1 to 9. Any other variant would change the trailer of the golden datagrams below.
TEST(OtapWire, CrcIsCrc16Gsm) {
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCE3C);
    // With no input the register keeps its start value 0, and the final inversion turns that into
    // 0xFFFF. The null pointer goes with length 0, so there is nothing to read.
    EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

// Fixed bytes are compared in both directions, because an encoder and a decoder that shared one
// mistake would still agree with each other in a plain round trip.
TEST(OtapWire, GoldenDatagrams) {
    Unicast put;
    put.type = kPutFileCommand;
    put.check = kCheckCrc16;
    put.window = 1;
    put.response = true;
    put.ns = 6;
    put.body = PutFileBody({0x0A0B0C0D, false, 165, 7});
    // Byte 0 is bit 7 plus type 5. Byte 1 packs check kind 1 at bit 5, the window exponent 1 at
    // bit 1 and the response flag at bit 0: 0x20 + 0x02 + 0x01 = 0x23. Then come Ns, three bytes
    // of T and the SUFI. The word 0x0A500007 is the block size 165 shifted left by 20, plus 7
    // blocks. The last two bytes are the CRC-16.
    const Bytes put_golden = {0x85, 0x23, 0x06, 0x00, 0x00, 0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x0a, 0x50, 0x00, 0x07, 0x71, 0xfe};
    EXPECT_EQ(Encode(put), put_golden);
    Unicast back;
    ASSERT_TRUE(Decode(put_golden, &back));
    const PutFile p = ReadPutFile(back);
    EXPECT_EQ(p.sufi, 0x0A0B0C0Du);
    EXPECT_EQ(p.block_size, 165);
    EXPECT_EQ(p.blocks, 7u);
    EXPECT_FALSE(p.manifest);
    EXPECT_EQ(WindowSeconds(back.window), 1u);

    Unicast act;
    act.type = kActivateCommand;
    act.check = kCheckCrc16;
    // The window field holds an exponent, not seconds: 7 s is 2^3 - 1, so it stores 3, and byte 1
    // becomes 0x20 + (3 << 1) + 1 = 0x27.
    act.window = WindowExponent(7);
    act.response = true;
    act.ns = 9;
    act.target = 0x000123;
    act.body = SufiByteBody(0x1000, 0);
    EXPECT_EQ(Encode(act), (Bytes{0x83, 0x27, 0x09, 0x00, 0x01, 0x23, 0x00, 0x00, 0x10, 0x00, 0x00, 0xe9, 0x6e}));

    // A hole entry is two 20-bit block numbers packed into 5 bytes, so the second one starts in
    // the middle of byte 2: 12 34 5 | 6 78 9A.
    EXPECT_EQ(HoleEntry({0x12345, 0x6789A}), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9a}));
    // The widest fields: manifest flag, 2047-byte blocks, 0xFFFFF blocks.
    const Bytes wide = PutFileBody({0xFFFFFFFF, true, 2047, 0xFFFFF});
    // One flag bit, 11 bits of block size and 20 bits of block count fill the 32-bit word exactly,
    // so the largest values give all ones. A field written one bit too wide or too far would show
    // up here.
    EXPECT_EQ(wide, (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

// Each rule is tried on a datagram made to break that one rule, next to a neighbour that passes,
// so that a wrong limit fails in one direction or the other.
TEST(OtapWire, UnicastParseRules) {
    Unicast put;
    put.type = kPutFileCommand;
    put.check = kCheckCrc16;
    put.body = PutFileBody({0x11223344, true, 512, 3});
    const Bytes good = Encode(put);
    Bytes flipped = good;
    // Byte 9 is the last byte of the SUFI, after the 6-byte header: 0x44 becomes 0x45. The
    // datagram keeps its length and a valid layout, so the CRC is the one thing that can reject
    // it.
    flipped[9] ^= 0x01;
    Unicast plain = put;
    // Without a trailer the same flipped byte goes unnoticed and the datagram parses with the
    // wrong SUFI, which is the expected result for check kind 0.
    plain.check = kCheckNone;
    Bytes plain_flipped = Encode(plain);
    plain_flipped[9] ^= 0x01;
    struct Case {
        const char* name;
        Bytes bytes;
        bool parses;
    };
    // The bit rows change a valid 6-byte 0x8b datagram: 0x0b clears bit 7, 0xcb sets bit 6 and
    // 0xab sets bit 5. The check kind sits in bits 5 and 6 of byte 1, so 0x40 is kind 2 and 0x60
    // is kind 3. The type 15 row is 14 bytes long, the length of a PUT_FILE without trailer, so it
    // is not simply a bare header.
    const Case cases[] = {
        {"QUERY_STATUS of 6 bytes", {0x8b, 0, 0, 0, 0, 0}, true},
        {"REGISTER_RESPONSE of 6 bytes (body 0 < 1)", {0x82, 0, 0, 0, 0, 0}, false},
        {"REGISTER_RESPONSE of 7 bytes", {0x82, 0, 0, 0, 0, 0, 1}, true},
        {"PUT_FILE with its trailer", good, true},
        {"PUT_FILE with a flipped byte and a trailer", flipped, false},
        {"PUT_FILE with a flipped byte, no trailer", plain_flipped, true},
        {"5 bytes", {0x8b, 0, 0, 0, 0}, false},
        {"bit 7 clear", {0x0b, 0, 0, 0, 0, 0}, false},
        {"bit 6 set", {0xcb, 0, 0, 0, 0, 0}, false},
        {"bit 5 set", {0xab, 0, 0, 0, 0, 0}, false},
        {"type 0", {0x80, 0, 0, 0, 0, 0}, false},
        {"type 15", {0x8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"check kind 2", {0x8b, 0x40, 0, 0, 0, 0}, false},
        {"check kind 3", {0x8b, 0x60, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Unicast d;
        EXPECT_EQ(Decode(c.bytes, &d), c.parses) << c.name;
    }
    // Check kind 1 on 6 or 7 bytes: the "trailer" would lie in the header
    // and the body be negative; never parsed, whatever its CRC says.
    for (size_t n : {6u, 7u}) {
        // The last two bytes, where a trailer would sit, stay zero while v runs through bytes 2
        // and 3. A CRC-16 maps the 65536 values of v one to one, so for each length exactly one v
        // makes the CRC match. The loop therefore surely meets the datagram that a length check
        // made too late would let through.
        for (uint32_t v = 0; v < 0x10000; ++v) {
            Bytes b = {0x8b, 0x20, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0, 0, 0};
            b.resize(n);
            Unicast d;
            ASSERT_FALSE(Decode(b, &d)) << n << " bytes, " << v;
        }
    }
    Unicast q;
    Unicast qs;
    qs.type = kQueryStatusCommand;
    qs.check = kCheckCrc16;
    ASSERT_TRUE(Decode(Encode(qs), &q));
    // The trailer is cut off before the body is handed out. This datagram is 6 + 2 = 8 bytes, the
    // shortest that can carry a CRC, and its body must come out empty and not as the two CRC
    // bytes.
    EXPECT_TRUE(q.body.empty());
}

// An exponent n stands for 2^n - 1 seconds and the smallest n that covers the request is chosen: 5
// s needs n = 3 and reads back as 7, 8 s needs n = 4 and reads back as 15. The exponent stops at
// 15, so 32768 and 40000 both read back as 32767, less than was asked for.
TEST(OtapWire, WindowRoundsUpToTwoToTheNMinusOne) {
    const struct {
        uint32_t seconds, read;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {5, 7}, {7, 7}, {8, 15}, {32767, 32767}, {32768, 32767}, {40000, 32767}};
    for (const auto& c : cases) EXPECT_EQ(WindowSeconds(WindowExponent(c.seconds)), c.read) << c.seconds;
}

// Broadcasts have bit 7 of the first byte clear, which tells them from unicasts. Bit 4 then
// separates control datagrams from data blocks.
TEST(OtapWire, BroadcastLayoutAndParseRules) {
    const Bytes block = EncodeDataBlock(0x12345, 0xA1B2C3D4, {9, 8, 7});
    // The low half of byte 0 holds the top 4 bits of the 20-bit block number, so block 0x12345 is
    // sent as 01 23 45. The SUFI follows, and the payload starts at byte 7.
    EXPECT_EQ(block, (Bytes{0x01, 0x23, 0x45, 0xa1, 0xb2, 0xc3, 0xd4, 9, 8, 7}));
    Broadcast b;
    ASSERT_TRUE(DecodeBroadcast(block, &b));
    EXPECT_FALSE(b.control);
    EXPECT_EQ(b.block, 0x12345u);
    EXPECT_EQ(b.payload, (Bytes{9, 8, 7}));

    // 12 bytes: one whole entry, the two trailing bytes ignored.
    Bytes holes = EncodeHoleList(0x11223344, {{5, 9}});
    holes.push_back(0xAA);
    holes.push_back(0xBB);
    ASSERT_EQ(holes.size(), 12u);
    ASSERT_TRUE(DecodeBroadcast(holes, &b));
    ASSERT_TRUE(b.control);
    EXPECT_EQ(b.holes, (std::vector<Range>{{5, 9}}));
    ASSERT_TRUE(DecodeBroadcast(EncodeAbort(0x10, 4, 0x000123), &b));
    EXPECT_EQ(b.reason, 4);
    // The transfer is the 24-bit number at the end of an abort, after the one-byte reason; for
    // Done it follows the SUFI directly.
    EXPECT_EQ(b.transfer, 0x000123u);

    struct Case {
        const char* name;
        Bytes bytes;
        bool parses;
    };
    // The length limits follow from the layouts. A data block needs its 7th byte, which here is
    // the first byte after six and ends the SUFI. Done is 5 + 3 = 8 bytes and abort is 5 + 1 + 3 =
    // 9. A hole list may end right after its SUFI and then has no entries.
    const Case cases[] = {
        {"data block of 7 bytes", {0, 0, 1, 0, 0, 0, 5}, true},
        {"data block of 6 bytes", {0, 0, 1, 0, 0, 0}, false},
        {"4 bytes", {0x11, 0, 0, 0}, false},
        {"hole list without entries", {0x11, 0, 0, 0, 5}, true},
        {"done of 8 bytes", EncodeDone(5, 1), true},
        {"done of 7 bytes", {0x12, 0, 0, 0, 5, 0, 0}, false},
        {"abort of 8 bytes", {0x13, 0, 0, 0, 5, 0, 0, 1}, false},
        {"control type 4", {0x14, 0, 0, 0, 5, 0, 0, 1, 0}, false},
        {"data with bit 5 set", {0x20, 0, 1, 0, 0, 0, 5, 0}, false},
        {"control with bit 6 set", {0x51, 0, 0, 0, 5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeBroadcast(c.bytes, &b), c.parses) << c.name;
}

// The texts are compared character by character, down to double and trailing spaces, because the
// scenario tests search the server's log for strings of this form.
TEST(OtapWire, DumpsAsTheEventLogWritesThem) {
    Unicast reg;
    reg.type = kRegisterCommand;
    reg.response = true;
    reg.ns = 17;
    reg.body = RegisterCommandBody(0x123);
    EXPECT_EQ(Dump(Encode(reg)), "OTAP_REGISTER_COMMAND Ns=17 T=000000 R 0 s");
    Unicast resp;
    resp.type = kRegisterResponse;
    resp.target = 0x000123;
    // This sets the exponent directly, so the dump shows 2^3 - 1 = 7 s. The dash in the expected
    // line stands where R would be if the response flag were set.
    resp.window = 3;
    resp.ns = 2;
    EXPECT_EQ(LogLine("Rx: ", Encode(resp)), "Rx:  OTAP_REGISTER_RESPONSE Ns=2 T=000123 - 7 s");
    // The Done line writes its SUFI with 0x in front, while the abort, hole-list and data lines
    // write it bare. A search for a SUFI in the log has to allow for both forms.
    EXPECT_EQ(Dump(EncodeDone(0xAB, 1)), "Done sufi=0x000000AB");
    EXPECT_EQ(Dump(EncodeAbort(0xAB, 255, 1)), "Abort(255) sufi=000000AB");
    EXPECT_EQ(Dump(EncodeHoleList(0x1234, {{0, 3}, {7, 7}})), "HoleList sufi=00001234 (0,3),(7,7),");
    EXPECT_EQ(Dump(EncodeDataBlock(2, 0x1234, {0xDE, 0xAD})), "Data[2]: sufi=00001234, block=2 DE AD ");
    EXPECT_EQ(Dump({0x82, 0, 0}), "undecodable datagram (3 bytes)");

    // A long payload stops while the text stays shorter than the size
    // minus 6, then "...".
    const std::string data = Dump(EncodeDataBlock(1, 1, Bytes(100, 0x5A)), 60);
    // The text before the payload is 34 characters and each byte adds 3. Six bytes give 52, still
    // below 60 - 6 = 54; a seventh would give 55. The dots then bring the text to 55, inside the
    // size.
    EXPECT_EQ(data, "Data[100]: sufi=00000001, block=1 5A 5A 5A 5A 5A 5A ...");
    EXPECT_LT(data.size(), 60u);
    // Hole-list entries while the text stays shorter than the size minus 11.
    std::vector<Range> many;
    for (uint32_t i = 0; i < 40; ++i) many.push_back({i * 10, i * 10 + 1});
    const std::string holes = Dump(EncodeHoleList(1, many), 60);
    // The text starts with 23 characters; the three entries add 6, 8 and 8, which makes 45, below
    // 60 - 11 = 49. A fourth would make 53. Unlike the data dump, a shortened hole list carries no
    // mark that entries are left out.
    EXPECT_EQ(holes, "HoleList sufi=00000001 (0,1),(10,11),(20,21),");
    // Lines of the log keep at most 125 characters.
    EXPECT_LE(LogLine("Rx: ", EncodeDataBlock(1, 1, Bytes(300, 1))).size(), 125u);
}

// A server whose sends are kept, in the caller's time.
struct Rig {
    struct Sent {
        uint16_t from_port;
        uint32_t to;
        uint16_t to_port;
        Bytes bytes;
    };
    std::vector<Sent> sent;
    std::vector<std::string> log;
    std::vector<std::string> actions;
    // The server is declared after the three vectors, so they exist before its callbacks can run
    // and are destroyed after it.
    OtapServer server;
    // The callbacks capture this, so a Rig has to stay where it was built: in a copy or a moved
    // object they would still write to the old one. The tests keep each Rig as a local variable.
    Rig()
        : server(OtapServer::Options{},
                 [this](uint16_t f, uint32_t a, uint16_t p, const Bytes& b) {
                     sent.push_back({f, a, p, b});
                     return true;
                 },
                 [this](const std::string& l) { log.push_back(l); }) {
        server.OnAction([this](const std::string& a) { actions.push_back(a); });
    }
    // Plays the radio's registration from kRadio port 4000 to the server's port 4000. The server
    // answers inside OnDatagram, so the result is in sent when this returns and no Poll is needed.
    void Register(int64_t ms, uint32_t id, uint8_t ns = 5) {
        Unicast reg;
        reg.type = kRegisterCommand;
        reg.response = true;
        reg.ns = ns;
        reg.body = RegisterCommandBody(id);
        server.OnDatagram(ms, 4000, kRadio, 4000, Encode(reg));
    }
};

TEST(OtapServer, AnswersRegistrationsAsScripted) {
    const struct {
        OtapServer::RegisterAnswer answer;
        int body;  // -1: no answer
    } cases[] = {
        {OtapServer::RegisterAnswer::kRegistered, 1},
        {OtapServer::RegisterAnswer::kRefused, 0},
        {OtapServer::RegisterAnswer::kSilent, -1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.server.SetRegisterAnswer(c.answer);
        rig.Register(100, 0x000123);
        // The second registration uses Ns 6 to show that the server numbers its own datagrams: its
        // answers carry Ns 1 and 2, whatever the radio's numbers are.
        rig.Register(200, 0x000123, 6);
        // Both registrations are recorded whichever answer is set, so a silent server can still be
        // checked for what it heard.
        ASSERT_EQ(rig.server.Received(kRegisterCommand).size(), 2u);
        if (c.body < 0) {
            EXPECT_TRUE(rig.sent.empty());
            continue;
        }
        ASSERT_EQ(rig.sent.size(), 2u) << c.body;
        for (size_t i = 0; i < 2; ++i) {
            const Rig::Sent& s = rig.sent[i];
            EXPECT_EQ(s.from_port, 4000);
            EXPECT_EQ(s.to, kRadio);
            EXPECT_EQ(s.to_port, 4000);
            Unicast d;
            ASSERT_TRUE(Decode(s.bytes, &d));
            EXPECT_EQ(d.type, kRegisterResponse);
            // T is taken from the entity id in the registration's body, since the registration
            // itself was sent with T 0.
            EXPECT_EQ(d.target, 0x000123u);
            EXPECT_EQ(d.check, kCheckNone);
            EXPECT_FALSE(d.response);
            EXPECT_EQ(d.ns, i + 1);
            EXPECT_EQ(d.body, Bytes{static_cast<uint8_t>(c.body)});
        }
        // Both ways in the log, in the dump format.
        EXPECT_EQ(rig.log[0], "Rx:  OTAP_REGISTER_COMMAND Ns=5 T=000000 R 0 s");
        EXPECT_EQ(rig.log[1], "Tx:  OTAP_REGISTER_RESPONSE Ns=1 T=000123 - 0 s");
    }
    // A registration on the file port, or an undecodable datagram, gets no answer.
    Rig rig;
    Unicast reg;
    reg.type = kRegisterCommand;
    reg.body = RegisterCommandBody(7);
    rig.server.OnDatagram(0, 4001, kRadio, 4000, Encode(reg));
    rig.server.OnDatagram(0, 4000, kRadio, 4000, {0x81, 0, 0, 0, 0, 0});
    EXPECT_TRUE(rig.sent.empty());
    // The count is 1 and not 2: the registration on port 4001 decodes properly and is just not
    // answered, while the bare 6-byte header with type 1 fails to decode.
    EXPECT_EQ(rig.server.undecodable(), 1u);
}

// Poll runs as many steps as it can and stops at the first one that has to wait. The test moves
// the time by hand and checks after each call how far the scenario came.
TEST(OtapServer, ScenarioRunsStepByStepAndContinuesAfterARestart) {
    const std::string text =
        "# registration refused first, then accepted\n"
        "register no\n"
        "wait-for REGISTER_COMMAND\n"
        "register yes   # from now on\n"
        "wait-for OTAP_REGISTER_COMMAND\n"
        "wait 2.5\n"
        "query-status\n"
        "wait-for QUERY_STATUS_RESPONSE 10\n"
        "send file 11 00 00 00 05\n"
        "hangup\n";
    std::vector<OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(OtapServer::ParseScenario(text, &steps, &error)) << error;
    // The full comment line is no step, and the comment after a step is cut off. Type names are
    // accepted with and without the OTAP_ prefix.
    ASSERT_EQ(steps.size(), 9u);

    Rig rig;
    std::vector<size_t> progress;
    rig.server.OnProgress([&](size_t n) { progress.push_back(n); });
    rig.server.SetScenario(steps);
    rig.server.Poll(0);
    EXPECT_EQ(rig.server.steps_done(), 1u);
    rig.Register(1000, 0x000123);
    rig.server.Poll(1000);
    // One registration ends one wait. Poll finishes the first wait-for and the register yes behind
    // it, then stops at the second wait-for, which needs a registration that arrives after it
    // began.
    EXPECT_EQ(rig.server.steps_done(), 3u);
    rig.Register(5000, 0x000123);
    ASSERT_EQ(rig.sent.size(), 2u);
    Unicast d;
    ASSERT_TRUE(Decode(rig.sent[0].bytes, &d));
    EXPECT_EQ(d.body, Bytes{0});
    ASSERT_TRUE(Decode(rig.sent[1].bytes, &d));
    EXPECT_EQ(d.body, Bytes{1});
    // The wait of 2.5 s begins at this Poll, so it is due at 5000 + 2500 = 7500 ms: the Poll at
    // 7490 sends nothing and the one at 7500 sends the query.
    rig.server.Poll(5000);
    EXPECT_EQ(rig.server.steps_done(), 4u);  // waiting 2.5 s
    rig.server.Poll(7490);
    EXPECT_EQ(rig.sent.size(), 2u);
    rig.server.Poll(7500);
    ASSERT_EQ(rig.sent.size(), 3u);
    ASSERT_TRUE(Decode(rig.sent[2].bytes, &d));
    EXPECT_EQ(d.type, kQueryStatusCommand);
    EXPECT_EQ(d.target, 0x000123u);  // the registered entity
    EXPECT_EQ(rig.sent[2].to, kRadio);
    EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5, 6}));

    // A restart after six steps: the refused-then-accepted answer is taken
    // over, the wait for the status response starts again.
    Rig again;
    // A new server has heard no registration yet, so the radio's address and the entity are given
    // by hand, as they would otherwise be learned from one.
    again.server.SetRadioAddress(kRadio, 4000);
    again.server.SetEntity(0x000123);
    again.server.SetScenario(steps, 6);
    again.server.Poll(0);
    again.Register(100, 0x000123);
    ASSERT_EQ(again.sent.size(), 1u);
    ASSERT_TRUE(Decode(again.sent[0].bytes, &d));
    // The answer 1 comes from the skipped step register yes. If skipped steps were ignored
    // altogether, a restarted scenario would lose the answer chosen before the restart.
    EXPECT_EQ(d.body, Bytes{1});
    Unicast status;
    status.type = kQueryStatusResponse;
    // The body is two 4-byte SUFIs, active and response, followed by a one-byte code: 0x1000,
    // 0xFFFFFFFF and 1.
    status.body = {0, 0, 0x10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1};
    again.server.OnDatagram(300, 4000, kRadio, 4000, Encode(status));
    again.server.Poll(300);
    EXPECT_TRUE(again.server.scenario_done());
    const Status s = ReadStatus(again.server.Received(kQueryStatusResponse).at(0));
    EXPECT_EQ(s.active_sufi, 0x1000u);
    EXPECT_EQ(s.response_sufi, 0xFFFFFFFFu);
    EXPECT_EQ(s.code, 1);
    ASSERT_EQ(again.sent.size(), 2u);
    // The word file in the send step picks port 4001, and the bytes go out exactly as written,
    // with no header or CRC added.
    EXPECT_EQ(again.sent[1].from_port, 4001);
    EXPECT_EQ(again.sent[1].bytes, (Bytes{0x11, 0, 0, 0, 5}));
    EXPECT_EQ(again.actions, std::vector<std::string>{"hangup"});
}

// The limit counts from the Poll that reaches the step, not from time 0: 1000 + 3000 = 4000 ms, so
// 3999 still waits. Running out of time does not stop the scenario; it logs the missing type and
// goes on with the next step.
TEST(OtapServer, WaitForGivesUpAtItsLimit) {
    std::vector<OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(OtapServer::ParseScenario("wait-for ACTIVATE_RESPONSE 3\nsay done\n", &steps, &error)) << error;
    Rig rig;
    rig.server.SetScenario(steps);
    rig.server.Poll(1000);
    rig.server.Poll(3999);
    EXPECT_EQ(rig.server.steps_done(), 0u);
    rig.server.Poll(4000);
    EXPECT_TRUE(rig.server.scenario_done());
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "scenario: no OTAP_ACTIVATE_RESPONSE within 3 s"),
              rig.log.end());
    EXPECT_EQ(rig.log.back(), "scenario: done");
}

// ACTIVATE and ROLLBACK commands carry the SUFI and the type with a CRC-16
// trailer (the radio drops them without one); their answers and a status
// response get a line with the result.
TEST(OtapServer, ActivateAndRollbackStepsAndTheirAnswers) {
    std::vector<OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(OtapServer::ParseScenario("activate 0x2000 1\nrollback 0x2000\nactivate 0x3000\n", &steps, &error))
        << error;
    Rig rig;
    rig.server.SetRadioAddress(kRadio, 4000);
    rig.server.SetEntity(0x000123);
    rig.server.SetScenario(steps);
    rig.server.Poll(0);
    // One Poll sends the three commands, because activate and rollback do not wait for their
    // answers. A script that needs the answer must add a wait-for.
    ASSERT_EQ(rig.sent.size(), 3u);
    const struct {
        uint8_t type;
        Bytes body;
    } want[] = {
        {kActivateCommand, {0, 0, 0x20, 0, 1}},
        {kRollbackCommand, {0, 0, 0x20, 0, 0}},
        {kActivateCommand, {0, 0, 0x30, 0, 0}},
    };
    for (size_t i = 0; i < 3; ++i) {
        Unicast d;
        ASSERT_TRUE(Decode(rig.sent[i].bytes, &d));
        EXPECT_EQ(d.type, want[i].type);
        EXPECT_EQ(d.check, kCheckCrc16);
        EXPECT_EQ(d.target, 0x000123u);
        // The body starts with the SUFI, high byte first, and then the type: 0x2000 with type 1 is
        // 00 00 20 00 01. An activate without a type, and a rollback, send 0 there.
        EXPECT_EQ(Bytes(d.body.begin(), d.body.begin() + 5), want[i].body);
    }
    Unicast answer;
    answer.type = kActivateResponse;
    answer.body = SufiByteBody(0x2000, 6);
    rig.server.OnDatagram(100, 4000, kRadio, 4000, Encode(answer));
    answer.type = kRollbackResponse;
    answer.body = SufiByteBody(0x2000, 0);
    rig.server.OnDatagram(200, 4000, kRadio, 4000, Encode(answer));
    Unicast status;
    status.type = kQueryStatusResponse;
    status.body = {0, 0, 0x20, 0, 0, 0, 0x20, 0, 3};
    rig.server.OnDatagram(300, 4000, kRadio, 4000, Encode(status));
    // The scenario has already run out of steps by now, so these lines show that answers are
    // logged as they arrive, whether or not a step waits for them.
    for (const char* line : {"activate SUFI 00002000: result 6", "rollback SUFI 00002000: result 0",
                             "status: active 00002000, response 00002000: 3"}) {
        EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), line), rig.log.end()) << line;
    }
}

TEST(OtapServer, BadScenarioLinesAreNamed) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"register maybe\n", "line 1: register takes yes, no or silent: register maybe"},
        {"\nwait\n", "line 2: wait takes seconds: wait"},
        {"wait -1\n", "line 1: wait takes seconds: wait -1"},
        {"wait-for PING\n", "line 1: unknown datagram type PING: wait-for PING"},
        {"wait-for REGISTER_COMMAND 0\n", "line 1: wait-for: not positive seconds: wait-for REGISTER_COMMAND 0"},
        {"send 1FF\n", "line 1: not a hex byte: 1FF: send 1FF"},
        {"send file\n", "line 1: send takes the datagram's bytes in hex: send file"},
        {"entity 0x1000000\n", "line 1: entity takes a 24-bit id: entity 0x1000000"},
        {"jump 3\n", "line 1: unknown step jump: jump 3"},
        {"times 60\n", "line 1: times takes time A and time B in seconds: times 60"},
        {"send-file 0x10\n", "line 1: send-file takes a SUFI and a number of data bytes or from PATH: send-file 0x10"},
        {"send-file 1 from\n", "line 1: send-file takes a SUFI and a number of data bytes or from PATH: send-file 1 from"},
        {"send-file 1 100 loss 101\n", "line 1: send-file: bad loss 101: send-file 1 100 loss 101"},
        {"send-file 1 100 block\n", "line 1: send-file: block takes a number: send-file 1 100 block"},
        {"send-file 1 100 block 0\n", "line 1: send-file: bad block 0: send-file 1 100 block 0"},
        {"fetch-file\n", "line 1: fetch-file takes a SUFI: fetch-file"},
        {"abort-file 1 256\n", "line 1: abort-file takes a SUFI and an optional reason: abort-file 1 256"},
        {"activate\n", "line 1: activate takes a SUFI and an optional type: activate"},
        {"activate 1 256\n", "line 1: activate takes a SUFI and an optional type: activate 1 256"},
        {"rollback 1 0\n", "line 1: rollback takes a SUFI: rollback 1 0"},
    };
    for (const auto& c : cases) {
        std::vector<OtapServer::Step> steps;
        std::string error;
        EXPECT_FALSE(OtapServer::ParseScenario(c.text, &steps, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The server's OTAP file: its header as worked out from the file layout
// (CRC-32 of "hello" 0x3610A686, header CRC-16/GSM 0x14FC).
TEST(OtapWire, OtapFileHeader) {
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    // The header is 18 bytes: a zero, the SUFI in bytes 1 to 4, the file type in byte 5, the data
    // length in bytes 6 to 9, the CRC-32 of the data in bytes 10 to 13, two zeros and the header's
    // own CRC-16. These 18 bytes are why block counts and sizes elsewhere exceed the number of
    // data bytes.
    Bytes want{0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x05,
               0x36, 0x10, 0xa6, 0x86, 0x00, 0x00, 0x14, 0xfc};
    want.insert(want.end(), hello.begin(), hello.end());
    EXPECT_EQ(OtapFile(0x11223344, 0, hello), want);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the published check value of the common CRC-32, the one used by zlib and
    // Ethernet.
    EXPECT_EQ(Crc32(check, sizeof check), 0xCBF43926u);
}

// Picks the broadcasts out of what the server sent, starting at index from, so that a test can
// look at what followed a certain moment. Unicasts are skipped by bit 7 of their first byte.
std::vector<Broadcast> BroadcastsSent(const Rig& rig, size_t from = 0) {
    std::vector<Broadcast> out;
    for (size_t i = from; i < rig.sent.size(); ++i) {
        Broadcast b;
        if ((rig.sent[i].bytes[0] & 0x80) == 0 && DecodeBroadcast(rig.sent[i].bytes, &b)) out.push_back(b);
    }
    return out;
}

// Returns block numbers in the order they were sent, with repeats kept, so both the order and the
// duplicates can be checked.
std::vector<uint32_t> DataBlocks(const std::vector<Broadcast>& sent) {
    std::vector<uint32_t> out;
    for (const Broadcast& b : sent) {
        if (!b.control) out.push_back(b.block);
    }
    return out;
}

// Sending a file: the announcement with R clear, the blocks at the gap
// from the file port, the announcement with R once all have gone (again
// every time B), a hole list answered by those blocks, the radio's Done.
TEST(OtapServer, SendsAFileAndAnswersHoleLists) {
    std::vector<OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(OtapServer::ParseScenario("entity 0x123\ntimes 60 10\n"
                                          "send-file 0x1000 982 manifest block 100 window 3 gap 10\nsay done\n",
                                          &steps, &error))
        << error;
    Rig rig;
    rig.server.SetRadioAddress(kRadio, 4000);
    rig.server.SetScenario(steps);
    // The polls come 10 ms apart, the same as the gap, so each leaves time for one block. Up to
    // 200 ms is enough for the ten blocks and the closing announcement.
    for (int64_t t = 0; t <= 200; t += 10) rig.server.Poll(t);
    ASSERT_FALSE(rig.sent.empty());
    Unicast put;
    ASSERT_TRUE(Decode(rig.sent[0].bytes, &put));
    EXPECT_EQ(put.type, kPutFileCommand);
    EXPECT_EQ(put.check, kCheckCrc16);
    EXPECT_EQ(put.target, 0x123u);
    EXPECT_FALSE(put.response);
    EXPECT_EQ(WindowSeconds(put.window), 3u);
    const PutFile p = ReadPutFile(put);
    EXPECT_EQ(p.sufi, 0x1000u);
    EXPECT_TRUE(p.manifest);
    EXPECT_EQ(p.block_size, 100u);
    EXPECT_EQ(p.blocks, 10u);  // 18 + 982 bytes
    EXPECT_EQ(DataBlocks(BroadcastsSent(rig)), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rig.sent[1].from_port, 4001);
    // files_sent keeps the whole file with its header, 18 + 982 = 1000 bytes, which at 100 bytes a
    // block gives exactly ten full blocks.
    const Bytes file = rig.server.files_sent().at(0).second;
    EXPECT_EQ(file.size(), 1000u);
    EXPECT_EQ(file[5], 2) << "a manifest";
    Unicast last;
    ASSERT_TRUE(Decode(rig.sent.back().bytes, &last));
    EXPECT_EQ(last.type, kPutFileCommand);
    EXPECT_TRUE(last.response);
    const size_t puts = rig.sent.size();
    // The announcement with R went out at 100 ms and time B is 10 s, so the next one is due at
    // 10100 ms; 10090 is the last poll step before that.
    rig.server.Poll(10090);
    EXPECT_EQ(rig.sent.size(), puts);
    rig.server.Poll(10100);
    EXPECT_EQ(rig.sent.size(), puts + 1) << "the announcement again after time B";

    const size_t before = rig.sent.size();
    // A range includes both ends, so {3, 4} asks for two blocks.
    rig.server.OnDatagram(10300, 4000, kRadio, 4000, EncodeHoleList(0x1000, {{3, 4}}));
    for (int64_t t = 10300; t <= 10400; t += 10) rig.server.Poll(t);
    EXPECT_EQ(DataBlocks(BroadcastsSent(rig, before)), (std::vector<uint32_t>{3, 4}));
    // The Done names transfer 0x123, the T of the server's announcement. It ends send-file, and
    // the same Poll then runs the last step.
    rig.server.OnDatagram(10500, 4000, kRadio, 4000, EncodeDone(0x1000, 0x123));
    rig.server.Poll(10500);
    EXPECT_TRUE(rig.server.scenario_done());
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "scenario: file 00001000 delivered"), rig.log.end());
}

// Scripted loss and duplication, and a radio that stays silent for time A.
TEST(OtapServer, LossDuplicationAndSilence) {
    // The file is 18 + 400 = 418 bytes, so it takes five blocks of 100, the last one holding 18
    // bytes. The extremes 0 and 100 percent make the counts independent of the random numbers:
    // none sent and five reported lost, or each of the five sent twice.
    const struct {
        const char* options;
        size_t blocksSent;
        size_t lostLines;
    } cases[] = {
        {"loss 100", 0, 5},
        {"dup 100", 10, 0},
        {"", 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<OtapServer::Step> steps;
        std::string error;
        ASSERT_TRUE(OtapServer::ParseScenario(std::string("times 5 1\nsend-file 7 400 block 100 gap 10 ") + c.options,
                                              &steps, &error))
            << error;
        Rig rig;
        rig.server.SetRadioAddress(kRadio, 4000);
        rig.server.SetScenario(steps);
        for (int64_t t = 0; t <= 100; t += 10) rig.server.Poll(t);
        EXPECT_EQ(DataBlocks(BroadcastsSent(rig)).size(), c.blocksSent);
        EXPECT_EQ(static_cast<size_t>(std::count_if(rig.log.begin(), rig.log.end(), [](const std::string& l) {
                      return l.find(" lost") != std::string::npos;
                  })),
                  c.lostLines);
        // The time jumps to time A, 5 s after the start, with nothing heard from the radio. The
        // server gives up with an abort of reason 0, which goes out even at loss 100, so the
        // scripted loss does not touch it.
        rig.server.Poll(5000);
        EXPECT_TRUE(rig.server.scenario_done());
        const std::vector<Broadcast> all = BroadcastsSent(rig);
        ASSERT_FALSE(all.empty());
        EXPECT_TRUE(all.back().control);
        EXPECT_EQ(all.back().control_type, kControlAbort);
        EXPECT_EQ(all.back().reason, 0);
    }
}

// Fetching: GET_FILE_COMMAND, the radio's first announcement left
// unanswered, a hole list while blocks are missing, then Done with the
// announcement's T, and the bytes compared with the file sent before.
TEST(OtapServer, FetchesAFile) {
    std::vector<OtapServer::Step> steps;
    std::string error;
    ASSERT_TRUE(OtapServer::ParseScenario("entity 0x123\nfetch-file 0x20\n", &steps, &error)) << error;
    Rig rig;
    rig.server.SetRadioAddress(kRadio, 4000);
    rig.server.SetScenario(steps);
    rig.server.Poll(0);
    ASSERT_EQ(rig.sent.size(), 1u);
    Unicast get;
    ASSERT_TRUE(Decode(rig.sent[0].bytes, &get));
    EXPECT_EQ(get.type, kGetFileCommand);
    EXPECT_EQ(get.target, 0x123u);
    EXPECT_EQ(BodySufi(get), 0x20u);

    Unicast put;
    put.type = kPutFileCommand;
    put.check = kCheckCrc16;
    put.response = true;
    put.target = 0;
    // Three blocks of 4 bytes are announced. The last one may be shorter, so the announcement does
    // not give the file's exact length; that follows from the last block.
    put.body = PutFileBody(PutFile{0x20, false, 4, 3});
    rig.server.OnDatagram(100, 4001, kRadio, 4000, Encode(put));
    EXPECT_EQ(rig.sent.size(), 1u) << "the first announcement is not answered";
    rig.server.OnDatagram(110, 4001, kRadio, 4000, EncodeDataBlock(0, 0x20, {1, 2, 3, 4}));
    rig.server.OnDatagram(120, 4001, kRadio, 4000, EncodeDataBlock(2, 0x20, {9, 9}));
    // The repeated announcement is what makes the server report: after blocks 0 and 2 it answers
    // with the hole {1, 1}, and once block 1 has come it answers the next one with Done.
    rig.server.OnDatagram(130, 4001, kRadio, 4000, Encode(put));
    ASSERT_EQ(rig.sent.size(), 2u);
    Broadcast holes;
    ASSERT_TRUE(DecodeBroadcast(rig.sent[1].bytes, &holes));
    EXPECT_EQ(holes.control_type, kControlHoleList);
    EXPECT_EQ(holes.holes, (std::vector<Range>{{1, 1}}));
    EXPECT_EQ(rig.sent[1].from_port, 4000);
    rig.server.OnDatagram(140, 4001, kRadio, 4000, EncodeDataBlock(1, 0x20, {5, 6, 7, 8}));
    rig.server.OnDatagram(150, 4001, kRadio, 4000, Encode(put));
    ASSERT_EQ(rig.sent.size(), 3u);
    Broadcast done;
    ASSERT_TRUE(DecodeBroadcast(rig.sent[2].bytes, &done));
    EXPECT_EQ(done.control_type, kControlDone);
    // T is 0 here although the entity is 0x123, which proves that Done repeats the announcement's
    // T and does not use the entity id.
    EXPECT_EQ(done.transfer, 0u) << "the announcement's T";
    rig.server.Poll(150);
    EXPECT_TRUE(rig.server.scenario_done());
    ASSERT_EQ(rig.server.files_fetched().size(), 1u);
    // Block 1 arrived last but stands in its place: blocks are put together by number, not by
    // arrival, giving 4 + 4 + 2 = 10 bytes.
    EXPECT_EQ(rig.server.files_fetched()[0].second, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}));
    // This server has sent no file 0x20 before, so there is nothing to compare with and the line
    // ends after the size.
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "scenario: fetched 00000020: 10 bytes"), rig.log.end());
}

}  // namespace

}  // namespace otap_server_test
