// Zone and channel selection on the ranges-ready configuration (zones 2
// "Zone A" and 3 "Zone B"; pairs (2, 1) kind 1, (2, 2) kind 5, (3, 3)
// kind 1, (3, 4) kind 5 with flag-code bit 4; address values 0x00010064 up):
// change kinds to change messages and codeplug requests, the scan state,
// list events, channel queries, external selection and the current-channel
// summary after a list.
#include "trunked_app/trkapp_selection.h"

#include <gtest/gtest.h>

#include "tests/trunked_app/trkapp_selection_support.h"

namespace trkapp_selection_test {

namespace {

using seltest::Bytes;
using seltest::Entry;
using seltest::Install;
using seltest::Msg;
using seltest::Sent;

using seltest::Message;

// A 0x1CD6 record: node and sub-address, kind, value, index (the query's
// byte), flags, zone, channel, reason (the query's word), flag, tag.
Bytes Record(uint32_t kind, uint8_t index, uint16_t zone, uint16_t channel, uint8_t flags = 0, uint32_t value = 0,
             uint32_t word = 0) {
    // Offsets count from the start of the whole message, header included, so the last field
    // written here, four bytes at 36, ends exactly at the length of 40. A new field needs a longer
    // message first.
    Bytes m = Message(0x1CD6, 40);
    // Node 7 and sub-address 2 are fixed for every record. ChannelQueriesAnswerByFlags expects
    // them back in the replies, which shows that an answer goes to the asker.
    m[8] = 7;
    m[9] = 2;
    be::Put32(&m[12], kind);
    be::Put32(&m[16], value);
    m[20] = index;
    m[21] = flags;
    be::Put16(&m[22], zone);
    be::Put16(&m[24], channel);
    be::Put32(&m[28], word);
    // The tag is 1 in each record, and ChangeRecordsOfTheMmiAndTheirKinds checks for that 1 in the
    // change message.
    be::Put32(&m[36], 1);
    return m;
}

// Decodes the one channel change posted since the list was last cleared. It clears nothing itself,
// so a caller that triggers a second change must clear Posted() in between, or the count check
// fails with two. With none posted the test fails but goes on, and the caller gets a zeroed struct
// instead of a read past the end of an empty list.
TRKAPP_ChannelChange OnlyChange() {
    const auto sent = Sent(TRKAPP_MSG_CHANNEL_CHANGE);
    EXPECT_EQ(sent.size(), 1u);
    TRKAPP_ChannelChange c{};
    if (!sent.empty()) {
        EXPECT_TRUE(TRKAPP_ReadChannelChange(Msg(sent.back()), &c));
    }
    return c;
}

// Adds nothing to the shared fixture; it only gives the tests below their suite name.
class Selection : public seltest::SelectionFixture {};

// With zone 0 the request leaves the choice of zone to the code. The answer comes from list entry
// 0 if that has a zone, and from the database default if not. Both halves ask for a channel
// explicitly, so only the zone is under test.
TEST_F(Selection, KindSevenWithZoneZeroTakesEntryZeroZoneElseTheDefault) {
    LoadReady();
    Run([] {
        // Built-in list: entry 0 has no zone, the default zone answers.
        TRKAPP_RequestChannelChange(7, 0, 0, 2, 4, 0, 9);
        // The request's fifth argument 4 and last argument 9 come back as reason and tag. They
        // differ from each other and from the channel 2, so swapped fields would show.
        TRKAPP_ChannelChange c = OnlyChange();
        EXPECT_EQ(c.action, 0u);
        EXPECT_EQ(c.zone, DB_GetDefaultZone());
        EXPECT_EQ(c.requestedZone, c.zone);
        EXPECT_EQ(c.channel, 2);
        EXPECT_EQ(c.reason, 4u);
        EXPECT_EQ(c.tag, 9u);
        // Entry 0 in zone 3.
        Install({Entry(0x10066, 3, 3), Entry(0x10067, 2, 2)});
        // Installing a list posts messages of its own, so they are dropped here. Otherwise
        // OnlyChange could count a change that the request below did not cause.
        seltest::Posted().clear();
        TRKAPP_RequestChannelChange(7, 0, 0, 4, 1, 0, 1);
        c = OnlyChange();
        EXPECT_EQ(c.zone, 3);
        EXPECT_EQ(c.channel, 4);
    });
}

// Change kinds 13 and 14 never yield a channel change here. Each case ends in either one codeplug
// call or one notice. The flags show how kind and record combine: (2, 2) gives 0x20 with kind 13
// and 0x30 with kind 14, while (3, 4) reaches 0x30 with kind 13 because its flag code already has
// bit 4. The address values follow the order of the pairs, so (2, 2) is 0x00010065 and (3, 4) is
// 0x00010067.
TEST_F(Selection, DirectCodeplugChangesByRecordKind) {
    LoadReady();
    Run([] {
        struct Case {
            uint32_t kind;
            uint16_t zone;
            uint16_t channel;
            uint32_t notice;  // 0: a 0x1C45 goes out
            uint16_t flags;
            uint32_t value;
        } const cases[] = {
            {14, 2, 1, TRKAPP_NOTICE_NOT_CALLABLE, 0, 0},  // kind 1 asked with change kind 14
            {13, 2, 1, 0, 0x00, 0x00010064},
            {13, 2, 2, 0, 0x20, 0x00010065},
            {14, 2, 2, 0, 0x30, 0x00010065},
            {13, 3, 4, 0, 0x30, 0x00010067},               // flag-code bit 4
            {13, 2, 3, TRKAPP_NOTICE_NO_RECORD, 0, 0},     // no pairing
        };
        for (const Case& k : cases) {
            // The checks below count messages per case, so what the case before left behind has to
            // go first.
            seltest::Posted().clear();
            TRKAPP_RequestChannelChange(k.kind, 0, k.zone, k.channel, 1, 0, 1);
            const auto calls = Sent(TRKAPP_MSG_CODEPLUG_CALL);
            // Status notices arrive as result reports 0x1C4A {u32 kind}.
            const auto reports = Sent(PERS_MSG_1C4A);
            const uint32_t notices = static_cast<uint32_t>(reports.size());
            // The report's kind is read at offset 12 only when a report came, since reports[0]
            // does not exist in the cases that succeed.
            const uint32_t kind = notices != 0 ? be::Get32(reports[0].data() + 12) : 0;
            EXPECT_TRUE(Sent(TRKAPP_MSG_CHANNEL_CHANGE).empty());
            if (k.notice != 0) {
                EXPECT_TRUE(calls.empty()) << k.kind << " " << k.channel;
                EXPECT_EQ(notices, 1u);
                EXPECT_EQ(kind, k.notice);
                continue;
            }
            // A fatal assertion, because calls[0] is read next. Inside the lambda it leaves only
            // the lambda, so the remaining cases are skipped but Run still returns normally.
            ASSERT_EQ(calls.size(), 1u) << k.kind << " " << k.channel;
            EXPECT_EQ(notices, 0u);
            TRKAPP_CodeplugCall c{};
            ASSERT_TRUE(TRKAPP_ReadCodeplugCall(Msg(calls[0]), &c));
            EXPECT_EQ(c.flags, k.flags) << k.kind << " " << k.channel;
            EXPECT_EQ(c.addrValue, k.value);
            EXPECT_EQ(c.zone, k.zone);
            EXPECT_EQ(c.channel, k.channel);
        }
    });
}

// Kind 40 is unknown. With ranges ready it is reported and no message goes out. Without ranges
// even the valid kind 7 is dropped silently and kind 40 is not reported, so the ranges are checked
// before the kind.
TEST_F(Selection, UnknownKindIsReportedAndNothingHappensWithoutRanges) {
    LoadReady();
    Run([] {
        TRKAPP_RequestChannelChange(40, 0, 2, 1, 1, 0, 1);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_CHANGE_KIND));
        EXPECT_TRUE(seltest::Numbers().empty());
    });
    // An empty configuration leaves the ranges unready, which the first assertion of the next run
    // confirms before anything is concluded from the silence.
    LoadTrunked("");
    Run([] {
        ASSERT_FALSE(DB_RangesReady());
        TRKAPP_RequestChannelChange(7, 0, 2, 1, 1, 0, 1);
        TRKAPP_RequestChannelChange(40, 0, 2, 1, 1, 0, 1);
        EXPECT_FALSE(drvtest::Reported(TRKAPP_ERR_CHANGE_KIND));
        EXPECT_TRUE(seltest::Numbers().empty());
    });
}

