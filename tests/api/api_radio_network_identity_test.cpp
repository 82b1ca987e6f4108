// The resources a peer reads of this radio: "radio/v0" (signal level and
// link quality from the signal report 0x1C83), "network/v0" (answer
// spacing, the selected slot, suspension) and "identity/v0" (address form
// by channel and selection, the alias), and location reports to a bearer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/api_bearers.h"
#include "api/api_identity.h"
#include "api/api_network.h"
#include "api/api_radio.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "storage/db_accessors.h"
#include "tests/api/api_client_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_radio_network_identity_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

// Read through kServices as the selection setting. The accessor caches it, so a change in the
// middle of a test takes effect after DB_ResetAccessors.
uint8_t g_selection = 0;
const DB_AccessorServices kServices = {
    [] { return 3u; }, [] { return true; }, [] {},
    [](uint32_t item, uint8_t* data, uint32_t) {
        if (item != DB_SETTING_SELECTION) return false;
        *data = g_selection;
        return true;
    },
    [](uint32_t, const uint8_t*, uint32_t) {},
};
// Returned by the installed channel getter. The identity test switches it to 3 for a conventional
// channel and then back to this value.
uint16_t g_channel = 0xFFFE;

// Top-level fields of a protobuf payload: varints and length-delimited.
struct Fields {
    // Both maps are keyed by field number. A field that occurs twice keeps its last value, so this
    // reader does not suit repeated fields.
    std::map<uint32_t, Bytes> bytes;
    std::map<uint32_t, uint64_t> numbers;
};
Fields Read(const Bytes& b) {
    Fields out;
    size_t i = 0;
    // Each byte carries seven bits, lowest group first, and a set top bit means that another byte
    // follows. The bytes AC 02 give 0x2C + (2 << 7) = 300. The lambda moves i past the bytes it
    // has read.
    auto varint = [&]() {
        uint64_t v = 0;
        for (int shift = 0; i < b.size(); shift += 7) {
            const uint8_t c = b[i++];
            v |= uint64_t{c & 0x7Fu} << shift;
            if ((c & 0x80) == 0) break;
        }
        return v;
    };
    while (i < b.size()) {
        const uint64_t key = varint();
        // The low three bits of the key are the wire type and the rest is the field number. Key
        // 0x2A is 42: 42 & 7 = 2 means length-delimited, and 42 >> 3 = 5 is the field.
        if ((key & 7) == 2) {
            const size_t n = static_cast<size_t>(varint());
            out.bytes[static_cast<uint32_t>(key >> 3)] = Bytes(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
            i += n;
        } else if ((key & 7) == 0) {
            out.numbers[static_cast<uint32_t>(key >> 3)] = varint();
        } else {
            // The length of another wire type is not worked out here, so the reader cannot find
            // the next key. It fails the test and stops.
            ADD_FAILURE() << "wire type " << (key & 7);
            break;
        }
    }
    return out;
}
std::string Text(const Fields& f, uint32_t n) {
    auto it = f.bytes.find(n);
    return it == f.bytes.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
}

class ApiPeerResources : public trkapptest::TrunkedDbFixture {
protected:
    // The base fixture comes first, since the configuration is loaded through it. The two globals
    // are reset here because earlier tests change them.
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked("");
        g_selection = 0;
        g_channel = 0xFFFE;
        DB_SetAccessorServices(&kServices);
        CP_InstallChannelGetter([] { return g_channel; });
    }
    void TearDown() override {
        // The hooks installed by SetUp are taken out before the base fixture is torn down.
        CP_RemoveChannelGetter();
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();  // the selection read through the services is cached
        TrunkedDbFixture::TearDown();
    }
};

// ---- radio/v0

