// Discovery, pairing and the profile links of the Bluetooth manager, end to
// end: the request interface, the link side in task 14, the host stack's
// link half and the controller model with scripted peers on the air.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_link_support.h"
#include "platform/bt/bt_link_half.h"

namespace bt_links_test {

namespace {

using btlink::H;
using btlink::Peer;
using btlink::Pump;
using btlink::PumpUntil;
using sim::BtPeerKind;

// Addresses are plain 48-bit numbers here, as the request interface takes them; Peer() turns them
// into the byte form the model uses.
constexpr uint64_t kHeadset = 0x001122334455;
constexpr uint64_t kSerial = 0x0011223344AA;

// Runs a test body in a boot with the stack already running on the given air. The record of what
// the requesters heard is one static shared by the tests, so it is emptied first. A failed ASSERT
// in the body returns from the body only, so the air, a local of the test, is still detached from
// the controller afterwards.
drvtest::Result OnAir(sim::BtAir& air, std::function<void()> body) {
    H() = btlink::Heard{};
    return bttest::OnBt([&air, body = std::move(body)] {
        btlink::StartWithAir(air);
        body();
        bttest::Ctrl().SetAir(nullptr);
    });
}

TEST(BtLinks, ScanFindsPeersAndPairingTakesThePin) {
    struct Case {
        const char* pin;
        uint8_t refuse;  // PIN record byte 0
        bool paired;
    };
    // The third row sends the right PIN with the refuse byte set, which shows that the byte
    // overrides the digits.
    const Case cases[] = {{"1234", 0, true}, {"9999", 0, false}, {"1234", 1, false}};
    for (const Case& c : cases) {
        // A new air for each case keeps a link key accepted by the headset in one case from
        // deciding the next.
        sim::BtAir air;
        auto& hs = air.AddPeer(Peer(BtPeerKind::kHeadset, "HS-1", kHeadset));
        air.AddPeer(Peer(BtPeerKind::kSerial, "GPS", kSerial));
        const auto r = OnAir(air, [&] {
            BT_ReqSetPairedListener(&btlink::OnPaired);
            BT_ReqScan(&btlink::OnFound, &btlink::OnScanComplete);
            ASSERT_TRUE(PumpUntil([] { return H().scans_complete > 0; }));
            // The records arrive in the order the peers were added, and the indexes below rely on
            // that.
            ASSERT_EQ(H().found.size(), 2u);
            EXPECT_STREQ(H().found[0].name, "HS-1");
            EXPECT_EQ(H().found[0].address, kHeadset);
            EXPECT_STREQ(H().found[1].name, "GPS");
            EXPECT_EQ(BT_GetScanList()->count, 2u);

            // Pairing has to follow the scan: a device that no scan has found is refused at once,
            // as the next test shows.
            BT_ReqPair(kHeadset, &btlink::OnPair, &btlink::OnPin);
            ASSERT_TRUE(PumpUntil([] { return !H().pin_requests.empty(); }));
            EXPECT_EQ(H().pin_requests[0], kHeadset);
            btlink::SendPin(c.pin, c.refuse);
            ASSERT_TRUE(PumpUntil([] { return !H().pair_results.empty(); }));
            EXPECT_EQ(H().pair_results[0], std::make_pair(kHeadset, c.paired)) << c.pin;
            Pump(500);  // the paired list asked for again
            // Heard starts this count at -1, so 0 means that a list arrived and was empty, not
            // that none came.
            EXPECT_EQ(H().paired_count, c.paired ? 1 : 0);
            EXPECT_EQ(H().paired_null, !c.paired) << "an empty list comes as null";
            EXPECT_EQ(hs.key_valid, c.paired);
        });
        EXPECT_FALSE(r.fatal) << c.pin << " code " << r.code << " info " << r.info;
    }
}

TEST(BtLinks, RequestsAnsweredAtOnce) {
    sim::BtAir air;
    air.AddPeer(Peer(BtPeerKind::kHeadset, "HS-1", kHeadset));
    const auto r = OnAir(air, [&] {
        // Disconnecting without a link is answered true, since the wanted state already holds; the
        // other requests here ask for something that cannot be done and get false.
        BT_ReqDisconnect(kHeadset, &btlink::OnResult);  // no link
        BT_ReqPair(kHeadset, &btlink::OnPair, &btlink::OnPin);  // not found by a scan
        auto* buffer = static_cast<uint8_t*>(OS_Malloc(4));
        BT_ReqSppSend(kSerial, buffer, 4, &btlink::OnResult);  // not the connected address
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);  // not paired
        BT_ReqSetPairedListener(&btlink::OnPaired);
        // One pass over the waiting calls, with no virtual time, is enough for the answers;
        // nothing here may wait for the air.
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        // Answers come in the order of the requests. The pairing is missing from this list only
        // because it answers through OnPair, which keeps its own list.
        const std::vector<std::pair<uint64_t, bool>> expected{{kHeadset, true}, {kSerial, false}, {kHeadset, false}};
        EXPECT_EQ(H().results, expected);
        EXPECT_EQ(H().pair_results, (std::vector<std::pair<uint64_t, bool>>{{kHeadset, false}}));
        BT_PostResultToMain(0, nullptr);
        EXPECT_EQ(H().paired_count, 0);
        EXPECT_TRUE(H().paired_null);
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(BtLinks, HeadsetLinkAudioAndItsEnds) {
    sim::BtAir air;
    auto& hs = air.AddPeer(Peer(BtPeerKind::kHeadset, "HS-1", kHeadset));
    const auto r = OnAir(air, [&] {
        BT_SetAudioObserver(&btlink::OnAudio);
        ASSERT_TRUE(btlink::ScanAndPair(kHeadset, "1234"));
        // Results are read by index from here on, so the list is emptied before each new group of
        // requests.
        H().results.clear();
        // Profile 3 is not offered: the connect fails, the link stays idle.
        BT_ReqConnect(kHeadset, 3, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        Pump(100);
        EXPECT_EQ(H().results, (std::vector<std::pair<uint64_t, bool>>{{kHeadset, false}}));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
        EXPECT_EQ(BT_GetCurrentDevice(), BT_NO_DEVICE);

        H().results.clear();
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }));
        EXPECT_EQ(H().results[0], std::make_pair(kHeadset, true));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_CONNECTED);
        // The observer follows the gateway link, not the audio link: it has heard true although
        // the headset's audio is still closed, as the checks below show.
        EXPECT_EQ(H().audio, std::vector<bool>{true});
        EXPECT_TRUE(hs.headset_open);
        EXPECT_FALSE(hs.audio_open) << "the audio link waits for a request";

        // A second connect while linked answers false and changes nothing.
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        // The wait gives the refusal time to arrive and would also expose a link that was wrongly
        // taken down or set up again.
        Pump(100);
        ASSERT_EQ(H().results.size(), 2u);
        EXPECT_EQ(H().results[1], std::make_pair(kHeadset, false));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_CONNECTED);
        EXPECT_EQ(BT_ReqConnectAddress(), kHeadset);

        // Audio on request; opposite requests while it is in flight lead
        // to one more operation, for the final target only.
        BT_PostAudioRequest(1);
        // Runs the request without letting time pass, so the open is started but cannot have
        // finished. The requests that follow depend on meeting it in flight.
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_TRUE(BT_AudioInFlight());
        BT_PostAudioRequest(0);
        BT_PostAudioRequest2(1);
        // The targets asked for are 0, 1, 0, through both request functions. Only the last one
        // counts: the open ends, the target is 0, one close follows, which makes 2 operations and
        // not 4.
        BT_PostAudioRequest2(0);
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        ASSERT_TRUE(PumpUntil([] { return !BT_AudioInFlight(); }));
        // The flag may drop before a surplus operation would start, so some more time passes
        // before the operations are counted.
        Pump(200);
        EXPECT_EQ(hs.audio_requests, 2u) << "the open, then one close";
        EXPECT_FALSE(hs.audio_open);
        EXPECT_FALSE(BT_AudioApplied());
        BT_PostAudioRequest2(1);
        // Waits for both sides, the headset's open audio and the manager's finished operation;
        // dropping the audio earlier would test an operation in flight instead.
        ASSERT_TRUE(PumpUntil([&] { return hs.audio_open && !BT_AudioInFlight(); }));

        // The headset closes its audio by itself: the gateway is closed, the
        // owner hears of the lost link, nothing stops.
        air.DropAudio(hs);
        ASSERT_TRUE(PumpUntil([] { return !H().disconnected.empty(); }));
        EXPECT_EQ(H().disconnected[0], kHeadset);
        // The list covers the whole test, so the audio links opened and closed on request in
        // between added no entry.
        EXPECT_EQ(H().audio, (std::vector<bool>{true, false}));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
        EXPECT_EQ(BT_GetAgState(), BT_PROFILE_NONE);
        EXPECT_FALSE(hs.headset_open);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A disconnect asked for while the audio link is being opened leaves the
// gateway to the audio result: the gateway is closed after it, the
// disconnect is answered and nothing stops.
TEST(BtLinks, DisconnectWhileTheAudioLinkOpens) {
    sim::BtAir air;
    auto& hs = air.AddPeer(Peer(BtPeerKind::kHeadset, "HS-1", kHeadset));
    const auto r = OnAir(air, [&] {
        BT_SetAudioObserver(&btlink::OnAudio);
        ASSERT_TRUE(btlink::ScanAndPair(kHeadset, "1234"));
        H().results.clear();
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }));
        ASSERT_EQ(H().results[0], std::make_pair(kHeadset, true));
        BT_PostAudioRequest(1);
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        // The test means nothing if the open has already ended, so this is an ASSERT.
        ASSERT_TRUE(BT_AudioInFlight());
        BT_ReqDisconnect(kHeadset, &btlink::OnResult);
        // Again no time passes: the disconnect is handled while the audio result is still
        // outstanding.
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_EQ(BT_GetAgState(), BT_PROFILE_CONNECTED) << "the gateway waits for the audio result";
        // The connect gave the first result, so the second is the disconnect's answer. It comes
        // only after the audio operation has ended and the gateway has been closed.
        ASSERT_TRUE(PumpUntil([] { return H().results.size() == 2; }));
        EXPECT_EQ(H().results[1], std::make_pair(kHeadset, true));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
        EXPECT_EQ(BT_GetAgState(), BT_PROFILE_NONE);
        EXPECT_FALSE(BT_AudioInFlight());
        EXPECT_FALSE(hs.headset_open);
        EXPECT_FALSE(hs.audio_open);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(BtLinks, DisconnectAndOutOfRange) {
    sim::BtAir air;
    auto& hs = air.AddPeer(Peer(BtPeerKind::kHeadset, "HS-1", kHeadset));
    const auto r = OnAir(air, [&] {
        ASSERT_TRUE(btlink::ScanAndPair(kHeadset, "1234"));
        // A disconnect asked for while the gateway connects: the gateway is
        // closed as soon as it is up, the connect fails, the disconnect is
        // answered.
        H().results.clear();
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        // No call runs between the two requests, so the disconnect finds the connect unfinished.
        // Its answer goes to OnPair, which keeps it out of the results list, where entry 0 must be
        // the connect's.
        BT_ReqDisconnect(kHeadset, &btlink::OnPair);
        ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }));
        EXPECT_EQ(H().results[0], std::make_pair(kHeadset, false));
        EXPECT_EQ(H().pair_results.back(), std::make_pair(kHeadset, true)) << "the disconnect's answer";
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
        EXPECT_FALSE(hs.headset_open);
        // The order matters: the range case comes second and leaves the headset out of range,
        // which the paging checks after the loop need.
        for (bool by_range : {false, true}) {
            H().results.clear();
            H().disconnected.clear();
            BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
            ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }));
            ASSERT_EQ(H().results[0], std::make_pair(kHeadset, true));
            if (by_range) {
                air.SetInRange(hs, false);
                // A link lost by range reaches the owner through OnDisconnected.
                ASSERT_TRUE(PumpUntil([] { return !H().disconnected.empty(); }));
                EXPECT_EQ(H().disconnected[0], kHeadset);
            } else {
                BT_ReqDisconnect(kHeadset, &btlink::OnResult);
                ASSERT_TRUE(PumpUntil([] { return H().results.size() == 2; }));
                EXPECT_EQ(H().results[1], std::make_pair(kHeadset, true));
                // A disconnect the owner asked for is told by its result alone, without a second
                // notice through OnDisconnected.
                EXPECT_TRUE(H().disconnected.empty());
            }
            EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
            EXPECT_EQ(BT_ReqConnectAddress(), 0u);
        }
        // Out of range, a connect fails after the page time-out.
        H().results.clear();
        BT_ReqConnect(kHeadset, 1, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        // Together with the wait below this brackets the time-out: no answer within 4 s, the
        // failure at the latest 3 s after that.
        Pump(4000);
        EXPECT_TRUE(H().results.empty()) << "still paging";
        ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }, 3000));
        EXPECT_EQ(H().results[0], std::make_pair(kHeadset, false));
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);

        // A second connect while the first still pages is answered as
        // failed at once; the first one ends by its page time-out.
        for (uint32_t profile : {1u, 2u}) {
            H().results.clear();
            BT_ReqConnect(kHeadset, profile, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
            Pump(1000);
            ASSERT_EQ(BT_GetLinkState(), BT_LINK_CONNECTING);
            BT_ReqConnect(kHeadset, profile, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
            // Short against the time-out measured above: 1000 + 100 ms have passed since the first
            // connect, so the single result can only be the second one's.
            Pump(100);
            ASSERT_EQ(H().results.size(), 1u) << "the second connect answered at once";
            EXPECT_EQ(H().results[0], std::make_pair(kHeadset, false));
            EXPECT_EQ(BT_GetLinkState(), BT_LINK_CONNECTING) << "the first one still pages";
            ASSERT_TRUE(PumpUntil([] { return H().results.size() == 2; }, 6000));
            EXPECT_EQ(H().results[1], std::make_pair(kHeadset, false));
            EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(BtLinks, SerialPortDataBothWaysAndServices) {
    sim::BtAir air;
    auto& dev = air.AddPeer(Peer(BtPeerKind::kSerial, "GPS", kSerial));
    const auto r = OnAir(air, [&] {
        ASSERT_TRUE(btlink::ScanAndPair(kSerial, "1234"));
        BT_ReqDiscover(kSerial, &btlink::OnDiscovered);
        ASSERT_TRUE(PumpUntil([] { return !H().discovered.empty(); }));
        EXPECT_EQ(H().discovered[0], std::make_pair(kSerial, BT_SERVICE_SERIAL));
        // The discovery must leave the link side idle, or the connect that follows would be
        // refused as a second one.
        EXPECT_EQ(BT_GetLinkState(), BT_LINK_IDLE);

        H().results.clear();
        BT_ReqConnect(kSerial, 2, &btlink::OnData, &btlink::OnDisconnected, &btlink::OnResult);
        ASSERT_TRUE(PumpUntil([] { return !H().results.empty(); }));
        ASSERT_EQ(H().results[0], std::make_pair(kSerial, true));
        EXPECT_TRUE(dev.serial_open);

        air.SendText(dev, "hello radio");
        ASSERT_TRUE(PumpUntil([] { return !H().data.empty(); }));
        // OnData copies the bytes into a string and frees the buffer it was given, so the text can
        // be compared at leisure.
        EXPECT_EQ(H().data[0], "hello radio");

        // The buffer goes with the request: the test neither frees nor touches it after the send.
        auto* buffer = static_cast<uint8_t*>(OS_Malloc(5));
        std::memcpy(buffer, "ABCDE", 5);
        BT_ReqSppSend(kSerial, buffer, 5, &btlink::OnResult);
        // The results since the last clear are counted: connect 1, send 2, disconnect 3.
        ASSERT_TRUE(PumpUntil([] { return H().results.size() == 2; }));
        EXPECT_EQ(H().results[1], std::make_pair(kSerial, true));
        EXPECT_EQ(std::string(dev.received.begin(), dev.received.end()), "ABCDE");

        BT_ReqDisconnect(kSerial, &btlink::OnResult);
        ASSERT_TRUE(PumpUntil([] { return H().results.size() == 3; }));
        EXPECT_EQ(H().results[2], std::make_pair(kSerial, true));
        EXPECT_FALSE(dev.serial_open);
        // The answer to the disconnect does not wait for the ACL link to go, so its count is read
        // only after another 500 ms.
        Pump(500);
        EXPECT_EQ(clxLinkCount(), 0u) << "the ACL link went with its last user";
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(BtLinks, FoundDevicesKeptByKindUpToFifteen) {
    sim::BtAir air;
    const auto r = OnAir(air, [&] {
        BT_ReqScan(&btlink::OnFound, &btlink::OnScanComplete);
        // The scan request must have run before the records come in; they are then fed straight
        // into the stack's event entry, with no peer on the air.
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        const uint32_t kinds[] = {0, 3, 5, 1, 2, 4};
        for (uint32_t i = 0; i < 20; ++i) {
            ClxDeviceRecord d{};
            std::snprintf(d.name, sizeof d.name, "D%u", i);
            d.address[0] = static_cast<uint8_t>(i + 1);
            d.device_id = static_cast<uint16_t>(100 + i);
            // The kinds repeat every six records, so those at positions 3, 4 and 5 of each round
            // are listed: i = 3, 4, 5, 9, 10, 11, 15, 16 and 17.
            d.kind = kinds[i % 6];
            // The record is a local of the loop and is gone when the calls run below, so the event
            // entry has to take what it needs before it returns.
            BT_OnStackEvent(BT_GapHandle(), nullptr, CLX_EV_GAP_DEVICE_FOUND, &d, 0);
        }
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        // Kinds 1, 2 and 4 only: 9 of 20 (0, 3 and 5 are not listed).
        EXPECT_EQ(BT_GetScanList()->count, 9u);
        // Twenty more of a listed kind meet a list of 9: six fill it up to 15 and the other
        // fourteen are dropped.
        for (uint32_t i = 20; i < 40; ++i) {
            ClxDeviceRecord d{};
            d.address[0] = static_cast<uint8_t>(i + 1);
            d.device_id = static_cast<uint16_t>(100 + i);
            d.kind = 1;
            BT_OnStackEvent(BT_GapHandle(), nullptr, CLX_EV_GAP_DEVICE_FOUND, &d, 0);
        }
        btlink::RunCalls(OS_TASK_BLUETOOTH_MAIN);
        EXPECT_EQ(BT_GetScanList()->count, 15u);
        // Dropped devices are not reported either: the requester hears of exactly the devices in
        // the list.
        EXPECT_EQ(H().found.size(), 15u);
        // The first listed record was i = 3 with id 100 + 3. It is still in front, so a full list
        // turns newcomers away and does not push out the oldest.
        EXPECT_EQ(BT_GetScanList()->entries[0].handle, 103u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace bt_links_test