// The same change request, this time arriving as a record. Kinds 11, 15 and 23 take the pair given
// in the record, while 9 and 17 take it from the installed list, which is why their zone and
// channel are 0. Kind 7 with channel 9 shows a partial repair: zone 3 is kept and only the channel
// falls back to the default.
TEST_F(Selection, ChangeRecordsOfTheMmiAndTheirKinds) {
    LoadReady();
    Run([] {
        // Entry 1 holds (3, 3) and entry 0 holds (2, 1). The cases for kinds 9 and 17 can
        // therefore tell from the result which entry was used.
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)});
        seltest::Posted().clear();
        struct Case {
            uint32_t kind;
            uint8_t index;
            uint16_t zone;
            uint16_t channel;
            uint32_t action;
            uint16_t wantZone;
            uint16_t wantChannel;
        } const cases[] = {
            {11, 0, 3, 4, 1, 3, 4},
            {15, 0, 2, 2, 3, 2, 2},
            {23, 0, 3, 3, 16, 3, 3},
            {9, 0, 0, 0, 4, 3, 3},   // list mode 0: entry 1
            {17, 1, 0, 0, 7, 3, 3},  // entry 1's pair
            {7, 0, 3, 9, 0, 3, DB_GetDefaultChannel()},  // channel outside range B
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            const Bytes r = Record(k.kind, k.index, k.zone, k.channel);
            // The handler takes a non-const message, hence the cast. Its return value 1 is checked
            // for each kind, so a record that is not taken fails here and not only at the missing
            // change.
            EXPECT_EQ(TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(r))), 1u);
            const TRKAPP_ChannelChange c = OnlyChange();
            EXPECT_EQ(c.action, k.action) << k.kind;
            EXPECT_EQ(c.zone, k.wantZone) << k.kind;
            EXPECT_EQ(c.channel, k.wantChannel) << k.kind;
            // Reason 0 and tag 1 match what Record wrote at offsets 28 and 36.
            EXPECT_EQ(c.reason, 0u);
            EXPECT_EQ(c.tag, 1u);
        }
    });
}

