// Editing the editable directory (see the header). "PERS task".
#include "mmi_screens/lists/uilist_dir_edit.h"
#include "mmi_screens/lists/uilist_kinds.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/dial/trkapp_dial_front.h"

namespace {

constexpr uint32_t kRows = UILIST_DIR_EDITABLE_ROWS;
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kNameChars = 14;
constexpr uint32_t kCompareChars = 15;
constexpr uint32_t kCodeChars = 8;
constexpr uint32_t kLongText = 62;
constexpr uint8_t kNoContext = 255;

// 0x1D32 layout.
constexpr uint32_t kEditRow = 12;
constexpr uint32_t kEditCategory = 14;
constexpr uint32_t kEditOperation = 16;
constexpr uint32_t kEditTag = 18;
constexpr uint32_t kEditName = 20;
constexpr uint32_t kEditNameMax = 15;
constexpr uint32_t kEditText = 36;
constexpr uint32_t kEditTextMax = 63;
constexpr uint32_t kEditValue1 = 100;
constexpr uint32_t kEditValue2 = 102;
constexpr uint32_t kEditValue3 = 104;
constexpr uint32_t kEditType = 108;
constexpr uint32_t kEditFlag = 112;
constexpr uint32_t kEditContext = 113;

// 0x1C56 layout.
constexpr uint32_t kSelectContext = 12;
constexpr uint32_t kSelectOperation = 16;

// ---- database 1 reads

uint32_t Rows(uint32_t table) {
    if (!DB_IsLoaded(1)) return 0;
    return DB_GetEntryCount(nullptr, DB_MakeId(1, table, 0xFF));
}

bool Read(uint32_t id, uint32_t row, uint32_t* out) {
    if (row >= Rows(DB_IdTable(id))) return false;
    *out = DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
    return true;
}
uint32_t ReadOr(uint32_t id, uint32_t row, uint32_t fallback) {
    uint32_t v = fallback;
    Read(id, row, &v);
    return v;
}

uint32_t ReadText(uint32_t id, uint32_t row, char* out, uint32_t max) {
    out[0] = '\0';
    if (row >= Rows(DB_IdTable(id))) return 0;
    const uint32_t n = DB_ReadBytes(nullptr, id, row, max, 0, reinterpret_cast<uint8_t*>(out), 0);
    out[n] = '\0';
    return static_cast<uint32_t>(std::strlen(out));
}

bool NameUsable(uint32_t row) {
    char name[kNameChars + 1];
    ReadText(0x01BE00, row, name, kNameChars);
    return static_cast<uint8_t>(name[0]) > ' ';
}

// The first row without a name (0xFFFF when all 100 are used).
uint16_t FreeRow() {
    const uint32_t rows = Rows(0xBE) < kRows ? Rows(0xBE) : kRows;
    for (uint32_t r = 0; r < rows; ++r) {
        if (!NameUsable(r)) return static_cast<uint16_t>(r);
    }
    return kNone;
}

bool SameName(const char* a, const char* b) {
    for (uint32_t i = 0; i < kCompareChars; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}

// The channel an edit works on and its networks.
struct Channel {
    uint16_t channel;
    uint16_t list_id;
    uint16_t net4;
    uint16_t net5;
    bool kind6;
};

Channel ChannelOf(uint16_t channel) {
    Channel c{channel, 0, 0, 0, false};
    if (channel == kNone || !DB_IsLoaded(1)) return c;
    const uint32_t personality = ReadOr(0x010518, channel, kNone);
    c.list_id = static_cast<uint16_t>(ReadOr(0x010700, channel, 0));
    c.net4 = static_cast<uint16_t>(ReadOr(0x011550, personality, 0));
    c.net5 = static_cast<uint16_t>(ReadOr(0x011572, personality, 0));
    c.kind6 = personality != kNone && DB_GetEntryKind(personality) == 6;
    return c;
}

// The channel of the list the request names (its directory cursor), else the
// current channel.
Channel RequestChannel(uint8_t context, uint8_t node) {
    if (context != kNoContext) {
        ListProvider* p = UILIST_GetContextProvider(context, node);
        DirectoryCursor* cursor = p != nullptr ? UILIST_DirCursorOf(p) : nullptr;
        if (cursor != nullptr) return ChannelOf(cursor->channel);
    }
    return ChannelOf(CP_GetCurrentChannel());
}

// ---- messages

void Answer(uint8_t node, uint8_t sub, uint32_t operation, uint32_t result) {
    uint8_t* m = UILIST_NewRequest(UILIST_MSG_DIR_EDIT_RESULT, UILIST_DIR_EDIT_RESULT_BYTES, node, sub);
    be::Put32(m + 12, operation);
    be::Put32(m + 16, result);
    UILIST_PostRequest(m);
}

void PostChanged(uint8_t reposition, uint16_t row) {
    uint8_t* m = UILIST_NewRequest(UILIST_MSG_DIR_CHANGED, 12, 0, 0);
    m[8] = reposition;
    m[9] = 0;
    m[10] = static_cast<uint8_t>(row >> 8);
    m[11] = static_cast<uint8_t>(row);
    UILIST_PostRequest(m);
}

void PostTrunkedNotice(uint8_t all, uint16_t row, uint8_t deleted, uint8_t address) {
    uint8_t* m = UILIST_NewRequest(UILIST_MSG_DIR_TRUNKED_NOTICE, 20, 3, 0);
    m[12] = all;
    be::Put16(m + 14, all != 0 ? 0 : static_cast<uint16_t>((row + 1u) | UILIST_DIR_EDITABLE_REF));
    m[16] = deleted;
    m[17] = address;
    UILIST_PostRequest(m);
}

// The select result 0x1C58 of a commit (context 254).
void PostSelectResult(uint32_t kind, uint32_t operation, uint32_t result) {
    uint8_t* m = UILIST_NewRequest(UILIST_MSG_RESULT, UILIST_RESULT_BYTES, 0, 0);
    m[12] = 254;
    m[13] = result == 0 ? 1 : 0;
    m[14] = static_cast<uint8_t>(result);
    be::Put32(m + 16, kind);
    be::Put32(m + 20, operation);
    // The status word carries the result too: the screens tell a done copy
    // from one refused (2 no room, 4 already there) or failed by it.
    be::Put32(m + 24, result);
    UILIST_PostRequest(m);
}

// ---- staged writes

bool Step(DB_UpdateSession* s) { return DB_WaitUpdate(s) == 0; }

bool WriteValue(DB_UpdateSession* s, uint32_t id, uint16_t row, uint32_t value) {
    DB_WriteParam(s, id, row, 0, value);
    return Step(s);
}

// A fixed text field: at most count characters, padded with zeros.
bool WriteFixedText(DB_UpdateSession* s, uint32_t id, uint16_t row, const char* text, uint32_t count, char pad) {
    char buffer[kLongText + 2];
    std::memset(buffer, pad, sizeof buffer);
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    std::memcpy(buffer, text != nullptr ? text : "", n < count ? n : count);
    DB_WriteArray(s, id, row, count, 0, buffer);
    return Step(s);
}

// ---- per-commit completions

struct Pending {
    UILIST_DirCompletionFn* fn;
    uint16_t user;
    uint8_t answered;
};

void RunPending(void* payload) {
    uint32_t address = 0;
    std::memcpy(&address, payload, sizeof address);
    auto* p = OS_U32ToPtr<Pending>(address);
    if (p->answered == 0 && p->fn != nullptr) p->fn(1, p->user);
    OS_Free(p);
}

// "DATABASE task": the commit is durable; the completion runs in the "PERS task".
void Durable(uint32_t argument) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, RunPending, sizeof argument);
    std::memcpy(payload, &argument, sizeof argument);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- completions of the changes (bytes 8 and 9 of their answers are 0)

void AnswerTag(uint32_t ok, uint16_t tag) { Answer(0, 0, tag, ok != 0 ? UILIST_EDIT_DONE : UILIST_EDIT_FAILED); }

void DeleteDone(uint32_t ok, uint16_t) {
    PostChanged(0, 0);
    PostSelectResult(UILIST_DIR_EDITABLE, 2, ok != 0 ? 0 : 3);
}

void DeleteAllDone(uint32_t ok, uint16_t) {
    PostChanged(1, 0);
    PostSelectResult(UILIST_DIR_EDITABLE, 6, ok != 0 ? 0 : 3);
}

// ---- the edit request

struct Edit {
    uint8_t node, sub;
    uint16_t row;
    uint8_t category;
    uint32_t operation;
    uint16_t tag;
    char name[kEditNameMax + 1];
    char text[kEditTextMax + 1];
    uint16_t value1, value2, value3;
    uint32_t type;
    uint8_t flag;
    uint8_t context;
};

Edit Decode(const OS_Message* msg) {
    const auto* q = reinterpret_cast<const uint8_t*>(msg);
    Edit e{};
    e.node = q[8];
    e.sub = q[9];
    e.row = be::Get16(q + kEditRow);
    e.category = q[kEditCategory];
    e.operation = be::Get32(q + kEditOperation);
    e.tag = be::Get16(q + kEditTag);
    std::memcpy(e.name, q + kEditName, kEditNameMax);
    std::memcpy(e.text, q + kEditText, kEditTextMax);
    e.value1 = be::Get16(q + kEditValue1);
    e.value2 = be::Get16(q + kEditValue2);
    e.value3 = be::Get16(q + kEditValue3);
    e.type = be::Get32(q + kEditType);
    e.flag = q[kEditFlag];
    e.context = q[kEditContext];
    return e;
}

UILIST_TrunkedAddress FromFlags(uint16_t first, uint16_t second, uint16_t flags) {
    UILIST_TrunkedAddress a{};
    a.first = first;
    a.second = second;
    const uint32_t m = (flags >> 1) & 7;
    a.mode = static_cast<uint8_t>(m >= 1 && m <= 3 ? 1 : (m == 4 ? 2 : 0));
    a.group = (flags & 0x20) != 0 ? 1 : 0;
    a.flag_b = (flags & 0x30) == 0x30 ? 1 : 0;
    a.flag_a = 1;
    return a;
}

// Writes the address of a conventional entry; 0 done, else the result.
uint32_t WriteConventionalAddress(DB_UpdateSession* s, const Edit& e, const Channel& ch) {
    if (!UILIST_DirWriteClass(s, e.row, 0)) return UILIST_EDIT_FAILED;
    bool ok = true;
    switch (e.type) {
        case 2: {
            uint32_t number = 0;
            if (!DB_ParseChannelNumber(ch.channel, e.text, &number, 1)) return UILIST_EDIT_NO_ROOM;
            ok = UILIST_DirWriteNumber(s, e.row, number, ch.net4);
            break;
        }
        case 4: ok = UILIST_DirWriteTextAddress(s, e.row, e.text, ch.net5); break;
        case 5:
        case 6: {
            char* end = nullptr;
            const unsigned long number = std::strtoul(e.text, &end, 10);
            if (end == e.text || *end != '\0') return UILIST_EDIT_NO_ROOM;
            const uint16_t found = e.type == 5 ? DB_FindEntry0107(ch.list_id, number, e.flag)
                                               : DB_FindEntry0110(ch.list_id, number);
            if (found == kNone) return UILIST_EDIT_NO_ROOM;
            ok = UILIST_DirWriteRowRef(e.type == 5 ? 1 : 2, found, e.row, s);
            break;
        }
        case 8: ok = UILIST_DirWriteCode(s, e.row, e.text); break;
        default:
            SYSERR_Report(UILIST_ERR_EDIT_ADDRESS_TYPE, SYSERR_HERE(), e.type, 0);
            return UILIST_EDIT_FAILED;
    }
    if (!ok) return UILIST_EDIT_FAILED;
    ok = e.type == 8 ? UILIST_DirWriteKind(s, e.row, 0) : UILIST_DirWriteCode(s, e.row, nullptr);
    return ok ? 0 : UILIST_EDIT_FAILED;
}

// Writes the address of a trunked entry; 0 done, else the result.
uint32_t WriteTrunkedAddress(DB_UpdateSession* s, const Edit& e) {
    if (!UILIST_DirWriteKind(s, e.row, 0)) return UILIST_EDIT_FAILED;
    if (e.text[0] == '\0') {
        if (e.value2 == 0) return UILIST_EDIT_NO_ROOM;
        const UILIST_TrunkedAddress a = FromFlags(e.value1, e.value2, e.value3);
        return UILIST_DirWriteTrunkedAddress(s, e.row, &a) ? 0 : UILIST_EDIT_FAILED;
    }
    uint16_t prefix = 0, ident = 0, flags = 0, base = 0;
    uint8_t kind = 0;
    switch (TRKAPP_ParseDialledAddress(e.text, &prefix, &ident, &flags, &base, &kind)) {
        case 1: {
            const UILIST_TrunkedAddress a = FromFlags(prefix, ident, flags);
            return UILIST_DirWriteTrunkedAddress(s, e.row, &a) ? 0 : UILIST_EDIT_FAILED;
        }
        case 3: return UILIST_DirWriteColumnText(s, e.row, e.text) ? 0 : UILIST_EDIT_FAILED;
        default: return UILIST_EDIT_NO_ROOM;
    }
}

void WriteEntry(Edit e) {
    const bool name_given = e.name[0] != '\0' && (e.operation == 3 || e.operation == 4);
    const bool address_given = (e.text[0] != '\0' || e.value2 != 0) && e.operation != 4;
    if (!name_given && !address_given) {
        Answer(e.node, e.sub, e.tag, UILIST_EDIT_DONE);
        return;
    }
    if (e.operation == 3 || e.row >= kRows) e.row = FreeRow();
    if (e.row == kNone) {
        Answer(e.node, e.sub, e.operation, UILIST_EDIT_NO_ROOM);
        return;
    }
    const Channel ch = RequestChannel(e.context, e.node);
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) {
        Answer(e.node, e.sub, e.tag, UILIST_EDIT_FAILED);
        return;
    }
    uint32_t result = UILIST_DirPrepareRow(s, e.row) ? 0 : UILIST_EDIT_FAILED;
    if (result == 0 && name_given && !UILIST_DirWriteName(e.name, e.row, s)) result = UILIST_EDIT_FAILED;
    if (result == 0 && address_given) {
        result = PERS_IsConventionalMode() ? WriteConventionalAddress(s, e, ch) : WriteTrunkedAddress(s, e);
    }
    if (result == 0 && e.operation == 3 && !UILIST_DirWriteCategory(s, e.row, e.category)) {
        result = UILIST_EDIT_FAILED;
    }
    if (result != 0) {
        DB_AbortUpdate(&s);
        Answer(e.node, e.sub, e.operation, result);
        return;
    }
    UILIST_DirCommit(&s, true, e.tag != 0 ? AnswerTag : nullptr, e.tag);
    PostChanged(1, e.row);
    UILIST_DirRebuildIndex();
    PostTrunkedNotice(0, e.row, 0, address_given ? 1 : 0);
}

