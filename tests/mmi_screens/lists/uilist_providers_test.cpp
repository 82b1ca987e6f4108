// List providers over the programmed records: the default radio's zone and
// channel lists through the list service, member channels, chain-entry
// classes, status lists, the paired-entry list, device, zone-channel,
// table-0x37 and group-record lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "tests/Bluetooth/bt_devmgr_support.h"
#include "mmi_screens/lists/uilist_chain_classes.h"
#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_pairing.h"
#include "mmi_screens/lists/uilist_record_lists.h"
#include "mmi_screens/lists/uilist_status_lists.h"
#include "pers/pers_clock.h"
#include "pers/pers_models.h"
#include "pers/pers_requests.h"
#include "pers/pers_services.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/mmi_screens/lists/db1_cells.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"

namespace uilist_providers_test {

namespace {
using namespace listtest;

class Providers : public dbtest::DbFixture {
protected:
    // Replaces the records at once, also while a list is open. Tests use this to change a chain
    // under a provider and then send it the notice.
    void Use(const Db1Cells& cells) { ASSERT_TRUE(Load(1, cells.Build())); }
};

template <typename F>
void OnBoard(F body) {
    const drvtest::Result r = drvtest::OnBoard([body] {
        Begin();
        STANDIN_Reset();
        // Contexts, registered folder functions and pairing state outlive a single test, so they
        // are cleared before the body. FolderSelectionsPostTheirRequests needs this: its first
        // list must find no functions registered.
        UILIST_NavResetForTest();
        UILIST_ChainClassesResetForTest();
        UILIST_PairingResetForTest();
        BT_DevMgrPowerOnForTest();  // nothing of an earlier boot
        boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);  // the manager's requests wait there
        body();
        BT_DevMgrResetForTest();
        UILIST_NavResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

struct Seen {
    std::string text;
    uint8_t type;
    uint32_t value;
};

// Every item from the first to the last.
std::vector<Seen> Walk(ListProvider* p) {
    std::vector<Seen> out;
    // The loop below reads an item before it first steps, so an empty list has to be caught here.
    if (p->ops->is_empty(p)) return out;
    p->ops->go_first(p);
    do {
        char text[UILIST_ITEM_TEXT_BYTES] = {};
        uint8_t length = 0, type = 0, first = 0, last = 0;
        uint32_t value = 0;
        p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value);
        out.push_back(Seen{text, type, value});
    } while (p->ops->go_next(p));
    return out;
}

std::string Names(const std::vector<Seen>& items) {
    std::string s;
    // The bar after every name keeps blanks and empty names visible in the compared string.
    for (const Seen& i : items) s += i.text + "|";
    return s;
}

std::string CurrentText(ListProvider* p) {
    char text[UILIST_ITEM_TEXT_BYTES] = {};
    uint8_t length = 0, type = 0, first = 0, last = 0;
    uint32_t value = 0;
    p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value);
    return text;
}

Bytes Select(uint16_t number, uint8_t index, int16_t offset, uint32_t word = 0) {
    Bytes m = Request(number, 24);
    m[12] = index;
    // The offset is signed and travels as two's complement, so -1 is sent as 0xFFFF.
    be::Put16(m.data() + 14, static_cast<uint16_t>(offset));
    be::Put32(m.data() + 16, word);
    return m;
}

// The list service's own messages of a request: without what the Bluetooth
// device manager reports on the way (a discovery's start).
std::vector<Bytes> SendList(Bytes m) {
    std::vector<Bytes> out;
    for (Bytes& b : Send(std::move(m))) {
        // The message number is read through the OS_Message header, as the messages here are plain
        // byte copies of it.
        const uint16_t n = reinterpret_cast<const OS_Message*>(b.data())->number;
        if (n != BT_MSG_STATUS && n != BT_MSG_DISCOVERY && n != BT_MSG_LIST_CHANGE && n != 0x1D61) {
            out.push_back(std::move(b));
        }
    }
    return out;
}

uint8_t OpenKind(uint32_t kind, uint16_t value = 0, uint8_t wrap = 0) {
    const auto out = SendList(Open(kind, wrap, value));
    EXPECT_EQ(out.size(), 1u);
    // EXPECT doesn't end the function, so an unanswered open has to return here before out[0] is
    // read. The value 255 is no usable context index.
    if (out.empty()) return 255;
    return out[0][13];
}

// The channel report 0x2C00 for a channel (the u32 at byte 12).
void ChannelIs(uint16_t channel) {
    Bytes m = Request(0x2C00, 20);
    be::Put32(m.data() + 12, channel);
    // Throws away what the report set off, so that it doesn't turn up among the answers to the
    // next request. The report has to come before a list is opened if the list is to start on the
    // channel.
    UILIST_ClearSelectorAndReload(Msg(m));
    Pump();
}

// ---- the default radio

TEST_F(Providers, DefaultRadioZonesAndChannels) {
    ASSERT_TRUE(Load(1, dbtest::DefaultConfigImage(1)));
    OnBoard([] {
        ChannelIs(4);
        const uint8_t zones = OpenKind(0);
        PageReply r = ReadPage(Send(Page(zones, 1, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "Channels Zone 1 ");
        ASSERT_EQ(r.count, 2u);
        EXPECT_EQ(r.items[0].flags & UILIST_ITEM_ACTIVE, 0);
        EXPECT_NE(r.items[1].flags & UILIST_ITEM_ACTIVE, 0) << "the channel's zone is the active list";

        const uint8_t channels = OpenKind(1);
        // The position is the number of the chain entry, not the index in the list: channel 4 is
        // the fifth item and sits in entry 7.
        EXPECT_EQ(UILIST_GetContextPosition(channels, 1), 7u) << "the cursor starts on channel 4's name entry";
        // Origin 2 counts from the last item. Two back from the eighth channel is the sixth, so a
        // page of five holds just three.
        r = ReadPage(Send(Page(channels, 2, -2, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "DMR 1 TS2 DMR 2 TS1 DMR 2 TS2 ");
        EXPECT_EQ(r.items[2].aux, 8u);
        r = ReadPage(Send(Page(channels, 1, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "ANALOG 1 ANALOG 2 ANALOG 3 ANALOG 4 DMR 1 TS1 ");
        // The extra word counts channels from 1 while the channel rows count from 0, which is why
        // channel 4 is at items[4] with 5 in this word.
        for (uint32_t i = 0; i < r.count; ++i) EXPECT_EQ(r.items[i].aux, i + 1) << i;
        EXPECT_NE(r.items[4].flags & UILIST_ITEM_ACTIVE, 0) << "channel 4 is in use";
        EXPECT_EQ(r.items[3].flags & UILIST_ITEM_ACTIVE, 0);

        // The third channel (two on from the first): a channel change for channel row 2.
        const auto out = Send(Select(UILIST_MSG_SELECT, channels, 2));
        EXPECT_EQ(UILIST_GetSecondChannel(), 2);
        const auto requests = Numbered(out, 0x2800);
        ASSERT_EQ(requests.size(), 1u);
        // Row 2 counts from 0 and is the third channel, ANALOG 3.
        EXPECT_EQ(be::Get32(requests[0].data() + 12), 2u);
        const auto results = Numbered(out, UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0][14], 2) << "the variant of a channel entry";

        // Choosing "Channels" makes list 1 active; its channel list is empty.
        // Call processing looks the list up among the configured channel
        // items (none here) and answers the requester: nothing to send.
        const auto listed = Send(Select(UILIST_MSG_SELECT, zones, 0));
        EXPECT_EQ(UILIST_GetActiveListId(), 1);
        const auto answers = Numbered(listed, PERS_MSG_ANSWER);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(be::Get32(answers[0].data() + 12), 99u);
        EXPECT_EQ(answers[0][16], 14) << "call kind: nothing sent";
        // The list has to be opened again, as the channels are those of the list that is active at
        // that time. Having no channels doesn't refuse the open; the page is simply empty.
        const auto empty = Send(Open(1));
        ASSERT_EQ(empty.size(), 1u);
        r = ReadPage(Send(Page(empty[0][13], 1, 0, 0, 5))[0]);
        EXPECT_EQ(r.count, 0u);
    });
}

// ---- member channels

Db1Cells Members(uint32_t zones) {
    Db1Cells d;
    // The number of zone records decides the names: with 30 the channels get zone letters, with 1
    // they are plain.
    d.Entries(0x08, zones);
    // Record 0: members 0 -> 1 -> 2 -> 3 -> 0 naming channels 5, 5, 7, 5.
    d.Set(0x011019, 0, 0).Set(0x011007, 0, 0).Set(0x011008, 0, 3).Set(0x01100A, 0, 1);
    d.Set(0x011016, 0, 0).Set(0x011017, 0, 7).Set(0x011018, 0, 0).Set(0x011029, 0, 0);
    const uint32_t channels[] = {5, 5, 7, 5};
    for (uint32_t m = 0; m < 4; ++m) {
        // The modulo closes the ring, member 3 leading back to 0. A walk has to stop at the member
        // it started from, as no end mark exists.
        d.Set(0x011201, m, channels[m]).Set(0x011202, m, (m + 1) % 4).Set(0x011204, m, 1);
    }
    for (uint32_t ch = 0; ch < 8; ++ch) {
        // Channel 5 is put in zone 28 and the others in zone 1, to get both a two-letter and a
        // one-letter prefix. The last field is 100 plus the channel, so the extra word of an item
        // tells which channel it came from.
        d.Set(0x010700, ch, ch == 5 ? 28 : 1).Set(0x010703, ch, 10 + ch).Set(0x010704, ch, 100 + ch);
        d.Set(0x010701, ch, 0);
        d.Text(0x014900, 10 + ch, "CH" + std::to_string(ch)).Set(0x014901, 10 + ch, 2);
    }
    d.Set(0x010503, 0, 0);
    return d;
}

TEST_F(Providers, MemberChannelsAreDistinctWithZoneLetters) {
    Use(Members(30));
    OnBoard([] {
        ListProvider* p = UILIST_NewMemberChannelList(0, 0, 1);
        const auto items = Walk(p);
        // Letters count as in spreadsheet columns: 1 is A, 26 is Z, 27 is AA and 28 is AB. The
        // three members that name channel 5 give one item, at the place of the first.
        EXPECT_EQ(Names(items), "AB: CH5|A: CH7|") << "zone 28 is AB";
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].value, 8u) << "channel 5 appears three times";
        EXPECT_EQ(items[1].value, 2u) << "channel 7 holds the enabled 0x11017 role";
        uint32_t aux = 0;
        // Walk left the cursor on the second item, channel 7, so the word is 100 + 7. The filter
        // checks below start from the same item.
        p->ops->get_item_aux(p, &aux);
        EXPECT_EQ(aux, 107u);

        // Kind 21's filters: channel 7 holds the variant-3 role while 0x11029 is 0.
        EXPECT_TRUE(UILIST_MemberEnabled(p));
        EXPECT_TRUE(UILIST_MemberNotRole2(p));
        EXPECT_FALSE(UILIST_MemberRole3Allowed(p));
        EXPECT_TRUE(UILIST_MemberNotRole4(p));
        // Channel 5 doesn't hold the role, so the filter that refused channel 7 lets it pass.
        p->ops->go_first(p);
        EXPECT_TRUE(UILIST_MemberRole3Allowed(p));

        // Variant 3 starts on the role's holder.
        ListProvider* v3 = UILIST_NewMemberChannelList(0, 0, 3);
        // Positions count the distinct channels from 0: channel 5 is 0 and channel 7 is 1,
        // although channel 7 is member 2 of the ring.
        EXPECT_EQ(v3->ops->get_position(v3), 1u);
        v3->ops->destroy(v3);

        // The cursor is still on channel 5 from go_first, and that is the channel sent at byte 16.
        // The two arguments become the requester's bytes 8 and 9.
        UILIST_PostMemberRequest(p, 4, 5);
        const auto out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), 0x1CB0);
        EXPECT_EQ(out[0].size(), 20u);
        EXPECT_EQ(out[0][8], 4);
        EXPECT_EQ(out[0][9], 5);
        EXPECT_EQ(be::Get16(out[0].data() + 16), 5);
        EXPECT_EQ(be::Get16(out[0].data() + 18), 0);
        p->ops->destroy(p);
    });
}

Db1Cells Record1(uint32_t channels) {
    Db1Cells d = Members(1);
    // Record 1 gets a ring of its own from member 10 on, clear of members 0 to 3 that record 0
    // uses.
    d.Set(0x011019, 1, 10);
    for (uint32_t m = 10; m < 10 + channels; ++m) {
        // Member m names channel m - 10, and the last one links back to 10. With six channels the
        // members are 10 to 15 and 15 closes the ring.
        d.Set(0x011201, m, m - 10).Set(0x011202, m, m == 9 + channels ? 10 : m + 1);
    }
    return d;
}

TEST_F(Providers, MemberChannelsWithOneZoneAndAfterAChange) {
    Use(Record1(6));
    OnBoard([this] {
        ListProvider* p = UILIST_NewMemberChannelList(0, 0, 0);
        EXPECT_EQ(Names(Walk(p)), "CH5|CH7|") << "one zone record: plain names";
        p->ops->destroy(p);

        // Position 5 of six channels; after 0x1CAD four remain.
        for (uint8_t wrap : {0, 1}) {
            // The pass before left four channels, so the six have to be loaded again before the
            // list is built.
            Use(Record1(6));
            ListProvider* q = UILIST_NewMemberChannelList(wrap, 1, 0);
            q->ops->set_position(q, 5);
            // The list now stands on position 5 of a chain that ends at 3. It learns of this from
            // the notice below.
            Use(Record1(4));
            Bytes notice = Request(0x1CAD, 20);
            // The handler gets the address of the pointer, as a rebuild may put another provider
            // there. Use q itself afterwards, not a copy taken earlier. It answers 0 for the
            // notice it acts on and 1 for the one it leaves alone.
            EXPECT_EQ(q->ops->on_message(Msg(notice), &q), 0u);
            // Four channels have positions 0 to 3. Without wrap the cursor stops on the last of
            // them, with wrap it goes round to the first.
            EXPECT_EQ(q->ops->get_position(q), wrap == 0 ? 3u : 0u) << int{wrap};
            Bytes other = Request(0x2C00, 20);
            EXPECT_EQ(q->ops->on_message(Msg(other), &q), 1u);
            q->ops->destroy(q);
        }
    });
}

// ---- chain-entry classes

// Table 0x0105 entries 0..2 link to 0x15 rows 0..2; entry 0's chains: kind
// 1 through 0x11D0E -> ring 20, 21; its channel's entry list empty; linked
// chain 0x11539 -> ring 30, 31, 32.
Db1Cells Chains() {
    Db1Cells d;
    for (uint32_t e = 0; e < 3; ++e) d.Set(0x010518, e, e);
    d.Set(0x011522, 0, 0).Set(0x011D0E, 0, 20).Set(0x011539, 0, 30);
    d.Set(0x011526, 0, 1);
    d.Text(0x014900, 20, "a").Text(0x014900, 21, "b");
    d.Text(0x014900, 30, "c").Text(0x014900, 31, "d").Text(0x014900, 32, "e");
    // Ring links the entries in a circle and gives them a common type, then one value each. Here
    // entries 30 to 32 get type 14 and the values 7, 8 and 9, which the filter in
    // CompositeListJoinsTheSubLists tells apart.
    d.Ring({20, 21}, 3, {0, 0}).Ring({30, 31, 32}, 14, {7, 8, 9});
    // Kind 31 folders: 0x11550 key 5, 0x11551 folder index 0 -> folder entry 40 -> ring 41, 42, 43.
    d.Set(0x011550, 0, 5).Set(0x011551, 0, 0).Set(0x01CB01, 0, 40).Set(0x014904, 40, 41);
    d.Ring({41, 42, 43}, 33, {1, 2, 3});
    // Row 2 matches the value of folder item 42, so selecting that item is what brings this word
    // into the request.
    d.Set(0x01CC00, 2, 0x12345678);
    // Kind 30 folders: folder index 0 -> entry 50 -> ring 51 (type 31), 52 (type 2).
    d.Set(0x01C901, 0, 50).Set(0x014904, 50, 51).Set(0x01CA02, 0, 52);
    // Set comes after Ring because Ring has just given both entries type 31; in the other order
    // entry 52 would lose its type 2.
    d.Ring({51, 52}, 31, {4, 5}).Set(0x014901, 52, 2);
    // The root chain 1 -> 2 -> 3; table 0x15D rows name entries 20, 21.
    d.Set(0x014F00, 1, 1).Ring({1, 2, 3}, 2, {0, 0, 0});
    d.Set(0x015D00, 0, 20).Set(0x015D00, 1, 21);
    d.Set(0x012600, 0, 0).Set(0x012215, 0, 0);
    return d;
}

// Serves as both registered functions. As the first it picks folder index 0, which leads to entry
// 50; as the second it picks row 0 of table 0xCA, which names entry 52 to start on.
uint16_t Folder(uint16_t) { return 0; }

TEST_F(Providers, CompositeListJoinsTheSubLists) {
    Db1Cells d = Chains();
    // Table 0x144 holds (entry 0's key 0, item value 8) with a digit array: only "d" of the type-14 items passes.
    d.Set(0x011525, 0, 0).Set(0x014400, 0, 0).Set(0x014401, 0, 8).Array(0x014403, 0, {1, 2});
    d.Array(0x014402, 0, {}).Array(0x014404, 0, {});
    Use(d);
    OnBoard([] {
        ListProvider* p = UILIST_NewCompositeList(0);
        EXPECT_EQ(Names(Walk(p)), "a|b|c|d|e|") << "the empty channel entry list is left out";
        std::string passing;
        p->ops->go_first(p);
        do {
            if (UILIST_CompositePasses(p)) passing += CurrentText(p);
        } while (p->ops->go_next(p));
        // Entries a and b are of type 3 and pass untouched. Of the type-14 values 7, 8 and 9 just
        // 8 has a row in table 0x144, so c and e are held back.
        EXPECT_EQ(passing, "abd");
        p->ops->go_first(p);
        ASSERT_TRUE(p->ops->go_next(p));
        ASSERT_TRUE(p->ops->go_next(p));
        // A position joins two numbers: the sub-list in the top byte and the chain entry below it.
        // The empty list was left out before counting, so the linked chain is sub-list 1 and not
        // 2.
        EXPECT_EQ(p->ops->get_position(p), (1u << 24) + 30u);
        EXPECT_EQ(CurrentText(p), "c");
        // Stepping back over the seam lands on the last entry of the sub-list before, b in entry
        // 21 with a zero top byte.
        ASSERT_TRUE(p->ops->go_prev(p));
        EXPECT_EQ(p->ops->get_position(p), 21u);
        // A stored position leads straight into another sub-list, without steps in between.
        p->ops->set_position(p, (1u << 24) + 32u);
        EXPECT_EQ(CurrentText(p), "e");
        EXPECT_FALSE(p->ops->go_next(p));
        Bytes any = Request(0x2C16, 16);
        EXPECT_EQ(p->ops->on_message(Msg(any), &p), 1u);
        p->ops->destroy(p);
    });
}

TEST_F(Providers, FolderSelectionsPostTheirRequests) {
    Use(Chains());
    OnBoard([] {
        // Kind 30 without registered functions is empty; with them it starts on 0xCA's row.
        ListProvider* none = UILIST_NewRegisteredFolderList(0);
        EXPECT_TRUE(none->ops->is_empty(none));
        none->ops->destroy(none);
        UILIST_RegisterFolderFunctions30(Folder, Folder);
        ListProvider* p = UILIST_NewRegisteredFolderList(9);
        EXPECT_EQ(CurrentText(p), "");
        // The list opens on the entry named by table 0xCA, not on the first of the ring. Entry 52
        // has no text, hence the empty string above.
        EXPECT_EQ(p->ops->get_position(p), 52u);
        UILIST_SelectRegisteredFolder(p, 9, 1, 2);
        EXPECT_TRUE(Pump().empty()) << "an item of type 2 posts nothing";
        // Entry 51 has type 31 and value 4. The value goes out at byte 12 and the entry the list
        // was opened for, 9, at byte 14.
        p->ops->go_first(p);
        UILIST_SelectRegisteredFolder(p, 9, 1, 2);
        auto out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), 0x2801);
        EXPECT_EQ(be::Get16(out[0].data() + 12), 4);
        EXPECT_EQ(be::Get16(out[0].data() + 14), 9);
        p->ops->destroy(p);

        // Kind 31 opened again for the same entry starts on the selected one.
        ListProvider* f = UILIST_NewEntryFolderList(0);
        EXPECT_EQ(f->ops->get_position(f), 41u);
        // Moves from entry 41 to 42, whose value 2 names the row that holds 0x12345678.
        f->ops->go_next(f);
        UILIST_SelectEntryFolder(f, 0, 1, 2);
        out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), 0x2802);
        EXPECT_EQ(out[0].size(), 36u);
        EXPECT_EQ(be::Get32(out[0].data() + 16), 0x12345678u);
        EXPECT_EQ(be::Get16(out[0].data() + 28), 0);
        f->ops->destroy(f);
        f = UILIST_NewEntryFolderList(0);
        // The provider that made the choice has been freed by now, so the chosen folder must be
        // remembered outside it.
        EXPECT_EQ(f->ops->get_position(f), 42u);
        f->ops->destroy(f);
    });
}