// The two words of the message form one address value, the first being the upper half. Words 1 and
// 102 make 0x00010066, as 102 is 0x66, which is entry 1 of the list with pair (3, 3). Words 1 and
// 101 make 0x00010065, which is not in the list but belongs to the codeplug pair (2, 2), and the
// change then carries index 0. Word 999 matches nothing and ends in a notice.
TEST_F(Selection, CodeplugSelectionByAddress) {
    LoadReady();
    Run([] {
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)});
        struct Case {
            uint16_t number;
            uint16_t a;
            uint16_t b;
            uint8_t kind1;
            bool changed;
            uint16_t zone;
            uint16_t channel;
            uint8_t index;
            uint32_t reason;
            uint32_t tag;
        } const cases[] = {
            {0x2C12, 1, 102, 1, true, 3, 3, 1, 0, 3},
            {0x2C12, 1, 999, 1, false, 0, 0, 0, 0, 0},
            {0x2C13, 1, 101, 0, true, 2, 2, 0, 2, 1},
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            TRKAPP_CallAnswerMsg m{};
            m.header_msg = OS_Message{sizeof m, k.number, OS_MSG_KIND_QUEUED};
            // Node 4 appears nowhere else in this test, so finding it in the failure report below
            // proves that the notice goes back to the sender of the request.
            m.address = PERS_NodeAddress{4, 2, 0, 0};
            m.word_a = k.a;
            m.word_b = k.b;
            m.value = k.kind1;
            EXPECT_EQ(TRKAPP_HandleListModelMessage(&m.header_msg), 1u);
            const auto changes = Sent(TRKAPP_MSG_CHANNEL_CHANGE);
            const auto reports = Sent(PERS_MSG_1C4A);
            EXPECT_EQ(reports.size(), k.changed ? 0u : 1u) << k.b;
            // Both values are read only if a report exists. The successful cases have none and
            // keep 0.
            const uint32_t kind = reports.empty() ? 0 : be::Get32(reports[0].data() + 12);
            const uint8_t node = reports.empty() ? 0 : reports[0][8];
            ASSERT_EQ(changes.size(), k.changed ? 1u : 0u) << k.b;
            if (!k.changed) {
                EXPECT_EQ(kind, TRKAPP_NOTICE_NOT_FOUND);
                EXPECT_EQ(node, 4);
                continue;
            }
            TRKAPP_ChannelChange c{};
            ASSERT_TRUE(TRKAPP_ReadChannelChange(Msg(changes[0]), &c));
            EXPECT_EQ(c.zone, k.zone) << k.b;
            EXPECT_EQ(c.channel, k.channel) << k.b;
            EXPECT_EQ(c.index, k.index);
            EXPECT_EQ(c.reason, k.reason);
            EXPECT_EQ(c.tag, k.tag);
        }
    });
}

// A pair is repaired by keeping the half that is usable. For (3, 1) the channel is valid but lies
// in zone 2, so the zone gives way. For (3, 0) the zone is valid and the channel becomes the one
// in zone 3 nearest to the default. With (0, 0) nothing can be kept and both defaults are used.
TEST_F(Selection, SelectValidPairRepairsZoneAndChannel) {
    LoadReady();
    Run([] {
        struct Case {
            uint16_t zone;
            uint16_t channel;
            uint16_t wantZone;
            uint16_t wantChannel;
        } const cases[] = {
            {0, 0, DB_GetDefaultZone(), DB_GetDefaultChannel()},
            {3, 1, 2, 1},  // valid channel: the nearest zone holding it
            {3, 0, 3, DB_NearestChannelInZone(3, DB_GetDefaultChannel(), 1)},
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // One change must result for every input, also for (0, 0), which OnlyChange checks by
            // its count.
            TRKAPP_SelectValidPair(k.zone, k.channel);
            const TRKAPP_ChannelChange c = OnlyChange();
            EXPECT_EQ(c.zone, k.wantZone) << k.zone << "/" << k.channel;
            EXPECT_EQ(c.channel, k.wantChannel) << k.zone << "/" << k.channel;
        }
    });
}