// Operation 8: a typed address that an editable entry already holds puts the
// list on it.
void PrepareTyped(const Edit& e) {
    if (FreeRow() == kNone) {
        Answer(e.node, e.sub, e.operation, UILIST_EDIT_FAILED);
        return;
    }
    uint16_t row = kNone;
    bool held = false;
    if (PERS_IsConventionalMode()) {
        const Channel ch = RequestChannel(e.context, e.node);
        if (e.type == 8) {
            held = UILIST_FindCodeEntry(e.text, nullptr, 0, &row, 0);
        } else if (e.type == 2) {
            uint32_t number = 0;
            if (!DB_ParseChannelNumber(ch.channel, e.text, &number, 1)) {
                Answer(e.node, e.sub, e.operation, UILIST_EDIT_NO_ROOM);
                return;
            }
            held = UILIST_FindNumberEntry(number, static_cast<uint16_t>(ReadOr(0x010518, ch.channel, kNone)), nullptr,
                                          0, &row);
        } else {
            SYSERR_Report(UILIST_ERR_EDIT_TYPED_TYPE, SYSERR_HERE(), e.type, 0);
            Answer(e.node, e.sub, e.operation, UILIST_EDIT_FAILED);
            return;
        }
    } else {
        const uint32_t columns = Rows(0xBF) < kRows ? Rows(0xBF) : kRows;
        for (uint32_t r = 0; r < columns && !held; ++r) {
            char text[kLongText + 1];
            if (ReadText(0x01BF03, r, text, kLongText) != 0 && std::strcmp(text, e.text) == 0 &&
                NameUsable(ReadOr(0x01BF01, r, kNone))) {
                held = true;
                row = static_cast<uint16_t>(ReadOr(0x01BF01, r, kNone));
            }
        }
        uint16_t prefix = 0, ident = 0, flags = 0, base = 0;
        uint8_t kind = 0;
        UILIST_TrunkedMatch m{};
        if (!held && TRKAPP_ParseDialledAddress(e.text, &prefix, &ident, &flags, &base, &kind) == 1 &&
            UILIST_FindTrunkedEntry(prefix, ident, flags, 0, &m) && m.priority == 5) {
            held = true;
            row = m.row;
        }
    }
    if (held) {
        PostChanged(1, row);
        Answer(e.node, e.sub, e.operation, UILIST_EDIT_EXISTS);
    }
    // A free address goes on as the new entry's details on the screen.
}