TEST_F(Providers, ActiveListStepsAndTableRows) {
    Use(Chains());
    OnBoard([] {
        UILIST_SetActiveListId(3);
        // The third argument is the direction, 1 for the next list and 0 for the one before. With
        // lists 1, 2 and 3 there is nothing after 3: the call answers 1 and changes nothing. A
        // step that succeeds answers 0.
        EXPECT_EQ(UILIST_StepActiveList(1, 0, 1), 1u) << "the last list, no wrap";
        EXPECT_EQ(UILIST_GetActiveListId(), 3);
        EXPECT_EQ(UILIST_StepActiveList(1, 0, 0), 0u);
        EXPECT_EQ(UILIST_GetActiveListId(), 2);
        // One list change went to call processing, which answers the
        // requester (node 1, sub-address 0): no channel item to send.
        const auto answers = Numbered(Pump(), PERS_MSG_ANSWER);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0][8], 1);
        EXPECT_EQ(answers[0][9], 0);
        EXPECT_EQ(answers[0][16], 14);

        ListProvider* lists = UILIST_NewListOfLists();
        // The list of lists opens on the active list, which the step back has just made 2.
        EXPECT_EQ(lists->ops->get_position(lists), 2u);
        EXPECT_TRUE(lists->ops->is_item_active(lists));
        lists->ops->destroy(lists);

        Pump();
    });
}

