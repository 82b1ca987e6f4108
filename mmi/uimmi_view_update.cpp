// Radio view updates: the payload fields each group-0x1C message leaves in
// the record of its source node.
#include "mmi/uimmi_view_update.h"

#include <cstring>

#include "gui/gui_special_popups.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_progkeys.h"

namespace {

constexpr uint32_t kUiDb = 2;
// Fields of the user-interface database that decide whether a stored block survives a new one.
// kKeepCallRecord guards the call record. kKeepBlock196 guards the 196-byte block, but only while
// kBlock196Mode reads something other than 2.
constexpr DB_ParamId kKeepCallRecord = DB_MakeId(kUiDb, 0x64, 0x0A);
constexpr DB_ParamId kKeepBlock196 = DB_MakeId(kUiDb, 0x64, 0x09);
constexpr DB_ParamId kBlock196Mode = DB_MakeId(kUiDb, 0x64, 0x05);
constexpr uint32_t kErrNoUiDatabase = 1315;
constexpr uint32_t kCallRecordClearAt = UIMMI_CALL_RECORD_CLEAR_OFFSET;
constexpr uint32_t kChanCountLimit = 128;
constexpr uint32_t kTypedIndicationTrunked = 29;
constexpr uint32_t kStatusSlotC65 = 17;
constexpr uint32_t kSystemTypeTrunked = 0;  // the engine's numbering: 1 is conventional
constexpr uint32_t kKeyNameChars = 81;
constexpr uint32_t kPayload = 12;

// Error numbers of the call reports and the system notices.
constexpr uint32_t kErrC7FLength = UIMMI_ERR_C7F_LENGTH;
constexpr uint32_t kErrCabKind = 156;

// A message seen as a big-endian byte image, every read bounded by its
// length (a field beyond the end reads as 0, a text as empty).
class Msg {
public:
    // Only the pointer and the length are taken, so the message must outlive this view. Nothing is
    // copied or released here.
    explicit Msg(const OS_Message* m) : b_(reinterpret_cast<const uint8_t*>(m)), len_(m->length) {}
    uint8_t Byte(uint32_t at) const { return at < len_ ? b_[at] : 0; }
    // The whole field has to fit, not just its first byte. With a length of 15, Word(12) reads as
    // 0 because 16 is past the end, while Byte(14) still gives the real byte. A handler therefore
    // can't tell a cut-off field from a genuine zero.
    uint16_t Half(uint32_t at) const { return at + 2 <= len_ ? be::Get16(b_ + at) : 0; }
    uint32_t Word(uint32_t at) const { return at + 4 <= len_ ? be::Get32(b_ + at) : 0; }
    // The text at `at`: at most `limit` characters, never past the message.
    template <size_t N>
    void Text(char (&field)[N], uint32_t at, uint32_t limit) const {
        Text(field, N, at, limit);
    }
    void Text(char* dst, uint32_t size, uint32_t at, uint32_t limit) const {
        // Three bounds apply in turn: the field less its terminator, the caller's limit, and what
        // is left of the message. For a 16-byte field, limit 15, offset 152 and a message of 160
        // bytes, keep goes from 15 to 8. The size must be at least 1, since size - 1 is unsigned
        // and dst[n] is written even when nothing is copied.
        uint32_t keep = size - 1 < limit ? size - 1 : limit;
        const uint32_t room = at < len_ ? len_ - at : 0;
        if (keep > room) keep = room;
        uint32_t n = 0;
        while (n < keep && b_[at + n] != '\0') {
            dst[n] = static_cast<char>(b_[at + n]);
            ++n;
        }
        dst[n] = '\0';
    }
    // Gives null when the block doesn't fit completely. The store functions take a null source as
    // "leave the record alone", so a short message can't replace a block with a partial one.
    const uint8_t* At(uint32_t at, uint32_t count) const { return at + count <= len_ ? b_ + at : nullptr; }

private:
    const uint8_t* b_;
    uint32_t len_;
};

uint8_t Bit(uint32_t word, uint32_t bit) { return static_cast<uint8_t>((word >> bit) & 1); }

// The yes/no form of an entry kind that the list observer receives. Of the kinds On1C86 stores (3,
// 4, 5, 9, 10), only 4 gives 0.
uint8_t KindTest(uint32_t kind) { return (kind == 3 || kind == 5 || kind == 9 || kind == 10) ? 1 : 0; }

// Call kind test t on (a = callKindA, b = callKindB, c = callKindC).
bool CallKindTest(const UIMMI_RadioData& d, uint32_t t) {
    switch (t) {
    // Test 0 lets the identity messages 0x1C7F and 0x1C81 rewrite the call's party; tests 1 and 2
    // do the same for kinds 1 and 2 of 0x1CAE. Test 0 passes with A = 3 and B = 2, or with B = 3
    // whatever A is.
    case 0: return (d.callKindA == 3 && d.callKindB == 2) || d.callKindB == 3;
    case 1: return d.callKindA == 1 && d.callKindB == 2;
    case 2: return d.callKindC == 1 && d.callKindB == 2;
    default: return false;
    }
}

void ReplayObserver() {
    UIMMI_ListObserver* observer = UIMMI_GetListObserver();
    if (observer == nullptr) return;
    // The replay covers the current record, not the record the message came from. A kind change on
    // another node's record therefore still sends the observer the current record's four entries.
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex());
    if (r == nullptr || r->data == nullptr) return;
    for (uint32_t e = 0; e < 4; ++e) {
        const UIMMI_ListEntry& le = r->data->listEntries[e];
        observer(le.isActive, le.text, le.id, KindTest(r->data->entryKind[e]), le.shownText, sizeof le.shownText);
    }
}

