// MPT1327 calls with the whole firmware against the scripted control
// channel of the mpt-site configuration, once on the simulated air (field
// 0x018C00 = 0) and once through the MAP27 codeword interface's peer
// (0x018C00 = 1). One boot per way, in a process of its own; the radio is
// prefix 1, ident 2001. A small application in the test asks for the calls
// through the MPT request entry points:
//   1. an individual call to prefix 2, ident 300 (another prefix): RQS
//      with ident 1 8189 in a random-access slot, the system asks for the
//      extended address (AHYC, bits 44-45 = 1, 46-48 = 0), SAMIS with the
//      called address, ACK, GTC to traffic channel 105; on the traffic
//      channel the pressel (two pressel-on MAINTs; held past the periodic
//      MAINT interval, so one periodic MAINT), the release (two pressel-off
//      MAINTs), the end (two disconnect MAINTs, the assignment naming the
//      radio as the calling party) and back to the control channel. The
//      pressel keys the MAINT bursts; the audio path is not looked at;
//   2. a short-data message of 66 octets (kind 6, format code 0; three
//      segments of HEAD and four data codewords) to prefix 1, ident 300:
//      RQC, one AHYC per segment, each answered with HEAD and its data
//      codewords, the ACK; then the station's own 66-octet message to the
//      radio in three segments (each next one on the radio's ACK of the one
//      before), delivered to the application;
//   3. a data call to prefix 1, ident 300: RQS, GTC with the data bit, 48
//      bytes of standard data (SITHN and 9 data codewords with the data
//      sync word), one SACKDN asking for the second codeword again, the
//      repeat (SITHN and that codeword), DACKDN 8: the application hears
//      call alert kind 0.
// Console tracing is switched on once registered, with a length limit that
// takes the data (short data is delivered and standard data accepted only
// then). The station answers a burst of the radio after its last codeword:
// the radio does not hear its channel while it transmits.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "mpt1327/procedures/mpt_out_requests.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/trk_address.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "sim/air/air_world.h"
#include "sim/air/mpt_control_channel.h"
#include "sim/provision.h"
#include "tests/air/mpt_ways.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_state.h"

namespace mpt_call_scenario_test {

namespace {

using namespace mptways;

constexpr uint16_t kOwnIdent = 2001;      // the radio: prefix 1
constexpr uint16_t kCalled = 300;         // prefix 2 for the call, prefix 1 for the data
constexpr uint16_t kTraffic = 105;        // the traffic channel the station assigns
constexpr uint32_t kTrafficUplink = 414312500;
constexpr uint32_t kControlUplink = 414262500;
constexpr size_t kShortDataBytes = 66;    // 528 bits: three full segments
constexpr size_t kStandardDataBytes = 48; // 9 data codewords of 47 bits
constexpr uint32_t kTraceLimit = 1000;    // bits: past 9 x 47 and the short data's 528
// The segment numbers the station's AHYCs ask for, one after the other
// (bits 46-48; the sender takes 4 or 5 for the first, then one up).
constexpr unsigned kSegments[3] = {5, 6, 7};

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
    return out;
}

// ---- the short-data format of a typed octet message (format code 0), as
// data codewords: per segment four codewords; the first and the third carry
// a header (codeword bit 2 set): the first the format code (3 bits) and the
// first-segment flag, the third the segments remaining (2 bits) and the
// more flag; then 42 message bits. The second and fourth carry 46 bits.
// Message bits count from the first (most significant) bit of the bytes.
struct ShortDataCodec {
    static uint64_t Bit(const std::vector<uint8_t>& bytes, size_t n) {
        return n < 8 * bytes.size() ? (bytes[n / 8] >> (7 - n % 8)) & 1 : 0;
    }
    // The 12 data codewords of three full segments.
    static std::vector<uint64_t> Encode(const std::vector<uint8_t>& bytes) {
        std::vector<uint64_t> out;
        size_t at = 0;
        for (unsigned seg = 0; seg < 3; ++seg) {
            for (unsigned cw = 0; cw < 4; ++cw) {
                const bool header = cw == 0 || cw == 2;
                uint64_t field = header ? uint64_t{1} << 46 : 0;
                uint64_t head = 0;  // payload bits 1-4
                if (cw == 0) head = (0u << 1) | (seg == 0 ? 1u : 0u);
                if (cw == 2) head = (uint64_t{2 - seg} << 2) | (uint64_t{seg < 2 ? 1u : 0u} << 1);
                const int bits = header ? 42 : 46;
                if (header) field |= head << 42;
                for (int i = 0; i < bits; ++i) field |= Bit(bytes, at++) << (bits - 1 - i);
                out.push_back(field);
            }
        }
        return out;
    }
    // The message bytes of data codewords read back, with the headers.
    struct Read {
        std::vector<uint8_t> bytes;
        std::vector<unsigned> heads;  // payload bits 1-4 of the header codewords
    };
    static Read Decode(const std::vector<uint64_t>& fields) {
        Read r;
        std::vector<int> bits;
        for (uint64_t f : fields) {
            const bool header = ((f >> 46) & 1) != 0;
            const int n = header ? 42 : 46;
            if (header) r.heads.push_back(static_cast<unsigned>((f >> 42) & 0xF));
            for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((f >> i) & 1));
        }
        r.bytes.assign(bits.size() / 8, 0);
        for (size_t i = 0; i < r.bytes.size() * 8; ++i) r.bytes[i / 8] = static_cast<uint8_t>(r.bytes[i / 8] | bits[i] << (7 - i % 8));
        return r;
    }
};