// Deletes every entry (all 100 rows get an empty name).
void DeleteAll() {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) {
        PostSelectResult(UILIST_DIR_EDITABLE, 6, 3);
        return;
    }
    bool ok = true;
    const uint32_t rows = Rows(0xBE) < kRows ? Rows(0xBE) : kRows;
    for (uint32_t r = 0; r < rows && ok; ++r) ok = UILIST_DirWriteName("", static_cast<uint16_t>(r), s);
    UILIST_DirCommit(&s, ok, DeleteAllDone, 0);
    UILIST_DirRebuildIndex();
    PostTrunkedNotice(1, 0, 1, 0);
}

// ---- copies of a programmed entry

constexpr UILIST_CopyRow kColumnCopy[] = {
    {0x01B500, 0x01BF00, 0}, {0x01B503, 0x01BF02, 0}, {0x01B506, 0x01BF05, 1}, {0x01B507, 0x01BF06, 1},
    {0x01B505, 0x01BF04, 0}, {0x01B508, 0x01BF07, 0}, {0x01B509, 0x01BF08, 0}, {0x01B50A, 0x01BF09, 1},
    {0x01B50B, 0x01BF0A, 0}, {0x01B504, 0x01BF03, 3},
};
constexpr UILIST_CopyRow kEntryCopy[] = {{0x01B406, 0x01BE05, 0}, {0x01B401, 0x01BE00, 4}};
constexpr UILIST_CopyRow kAddressCopy[] = {
    {0x01B603, 0x01C003, 0}, {0x01B604, 0x01C004, 0}, {0x01B605, 0x01C005, 2},
    {0x01B606, 0x01C006, 0}, {0x01B607, 0x01C007, 1}, {0x01B609, 0x01C008, 0},
};
constexpr uint32_t kErrCopyText = 395;
constexpr uint32_t kErrLinkKind = 480;