// Kind 56 starts on row 1 + item 37, or row 1 when that is out of range;
// selecting a row stores it.
TEST_F(Providers, TableRowsStartOnTheStoredRow) {
    Use(Chains().Layout(0x015D00, 16, 1).Layout(0x015D01, 16, 5));
    perstest::WithStore([] {
        struct Case {
            int16_t stored;
            uint32_t row;
        };
        // Stored rows count from 0 and list positions from 1. With two rows, stored 1 gives
        // position 2, stored 5 gives 6, which is past the end, and -1 gives 0, which is before the
        // start; both fall back to position 1.
        for (const Case& k : {Case{1, 2}, Case{5, 1}, Case{-1, 1}}) {
            PERS_SelectProfileRow(k.stored);
            ListProvider* rows = UILIST_NewTableRowList();
            EXPECT_EQ(rows->ops->get_position(rows), k.row) << k.stored;
            rows->ops->destroy(rows);
        }
        ListProvider* rows = UILIST_NewTableRowList();
        EXPECT_EQ(Names(Walk(rows)), "a|b|");
        rows->ops->go_first(rows);
        UILIST_SelectTableRow(rows);
        // The way back takes 1 off again: position 1 is stored as 0.
        EXPECT_EQ(PERS_GetProfileRow(), 0);
        rows->ops->destroy(rows);
    });
}