// The station: the registration answer of mpt-site.air, and the system's
// side of the three calls. Answers come in a later slot (turn 110 ms);
// the ALOHAs tell radios to wait three slots before repeating a request.
std::string Script(const char* kind) {
    const std::vector<uint64_t> to_radio = ShortDataCodec::Encode(Bytes(kShortDataBytes, 0x40));
    std::ostringstream s;
    s << kind << " id=2 freq=424262500 uplink=" << kControlUplink
      << " sys=0x10C9 chan=101 sync=0xC4D7 level=-60 frame=2 wait=3 turn=110 dsync=0xB1E6 traffic=" << kTraffic
      << ":424312500\n";
    s << "  on RQR send ACK ident1=8185 ident2=" << kOwnIdent << "\n";
    // 1. The call to another prefix: the extended address asked for, then
    // acknowledged and assigned (the GTC names the radio as ident 2).
    s << "  on RQS ident1=8189 send AHYC f44.2=1 slots=0\n";
    s << "  on SAMIS send ACK prefix=1 ident1=8189 ident2=" << kOwnIdent << "\n";
    s << "  on SAMIS send GTC prefix=1 ident1=8189 ident2=" << kOwnIdent << " chan=" << kTraffic << "\n";
    // 2. Short data: each segment asked for (long form: format 3), the
    // message acknowledged, then the station's own message to the radio.
    s << "  on RQC send AHYC ident1=8188 f44.2=3 slots=" << kSegments[0] << "\n";
    for (unsigned seg = 1; seg < 3; ++seg) {
        s << "  on HEAD ident2=" << kOwnIdent << " skip=" << seg - 1
          << " times=1 delay=300 send AHYC prefix=1 ident1=8188 ident2=" << kOwnIdent << " f44.2=3 slots=" << kSegments[seg]
          << "\n";
    }
    s << "  on HEAD ident2=" << kOwnIdent << " skip=2 delay=300 send ACK prefix=1 ident1=" << kCalled
      << " ident2=" << kOwnIdent << "\n";
    for (unsigned seg = 0; seg < 3; ++seg) {
        // The first after the radio's last segment, each next one after
        // the radio's acknowledgement of the one before.
        if (seg == 0) {
            s << "  on HEAD ident2=" << kOwnIdent << " skip=2 delay=2000";
        } else {
            s << "  on ACK ident1=" << kOwnIdent << " ident2=" << kCalled << " skip=" << seg - 1 << " times=1";
        }
        s << " send HEAD prefix=1 ident1=" << kOwnIdent
          << " len=3 prefix2=1 ident2=" << kCalled;
        for (unsigned cw = 0; cw < 4; ++cw) {
            char hex[24];
            std::snprintf(hex, sizeof hex, " data=0x%012llX", static_cast<unsigned long long>(to_radio[4 * seg + cw]));
            s << hex;
        }
        s << "\n";
    }
    // 3. The data call: assigned with the data bit; the first header asks
    // for the second data codeword again, the repeat is accepted.
    s << "  on RQS ident1=" << kCalled << " send GTC prefix=1 ident1=" << kCalled << " ident2=" << kOwnIdent
      << " chan=" << kTraffic << " d=1\n";
    // The answers wait for the end of the data codewords that follow the
    // header (nine of 64 bits at 1200 bit/s: 480 ms; the repeat: one).
    s << "  on SITHN times=1 delay=500 send SACKDN map=0x20000\n";
    s << "  on SITHN skip=1 delay=100 send DACKDN code=8\n";
    return s.str();
}