// 0x2C15: scan mode u32, scan channel, relative flag, count, zone values.
Bytes ScanZones(uint32_t mode, uint16_t channel, bool relative, std::initializer_list<uint16_t> zones) {
    // The length of 64 leaves room for 24 zone values from offset 16 on. The helper does not check
    // this, so a longer list needs a longer message.
    Bytes m = Message(0x2C15, 64);
    be::Put32(&m[8], mode);
    be::Put16(&m[12], channel);
    m[14] = relative ? 1 : 0;
    m[15] = static_cast<uint8_t>(zones.size());
    uint32_t i = 0;
    // Each value takes two bytes: the list {2, 3} puts 2 at offset 16 and 3 at offset 18, in
    // big-endian order like the other fields.
    for (uint16_t z : zones) be::Put16(&m[16 + 2 * i++], z);
    return m;
}

// The mode decides where the wanted channel comes from, and the zones are then searched in the
// order given. Each part stores a new scan list over the former one, so the parts build on the
// same state and must stay in this order.
TEST_F(Selection, ScanZonesChooseTheFirstZoneHoldingTheChannel) {
    LoadReady();
    Run([] {
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)});
        // Mode 3: the list is stored, nothing is selected.
        seltest::Posted().clear();
        Bytes m = ScanZones(3, 4, false, {2, 3});
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        TRKAPP_ScanStateView v{};
        TRKAPP_GetScanStateForTest(&v);
        EXPECT_EQ(v.present, 1);
        EXPECT_EQ(v.mode, 3u);
        EXPECT_EQ(v.zoneCount, 2);
        EXPECT_TRUE(Sent(TRKAPP_MSG_CHANNEL_CHANGE).empty());
        // Mode 2 with channel 4, relative zone numbers 1 and 2: zone 3.
        m = ScanZones(2, 4, true, {1, 2});
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        TRKAPP_GetScanStateForTest(&v);
        EXPECT_EQ(v.zones[0], 2);
        EXPECT_EQ(v.zones[1], 3);
        // Nothing was cleared since mode 3, which is fine only because that part was just shown to
        // post no change.
        TRKAPP_ChannelChange c = OnlyChange();
        EXPECT_EQ(c.zone, 3);
        EXPECT_EQ(c.channel, 4);
        EXPECT_EQ(c.reason, 5u);
        // Mode 1: entry 1's channel 3, found in the second zone.
        seltest::Posted().clear();
        // The message's channel is 0 here, so the channel 3 that comes out cannot stem from the
        // message.
        m = ScanZones(1, 0, false, {2, 3});
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        c = OnlyChange();
        EXPECT_EQ(c.zone, 3);
        EXPECT_EQ(c.channel, 3);
    });
}

// A change to a zone outside the stored scan zones sends a scan exit in addition to the change
// itself. A change within them, or one made with no scan list at all, sends no exit.
TEST_F(Selection, ChangesLeavingTheScanListEndTheScan) {
    LoadReady();
    Run([] {
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)});
        // Without a scan list nothing is said.
        seltest::Posted().clear();
        TRKAPP_RequestChannelChange(7, 0, 3, 3, 1, 0, 1);
        EXPECT_TRUE(Sent(TRKAPP_MSG_SCAN_EXIT).empty());
        // Mode 0 over zone 2 (mode 0 picks the nearest channel of zone 2).
        Bytes m = ScanZones(0, 0, false, {2});
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        // Storing the list in mode 0 also selects a channel. That work is run to its end here, so
        // that it cannot mix with the messages of the first case.
        seltest::Drain();
        struct Case {
            uint16_t zone;
            bool exit;
        } const cases[] = {{2, false}, {3, true}};
        // Zone 2 has to come first, while the scan over zone 2 is still on. Only then does the
        // silence show that staying inside the list keeps the scan alive.
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // Channel 2 goes with zone 2 and channel 4 with zone 3, both configured pairs. The
            // change is therefore plain in each case and only the scan exit differs.
            TRKAPP_RequestChannelChange(7, 0, k.zone, k.zone == 2 ? 2 : 4, 1, 0, 1);
            const auto exits = Sent(TRKAPP_MSG_SCAN_EXIT);
            ASSERT_EQ(exits.size(), k.exit ? 1u : 0u) << k.zone;
            EXPECT_EQ(Sent(TRKAPP_MSG_CHANNEL_CHANGE).size(), 1u);
            if (!k.exit) continue;
            EXPECT_EQ(be::Get32(&exits[0][12]), 21u);
            EXPECT_EQ(be::Get32(&exits[0][16]), 1u);
        }
    });
}