TEST(ApiRadioLevels, LevelAndQuality) {
    // The expected values fit 2.8 percent for each dB above -120, rounded: -100 gives 20 * 2.8 =
    // 56 and -86 gives 34 * 2.8 = 95.2, so 95. From -85 upwards the level is 100, and at -120 or
    // below it is 0.
    const std::pair<int16_t, uint16_t> levels[] = {{-32768, 0}, {-120, 0}, {-119, 3}, {-100, 56},
                                                   {-86, 95},   {-85, 100}, {-40, 100}};
    for (const auto& [dbm, percent] : levels) EXPECT_EQ(API_SignalLevel(dbm), percent) << dbm;
    // Hundredths of a percent, rounded to the nearest: 49 gives 0, 50 gives 1 and 9950 gives 100.
    // Values above 10000 give 255, which stands for unknown.
    const std::pair<uint32_t, uint8_t> qualities[] = {{0, 0}, {49, 0}, {50, 1}, {9950, 100}, {10000, 100},
                                                      {10001, 255}, {0xF0FF, 255}};
    for (const auto& [q, percent] : qualities) EXPECT_EQ(API_LinkQuality(q), percent) << q;
}

// Signal report 0x1C83: source, strength, text flag and text.
Bytes SignalReport(uint32_t source, int16_t strength, const char* text) {
    Bytes m = msgtest::Indication(API_MSG_SIGNAL_REPORT, API_SIGNAL_REPORT_BYTES);
    be::Put32(m.data() + 12, source);
    m[20] = 1;
    // The cast keeps the bit pattern of a negative strength: -100 is stored as 0xFF9C.
    be::Put16(m.data() + 22, static_cast<uint16_t>(strength));
    m[24] = text != nullptr ? 1 : 0;
    if (text != nullptr) std::memcpy(m.data() + 25, text, std::strlen(text));
    be::Put16(m.data() + 36, 42);
    m[38] = 1;
    m[45] = 1;
    return m;
}

TEST_F(ApiPeerResources, RadioAnswersFromTheSignalReport) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // Own receiver (source 0): the level is computed, the state fields
        // are sent; the quality is unknown on this configuration's channel.
        net.Offer(SignalReport(0, -100, "RSSI"));
        c.Wait(1250);
        Fields f = Read(c.Call(cw::kGet, "radio/v0").payload);
        EXPECT_EQ(f.numbers.count(1), 1u);
        EXPECT_EQ(f.numbers.count(2), 1u);
        // A negative number arrives as a large unsigned varint, and cutting it to 32 bits gives
        // -100 again.
        EXPECT_EQ(static_cast<int32_t>(f.numbers.at(4)), -100);
        // 56 is what API_SignalLevel gives for -100. The 42 carried in the report must not be used
        // for the own receiver.
        EXPECT_EQ(f.numbers.at(8), 56u);
        EXPECT_EQ(f.numbers.count(5), 0u);  // quality 0xF0FF
        EXPECT_EQ(Text(f, 9), "RSSI");
        // Another radio's report (source 7): its own level, no state.
        net.Offer(SignalReport(7, -60, "far"));
        c.Wait(1250);
        f = Read(c.Call(cw::kGet, "radio/v0").payload);
        EXPECT_EQ(f.numbers.count(1), 0u);
        // For another radio the level is the report's own 42, not one computed from -60, which
        // would be 100.
        EXPECT_EQ(f.numbers.at(8), 42u);
        EXPECT_EQ(f.numbers.at(3), 1u);
        // Without a strength: neither text nor quality.
        net.Offer(SignalReport(7, API_NO_SIGNAL_STRENGTH, "gone"));
        c.Wait(1250);
        f = Read(c.Call(cw::kGet, "radio/v0").payload);
        EXPECT_EQ(f.numbers.count(4), 0u);
        // The report does carry the text "gone" with its flag set, but without a strength it must
        // not be passed on.
        EXPECT_EQ(f.bytes.count(9), 0u);
        EXPECT_EQ(f.numbers.count(5), 0u);
    });
}

// ---- network/v0