// ---- the application's side, driven every tick by what the boot shows

enum class Step { kRegister, kCall, kPress, kRelease, kEnd, kShortData, kDataCall, kSendData, kEndData, kDone };

struct Seen : mptways::BootLog {
    Step step = Step::kRegister;
    uint64_t next_ms = 0;   // when the current step acts
    size_t gtcs = 0;        // GTCs the station answered, as seen by the steps
    uint64_t done_ms = 0;
};
Seen g_seen;

size_t Count(const std::string& what) {
    return static_cast<size_t>(std::count_if(g_seen.log.begin(), g_seen.log.end(),
                                             [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

// The 60-byte call request: address kind 1 (individual) and the packed
// address, the rest 0 (no option bits, no priority).
std::vector<uint8_t> CallRequest(uint16_t prefix, uint16_t ident) {
    std::vector<uint8_t> r(MPT_CALL_REQUEST_BYTES, 0);
    const TRK_PackedAddress a = TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, prefix, ident});
    be::Put32(&r[MPT_REQ_ADDRESS_KIND_AT], 1);
    be::Put32(&r[MPT_REQ_ADDRESS_AT], a.format);
    be::Put32(&r[MPT_REQ_ADDRESS_AT + 4], a.value);
    return r;
}

// The 248-byte data request: the call descriptor (as the call request's),
// then at 56 the application data record: kind, data, length, valid bits
// of the last byte.
std::vector<uint8_t> DataRequest(uint16_t prefix, uint16_t ident, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r(MPT_DATA_REQUEST_BYTES, 0);
    const std::vector<uint8_t> call = CallRequest(prefix, ident);
    std::copy(call.begin(), call.begin() + MPT_DATA_KIND_AT, r.begin());
    be::Put32(&r[MPT_DATA_KIND_AT], 6);
    std::copy(data.begin(), data.end(), r.begin() + MPT_DATA_KIND_AT + 4);
    be::Put16(&r[MPT_DATA_KIND_AT + 180], static_cast<uint16_t>(data.size()));
    r[MPT_DATA_KIND_AT + 182] = 8;
    return r;
}

// Data to send on the data call: the 32-byte descriptor {own packed
// address, kind 8, the address of a heap buffer (the MPT layer frees it),
// its length}.
void SendData(const std::vector<uint8_t>& data) {
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(data.size())));
    std::copy(data.begin(), data.end(), buffer);
    uint8_t d[MPT_DATA_DESCRIPTOR_BYTES] = {};
    const TRK_PackedAddress own = TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, 1, kOwnIdent});
    be::Put32(d + TRKAPP_DATA_BLOCK_ADDRESS_AT, own.format);
    be::Put32(d + TRKAPP_DATA_BLOCK_ADDRESS_AT + 4, own.value);
    d[TRKAPP_DATA_BLOCK_KIND_AT] = 8;
    be::Put32(d + TRKAPP_DATA_BLOCK_DATA_AT, OS_PtrToU32(buffer));
    be::Put16(d + TRKAPP_DATA_BLOCK_LENGTH_AT, static_cast<uint16_t>(data.size()));
    MPT_ReqSendData(d);
}