// The count in the message may exceed what the state can hold, so the extra entries have to be cut
// off and not written past the arrays. The message really carries all 25 values, which rules out
// its length as the cause of the limit.
TEST_F(Selection, ScanSetStoresAtMostTwentyEntries) {
    LoadReady();
    Run([] {
        // Kind 4 with a count of 25 (and 25 values): 20 are kept.
        Bytes m = Message(0x2C14, 14 + 2 * 25);
        be::Put32(&m[8], 4);
        m[12] = 0;
        m[13] = 25;
        // The values alternate 1, 2, 1, 2 and so on. They are relative zone numbers, and so entry
        // 0 is stored with zone 2 and entry 1 with zone 3.
        for (uint32_t i = 0; i < 25; ++i) be::Put16(&m[14 + 2 * i], static_cast<uint16_t>(1 + i % 2));
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        TRKAPP_ScanStateView v{};
        TRKAPP_GetScanStateForTest(&v);
        EXPECT_EQ(v.entryCount, 20);
        EXPECT_EQ(v.entryNumbers[0], 1);
        EXPECT_EQ(v.entryZones[0], 2);
        EXPECT_EQ(v.entryZones[1], 3);
        uint16_t numbers[20] = {};
        // The trunking side was given the same 20 entries, and the lookup below works on them:
        // channel 4 is found in zone 3, the second of the two zones.
        EXPECT_EQ(T3_GetScanZonesForTest(numbers, 20), 20u);
        uint16_t zone = 0;
        EXPECT_TRUE(DB_FindScanZoneOfChannel(4, 0, &zone));
        EXPECT_EQ(zone, 3);
        EXPECT_EQ(STANDIN_Count("TRKAPP_TakeScanRecords"), 1u);
        EXPECT_TRUE(Sent(TRKAPP_MSG_CHANNEL_CHANGE).empty()) << "no restart without the scan flag";
        // The scan flag asks for a restart (action 18); kind 0 clears.
        be::Put32(&m[8], 0);
        m[12] = 1;
        TRKAPP_HandleListModelMessage(const_cast<OS_Message*>(Msg(m)));
        TRKAPP_GetScanStateForTest(&v);
        EXPECT_EQ(v.entryCount, 0);
        EXPECT_EQ(TRKAPP_GetScanFlag(), 1);
        // The only change since the start of the run: the first message was checked to have posted
        // none.
        EXPECT_EQ(OnlyChange().action, 18u);
    });
}

// A list answer turns into a list event depending on source and event together. Event 0 is posted
// for source 5 but not for source 0. Events 12 and 13 both give kind 2 and differ in the flag, 1
// and 0. The code is not fixed by the source alone either, as source 9 gives 4 with event 15 and 0
// with event 12.
TEST_F(Selection, ListEventsBySourceAndEvent) {
    LoadReady();
    Run([] {
        struct Case {
            uint32_t source;
            uint32_t event;
            bool posted;
            uint32_t kind;
            uint32_t code;
            uint8_t flag;
        } const cases[] = {
            {9, 14, false, 0, 0, 0}, {9, 15, true, 0, 4, 1}, {9, 3, false, 0, 0, 0}, {9, 12, true, 2, 0, 1},
            {0, 7, true, 0, 0, 1},   {0, 10, true, 0, 0, 0}, {0, 0, false, 0, 0, 0}, {0, 13, true, 2, 0, 0},
            {5, 0, true, 0, 4, 0},   {5, 15, true, 0, 4, 1}, {7, 12, true, 2, 5, 1}, {7, 14, false, 0, 0, 0},
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // Apart from the header, only operation and result are set. Node 3, expected below, is
            // therefore not a value taken from this answer.
            TRKAPP_ListAnswerMsg a{};
            a.header_msg = OS_Message{sizeof a, TRKAPP_MSG_LIST_ANSWER, OS_MSG_KIND_QUEUED};
            a.operation = k.source;
            a.result = k.event;
            TRKAPP_HandleListModelMessage(&a.header_msg);
            const auto sent = Sent(TRKAPP_MSG_LIST_EVENT);
            ASSERT_EQ(sent.size(), k.posted ? 1u : 0u) << k.source << "/" << k.event;
            if (!k.posted) continue;
            TRKAPP_ListEvent e{};
            ASSERT_TRUE(TRKAPP_ReadListEvent(Msg(sent[0]), &e));
            EXPECT_EQ(e.node, 3);
            EXPECT_EQ(e.kind, k.kind) << k.source << "/" << k.event;
            EXPECT_EQ(e.code, k.code) << k.source << "/" << k.event;
            EXPECT_EQ(e.flag, k.flag) << k.source << "/" << k.event;
        }
    });
}