// ---- status lists

Db1Cells Statuses() {
    Db1Cells d;
    // The status chain 60 -> 61 -> 62: statuses 7, 42 and 100.
    d.Set(0x014F00, 10, 60).Ring({60, 61, 62}, 13, {7, 42, 100});
    // Statuses 7 and 42 share one template, so their texts can differ just by the number put in
    // for %0. Status 100 has a template of nothing but the placeholder.
    d.Set(0x014E00, 7, 70).Set(0x014E00, 42, 70).Set(0x014E00, 100, 71);
    d.Text(0x014900, 70, "St %0!").Text(0x014900, 71, "%0").Text(0x014900, 72, "Text %0 row");
    // Party row 0 has attributes; table 0x14D row 0 gives status 42 the entry 72.
    d.Set(0x011D10, 0, 1).Set(0x011D11, 0, 1).Set(0x014D01, 0, 42).Set(0x014D00, 0, 72);
    d.Set(0x012000, 0, 0).Set(0x012001, 0, 0).Set(0x012002, 0, 13);
    d.Set(0x01101E, 3, 0).Entries(0x1E, 1).Set(0x011E00, 0, 0);
    return d;
}

TEST_F(Providers, StatusTextsAndPasses) {
    Use(Statuses());
    OnBoard([this] {
        // Without a party: templates with the status number (status 100 is wanted).
        ListProvider* p = UILIST_NewStatusList(0, 0xFFFF, 1);
        EXPECT_EQ(p->ops->get_position(p), 62u);
        EXPECT_EQ(Names(Walk(p)), "St 7!|St 42!|100|");
        // Code 223 is reported when the wanted status isn't in the chain. Checking here that it is
        // absent makes sure that the one counted further down comes from the second list.
        EXPECT_FALSE(drvtest::Reported(223));
        p->ops->destroy(p);
        // No entry carries the wanted status: one report, the first entry.
        Use(Statuses().Set(0x014904, 62, 99));
        p = UILIST_NewStatusList(0, 0xFFFF, 1);
        // Entry 62 now holds 99 instead of 100, so no entry matches and the list falls back to the
        // head of the chain.
        EXPECT_EQ(p->ops->get_position(p), 60u);
        uint32_t reports = 0;
        for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) reports += SYSERR_RecentAt(i)->code == 223 ? 1 : 0;
        EXPECT_EQ(reports, 1u);
        p->ops->destroy(p);
        Use(Statuses());

        // Identity 3 names party row 0: status 42 has a text row, its placeholder is dropped.
        ListProvider* q = UILIST_NewStatusList(0x10FF0003u, 0, 1);
        // Taking %0 out of "Text %0 row" leaves the blanks on both sides, hence two in a row.
        // Statuses 7 and 100 have no row in table 0x14D and keep their templates.
        EXPECT_EQ(Names(Walk(q)), "St 7!|Text  row|100|");
        q->ops->destroy(q);

        // Type 14 passes only with group state 0 or a kind-12 list.
        const UILIST_PartyRecord party{0, UILIST_NO_ROW};
        const UILIST_StatusInfo info{100, UILIST_NO_ROW, 14, 0, 0, 2};
        // The first two arrays differ in bytes 2 to 4 alone, which is what lets type 14 pass in
        // one and not in the other. The third has those bytes clear and passes by byte 0.
        const uint8_t kind12[UILIST_STATUS_FLAGS] = {0, 1, 1, 1, 1, 1};
        const uint8_t kind13[UILIST_STATUS_FLAGS] = {0, 1, 0, 0, 0, 1};
        const uint8_t state0[UILIST_STATUS_FLAGS] = {1, 0, 0, 0, 0, 1};
        EXPECT_TRUE(UILIST_StatusPasses(&party, &info, kind12));
        EXPECT_FALSE(UILIST_StatusPasses(&party, &info, kind13));
        EXPECT_TRUE(UILIST_StatusPasses(&party, &info, state0));
    });
}