void CopyDone(uint32_t ok, uint16_t operation) {
    PostChanged(1, 0);
    PostSelectResult(UILIST_DIR_PROGRAMMED, operation, ok != 0 ? 0 : 3);
}

// The row reference of a table 0x50 link (kinds 1 and 2); kinds 0 and 3 write
// address kind 0.
bool CopyLinkReference(DB_UpdateSession* s, uint16_t row, uint8_t link_kind, uint16_t link) {
    if (link_kind == 1 || link_kind == 2) {
        return UILIST_DirWriteRowRef(link_kind, static_cast<uint16_t>(ReadOr(0x015001, link, kNone)), row, s);
    }
    SYSERR_Report(kErrLinkKind, SYSERR_HERE(), link_kind, row);
    return UILIST_DirWriteKind(s, row, 0);
}

bool CopyConventional(DB_UpdateSession* s, uint16_t source, uint16_t row, bool kind6) {
    uint16_t address = kNone;
    const uint8_t kind = UILIST_DirGetAddressKind(UILIST_DIR_PROGRAMMED, source, &address);
    uint16_t link = kNone;
    if (kind6) {
        if (kind == 0) {
            const uint8_t link_kind = UILIST_DirGetLinkKind(UILIST_DIR_PROGRAMMED, source, &link);
            return CopyLinkReference(s, row, link_kind, link);
        }
        if (!UILIST_DirCopyFields(kAddressCopy, 6, address, row, s)) return false;
        if (kind == 1 || kind == 2) {
            return UILIST_DirWriteRowRef(kind, static_cast<uint16_t>(ReadOr(0x01B602, address, kNone)), row, s);
        }
        if (kind == 5) {
            char text[kLongText + 1];
            UILIST_DirGetKind5Text(UILIST_DIR_PROGRAMMED, static_cast<uint16_t>(ReadOr(0x01B60B, address, kNone)),
                                   text, sizeof text);
            return WriteFixedText(s, 0x01C009, row, text, kLongText, 0);
        }
        return true;
    }
    char code[kCodeChars + 1];
    if (UILIST_DirGetCode(UILIST_DIR_PROGRAMMED, source, code, sizeof code)) {
        return UILIST_DirWriteCode(s, row, code) && UILIST_DirWriteKind(s, row, 0) && UILIST_DirWriteClass(s, row, 0);
    }
    const uint8_t link_kind = UILIST_DirGetLinkKind(UILIST_DIR_PROGRAMMED, source, &link);
    if (link_kind == 1 || link_kind == 2) return CopyLinkReference(s, row, link_kind, link);
    return UILIST_DirCopyFields(kAddressCopy, 6, address, row, s);
}

}  // namespace