// ---- one function per message

void On1C0B(UIMMI_RadioData& d, const Msg& m) {
    const uint32_t value = m.Word(20);
    // Kinds 2 and 3 share mode0BValue: value 1 leaves 2 or 1 there, and another value clears it,
    // whichever kind had set it. Message 0x1C6A writes the same field directly. Kind 7 differs in
    // that values other than 1 and 2 leave its flag as it was.
    switch (m.Word(12)) {
    case 3: d.mode0BValue = value == 1 ? 1 : 0; break;
    case 2: d.mode0BValue = value == 1 ? 2 : 0; break;
    case 4: d.mode0BKind4 = value == 1 ? 1 : 0; break;
    case 7:
        if (value == 1) d.mode0BKind7 = 1;
        if (value == 2) d.mode0BKind7 = 0;
        break;
    default: break;
    }
}

void On1C18(UIMMI_RadioRecord& r, UIMMI_RadioData& d, const Msg& m) {
    // This byte goes to the GUI and not into the record, so the latest 0x1C18 sets it whichever
    // node sent it.
    GUI_SetChannelMenuByte(m.Byte(113));
    d.chanWordA = m.Word(12);
    d.chanWordB = m.Word(16);
    d.chanWordC = m.Word(72);
    d.chanByte = m.Byte(112);
    m.Text(d.chanTag, 129, 4);
    m.Text(d.chanName, 25, 15);
    d.chanWordD = m.Word(124);
    const uint32_t flags = m.Word(116);
    d.chanFlagBit0 = Bit(flags, 0);
    d.chanFlagBit2 = Bit(flags, 2);
    d.chanFlagBit3 = Bit(flags, 3);
    // Byte 133 tells whether a text follows at 134. Without one the field is emptied, so the
    // previous channel's text doesn't linger. Message 0x1D4B writes the same field.
    if (m.Byte(133) != 0) {
        m.Text(d.d4bText, 134, 32);
    } else {
        d.d4bText[0] = '\0';
    }
    d.chanWordE = m.Word(120);
    d.chanByteB = m.Byte(166);
    d.chanByteD = m.Byte(167);
    d.chanByteE = m.Byte(168);
    const uint32_t count = m.Half(20);
    // The limit has to come before the cast to one byte: a count of 300 is stored as 128, where a
    // bare cast would leave 44.
    d.chanCount = static_cast<uint8_t>(count > kChanCountLimit ? kChanCountLimit : count);
    d.chanHalf = m.Half(170);
    d.chanByteC = m.Byte(172);
    // The word is taken only while the record is in mode 1, which On1C84 sets. In another mode
    // m1Word keeps its earlier value.
    if (r.mode == 1) d.m1Word = m.Word(176);
}

// The extension record's status bytes (184..188) and status word (180).
void On1C46(UIMMI_RadioData& d, const Msg& m) {
    // The extension block is optional, so its bytes are skipped when the record has none; the zone
    // and text fields below are stored either way. The word at 180 is kept big-endian, unlike the
    // plain fields of the record.
    if (uint8_t* ext = d.extension) {
        ext[184] = m.Byte(12);
        ext[185] = m.Byte(13);
        ext[186] = m.Byte(14);
        ext[187] = m.Byte(15);
        ext[188] = m.Byte(141);
        be::Put32(ext + 180, m.Word(16));
    }
    m.Text(d.c46TextA, 35, 32);
    d.zoneFlag = m.Byte(140);
    d.zoneHalf = m.Half(142);
    m.Text(d.zoneText, 68, 32);
    m.Text(d.zoneShort, 101, 15);
    m.Text(d.c46TextB, 23, 32);
    m.Text(d.c46TextC, 117, 32);
}