Bytes BearerIndication(uint32_t event, uint32_t bearer, uint32_t cls, const std::string& name) {
    Bytes m = msgtest::Indication(API_MSG_BEARER_INDICATION, API_BEARER_INDICATION_BYTES);
    be::Put32(m.data() + 12, event);
    be::Put32(m.data() + 20, bearer);
    std::memcpy(m.data() + 28, name.data(), name.size());
    m[79] = static_cast<uint8_t>(name.size());
    be::Put32(m.data() + 80, cls);
    return m;
}

TEST_F(ApiPeerResources, NetworkSpacingSlotsAndSuspension) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // Send returns a handle by which the answers are looked up later, so a request can be left
        // waiting while the test goes on.
        const size_t first = c.Send(cw::kGet, "network/v0");
        EXPECT_EQ(c.Code(first), k205);
        const size_t second = c.Send(cw::kGet, "network/v0");
        // Code 0 means that no answer has come yet; the same request has its 205 after the wait
        // below.
        EXPECT_EQ(c.Code(second), 0);  // within a second: held back
        c.Wait(1500);
        EXPECT_EQ(c.Code(second), k205);

        // Lets the spacing after the previous answer run out, so the observing GET is answered at
        // once and the count below starts from one.
        c.Wait(1250);
        const size_t observe = c.Send(cw::kGet, "network/v0", {}, true);
        const size_t seen = c.Responses(observe).size();
        ASSERT_EQ(seen, 1u);
        // Slot 4 is no slot: nothing changes.
        net.Offer(BearerIndication(1, 4, 1, "far"));
        c.Wait(250);
        EXPECT_EQ(c.Responses(observe).size(), seen);
        // The selected slot 0 gets a name and class: published.
        net.Offer(BearerIndication(1, 0, 1, "net-a"));
        c.Wait(250);
        ASSERT_EQ(c.Responses(observe).size(), seen + 1);
        Fields f = Read(c.Responses(observe).back().payload);
        EXPECT_EQ(Text(f, 5), "net-a");
        EXPECT_EQ(f.numbers.at(4), 2u);  // class 1 -> kind 2
        // Suspended: a change is not published until event 3.
        net.Offer(BearerIndication(5, 0, 2, "net-b"));
        c.Wait(250);
        EXPECT_EQ(c.Responses(observe).size(), seen + 1);
        EXPECT_TRUE(API_IsNetworkSuspended());
        // Event 3 ends the suspension, and the held-back change goes out as one notification with
        // "net-b" and kind 1.
        net.Offer(BearerIndication(3, 0, 2, "net-b"));
        c.Wait(250);
        ASSERT_EQ(c.Responses(observe).size(), seen + 2);
        f = Read(c.Responses(observe).back().payload);
        EXPECT_EQ(Text(f, 5), "net-b");
        EXPECT_EQ(f.numbers.at(4), 1u);  // class 2 -> kind 1
        // Slot 4 was offered the name "far" above; its view must still be empty.
        API_NetworkView v{};
        API_GetNetworkView(4, &v);
        EXPECT_STREQ(v.name, "");
    });
}

// ---- identity/v0