extern "C" {

bool UILIST_DirFindName(const char* name, uint8_t category, uint16_t own_row, uint16_t* row) {
    *row = kNone;
    const bool conventional = PERS_IsConventionalMode();
    const bool kind6 = ChannelOf(CP_GetCurrentChannel()).kind6;
    for (uint32_t r = 0; r < kRows; ++r) {
        if (r == own_row) continue;
        uint32_t cat = 0;
        if (!Read(0x01BE05, r, &cat)) return false;
        if (cat != category) continue;
        char held[kNameChars + 1];
        ReadText(0x01BE00, r, held, kNameChars);
        if (held[0] == '\0' || !SameName(held, name)) continue;
        if (!conventional) continue;
        uint16_t address = kNone;
        const uint8_t kind = UILIST_DirGetAddressKind(UILIST_DIR_EDITABLE, static_cast<uint16_t>(r), &address);
        const bool counts = kind6 ? kind != 0
                                  : (UILIST_DirGetCode(UILIST_DIR_EDITABLE, static_cast<uint16_t>(r), nullptr, 0) ||
                                     kind == 1 || kind == 2);
        if (counts) {
            *row = static_cast<uint16_t>(r);
            return true;
        }
    }
    return true;
}

void UILIST_DirEditRequest(const OS_Message* msg) {
    if (msg == nullptr || msg->length < UILIST_DIR_EDIT_BYTES) return;
    const Edit e = Decode(msg);
    if (e.context == kNoContext) {
        Answer(e.node, e.sub, e.operation, UILIST_EDIT_FAILED);
        return;
    }
    switch (e.operation) {
        case 2:
        case 4: {
            uint16_t found = kNone;
            UILIST_DirFindName(e.name, e.category, e.row, &found);
            if (found != kNone) {
                Answer(e.node, e.sub, e.operation, UILIST_EDIT_NAME_USED);
            } else if (e.operation == 2) {
                Answer(e.node, e.sub, e.operation, UILIST_EDIT_DONE);
            } else {
                WriteEntry(e);
            }
            return;
        }
        case 3:
        case 5: WriteEntry(e); return;
        case 8: PrepareTyped(e); return;
        default: return;  // 6 and 7 do nothing
    }
}

void UILIST_DirDeleteRow(uint16_t row) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) {
        PostSelectResult(UILIST_DIR_EDITABLE, 2, 3);
        return;
    }
    const bool ok = UILIST_DirWriteName("", row, s);
    UILIST_DirCommit(&s, ok, DeleteDone, 0);
    UILIST_DirRebuildIndex();
    PostTrunkedNotice(0, row, 1, 0);
}