// One step of the application: each acts at its time, then sets the next.
void Act(uint64_t now) {
    Seen& s = g_seen;
    const size_t gtcs = Count(" answer GTC ");
    switch (s.step) {
        case Step::kRegister: {
            const uint16_t area = MPT_RegistrationStateForTest()->area & ~MPT_AREA_PENDING;
            if (TRK_GetAcqState() == Svc_St && MPT_IsRegisteredArea(area) != 0) {
                // Console tracing on, with a length limit that takes the
                // scenario's data: short data is delivered and standard
                // data accepted only then.
                TRK_PostConsoleTrace(0, kTraceLimit);
                s.step = Step::kCall;
                s.next_ms = now + 1000;
            }
            break;
        }
        case Step::kCall:
            if (now < s.next_ms) break;
            MPT_ReqCall(CallRequest(2, kCalled).data());
            s.step = Step::kPress;
            s.next_ms = 0;
            break;
        case Step::kPress:
            // 1.5 s after the assignment.
            if (s.next_ms == 0 && gtcs > s.gtcs) {
                s.next_ms = now + 1500;
                s.gtcs = gtcs;
            }
            if (s.next_ms == 0 || now < s.next_ms) break;
            MPT_ReqPresselChange(0);
            s.step = Step::kRelease;
            s.next_ms = now + 13000;  // past the periodic MAINT interval (12 s)
            break;
        case Step::kRelease:
            if (now < s.next_ms) break;
            MPT_ReqPresselChange(1);
            s.step = Step::kEnd;
            s.next_ms = now + 1000;
            break;
        case Step::kEnd:
            if (now < s.next_ms) break;
            MPT_ReqEnd(1);  // byte 0: the call ends
            s.step = Step::kShortData;
            s.next_ms = now + 3000;
            break;
        case Step::kShortData:
            if (now < s.next_ms) break;
            MPT_ReqData(DataRequest(1, kCalled, Bytes(kShortDataBytes, 0x10)).data());
            s.step = Step::kDataCall;
            s.next_ms = now + 10000;
            break;
        case Step::kDataCall:
            if (now < s.next_ms) break;
            MPT_ReqCallAlternate(CallRequest(1, kCalled).data());  // byte 68 = 1: a data call
            s.step = Step::kSendData;
            s.next_ms = 0;
            break;
        case Step::kSendData:
            if (s.next_ms == 0 && gtcs > s.gtcs) {
                s.next_ms = now + 1500;
                s.gtcs = gtcs;
            }
            if (s.next_ms == 0 || now < s.next_ms) break;
            SendData(Bytes(kStandardDataBytes, 0x80));
            s.step = Step::kEndData;
            s.next_ms = now + 6000;
            break;
        case Step::kEndData:
            if (now < s.next_ms) break;
            MPT_ReqEnd(1);
            s.step = Step::kDone;
            s.next_ms = now + 3000;
            break;
        case Step::kDone:
            if (now >= s.next_ms) {
                s.done_ms = now;
                plat::RequestStop();
            }
            break;
    }
}

void Watch(cyg_addrword_t) {
    for (;;) {
        Act(OS_GetTimeMs());
        if (g_seen.done_ms != 0) return;
        cyg_thread_delay(1);
    }
}

void StartWatch() { mptways::StartWatch(&Watch, "call scenario"); }