// Flags, kind and value decide together whether a query gets a real answer or a list event with a
// reason code. Flag 0x08 is answered with 1 for kind 3 but gives event code 1 for kind 4. Flags
// 0x41 give event code 3 with value 0 and an answer of 1 with value 1. Without flags the event
// code is 5.
TEST_F(Selection, ChannelQueriesAnswerByFlags) {
    LoadReady();
    Run([] {
        struct Case {
            uint32_t kind;
            uint8_t flags;
            uint32_t value;
            uint16_t number;  // answer message
            uint32_t code;    // list event code when the number is 0x1CD3
            uint8_t answer;
        } const cases[] = {
            {2, 0x02, 0, TRKAPP_MSG_QUERY_SHORT, 0, 1},
            {2, 0x21, 0, TRKAPP_MSG_QUERY_ANSWER, 0, 0},
            {3, 0x08, 0, TRKAPP_MSG_QUERY_ANSWER, 0, 1},
            {4, 0x08, 0, TRKAPP_MSG_LIST_EVENT, 1, 0},
            {4, 0x10, 0, TRKAPP_MSG_LIST_EVENT, 2, 0},
            {2, 0x41, 0, TRKAPP_MSG_LIST_EVENT, 3, 0},
            {2, 0x41, 1, TRKAPP_MSG_QUERY_ANSWER, 0, 1},
            {2, 0x00, 0, TRKAPP_MSG_LIST_EVENT, 5, 1},
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // The byte 0x5A and the word 0x01020304 have no meaning to the choice of answer. Their
            // bytes all differ, so a wrong offset or byte order on the way back would show.
            const Bytes r = Record(k.kind, 0x5A, 0, 0, k.flags, k.value, 0x01020304);
            EXPECT_EQ(TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(r))), 1u);
            const auto numbers = seltest::Numbers();
            // Exactly one message of any number may go out, so a query can't be both answered and
            // reported as an event.
            ASSERT_EQ(numbers.size(), 1u) << k.kind << " " << int{k.flags};
            EXPECT_EQ(numbers[0], k.number) << k.kind << " " << int{k.flags};
            const Bytes& m = seltest::Posted()[0];
            if (k.number == TRKAPP_MSG_LIST_EVENT) {
                TRKAPP_ListEvent e{};
                ASSERT_TRUE(TRKAPP_ReadListEvent(Msg(m), &e));
                EXPECT_EQ(e.node, 7);
                EXPECT_EQ(e.sub, 2);
                EXPECT_EQ(e.code, k.code);
                EXPECT_EQ(e.flag, k.answer);
                continue;
            }
            TRKAPP_QueryAnswer a{};
            ASSERT_TRUE(TRKAPP_ReadQueryAnswer(Msg(m), &a));
            EXPECT_EQ(a.node, 7);
            EXPECT_EQ(a.byteValue, 0x5A);
            EXPECT_EQ(a.answerFlag, k.answer) << k.kind << " " << int{k.flags};
            EXPECT_EQ(a.value, k.value);
            // Only the long answer carries the query's word; the short one must read back as 0
            // there.
            EXPECT_EQ(a.word, k.number == TRKAPP_MSG_QUERY_ANSWER ? 0x01020304u : 0u);
        }
        // Kinds 0 and 1.
        for (uint32_t kind : {0u, 1u}) {
            seltest::Posted().clear();
            const Bytes r = Record(kind, 0, 0, 0);
            TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(r)));
            const auto sent = Sent(TRKAPP_MSG_QUERY_KIND01);
            ASSERT_EQ(sent.size(), 1u);
            TRKAPP_QueryAnswer a{};
            ASSERT_TRUE(TRKAPP_ReadQueryAnswer(Msg(sent[0]), &a));
            // These two kinds have a message number of their own, and the kind itself comes back
            // as the answer flag.
            EXPECT_EQ(a.answerFlag, kind);
        }
    });
}

// 0x1D25: address, word, zone, channel, byte.
Bytes External(uint16_t number, uint32_t value, uint16_t zone, uint16_t channel) {
    // The long form is 64 bytes with a text at offset 30, the short one 32 bytes with a single
    // byte at offset 28. The fields before that are shared, so one helper serves both.
    Bytes m = Message(number, number == TRKAPP_MSG_EXTERNAL_SELECT ? 64 : 32);
    be::Put32(&m[12], 2);
    be::Put32(&m[16], value);
    be::Put16(&m[20], 0x0123);
    be::Put16(&m[24], zone);
    be::Put16(&m[26], channel);
    if (number == TRKAPP_MSG_EXTERNAL_SELECT) {
        std::memcpy(&m[30], "hello", 5);
    } else {
        m[28] = 0x77;
    }
    return m;
}