void UILIST_DirItemOperation(const OS_Message* msg) {
    if (msg == nullptr || msg->length < kSelectOperation + 4) return;
    const auto* q = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t node = q[8];
    const uint8_t sub = q[9];
    const uint8_t index = q[kSelectContext];
    const uint32_t operation = be::Get32(q + kSelectOperation);
    ListProvider* p = UILIST_GetContextProvider(index, node | (static_cast<uint32_t>(sub) << 8));
    DirectoryCursor* c = p != nullptr ? UILIST_DirCursorOf(p) : nullptr;
    const uint32_t type = c != nullptr ? c->list_type : 0;
    if (type == UILIST_DIR_EDITABLE) {
        switch (operation) {
            case 2: UILIST_DirDeleteRow(UILIST_DirCurrentRow(c)); return;
            case 3:
                if (FreeRow() == kNone) {
                    PostSelectResult(UILIST_DIR_EDITABLE, 3, 2);
                    return;
                }
                UILIST_DirPostDetails(p, node, sub, 3);
                return;
            case 4: UILIST_DirPostDetails(p, node, sub, 4); return;
            case 6: DeleteAll(); return;
            default: break;
        }
    }
    if (type == UILIST_DIR_PROGRAMMED && (operation == 1 || operation == 5)) {
        UILIST_DirCopyToPersonal(UILIST_DirCurrentRow(c), operation, c->channel);
        return;
    }
    SYSERR_Report(UILIST_ERR_EDIT_LIST_TYPE, SYSERR_HERE(), type, operation);
}