plat::RunEnd Boot(const std::filesystem::path& dir, const std::string& config_text, const std::string& air_text,
                  uint64_t limit_s) {
    g_seen = Seen{};
    return mptways::Boot(dir, config_text, air_text, limit_s, &g_seen, &StartWatch);
}

// ---- reading the stations' log

// Index of the first line at or after `from` with all the texts; npos when none.
size_t Find(const std::vector<std::string>& texts, size_t from = 0) {
    for (size_t i = from; i < g_seen.log.size(); ++i) {
        const std::string& l = g_seen.log[i];
        if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return l.find(t) != std::string::npos; }))
            return i;
    }
    return std::string::npos;
}

// The data codewords heard right after the line at `at` (its appended codewords).
std::vector<uint64_t> DataAfter(size_t at, size_t count) {
    std::vector<uint64_t> out;
    for (size_t i = at + 1; i < g_seen.log.size() && out.size() < count; ++i) {
        const std::string& l = g_seen.log[i];
        // The station's own lines (what it reads, answers or sends) may
        // come between the codewords it hears.
        if (l.find(" read ") != std::string::npos || l.find(" answer ") != std::string::npos ||
            l.find(" send ") != std::string::npos) {
            continue;
        }
        if (l.find(" hear DATA ") == std::string::npos) break;
        out.push_back(FieldOf(l, " hear DATA "));
    }
    return out;
}

// The MAINT operations the radio sent on the traffic channel, in order.
std::vector<unsigned> MaintOpers(size_t from, size_t to) {
    std::vector<unsigned> out;
    for (size_t i = from; i < std::min(to, g_seen.log.size()); ++i) {
        const std::string& l = g_seen.log[i];
        const size_t at = l.find(" read MAINT prefix=1 ident1=2001 chan=105 oper=");
        if (at != std::string::npos) out.push_back(static_cast<unsigned>(std::stoul(l.substr(l.rfind('=') + 1))));
    }
    return out;
}