void On1C47(UIMMI_RadioData& d, const Msg& m) {
    // Only a conventional radio with word 12 equal to 2 gets past this line. Word 16 must then be
    // 4, or 3 while UIMMI_IsKnob0Mode1Class1 gives false. The zone fields written below are the
    // ones On1C46 fills, so the later of the two messages wins.
    if (UIMMI_IsNotConventional() || m.Word(12) != 2) return;
    const uint32_t w16 = m.Word(16);
    if (!(w16 == 4 || (w16 == 3 && !UIMMI_IsKnob0Mode1Class1()))) return;
    d.zoneHalf = m.Half(168);
    d.zoneFlag = 1;
    m.Text(d.zoneText, 22, 32);
    m.Text(d.zoneShort, 152, 15);
    UIMMI_StartEngineTick();
}

// On (s = 0) and off (s = 1) of a notice flag; other states report `err`.
void OnOff(uint8_t& flag, uint32_t s, uint32_t err, uint32_t kind) {
    if (s == 0) {
        flag = 1;
    } else if (s == 1) {
        flag = 0;
    } else {
        SYSERR_Report(err, SYSERR_HERE(), kind, s);
    }
}

void On1C5C(UIMMI_RadioData& d, const Msg& m, uint8_t index) {
    const uint32_t kind = m.Word(12);
    const uint32_t s = m.Word(16);
    // For most kinds state 0 means on and state 1 means off; kind 19 is the other way round. Kinds
    // 2 and 4 accept extra states (6 and 7, and 4) without a report or a change, and kind 8 only
    // has its state range checked. Unknown kinds are ignored.
    switch (kind) {
    case 0: OnOff(d.noticeFlag0, s, 70, kind); break;
    case 1:
        if (s == 0 || s == 1) {
            // Notice flag 1 is changed through its setter by record index, not written in the data
            // block as the other flags are.
            UIMMI_SetNoticeFlag1(index, s == 0 ? 1 : 0);
        } else {
            SYSERR_Report(84, SYSERR_HERE(), kind, s);
        }
        break;
    case 2:
        if (s != 6 && s != 7) OnOff(d.noticeFlag2, s, 101, kind);
        break;
    case 4:
        if (s != 4) OnOff(d.noticeFlag4, s, 118, kind);
        break;
    case 8:
        if (s > 3) SYSERR_Report(229, SYSERR_HERE(), kind, s);
        break;
    case 9: OnOff(d.noticeDataFlag, s, 132, kind); break;
    case 10:
        // Kinds 9 and 10 drive the same flag. An off state of kind 10 with byte 20 equal to 3 is
        // passed over, so a flag that is already on stays on.
        if (s == 1 && m.Byte(20) == 3) break;
        OnOff(d.noticeDataFlag, s, 149, kind);
        break;
    case 11: OnOff(d.noticeFlag11, s, 163, kind); break;
    case 12: OnOff(d.noticeFlag12, s, 177, kind); break;
    // Kind 13 writes cbaByteB, which 0x1CBA also fills from its byte 32; the field holds whichever
    // came last.
    case 13: OnOff(d.cbaByteB, s, 191, kind); break;
    case 16: OnOff(d.noticeFlag16, s, 205, kind); break;
    case 19:
        // Inverted: state 1 sets the flag.
        if (s == 1) {
            d.noticeFlag19 = 1;
        } else if (s == 0) {
            d.noticeFlag19 = 0;
        } else {
            SYSERR_Report(245, SYSERR_HERE(), kind, s);
        }
        break;
    case 21:
        // The first notice of kind 21 marks the kind as seen and lays out the status bar anew.
        // Later ones change only the flag, because noticeSeen21 is not cleared here.
        if (d.noticeSeen21 == 0) {
            d.noticeSeen21 = 1;
            GUI_RelayoutStatusBar();
        }
        OnOff(d.noticeFlag21, s, 266, kind);
        break;
    case 23:
        if (s != 0 && s != 1) SYSERR_Fatal(s, kind, SYSERR_HERE());
        d.noticeFlag23 = s == 0 ? 1 : 0;
        break;
    default: break;
    }
}

void On1C65(UIMMI_RadioData& d, const Msg& m) {
    uint8_t a = d.c65FlagA;
    uint8_t b = d.c65FlagB;
    // The word selects a pair of flags: 12 gives 1 and 0, 14 gives 1 and 1, 15 gives 0 and 0. Any
    // other value returns before the record or the status bar is touched.
    switch (m.Word(12)) {
    case 12: a = 1, b = 0; break;
    case 14: a = 1, b = 1; break;
    case 15: a = 0, b = 0; break;
    default: return;
    }
    // The comparison has to precede the two stores. It limits the redraw to real changes, so a
    // repeated message costs no status-bar refresh.
    const bool changed = a != d.c65FlagA || b != d.c65FlagB;
    d.c65FlagA = a;
    d.c65FlagB = b;
    if (changed) GUI_RequestStatusBarRefresh(kStatusSlotC65);
}