bool UILIST_DirPrepareRow(DB_UpdateSession* update, uint16_t row) {
    return WriteValue(update, 0x01BE03, row, row) && WriteValue(update, 0x01BF01, row, row) &&
           WriteValue(update, 0x01BE04, row, row) && WriteValue(update, 0x01C000, row, row) &&
           WriteValue(update, 0x01BE06, row, row) && WriteValue(update, 0x01C300, row, row);
}

bool UILIST_DirWriteName(const char* text, uint16_t row, DB_UpdateSession* update) {
    return WriteFixedText(update, 0x01BE00, row, text, kNameChars, 0);
}

bool UILIST_DirWriteCategory(DB_UpdateSession* update, uint16_t row, uint8_t category) {
    return WriteValue(update, 0x01BE05, row, category);
}
bool UILIST_DirWriteClass(DB_UpdateSession* update, uint16_t row, uint8_t cls) {
    return WriteValue(update, 0x01BF02, row, cls);
}
bool UILIST_DirWriteKind(DB_UpdateSession* update, uint16_t row, uint8_t kind) {
    return WriteValue(update, 0x01C003, row, kind);
}

bool UILIST_DirWriteTrunkedAddress(DB_UpdateSession* update, uint16_t row, const UILIST_TrunkedAddress* a) {
    return WriteValue(update, 0x01BF00, row, UILIST_GetActiveListColumn()) &&
           WriteValue(update, 0x01BF04, row, a->flag_a) && WriteValue(update, 0x01BF05, row, a->first) &&
           WriteValue(update, 0x01BF06, row, a->second) && WriteValue(update, 0x01BF08, row, a->flag_b) &&
           WriteValue(update, 0x01BF07, row, a->mode) && WriteValue(update, 0x01BF09, row, a->third) &&
           WriteValue(update, 0x01BF0A, row, a->flag_c != 0 ? 0 : 1) &&
           UILIST_DirWriteClass(update, row, a->group != 0 ? 2 : 3);
}

bool UILIST_DirWriteColumnText(DB_UpdateSession* update, uint16_t row, const char* text) {
    return WriteValue(update, 0x01BF00, row, UILIST_GetActiveListColumn()) &&
           WriteFixedText(update, 0x01BF03, row, text, kLongText, 0) && UILIST_DirWriteClass(update, row, 1);
}

bool UILIST_DirWriteNumber(DB_UpdateSession* update, uint16_t row, uint32_t number, uint32_t network) {
    return WriteValue(update, 0x01C005, row, number) && WriteValue(update, 0x01C004, row, network) &&
           UILIST_DirWriteKind(update, row, 4);
}

bool UILIST_DirWriteTextAddress(DB_UpdateSession* update, uint16_t row, const char* text, uint32_t network) {
    if (text == nullptr || text[0] == '\0') {
        SYSERR_Report(UILIST_ERR_EDIT_EMPTY_TEXT, SYSERR_HERE(), row, 0);
        return false;
    }
    return WriteFixedText(update, 0x01C009, row, text, kLongText, 0) && WriteValue(update, 0x01C008, row, network) &&
           UILIST_DirWriteKind(update, row, 5);
}

bool UILIST_DirWriteCode(DB_UpdateSession* update, uint16_t row, const char* code) {
    if (code != nullptr && std::strlen(code) != kCodeChars) {
        SYSERR_Report(UILIST_ERR_EDIT_CODE_LENGTH, SYSERR_HERE(), row, static_cast<uint32_t>(std::strlen(code)));
        return false;
    }
    return WriteFixedText(update, 0x01C301, row, code != nullptr ? code : "", kCodeChars, code != nullptr ? 0 : ' ');
}

bool UILIST_DirWriteChannelRef(DB_UpdateSession* update, uint16_t row, uint8_t kind, uint8_t list_id,
                               uint16_t number) {
    if (kind != 1 && kind != 2) {
        SYSERR_Report(UILIST_ERR_EDIT_CHANNEL_KIND, SYSERR_HERE(), kind, row);
        return false;
    }
    return WriteValue(update, 0x01C001, row, list_id) && WriteValue(update, 0x01C002, row, number) &&
           UILIST_DirWriteKind(update, row, kind);
}