TEST_F(Providers, StatusListStartsOnTheWantedStatusAndRebuildsOn2C16) {
    Use(Statuses());
    OnBoard([] {
        const uint8_t i = OpenKind(12);
        EXPECT_EQ(UILIST_GetContextPosition(i, 1), 62u) << "status 100 without a party entry key";
        Bytes notice = Request(0x2C16, 18);
        const auto out = Send(notice);
        // One open context gives one change message; two would mean that the list was rebuilt
        // twice.
        EXPECT_EQ(Numbered(out, UILIST_MSG_CHANGED).size(), 1u);
        const auto op = Send(Select(UILIST_MSG_OPERATION, i, -1));
        ASSERT_EQ(op.size(), 1u);
        // One back from entry 62 is 61, status 42. This also proves that the rebuilt list stands
        // on the wanted status again and not on its first entry.
        EXPECT_EQ(op[0][13], 42) << "the status number of the chosen item";
    });
}

// ---- the paired-entry list

Db1Cells Pairs() {
    Db1Cells d;
    // Entry 80 heads the chain with value 0 and is the placeholder. The values 11 and 12 belong to
    // the real entries and are what a choice reports.
    d.Set(0x014F00, 23, 80).Ring({80, 81, 82}, 0, {0, 11, 12});
    d.Text(0x014900, 81, "Pair A").Text(0x014900, 82, "Pair B");
    // Row 1 holds key words 1..4 = 1, 2, 3, 4 (fields 0x12803, 0x12804, 0x12801, 0x12802).
    d.Set(0x012801, 1, 3).Set(0x012802, 1, 4).Set(0x012803, 1, 1).Set(0x012804, 1, 2);
    return d;
}