void On1C72(UIMMI_RadioData& d, const Msg& m) {
    // State 1 takes the code and option from the message and state 0 clears all three hold fields
    // together. In any other state the hold remains as it was.
    switch (m.Word(16)) {
    case 0: d.holdOn = d.holdCode = d.holdOption = 0; break;
    case 1:
        d.holdCode = m.Byte(12);
        d.holdOn = 1;
        d.holdOption = m.Byte(20);
        break;
    default: break;
    }
}

void On1C7A(const UIMMI_RadioRecord& r, const Msg& m) {
    char name[kKeyNameChars + 1];
    m.Text(name, sizeof name, 14, kKeyNameChars);
    UIMMI_SetKeyName(r.items, m.Byte(96), name);
}

void On1C7F(UIMMI_RadioData& d, const Msg& m) {
    // The flag byte belongs to the engine, not to a record, and is set for both forms of the
    // message before they part at byte 106.
    UIMMI_SetEngineFlagByte(m.Byte(108));
    const uint32_t length = m.Byte(16);
    if (m.Byte(106) != 0) {
        // Caller form: the reported length bounds the copy, and so does the field.
        m.Text(d.callerText, 17, length + 1);
        d.callerNumber = m.Word(64);
        d.callerTag = m.Byte(14);
        d.callerValid = 1;
        return;
    }
    // An excessive length is reported but doesn't stop the update, since the copies below are
    // bounded by their fields and the message and not by this byte.
    if (length > 20) SYSERR_Report(kErrC7FLength, SYSERR_HERE(), length, 0);
    // The call's own party follows this message only during an active call that passes test 0. The
    // partyText, partyId and byte fields below are updated regardless.
    if (d.callActive != 0 && CallKindTest(d, 0)) {
        m.Text(d.partyName, 17, 37);
        d.partyNumber = m.Word(64);
    }
    d.partyByteA = m.Byte(104);
    d.partyByteB = m.Byte(105);
    m.Text(d.partyText, 17, 45);
    d.partyId = m.Word(64);
}

void On1C80(UIMMI_RadioData& d, const Msg& m) {
    // The caller is withdrawn only if word 16 matches the tag On1C7F stored from its byte 14. A
    // message for an earlier caller thus leaves the present one valid. The caller's text and
    // number stay; only the valid flag drops.
    if (m.Word(20) == 2 && m.Word(24) == 1 && m.Word(16) == d.callerTag) d.callerValid = 0;
}

void On1C81(UIMMI_RadioData& d, const Msg& m, uint8_t index) {
    // A non-zero byte 12 marks the alternate form, which fills altText and altHalf only and leaves
    // the identity and the call party alone. A length byte of 5 allows up to 6 characters.
    if (m.Byte(12) != 0) {
        m.Text(d.altText, 17, static_cast<uint32_t>(m.Byte(16)) + 1);
        d.altHalf = m.Half(66);
        return;
    }
    char text[sizeof d.identityText];
    m.Text(text, 17, sizeof text - 1);
    UIMMI_SetIdentity(index, m.Half(66), text);
    if (d.callActive != 0 && CallKindTest(d, 0)) {
        m.Text(d.partyShort, 17, 15);
        d.partyHalf = m.Half(66);
    }
}

void On1C82(UIMMI_RadioData& d, const Msg& m) {
    if (m.Byte(126) == 0) return;
    const uint32_t e = m.Word(12);
    // A bad entry index costs only the entry's kind and the observer replay. The c82 fields below
    // describe the record as a whole and are still stored.
    if (e > 3) {
        SYSERR_Report(UIMMI_ERR_C86_KIND_INDEX, SYSERR_HERE(), e, 3);
    } else {
        d.entryKind[e] = 3;
    }
    const uint32_t kind = m.Word(24);
    d.c82Kind = kind;
    d.c82KindIs3 = kind == 3 ? 1 : 0;
    d.c82HalfA = m.Half(20);
    d.c82Value = m.Half(78);
    d.c82ByteB = m.Byte(22);
    m.Text(d.c82Text, 29, 21);
    d.c82Half = m.Half(116);
    d.c82Word = m.Word(120);
    d.c82Byte = m.Byte(124);
    d.c82ByteC = m.Byte(125);
    if (e <= 3) ReplayObserver();
}