bool UILIST_DirWriteRowRef(uint8_t kind, uint16_t referenced_row, uint16_t row, DB_UpdateSession* update) {
    if (kind == 1) {
        return UILIST_DirWriteChannelRef(update, row, 1, static_cast<uint8_t>(ReadOr(0x010700, referenced_row, 0)),
                                         static_cast<uint16_t>(ReadOr(0x010704, referenced_row, 0)));
    }
    if (kind == 2) {
        return UILIST_DirWriteChannelRef(update, row, 2, static_cast<uint8_t>(ReadOr(0x011021, referenced_row, 0)),
                                         static_cast<uint16_t>(ReadOr(0x011020, referenced_row, 0)));
    }
    SYSERR_Report(UILIST_ERR_EDIT_ROW_KIND, SYSERR_HERE(), kind, row);
    return false;
}

void UILIST_DirCommit(DB_UpdateSession** update, bool ok, UILIST_DirCompletionFn* completion, uint16_t user) {
    if (!ok) {
        DB_AbortUpdate(update);
        if (completion != nullptr) completion(0, user);
        return;
    }
    auto* p = static_cast<Pending*>(OS_Malloc(sizeof(Pending)));
    *p = Pending{completion, user, 0};
    if (DB_CommitUpdate(update, Durable, OS_PtrToU32(p)) != 0) {
        // Answered now; the record goes when (if ever) the commit reports back.
        p->answered = 1;
        if (completion != nullptr) completion(0, user);
    }
}

bool UILIST_DirCopyFields(const UILIST_CopyRow* table, uint32_t rows, uint16_t source, uint16_t row,
                          DB_UpdateSession* update) {
    for (uint32_t i = 0; i < rows; ++i) {
        const UILIST_CopyRow& c = table[i];
        uint32_t value = 0;
        if (source == kNone || !Read(c.source, source, &value)) return false;
        bool ok = true;
        if (c.kind <= 2) {
            ok = WriteValue(update, c.destination, row, value);
        } else if (c.kind == 3) {
            char text[kLongText + 2];
            if (ReadText(c.source, source, text, kLongText + 1) > kLongText) {
                SYSERR_Report(kErrCopyText, SYSERR_HERE(), source, 0);
                text[kLongText] = '\0';
            }
            ok = WriteFixedText(update, c.destination, row, text, kLongText, 0);
        } else {
            if (value == 0) continue;  // no name
            char text[48];
            ReadText(0x014900, value, text, sizeof text - 1);
            ok = WriteFixedText(update, c.destination, row, text, kNameChars, 0);
        }
        if (!ok) return false;
    }
    return true;
}

void UILIST_DirCopyToPersonal(uint16_t source, uint32_t operation, uint16_t channel) {
    char name[48];
    uint16_t link = 0;
    uint8_t category = 0;
    if (!UILIST_DirReadName(UILIST_DIR_PROGRAMMED, static_cast<uint16_t>(source + 1u), sizeof name, name, &link) ||
        !UILIST_DirGetCategory(UILIST_DIR_PROGRAMMED, source, &category) || !UILIST_DirIndexReady()) {
        PostSelectResult(UILIST_DIR_PROGRAMMED, operation, 3);
        return;
    }
    uint16_t row = kNone;
    if (!UILIST_DirFindName(name, category, kNone, &row)) row = kNone;
    if (row != kNone && operation != 5) {
        PostSelectResult(UILIST_DIR_PROGRAMMED, operation, UILIST_EDIT_EXISTS);
        return;
    }
    if (row == kNone) row = FreeRow();
    if (row == kNone) {
        PostSelectResult(UILIST_DIR_PROGRAMMED, operation, UILIST_EDIT_NO_ROOM);
        return;
    }
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) {
        PostSelectResult(UILIST_DIR_PROGRAMMED, operation, UILIST_EDIT_FAILED);
        return;
    }
    bool ok = UILIST_DirPrepareRow(s, row);
    if (ok && !PERS_IsConventionalMode()) {
        uint16_t column = kNone;
        ok = (!UILIST_DirFindColumn(UILIST_DIR_PROGRAMMED, source, &column) ||
              UILIST_DirCopyFields(kColumnCopy, 10, column, row, s)) &&
             UILIST_DirWriteKind(s, row, 0) && UILIST_DirWriteCode(s, row, nullptr);
    } else if (ok) {
        ok = CopyConventional(s, source, row, ChannelOf(channel).kind6);
    }
    ok = ok && UILIST_DirCopyFields(kEntryCopy, 2, source, row, s);
    UILIST_DirCommit(&s, ok, CopyDone, static_cast<uint16_t>(operation));
    UILIST_DirRebuildIndex();
}
}