TEST_F(ApiPeerResources, IdentityByChannelAndSelection) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // On a conventional channel the resource still answers 205, but with an empty payload
        // instead of an address.
        g_channel = 3;  // conventional
        cw::Message m = c.Call(cw::kGet, "identity/v0");
        EXPECT_EQ(m.code, k205);
        EXPECT_TRUE(m.payload.empty());
        g_channel = 0xFFFE;
        m = c.Call(cw::kGet, "identity/v0");
        // rfind with position 0 can match at the very start and nowhere else, so a result of 0
        // means that the text begins with the prefix.
        EXPECT_EQ(Text(Read(m.payload), 1).rfind("dmr-unit:", 0), 0u) << Text(Read(m.payload), 1);
        g_selection = 1;  // the MPT1327 network
        // Without this reset the cached selection 0 would still be used and the address would keep
        // its "dmr-unit:" form.
        DB_ResetAccessors();
        m = c.Call(cw::kGet, "identity/v0");
        EXPECT_EQ(Text(Read(m.payload), 1).rfind("mpt-unit:", 0), 0u) << Text(Read(m.payload), 1);

        // An alias of 40 characters is kept as its first 31.
        Bytes own = msgtest::Indication(API_MSG_OWN_IDENTITY, API_OWN_IDENTITY_BYTES);
        const std::string alias(40, 'A');
        // The alias field starts 46 bytes before the end of the message, so the 40 characters fit
        // and the cut to 31 is made by the receiver.
        std::memcpy(own.data() + API_OWN_IDENTITY_BYTES - 46, alias.data(), alias.size());
        net.Offer(own);
        Fields f = Read(c.Call(cw::kGet, "identity/v0").payload);
        EXPECT_EQ(Text(f, 2), std::string(31, 'A'));
        // The own-identity message brought no character set, so field 3 is absent until the
        // identity report below supplies one.
        EXPECT_EQ(f.numbers.count(3), 0u);
        // The identity report with a flag set: alias and character set.
        Bytes report = msgtest::Indication(API_MSG_IDENTITY_REPORT, API_IDENTITY_REPORT_BYTES);
        // Byte 13 is the flag, byte 15 matches the four characters copied to byte 16, and the word
        // at byte 48 is the character set that comes back in field 3.
        report[13] = 1;
        report[15] = 4;
        std::memcpy(report.data() + 16, "Unit", 4);
        be::Put32(report.data() + 48, 2);
        net.Offer(report);
        f = Read(c.Call(cw::kGet, "identity/v0").payload);
        // The newer alias replaces the 31 characters completely, with nothing left over behind
        // "Unit".
        EXPECT_EQ(Text(f, 2), "Unit");
        EXPECT_EQ(f.numbers.at(3), 2u);
    });
}

struct LocationResult {
    uint32_t code, kind, bearer;
};
std::vector<LocationResult> g_results;

TEST_F(ApiPeerResources, LocationReportNeedsTheLocationService) {
    OnApi([](Net& net, msgtest::Api&) {
        g_results.clear();
        API_SetLocationResultReport([](uint32_t code, uint32_t kind, uint32_t bearer) {
            g_results.push_back({code, kind, bearer});
        });
        // Just the radio service gets a path. The bearer exists but has no location service, and
        // that alone must make the report end as API_LOCATION_NOT_SENT.
        API_PeerEndpoint s[API_PEER_SERVICES] = {};
        std::snprintf(s[0].path, sizeof s[0].path, "radio/v0");
        API_SetBearerForTest(1, API_BEARER_KIND_NETWORK, "radio_1", s);
        API_LocationRecord rec{};
        rec.bearer = 1;
        rec.kind = 3;
        API_PostLocationReport(&rec);
        net.Pump();
        net.wire.sent.clear();
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0].code, API_LOCATION_NOT_SENT);
        // The result carries the kind exactly as posted, 3, and not the 1 that API_MapLocationKind
        // makes of it.
        EXPECT_EQ(g_results[0].kind, 3u);
        EXPECT_EQ(g_results[0].bearer, 1u);
        // The index is the input kind, covering 0 to 16: kind 1 gives 15, kind 3 gives 1 and kind
        // 15 gives 14. Kind 16 is past the last mapped one and gives 0, as kind 0 does.
        const uint32_t kinds[] = {0, 15, 13, 1, 5, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 0};
        for (uint32_t k = 0; k < std::size(kinds); ++k) EXPECT_EQ(API_MapLocationKind(k), kinds[k]) << k;
        // The report hook is global, so it is removed before the test ends.
        API_SetLocationResultReport(nullptr);
        net.Pump();
    });
}

}  // namespace

}  // namespace api_radio_network_identity_test