// What counts is the lower half of the address value. In 0x00050006 it is 6, so the caller's flags
// and address go back unchanged and the zone stays 0 although 3 was asked. In 0x00050000 it is 0,
// so the pair is looked up and the answer is built from its record.
TEST_F(Selection, ExternalSelectionAnswersWithTheAddressOrTheRecord) {
    LoadReady();
    Run([] {
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)});
        seltest::Posted().clear();
        // An address with an ident: passed through.
        Bytes m = External(TRKAPP_MSG_EXTERNAL_SELECT_SHORT, 0x00050006, 3, 4);
        TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(m)));
        auto sent = Sent(TRKAPP_MSG_EXTERNAL_ANSWER_SHORT);
        ASSERT_EQ(sent.size(), 1u);
        TRKAPP_ExternalAnswer a{};
        ASSERT_TRUE(TRKAPP_ReadExternalAnswer(Msg(sent[0]), &a));
        EXPECT_EQ(a.flags, 0x0123);
        EXPECT_EQ(a.addrValue, 0x00050006u);
        EXPECT_EQ(a.zone, 0);
        EXPECT_EQ(a.byteValue, 0x77);
        // No ident: the record of (zone 0 -> entry 0's zone 2, channel 2).
        seltest::Posted().clear();
        m = External(TRKAPP_MSG_EXTERNAL_SELECT, 0x00050000, 0, 2);
        TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(m)));
        sent = Sent(TRKAPP_MSG_EXTERNAL_ANSWER);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(TRKAPP_ReadExternalAnswer(Msg(sent[0]), &a));
        // Flags 0x20 and format 1 replace the 0x0123 and 2 of the request, which shows that the
        // record supplied them. They agree with the flags of a kind 13 change to the same pair (2,
        // 2).
        EXPECT_EQ(a.flags, 0x20);
        EXPECT_EQ(a.addrFormat, 1u);
        EXPECT_EQ(a.addrValue, 0x00010065u);
        EXPECT_EQ(a.zone, 2);
        EXPECT_EQ(a.channel, 2);
        EXPECT_STREQ(a.text, "hello");
        // A pair without a record of kind 1 or 5: reported, nothing sent.
        seltest::Posted().clear();
        // Address value 0 has no ident, and (2, 3) is no configured pair, so neither way leads to
        // an answer.
        m = External(TRKAPP_MSG_EXTERNAL_SELECT_SHORT, 0, 2, 3);
        TRKAPP_HandleListUiRequest(const_cast<OS_Message*>(Msg(m)));
        EXPECT_TRUE(seltest::Numbers().empty());
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_EXTERNAL_SELECT_SHORT));
    });
}

// The counterpart of OnlyChange for summaries, with the same rule: clear Posted() before the step
// under test. If no summary came, the test fails and the caller gets a zeroed struct.
TRKAPP_ChannelSummary OnlySummary() {
    const auto sent = Sent(TRKAPP_MSG_CHANNEL_SUMMARY);
    EXPECT_EQ(sent.size(), 1u);
    TRKAPP_ChannelSummary s{};
    if (!sent.empty()) {
        EXPECT_TRUE(TRKAPP_ReadChannelSummary(Msg(sent.back()), &s));
    }
    return s;
}

// Installing a list is enough to make the summary go out. The kind in it depends on the record of
// the current pair and not on the list entry, whose address is the same 0x10064 in all three
// cases.
TEST_F(Selection, SummaryOfTheCurrentPairByRecordKind) {
    LoadReady();
    Run([] {
        struct Case {
            uint16_t zone;
            uint16_t channel;
            uint32_t kind;
            const char* text;
            const char* zoneName;
        } const cases[] = {
            {2, 1, 6, "Chan 1", "Zone A"},  // kind 1 with a prefix
            {2, 2, 2, "Chan 2", "Zone A"},  // kind 5
            {3, 4, 8, "Chan 4", "Zone B"},  // kind 5, flag-code bit 4
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // In the second argument the first value is the index of the current entry, the third
            // is the reselect byte and the last is the tag, which comes back in the summary as
            // 0x42.
            Install({Entry(0x10064, k.zone, k.channel), Entry(0x10066, 3, 3)}, {0, 32, 0, 0, 0x42});
            const TRKAPP_ChannelSummary s = OnlySummary();
            EXPECT_EQ(s.kind, k.kind) << k.channel;
            EXPECT_STREQ(s.text, k.text);
            EXPECT_EQ(s.textLength, std::strlen(k.text));
            EXPECT_STREQ(s.zoneName, k.zoneName);
            EXPECT_EQ(s.zone, k.zone);
            EXPECT_EQ(s.channel, k.channel);
            EXPECT_EQ(s.rangesReady, 1);
            EXPECT_EQ(s.tag, 0x42);
            // With index 0 current, the details on entry 0 describe the same pair as the summary
            // itself, so its channel name has to equal the text.
            EXPECT_EQ(s.entry0Current, 1);
            EXPECT_EQ(s.entry0ZoneHoldsChannel, 1);
            EXPECT_STREQ(s.entry0ChannelName, k.text);
            EXPECT_TRUE(Sent(TRKAPP_MSG_CHANNEL_CHANGE).empty());
        }
        TRKAPP_ScanTakersView v{};
        TRKAPP_GetScanTakersForTest(&v);
        // One address was handed on for each of the three cases. The last is 0x00010067, the
        // codeplug record of (3, 4), although entry 0 was installed with 0x10064.
        EXPECT_EQ(v.addresses, 3u);
        EXPECT_EQ(v.value, 0x00010067u);
        // The current entry names the pair; the reselect byte takes entry 1.
        seltest::Posted().clear();
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3), Entry(0x10065, 2, 2)}, {2, 32, 0, 0, 0});
        TRKAPP_ChannelSummary s = OnlySummary();
        EXPECT_EQ(s.channel, 2);
        EXPECT_EQ(s.currentIndex, 2);
        EXPECT_EQ(s.entry0Current, 0);
        seltest::Posted().clear();
        // The current index is 0, whose pair is (2, 1). Only the reselect byte 1 can lead to (3,
        // 3).
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3)}, {0, 32, 1, 0, 0});
        s = OnlySummary();
        EXPECT_EQ(s.zone, 3);
        EXPECT_EQ(s.channel, 3);
    });
}