void On1C83(UIMMI_RadioData& d, const Msg& m) {
    const uint32_t e = m.Word(12);
    if (e > 3) {
        SYSERR_Report(UIMMI_ERR_C83_INDEX, SYSERR_HERE(), e, 0);
    } else {
        UIMMI_SignalEntry& entry = d.entries[e];
        // The half is reinterpreted as signed, so 0xFFA6 becomes -90.
        entry.level = static_cast<int16_t>(m.Half(22));
        m.Text(entry.name, 25, 11);
        entry.value2 = m.Half(36);
        entry.flag = m.Byte(38);
    }
    // The message does two jobs: the entry's name and level are refreshed each time, but the
    // selection below changes only when byte 20 is set.
    if (m.Byte(20) == 0) return;
    if (e > 3) {
        SYSERR_Report(UIMMI_ERR_C83_SELECT_INDEX, SYSERR_HERE(), e, 0);
    } else {
        d.activeEntry = e;
        d.entries[e].value = m.Word(16);
    }
    const uint8_t b39 = m.Byte(39);
    // Bit 0 is taken as it is and bit 1 is inverted. A byte of 0x01 gives A = 1 and B = 1; 0x02
    // gives A = 0 and B = 0.
    d.selectOptionA = Bit(b39, 0);
    d.selectOptionB = Bit(b39, 1) == 0 ? 1 : 0;
    d.c83Word = m.Word(40);
    d.selectByte = m.Byte(44);
}

// A trunked radio's record follows the channel's activity between the
// trunked view (mode 1, activity 2) and the conventional one (mode 0).
void On1C84(UIMMI_RadioRecord& r, UIMMI_RadioData& d, const Msg& m) {
    d.viewValue = m.Half(12);
    d.statusFlags = m.Word(20);
    d.activityState = m.Word(16);
    d.statusWord = m.Word(24);
    d.statusByte = m.Byte(29);
    const auto node = static_cast<uint8_t>(r.nodeId);
    // Activity 2 moves the record to mode 1 only on a trunked system; on another system the mode
    // is left unchanged. Every other activity value sets mode 0 and takes the indication off
    // without asking for the system type. On1C18 and the 0x1CD2 case depend on this mode.
    if (d.activityState == 2) {
        if (UIMMI_GetSystemType() == kSystemTypeTrunked) {
            r.mode = 1;
            UIMMI_SetTypedIndicationOn(kTypedIndicationTrunked, node);
        }
        return;
    }
    r.mode = 0;
    UIMMI_SetTypedIndicationOff(kTypedIndicationTrunked, node);
}

void On1C86(UIMMI_RadioData& d, const Msg& m) {
    const uint32_t e = m.Word(12);
    const uint32_t sub = m.Word(20);
    // The sub-code picks both the array and the value: 1 and 2 clear and set entryFlagA, 7 and 8
    // set and clear entryFlagB, and 3, 4, 5, 9 and 10 are stored as the entry's kind. The index is
    // checked inside each group so that it can report its own error number. Only a kind change is
    // replayed to the observer.
    switch (sub) {
    case 1:
    case 2:
        if (e > 3) {
            SYSERR_Report(UIMMI_ERR_C86_FLAG_A_INDEX, SYSERR_HERE(), e, sub);
            return;
        }
        d.entryFlagA[e] = sub == 2 ? 1 : 0;
        break;
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
        if (e > 3) {
            SYSERR_Report(UIMMI_ERR_C86_KIND_INDEX, SYSERR_HERE(), e, sub);
            return;
        }
        d.entryKind[e] = sub;
        ReplayObserver();
        break;
    case 7:
    case 8:
        if (e > 3) {
            SYSERR_Report(UIMMI_ERR_C86_FLAG_B_INDEX, SYSERR_HERE(), e, sub);
            return;
        }
        d.entryFlagB[e] = sub == 7 ? 1 : 0;
        break;
    default: break;
    }
}

void On1CAA(UIMMI_RadioData& d, const Msg& m) {
    const uint32_t w16 = m.Word(16);
    const uint32_t w20 = m.Word(20);
    if (w16 > 1) {
        SYSERR_Report(UIMMI_ERR_CAA_KIND, SYSERR_HERE(), w16, w20);
        return;
    }
    // The call ends on kind 0 with word 20 equal to 0, or on kind 1 with word 20 equal to 1,
    // unless word 24 is 12. The party's name and number are left in place; callActive is what
    // tells whether they belong to a running call.
    if ((w16 == 0 && w20 == 0) || (w16 == 1 && w20 == 1 && m.Word(24) != 12)) {
        d.callActive = 0;
        d.callByteC = 0;
        d.talkerKind = UIMMI_TALKER_KIND_NONE;
        d.callByteE = 0;
        d.callHalfA = 0;
    }
}