void Scenario(const Way& way) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mpt-call-scenario-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const plat::RunEnd end = Boot(dir, SiteConfig(way.external), Script(way.station_kind), 90);
    std::filesystem::remove_all(dir);
    // On a failure the stations' log follows the failures.
    struct DumpOnFailure {
        ~DumpOnFailure() {
            if (!testing::Test::HasFailure()) return;
            for (const std::string& l : g_seen.log) std::printf("log: %s\n", l.c_str());
            for (const auto& [ms, state] : g_seen.states) {
                std::printf("acquisition state %u at %llu ms\n", state, static_cast<unsigned long long>(ms));
            }
        }
    } dump;
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end) << " (a fatal stop, or not done in time)";
    EXPECT_NE(g_seen.step, Step::kRegister) << "never registered";
    const bool air = way.external == 0;
    const std::string traffic_up = " freq " + std::to_string(kTrafficUplink) + " ";
    const std::string control_up = " freq " + std::to_string(kControlUplink) + " ";

    // ---- 1. the call to another prefix
    const size_t rqs = Find({" read RQS prefix=1 ident1=8189 ident2=2001 "});
    ASSERT_NE(rqs, std::string::npos) << "no RQS with ident 1 8189";
    if (air) {
        EXPECT_NE(g_seen.log[rqs - 1].find(" in random-access slot "), std::string::npos) << g_seen.log[rqs - 1];
    }
    const size_t ahyc = Find({" answer AHYC "}, rqs);
    ASSERT_NE(ahyc, std::string::npos);
    EXPECT_EQ(FieldOf(g_seen.log[ahyc], " answer AHYC ") & 0x1F, 8u) << "bits 44-45 = 1, 46-48 = 0";
    const size_t samis = Find({" read SAMIS prefix=2 ident1=300 func=0"}, ahyc);
    ASSERT_NE(samis, std::string::npos) << "no SAMIS with the called address";
    const size_t ack = Find({" answer ACK "}, samis);
    const size_t gtc = Find({" answer GTC "}, samis);
    ASSERT_NE(ack, std::string::npos);
    ASSERT_NE(gtc, std::string::npos);
    EXPECT_LT(ack, gtc);
    // On the traffic channel: pressel-on (two), periodic (one), pressel-off
    // (two), disconnect (two), all from the radio's own address.
    const size_t rqc = Find({" read RQC "}, gtc);
    ASSERT_NE(rqc, std::string::npos) << "no short-data request after the call";
    const std::vector<unsigned> opers = MaintOpers(gtc, rqc);
    EXPECT_EQ(opers, (std::vector<unsigned>{0, 0, 2, 1, 1, 3, 3}));
    if (air) {
        const size_t first_maint = Find({" read MAINT "}, gtc);
        ASSERT_NE(first_maint, std::string::npos);
        EXPECT_NE(g_seen.log[first_maint].find(traffic_up), std::string::npos) << "on the traffic channel's uplink";
        // Tuned to the traffic channel, then back to the control channel
        // before the next request.
        const size_t tuned = Find({"air: radio receives on 42431"}, gtc);
        ASSERT_NE(tuned, std::string::npos);
        const size_t back = Find({"air: radio receives on 42426"}, tuned);
        ASSERT_NE(back, std::string::npos);
        EXPECT_LT(back, rqc);
        EXPECT_NE(g_seen.log[rqc].find(control_up), std::string::npos);
    }

    // ---- 2. short data both ways
    std::vector<uint64_t> from_radio;
    size_t at = rqc;
    for (unsigned seg = 0; seg < 3; ++seg) {
        const size_t ask = Find({" answer AHYC "}, at);
        ASSERT_NE(ask, std::string::npos) << "segment " << seg;
        EXPECT_EQ(FieldOf(g_seen.log[ask], " answer AHYC ") & 7, kSegments[seg]);
        const size_t head = Find({" read HEAD prefix=1 ident1=300 len=3 prefix2=1 ident2=2001"}, ask);
        ASSERT_NE(head, std::string::npos) << "segment " << seg;
        const std::vector<uint64_t> data = DataAfter(head, 4);
        EXPECT_EQ(data.size(), 4u) << "segment " << seg;
        from_radio.insert(from_radio.end(), data.begin(), data.end());
        at = head + 1;
    }
    const ShortDataCodec::Read sent = ShortDataCodec::Decode(from_radio);
    EXPECT_EQ(sent.bytes, Bytes(kShortDataBytes, 0x10));
    // Headers: format 0 with the first-segment flag, then segments
    // remaining 2, 1, 0 with the more flag.
    EXPECT_EQ(sent.heads, (std::vector<unsigned>{1, 0xA, 0, 6, 0, 0}));
    EXPECT_NE(Find({" answer ACK "}, at), std::string::npos) << "the message acknowledged";
    EXPECT_EQ(Count(" send HEAD ") + Count(" answer HEAD "), 3u);
    uint8_t delivered[TRKAPP_POST_MAX_SIZE] = {};
    ASSERT_NE(TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_MESSAGE, delivered), 0u) << "nothing delivered";
    const TRK_PackedAddress sender = TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, 1, kCalled});
    EXPECT_EQ(be::Get32(delivered + 4), sender.format);
    EXPECT_EQ(be::Get32(delivered + 8), sender.value);
    EXPECT_EQ(be::Get32(delivered + 56), 6u) << "data kind";
    EXPECT_EQ(be::Get16(delivered + 56 + 180), kShortDataBytes);
    EXPECT_TRUE(std::equal(delivered + 60, delivered + 60 + kShortDataBytes, Bytes(kShortDataBytes, 0x40).begin()));

    // ---- 3. standard data with one selective answer
    const size_t data_rqs = Find({" read RQS prefix=1 ident1=300 ident2=2001 "}, at);
    ASSERT_NE(data_rqs, std::string::npos) << "no data call request";
    const size_t data_gtc = Find({" answer GTC "}, data_rqs);
    ASSERT_NE(data_gtc, std::string::npos);
    EXPECT_EQ((FieldOf(g_seen.log[data_gtc], " answer GTC ") >> 25) & 1, 1u) << "the data bit";
    const size_t sithn = Find({" read SITHN addr=300 first=1 alt=", " last=8 count=9 "}, data_gtc);
    ASSERT_NE(sithn, std::string::npos) << "no header of 9 data codewords";
    if (air) {
        EXPECT_NE(g_seen.log[sithn].find(traffic_up), std::string::npos);
    }
    const std::vector<uint64_t> data = DataAfter(sithn, 9);
    EXPECT_EQ(sim::MptStandardDataBytes(data, 8), Bytes(kStandardDataBytes, 0x80));
    const size_t sackdn = Find({" answer SACKDN "}, sithn);
    ASSERT_NE(sackdn, std::string::npos);
    const size_t repeat = Find({" read SITHN addr=300 first=1 alt=", " count=1 "}, sackdn);
    ASSERT_NE(repeat, std::string::npos) << "the second data codeword not sent again";
    const std::vector<uint64_t> again = DataAfter(repeat, 1);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(again[0], data[1]);
    EXPECT_NE(Find({" answer DACKDN "}, repeat), std::string::npos);
    EXPECT_EQ(Count(" read SITHN "), 2u) << "one selective answer, one repeat";
    uint8_t alert[TRKAPP_POST_MAX_SIZE] = {};
    ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_ALERT_KIND, alert), 1u);
    EXPECT_EQ(be::Get32(alert), 0u) << "delivered";
    // The data call ended with the disconnect; in service again.
    EXPECT_GE(MaintOpers(sithn, g_seen.log.size()).size(), 1u);
    ASSERT_FALSE(g_seen.states.empty());
    EXPECT_EQ(g_seen.states.back().second, Svc_St);
    EXPECT_EQ(Count("hear-bad"), 0u);
}