Bytes Announce(uint8_t home) {
    Bytes m = Request(0x2C35, 24, 3);
    m[9] = 4;
    m[10] = home;
    be::Put16(m.data() + 12, 0x0101);
    // The words 1 to 4 go to bytes 14, 16, 18 and 20 and match row 1 of Pairs, so the announcement
    // finds an entry.
    for (uint16_t k = 0; k < 4; ++k) be::Put16(m.data() + 14 + 2 * k, static_cast<uint16_t>(k + 1));
    return m;
}

TEST_F(Providers, PairedEntriesFollowTheAnnouncement) {
    Use(Pairs());
    OnBoard([] {
        Bytes announce = Announce(0);
        UILIST_OnPairingAnnounced(Msg(announce));
        auto out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), 0x1CEC);
        EXPECT_EQ(out[0][8], 3);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 3u) << "no pairing in progress";
        // Repeated from byte 12 of the announcement.
        EXPECT_EQ(be::Get16(out[0].data() + 18), 0x0101);

        ListProvider* p = UILIST_NewPairedEntryList();
        EXPECT_EQ(p->ops->get_position(p), 81u) << "the matching row 1";
        EXPECT_FALSE(p->ops->go_prev(p)) << "the placeholder is not reachable";
        EXPECT_EQ(Names(Walk(p)), "Pair A|Pair B|");
        p->ops->destroy(p);

        announce = Announce(1);
        UILIST_OnPairingAnnounced(Msg(announce));
        Pump();
        p = UILIST_NewPairedEntryList();
        ASSERT_TRUE(p->ops->go_prev(p));
        // The home byte of the announcement opens the way to entry 80. Its name isn't in the
        // records, as Pairs gives that entry no text; the list supplies both the name and the
        // type.
        EXPECT_EQ(CurrentText(p), "Original");
        EXPECT_EQ(Walk(p)[0].type, 23);
        // The choice is read from the cursor. The last entry, 82, has value 12, which goes to byte
        // 16, while the last argument goes to byte 18 unchanged.
        p->ops->go_last(p);
        UILIST_ReportPairingChoice(p, 1, 2, 9);
        out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 2u);
        EXPECT_EQ(be::Get16(out[0].data() + 16), 12);
        EXPECT_EQ(be::Get16(out[0].data() + 18), 9);
        p->ops->destroy(p);

        // 0x1CED with 1 through the conventional model: the current channel goes out in 0x2815.
        UILIST_SetCurrentEntryForTest(6);
        Bytes start = Request(0x1CED, 16);
        be::Put32(start.data() + 12, 1);
        UILIST_SetModelState(1);
        PERS_ModelHandleConventional(Msg(start));
        out = Numbered(Pump(), 0x2815);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get16(out[0].data() + 10), 6);
        EXPECT_EQ(UILIST_GetPairingRecord()->in_progress, 1);
        announce = Announce(0);
        UILIST_OnPairingAnnounced(Msg(announce));
        // The announcement is the same as the first one, so the answer 1 instead of 3 comes from
        // the pairing that 0x1CED has started.
        out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(be::Get32(out[0].data() + 12), 1u) << "a pairing is in progress";
    });
}