// The party of a call start: the text, its number and the length byte before
// the text (a length above 14 is reported, the copy goes on bounded).
void TakeParty(UIMMI_RadioData& d, const Msg& m, uint32_t numberAt, uint32_t err) {
    // The party block is laid out as a four-byte number, a length byte and the text. For numberAt
    // = 80 the length is at 84 and the text starts at 85.
    if (m.Byte(numberAt + 4) > 14) SYSERR_Report(err, SYSERR_HERE(), m.Byte(numberAt + 4), 0);
    m.Text(d.partyName, numberAt + 5, 37);
    d.partyNumber = m.Word(numberAt);
}

void On1CAB(UIMMI_RadioData& d, const Msg& m, uint8_t index) {
    d.callActive = 1;
    d.callHalfA = m.Half(12);
    d.callKindC = m.Word(20);
    d.callWordB = m.Word(24);
    d.callKindA = m.Byte(28);
    d.callKindB = m.Word(16);
    // A new call starts without a talker: the kind, number, names and half left by the previous
    // call are reset here, and On1CAE fills them in later.
    d.talkerKind = UIMMI_TALKER_KIND_NONE;
    d.callByteC = m.Byte(388);
    d.partyHalf = m.Half(350);
    d.callByteB = m.Byte(296);
    d.callByteE = m.Byte(389);
    d.callHalfB = m.Half(392);
    d.talkerHalf = 0;
    m.Text(d.partyShort, 301, 15);
    d.talkerNumber = 0;
    d.talkerName[0] = '\0';
    d.talkerShort[0] = '\0';
    char text[sizeof d.partyShort];
    m.Text(text, 301, 15);
    // The call start also updates the record's identity, from the same short name and half that go
    // into the party fields.
    UIMMI_SetIdentity(index, m.Half(350), text);
    // callKindB, stored above, tells which of the three party blocks in the message applies: 168
    // for 2, 256 for 3 and 80 for 0 and 1. An unknown kind is reported and then read from 80 as
    // well.
    switch (d.callKindB) {
    case 2: TakeParty(d, m, 168, 140); break;
    case 3: TakeParty(d, m, 256, 145); break;
    case 0:
    case 1: TakeParty(d, m, 80, 151); break;
    default:
        SYSERR_Report(kErrCabKind, SYSERR_HERE(), d.callKindB, 0);
        TakeParty(d, m, 80, 151);
        break;
    }
}

void TakeTalkerParty(UIMMI_RadioData& d, const Msg& m) {
    m.Text(d.partyName, 69, 37);
    d.partyNumber = m.Word(64);
    m.Text(d.partyShort, 157, 15);
    d.partyHalf = m.Half(154);
}

void On1CAE(UIMMI_RadioData& d, const Msg& m) {
    switch (m.Word(12)) {
    case 0:
    case 3:
        d.talkerKind = UIMMI_TALKER_KIND_NONE;
        d.talkerName[0] = '\0';
        d.talkerNumber = 0;
        break;
    case 1: {
        // The talker is also taken as the call's party when test 1 passes (A = 1, B = 2). Kind 2
        // of this message updates the party alone, under test 2, and leaves the talker fields
        // untouched.
        if (d.callActive != 0 && CallKindTest(d, 1)) TakeTalkerParty(d, m);
        if (m.Byte(68) > 20) SYSERR_Report(UIMMI_ERR_CAE_LENGTH, SYSERR_HERE(), m.Byte(68), 0);
        const uint32_t kind = m.Word(192);
        d.talkerKind = kind == 1 ? 1 : kind == 2 ? 2 : 0;
        m.Text(d.talkerName, 69, 37);
        d.talkerNumber = m.Word(64);
        d.talkerHalf = m.Half(154);
        m.Text(d.talkerShort, 157, 15);
        break;
    }
    case 2:
        if (d.callActive != 0 && CallKindTest(d, 2)) TakeTalkerParty(d, m);
        break;
    case 5: d.callHalfB = m.Half(200); break;
    default: break;
    }
}

void On1D47(UIMMI_RadioData& d, const Msg& m) {
    d.d47Flag = m.Byte(13);
    d.d47Kind = m.Byte(12);
    if (d.d47Flag != 0) {
        m.Text(d.d47Text, 15, 15);
        d.d47Half = m.Half(30);
    } else {
        d.d47Text[0] = '\0';
        d.d47Half = 0;
    }
}