// Two ways in which the current entry lacks a channel. For entry 0 the pair is repaired by a
// change to the defaults and no summary goes out. For entry 2 a summary is sent all the same,
// built from the entry's own address.
TEST_F(Selection, SummaryOfAnInvalidPairSelectsAValidOneInstead) {
    LoadReady();
    Run([] {
        // Entry 0 without a channel: no summary, a change to a valid pair.
        Install({Entry(0x10064, 0, 0), Entry(0x10066, 3, 3)});
        EXPECT_TRUE(Sent(TRKAPP_MSG_CHANNEL_SUMMARY).empty());
        const TRKAPP_ChannelChange c = OnlyChange();
        EXPECT_EQ(c.zone, DB_GetDefaultZone());
        EXPECT_EQ(c.channel, DB_GetDefaultChannel());
        // A current entry without a channel: its own address, unchecked.
        seltest::Posted().clear();
        Install({Entry(0x10064, 2, 1), Entry(0x10066, 3, 3), Entry(0x00090017, 0, 0, 1, 0, "917")},
                {2, 32, 0, 0, 0});
        const TRKAPP_ChannelSummary s = OnlySummary();
        // Kind 9 marks the summary built from the entry alone. Zone 0 is left as it is, with no
        // default put in its place.
        EXPECT_EQ(s.kind, 9u);
        EXPECT_EQ(s.addrValue, 0x00090017u);
        EXPECT_EQ(s.zone, 0);
        EXPECT_GT(s.textLength, 0);
    });
}

// Without ranges there are no pairs, so the summary is derived from which entries are active and
// which scan groups they belong to. In these entries the fourth value is the active state, and the
// fifth holds the group in its low bits: 0x03 is group 3, and 0x80 is bit 7 with no group.
TEST_F(Selection, SummaryWithoutRangesFromTheListItself) {
    LoadTrunked("");
    Run([] {
        ASSERT_FALSE(DB_RangesReady());
        struct Case {
            std::vector<TRKAPP_ListEntry> entries;
            uint32_t kind;
            const char* text;
            uint8_t group;
        } const cases[] = {
            // Only plain entries: kind 1.
            {{Entry(1, 0, 0, 1, 0), Entry(2, 0, 0, 1, 0)}, 1, "", 0},
            // One active bit-7 entry: kind 2 with its text.
            {{Entry(1, 0, 0, 0, 0), Entry(0x00010017, 0, 0, 1, 0x80, "902")}, 2, "", 0},
            // Scan group 3 with all members active, no name: kind 3.
            {{Entry(1, 0, 0, 1, 0x03), Entry(2, 0, 0, 1, 0x03), Entry(3, 0, 0, 0, 0)}, 3, "Scan3", 3},
            // Two groups fully active: kind 5 with an inactive entry, else 4.
            {{Entry(1, 0, 0, 1, 0x01), Entry(2, 0, 0, 1, 0x02), Entry(3, 0, 0, 0, 0)}, 5, "", 0},
            {{Entry(1, 0, 0, 1, 0x01), Entry(2, 0, 0, 1, 0x02)}, 4, "", 0},
        };
        // The configured name of scan group 3, if the configuration has one.
        char configured[TRKAPP_SUMMARY_TEXT_MAX + 1] = {};
        TRKAPP_ReadChannelText(3, configured, sizeof configured);
        for (const Case& k : cases) {
            seltest::Posted().clear();
            // The report check at the end of the loop must see only this case's errors, so those
            // of the previous case are cleared before the list is installed.
            SYSERR_ResetForTest();
            Install(k.entries);
            const TRKAPP_ChannelSummary s = OnlySummary();
            // The expected text follows the loaded configuration: its own name for group 3 if it
            // has one, otherwise the built text Scan3. The test thus holds with either.
            const bool named = k.kind == 3 && configured[0] != '\0';
            EXPECT_EQ(s.kind, k.kind) << k.text;
            if (k.kind == 2) {
                // The bit-7 entry's own display text.
                char text[TRKAPP_SUMMARY_TEXT_MAX + 1] = {};
                // Index 1 is the position of the bit-7 entry in that case's list. The text must
                // also not be empty, or two empty strings would pass as equal.
                TRKAPP_FormatEntryText(text, sizeof text, 1);
                EXPECT_STREQ(s.text, text);
                EXPECT_NE(text[0], '\0');
            } else {
                EXPECT_STREQ(s.text, named ? configured : k.text);
            }
            EXPECT_EQ(s.scanGroup, k.group);
            EXPECT_EQ(s.rangesReady, 0);
            // The error belongs to the fallback only. It must appear when group 3 has no name and
            // must be absent in every other case.
            EXPECT_EQ(drvtest::Reported(TRKAPP_ERR_SUMMARY_GROUP_NAME), k.kind == 3 && !named);
        }
    });
}

}  // namespace

}  // namespace trkapp_selection_test