// ---- devices, zone channels, table 0x37 and group records

TEST_F(Providers, DeviceLists) {
    Use(Db1Cells{}.Set(0x014900, 0, 0));
    OnBoard([] {
        const uint8_t found = OpenKind(41);
        ASSERT_NE(found, 255);
        PageReply r = ReadPage(SendList(Page(found, 1, 0, 0, 5))[0]);
        // Before a device is found the list already has one item of its own, so a page is never
        // empty while the search runs. The devices found later are put ahead of it.
        ASSERT_EQ(r.count, 1u);
        EXPECT_STREQ(r.items[0].text, "s");
        EXPECT_EQ(r.items[0].value, 1u);
        Bytes update = Request(0x2C45, 12);
        update[8] = 2;
        update[9] = 1;
        BT_DevMgrInjectFoundForTest("Headset", 0x0012345678AB);  // as discovery reports them
        BT_DevMgrInjectFoundForTest("", 0x0012345678AC);         // a device without a name
        // The devices were reported before this message goes out, so the list takes them over when
        // it is told to update. The one without a name is shown as "Device".
        SendList(update);
        r = ReadPage(SendList(Page(found, 1, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "Headset Device s ");
        SendList(Select(UILIST_MSG_SELECT, found, 1));
        EXPECT_EQ(BT_DevMgrOperation(), 3u) << "the found device is being paired";
        // Closing this list normally has a discovery to end. Here the manager has moved on to
        // pairing, and the close must not break that off.
        UILIST_CloseContext(found, 1, 0);
        EXPECT_EQ(BT_DevMgrOperation(), 3u) << "the pairing goes on: no discovery left to stop";

        // The manager busy with another device refuses a discovery.
        BT_DevMgrResetForTest();
        BT_DevMgrMain(6, 0x0012345678AB, "Car");
        // Sent without OpenKind, as the result byte itself is wanted here and not the index.
        const auto refused = SendList(Open(41));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0][12], 0) << "a refused inquiry refuses the open";

        BT_DevMgrResetForTest();
        // The device rows give a name, an address, the connected state and the auto-connect mark.
        // The two devices differ in both states, so each gets its own item value.
        btdm::Load({{"Car", 0x0000AA0000000001, 1, 1}, {"Ear", 0x0000AA0000000002, 0, 0}});
        const uint8_t known = OpenKind(42);
        r = ReadPage(SendList(Page(known, 1, 0, 0, 5))[0]);
        EXPECT_EQ(Texts(r), "Car Ear ");
        EXPECT_EQ(r.items[0].value, 3u) << "connected, auto-connect mark set";
        EXPECT_EQ(r.items[1].value, 4u) << "not connected, mark clear";
        const auto op = SendList(Select(UILIST_MSG_OPERATION, known, 0));
        ASSERT_EQ(op.size(), 1u);
        EXPECT_EQ(Number(op[0]), 0x1D10);
        EXPECT_EQ(op[0][12], 0);
        EXPECT_EQ(be::Get32(op[0].data() + 16), 4u + 16u + 64u);
        // The name field starts at byte 20 and its length is at 35. The length is needed to read
        // the name, as nothing here relies on a terminator.
        EXPECT_EQ(op[0][35], 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(op[0].data() + 20), 3), "Car");
    });
}