void On1D5F(UIMMI_RadioData& d, const Msg& m) {
    const uint32_t k = m.Word(12);
    const uint32_t e = m.Word(20);
    // Kind 3 stores the word and carries on to the list entry below, whereas 6 and 7 return before
    // it, as their message concerns no entry.
    if (k == 3) d.d5fWord = m.Word(24);
    if (k == 6 || k == 7) {
        d.d5fKind6 = k == 6 ? 1 : 0;
        d.d5fWord = m.Word(24);
        return;
    }
    if (e > 3) return;
    UIMMI_ListEntry& le = d.listEntries[e];
    le.id = m.Word(80);
    m.Text(le.text, 28, 51);
    // The shown text is the entry's text plus a terminator just behind it, so shownText must be at
    // least one byte larger than text.
    std::memcpy(le.shownText, le.text, sizeof le.text);
    le.shownText[sizeof le.text] = '\0';
    // Kind 2 marks the entry inactive; the other kinds that get here mark it active. The id and
    // text are stored in both cases, so the observer also learns which entry went inactive.
    le.isActive = k == 2 ? 0 : 1;
    if (UIMMI_ListObserver* observer = UIMMI_GetListObserver()) {
        observer(le.isActive, le.text, le.id, KindTest(d.entryKind[e]), le.shownText, sizeof le.shownText);
    }
}

// The record of the message's source node with its data block, or null.
UIMMI_RadioRecord* SourceRecord(const OS_Message* msg, uint8_t* index) {
    const uint8_t node = reinterpret_cast<const uint8_t*>(msg)[10];
    // The index is filled in by the lookup and is meaningful to the caller only when the result is
    // not null.
    if (!UIMMI_FindRecordByNode(node, index) || !UIMMI_IsRecordValid(*index)) return nullptr;
    return UIMMI_GetRadioRecord(*index);
}

bool DbFieldSet(DB_ParamId id) { return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) != 0; }

}  // namespace

extern "C" {

void UIMMI_UpdateRadioRecord(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    UIMMI_RadioRecord* r = SourceRecord(msg, &index);
    if (r == nullptr || r->data == nullptr) return;
    UIMMI_RadioData& d = *r->data;
    const Msg m(msg);
    switch (msg->number) {
    case 0x1C0B: On1C0B(d, m); break;
    case 0x1C18: On1C18(*r, d, m); break;
    case 0x1C46: On1C46(d, m); break;
    case 0x1C47: On1C47(d, m); break;
    case 0x1C5C: On1C5C(d, m, index); break;
    case 0x1C65: On1C65(d, m); break;
    case 0x1C6A: d.mode0BValue = m.Word(20); break;
    case 0x1C70: d.c70Word = m.Word(24); break;
    case 0x1C72: On1C72(d, m); break;
    case 0x1C7A: On1C7A(*r, m); break;
    case 0x1C7F: On1C7F(d, m); break;
    case 0x1C80: On1C80(d, m); break;
    case 0x1C81: On1C81(d, m, index); break;
    case 0x1C82: On1C82(d, m); break;
    case 0x1C83: On1C83(d, m); break;
    case 0x1C84: On1C84(*r, d, m); break;
    case 0x1C86: On1C86(d, m); break;
    case 0x1C94: {
        const uint32_t w = m.Word(16);
        // 0 and 1 both clear the flag and 2 sets it; other values leave it alone.
        if (w == 0 || w == 1) d.c94Flag = 0;
        if (w == 2) d.c94Flag = 1;
        break;
    }
    case 0x1C9D:
        d.c9dByte = m.Byte(16);
        d.c9dWord = m.Word(12);
        break;
    case 0x1C9E:
        if (m.Word(12) == 13) d.c9eByte13 = m.Byte(16);
        if (m.Word(12) == 16) d.c9eByte16 = m.Byte(16);
        break;
    case 0x1CA8: d.callByteB = m.Byte(12); break;
    case 0x1CAA: On1CAA(d, m); break;
    case 0x1CAB: On1CAB(d, m, index); break;
    case 0x1CAE: On1CAE(d, m); break;
    case 0x1CBA:
        d.cbaByteA = m.Byte(12);
        d.cbaWordA = m.Word(16);
        d.cbaByteD = m.Byte(33);
        d.cbaWordB = m.Word(20);
        d.cbaByteB = m.Byte(32);
        d.cbaWordC = m.Word(28);
        d.cbaByteC = m.Byte(24);
        break;
    case 0x1CBB:
        d.cbbWordC = m.Word(36);
        d.cbbWordA = m.Word(40);
        d.cbbWordB = m.Word(32);
        d.cbbHalf = m.Half(44);
        break;
    case 0x1CCE: {
        const uint32_t w = m.Word(12);
        // Bit 1 is sticky, as it is only ever set here, while bits 4 and 5 follow each message.
        // After 0x12 and then 0x20, cceBit1 is still 1, cceBit4 is back to 0 and cceBit5 is 1.
        if (Bit(w, 1) != 0) d.cceBit1 = 1;
        d.cceBit4 = Bit(w, 4);
        d.cceBit5 = Bit(w, 5);
        break;
    }
    case 0x1CD2:
        if (m.Word(12) != 3) break;
        if (r->mode <= 2) {
            d.cd2Byte = m.Byte(16);
        } else {
            SYSERR_Report(UIMMI_ERR_CD2_MODE, SYSERR_HERE(), r->mode, 0);
        }
        break;
    case 0x1CF6: UISCR_SetOneByteSetting(m.Byte(13)); break;
    case 0x1D07:
        d.d07ByteA = m.Byte(12);
        d.d07ByteB = m.Byte(13);
        break;
    case 0x1D47: On1D47(d, m); break;
    case 0x1D4B:
        d.d4bByteA = m.Byte(13);
        d.d4bByteB = m.Byte(14);
        m.Text(d.d4bText, 16, 32);
        break;
    case 0x1D5F: On1D5F(d, m); break;
    default: break;  // 0x1CF8 and every other number change nothing
    }
}

void UIMMI_StoreCallRecord(uint8_t index, const uint8_t* source, uint8_t respectOption) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    if (r == nullptr || r->data == nullptr || source == nullptr) return;
    // The stored record is kept only if the database is loaded and the keep field is set. Without
    // the database the new record is stored, in contrast to UIMMI_StoreBlock196, which raises a
    // fatal error. The source must hold at least as many bytes as callRecord.raw.
    if (respectOption != 0 && DB_IsLoaded(kUiDb) && DbFieldSet(kKeepCallRecord)) return;
    std::memcpy(r->data->callRecord.raw, source, sizeof r->data->callRecord.raw);
}