class MptCallScenario : public testing::TestWithParam<Way> {};

TEST_P(MptCallScenario, CallToAnotherPrefixShortDataBothWaysAndStandardData) {
    if (std::getenv("RADIO_MPT_CALL_SCENARIO") != nullptr) {
        Scenario(GetParam());
        return;
    }
    RunAlone("RADIO_MPT_CALL_SCENARIO=1", " --gtest_also_run_disabled_tests");
}

INSTANTIATE_TEST_SUITE_P(Ways, MptCallScenario, testing::ValuesIn(kWays), WayName);

// ---- the station's side of the scenario, without the radio's call modules

// The script parses, and the short-data codec used by the scenario holds:
// the station's three segments read back as its 66 bytes with the headers
// the radio's reception expects.
TEST(MptCallScenarioStation, ScriptAndShortDataSegments) {
    for (const Way& way : kWays) {
        sim::AirFile air;
        std::string error;
        ASSERT_TRUE(sim::ParseAirFile(Script(way.station_kind), &air, &error)) << error;
        const sim::MptControlChannelConfig& c = way.external != 0 ? air.map27_peer.at(0) : air.mpt_cc.at(0);
        EXPECT_EQ(c.data_sync, 0xB1E6);
        ASSERT_EQ(c.traffic.size(), 1u);
        EXPECT_EQ(c.traffic[0].uplink_hz, kTrafficUplink);
    }
    const std::vector<uint8_t> bytes = Bytes(kShortDataBytes, 0x40);
    const std::vector<uint64_t> cws = ShortDataCodec::Encode(bytes);
    ASSERT_EQ(cws.size(), 12u);
    for (size_t i = 0; i < cws.size(); ++i) {
        EXPECT_EQ(cws[i] >> 47, 0u) << "a data codeword";
        EXPECT_EQ((cws[i] >> 46) & 1, i % 2 == 0 ? 1u : 0u) << "header codewords: the first and third of a segment";
    }
    const ShortDataCodec::Read r = ShortDataCodec::Decode(cws);
    EXPECT_EQ(r.bytes, bytes);
    EXPECT_EQ(r.heads, (std::vector<unsigned>{1, 0xA, 0, 6, 0, 0}));
}