TEST_F(Providers, ZoneChannelsTable37AndGroupRecords) {
    Db1Cells d = Members(30);
    // List 1's entry 2 names the ring 10..12 (channels 0..2); channel 1 can pair.
    d.Set(0x014904, 1, 10).Ring({10, 11, 12}, 2, {0, 1, 2});
    // Channel 1 is pointed to row 1 of 0x01052A, which is set. Members left the other channels on
    // row 0, which is clear, so channel 1 is the one that can pair.
    d.Set(0x01052A, 0, 0).Set(0x010701, 1, 1).Set(0x01052A, 1, 1);
    // Table 0x37: value codes 54, 55, 62, 63; rows 1 and 2 are listed.
    const uint32_t codes[] = {54, 55, 62, 63};
    for (uint32_t r = 0; r < 4; ++r) {
        d.Set(0x013702, r, 1).Set(0x013705, r, codes[r]).Text(0x013701, r, "Out" + std::to_string(r));
    }
    // Group records: modes/types (1,0) (0,0) (0,2 in list 1) (0,2 in list 7) (2,1).
    const uint32_t modes[][3] = {{1, 0, 1}, {0, 0, 1}, {0, 2, 1}, {0, 2, 7}, {2, 1, 1}};
    for (uint32_t r = 0; r < 5; ++r) {
        d.Set(0x011002, r, modes[r][0]).Set(0x011006, r, modes[r][1]).Set(0x011021, r, modes[r][2]);
        // Adding 40 to the row number lets the extra word tell the records apart although they
        // share name row 10.
        d.Set(0x01101F, r, 10).Set(0x011020, r, r + 40);
    }
    Use(d);
    OnBoard([] {
        ChannelIs(1);
        ListProvider* z = UILIST_NewZoneChannelList(0);
        EXPECT_EQ(CurrentText(z), "CH1");
        EXPECT_TRUE(z->ops->is_item_active(z));
        z->ops->go_first(z);
        EXPECT_FALSE(UILIST_ZoneChannelPairable(z));
        z->ops->go_next(z);
        EXPECT_TRUE(UILIST_ZoneChannelPairable(z)) << "kind 18 keeps channels with 0x01052A";
        // 0x284C rebuilds on the current channel.
        ChannelIs(2);
        Bytes notice = Request(0x284C, 12);
        // The list was opened on channel 1 and is still there after the channel report; it is the
        // notice that moves it to channel 2. The pointer is passed by address because the rebuild
        // may replace the provider.
        EXPECT_EQ(z->ops->on_message(Msg(notice), &z), 0u);
        EXPECT_EQ(CurrentText(z), "CH2");
        z->ops->destroy(z);

        ListProvider* t = UILIST_NewTable37List();
        const auto rows = Walk(t);
        EXPECT_EQ(Names(rows), "Out1|Out2|");
        EXPECT_EQ(rows[1].value, 7u);
        t->ops->destroy(t);

        // Filters of kinds 19, 27 and 28 (active list 1).
        ListProvider* g = UILIST_NewGroupRecordList(0xFFFF);
        std::string passes;
        do {
            passes += UILIST_GroupRecordNotMode1(g) ? "1" : "0";
            passes += UILIST_GroupRecordTyped(g) ? "1" : "0";
            passes += UILIST_GroupRecordInActiveList(g) ? "1 " : "0 ";
        } while (g->ops->go_next(g));
        // Each group holds three filter results for one record. Record 0 fails the first as its
        // mode is 1, record 1 fails the second with mode and type both 0, and record 3 fails the
        // third because it belongs to list 7. Record 0 passes the second with type 0, so a mode
        // other than 0 is enough there.
        EXPECT_EQ(passes, "011 101 111 110 111 ");
        uint32_t aux = 0;
        g->ops->get_item_aux(g, &aux);
        // The loop ended on the last record, row 4, so the word is 4 + 40.
        EXPECT_EQ(aux, 44u);
        EXPECT_EQ(CurrentText(g), "A: CH0");
        g->ops->destroy(g);
        Pump();
    });
}

}  // namespace

}  // namespace uilist_providers_test