void UIMMI_StoreBlock196(uint8_t index, const uint8_t* source, uint8_t respectOption) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    if (r == nullptr || r->data == nullptr || source == nullptr) return;
    if (respectOption != 0) {
        if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kErrNoUiDatabase, kKeepBlock196, SYSERR_HERE());
        // A set keep field protects the block unless the mode field reads 2, in which case the new
        // block is stored after all.
        if (DbFieldSet(kKeepBlock196) && DB_ReadParam(nullptr, kBlock196Mode, 0, 0, 0, 0, 0) != 2) return;
    }
    std::memcpy(r->data->block196, source, sizeof r->data->block196);
}

void UIMMI_ClearCallRecord(uint8_t index) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    if (r == nullptr || r->data == nullptr) return;
    std::memset(r->data->callRecord.raw, 0, sizeof r->data->callRecord.raw);
    // This has to follow the memset, which would otherwise wipe the marker. A cleared record thus
    // differs from an all-zero one in this half.
    be::Put16(r->data->callRecord.raw + kCallRecordClearAt, 0xFFFF);
}

void UIMMI_ClearBlock196(uint8_t index) {
    UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    if (r == nullptr || r->data == nullptr) return;
    std::memset(r->data->block196, 0, sizeof r->data->block196);
}

void UIMMI_UpdateFrom1C1B(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (SourceRecord(msg, &index) == nullptr) return;
    const Msg m(msg);
    // The final 1 makes the store obey the database's keep option. A payload too short for a whole
    // record gives a null source, and the stored record stays.
    UIMMI_StoreCallRecord(index, m.At(kPayload, sizeof(API_CallRecord)), 1);
}

void UIMMI_UpdateFrom1C2B(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    if (SourceRecord(msg, &index) == nullptr) return;
    const Msg m(msg);
    UIMMI_StoreBlock196(index, m.At(kPayload, sizeof(UIMMI_Block196)), 1);
}

void UIMMI_UpdateFrom1C62(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    UIMMI_RadioRecord* r = SourceRecord(msg, &index);
    if (r == nullptr || r->data == nullptr) return;
    r->data->c62Word = Msg(msg).Word(12);
}

void UIMMI_UpdateFrom1C63(const OS_Message* msg) {
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    UIMMI_RadioRecord* r = SourceRecord(msg, &index);
    if (r == nullptr || r->data == nullptr) return;
    const Msg m(msg);
    // These reads have no length check of their own, so a message that ends early stores zeros in
    // the fields it lacks.
    r->data->c63WordA = m.Word(12);
    r->data->c63WordB = m.Word(20);
    r->data->c63Byte = m.Byte(28);
    r->data->c63WordC = m.Word(24);
}

}  // extern "C"