// The station's side of the call over its own channel model: the radio's
// RQS (ident 1 8189) answered with the AHYC asking for the extended
// address, the SAMIS with the ACK and the GTC in the next slots; the
// radio's standard data on the traffic channel answered with the SACKDN,
// its repeat with the DACKDN, both on the traffic channel with the data
// sync word.
TEST(MptCallScenarioStation, AnswersTheRadiosSideOfTheCallAndTheData) {
    sim::AirFile air;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile(Script("mpt-cc"), &air, &error)) << error;
    sim::MptControlChannel cc(air.mpt_cc.at(0));
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(1000000, &words);
    auto hear = [&](const std::vector<uint64_t>& fields, uint16_t sync, int64_t t0, uint32_t freq) {
        std::vector<int> bits;
        auto put = [&](uint64_t v, int n) {
            for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((v >> i) & 1));
        };
        put(0xAAAA, 16);
        put(sync, 16);
        for (uint64_t f : fields) put(sim::MptEncode(f), 64);
        for (size_t i = 0; i < bits.size(); i += 16) {
            uint16_t w = 0;
            for (size_t k = 0; k < 16; ++k) w = static_cast<uint16_t>(w | (bits[i + k] << (15 - k)));
            cc.HearBits(sim::MptBitTime(t0, static_cast<int64_t>(i)), w, 16, freq);
        }
    };
    const uint64_t rqs = 0x800004400000 | (1ull << 40) | (8189ull << 27) | (uint64_t{kOwnIdent} << 5);
    const uint64_t samis = 0x800004800000 | (2ull << 40) | (uint64_t{kCalled} << 27);
    hear({rqs}, 0xC4D7, 1000000, kControlUplink);
    hear({samis}, 0xC4D7, 2000000, kControlUplink);
    int last = 0;
    const std::vector<uint64_t> data = sim::MptStandardDataCodewords(Bytes(kStandardDataBytes, 0x80), &last);
    const uint64_t sithn = 0x800006E00000 | (uint64_t{kCalled} << 37) | (1ull << 27) | (uint64_t(last) << 7) | (9ull << 1) | 1;
    std::vector<uint64_t> message = {sithn};
    message.insert(message.end(), data.begin(), data.end());
    hear(message, 0xB1E6, 3000000, kTrafficUplink);
    const uint64_t repeat = (sithn & ~(uint64_t{0x3F} << 1)) | (1ull << 1);
    hear({repeat, data[1]}, 0xB1E6, 5000000, kTrafficUplink);
    cc.ProduceDownlink(8000000, &words);
    std::vector<std::string> answers;
    for (const sim::MptCcLogEntry& e : cc.log()) {
        if (e.kind != sim::MptCcLogEntry::Kind::kAnswer) continue;
        const std::string line = sim::FormatMptCcLogEntry(e);
        answers.push_back(line.substr(line.find(" answer ") + 8));
    }
    // AHYC to 2001 from 8189 with bits 44-45 = 1; ACK and GTC to channel
    // 105 naming 2001 as ident 2; SACKDN for data address 300 asking for
    // the second codeword; DACKDN 8.
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "AHYC 81 FF EC 5C FA 28",
                           "ACK 81 FF EC 20 FA 20",
                           "GTC 81 FF E8 34 9F 44",
                           "SACKDN A5 80 06 C2 00 00",
                           "DACKDN A5 80 06 94 00 08",
                       }));
}

}  // namespace

}  // namespace mpt_call_scenario_test
