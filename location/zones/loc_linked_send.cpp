// Linked send operations (table 0x50). "PERS task".
#include "location/zones/loc_linked_send.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_text_job.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/db_channel_level.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kDatabase = 1;
constexpr uint32_t kErrNotLoaded = 0x50;  // fatal stop: table 0x50 read without database 1

// Table 0x50 and the tables it links to.
constexpr uint32_t kChannelMode = 0x015000;
constexpr uint32_t kChannelValue = 0x015001;
constexpr uint32_t kKind = 0x015002;
constexpr uint32_t kStatus = 0x015003;
constexpr uint32_t kLevel = 0x015004;
constexpr uint32_t kDirectoryEntry = 0x015006;
constexpr uint32_t kTextEntry = 0x015007;
constexpr uint32_t kDirectoryLink = 0x01B408;
constexpr uint32_t kIdentifier = 0x01B902;
constexpr uint32_t kText = 0x01CE03;
// A link field holding this value leads nowhere, so it is tested before the value is used as an
// entry number.
constexpr uint16_t kNone = 0xFFFF;

// Request fields.
constexpr uint32_t kRequestWordAt = 12;
constexpr uint32_t kRequestKindAt = 16;  // 0x1C16: u32, 1 is the dial request's
constexpr uint32_t kRequestEntryAt = 24;
constexpr uint32_t kRequestValueAt = 25;
constexpr uint32_t kTextFlagAt = 14;     // 0x2828
constexpr uint32_t kTextEntryAt = 16;
constexpr uint32_t kTextIdentAt = 24;
constexpr uint32_t kTextAt = 33;

enum Step : uint8_t { kIdleCheck, kChannelStep, kChannelCheck, kNext, kApplyLevel, kSendText, kSendStatus };
// Both tables keep the channel step at index 1 and the channel check at index 2. The channel
// callbacks test g.step against these numbers, so moving either step means changing those tests
// too.
constexpr Step kTableA[LOC_OP_STEPS] = {kIdleCheck, kChannelStep, kChannelCheck, kNext, kSendText};
constexpr Step kTableB[LOC_OP_STEPS] = {kNext, kChannelStep, kChannelCheck, kApplyLevel, kSendStatus};

struct Op {
    uint16_t entry;
    uint16_t mode;
    uint16_t channelValue;
    uint16_t callerWord;
    uint16_t kind;
    uint8_t level;
    uint32_t callerValue2;
    uint16_t status;
    uint16_t callerValue1;
    char identifier[LOC_OP_IDENT_MAX + 1];
    char text[LOC_OP_TEXT_MAX + 1];
    uint8_t node;
    uint8_t subAddress;
    // Filled just before sending. In table B ApplyLevel sets it and SendStatus uses it one step
    // later.
    uint16_t channel;
    uint8_t running;
    // Index into table; LOC_OP_STEPS means the last step is done.
    uint32_t step;
    const Step* table;
};
// The callbacks and posted events carry no reference to an operation and find it only here, which
// is why a second start is refused while running is set.
Op g{};

bool Loaded() { return DB_IsLoaded(kDatabase); }
void NeedDatabase(uint32_t id) {
    if (!Loaded()) SYSERR_Fatal(kErrNotLoaded, id, SYSERR_HERE());
}
uint32_t Read(uint32_t id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// Reads a text field into out (size bytes with the terminator).
void ReadText(uint32_t id, uint32_t entry, char* out, uint32_t size) {
    // Asks for one byte less than the buffer so that the terminator fits. For the 9-byte
    // identifier at most 8 bytes are requested, and a returned count of 9 or more is still cut to
    // index 8.
    const uint32_t n = DB_ReadBytes(nullptr, id, entry, size - 1, 0, reinterpret_cast<uint8_t*>(out), 0);
    out[n < size ? n : size - 1] = '\0';
}

// Class of an operation kind: 1, 2 and 4 class 1, 3 class 2, others 0.
uint32_t ClassOf(uint32_t kind) {
    if (kind == 1 || kind == 2 || kind == 4) return 1;
    return kind == 3 ? 2 : 0;
}

// Looks at the content, not at the table in use: an empty text passed to LOC_OpStart selects table
// A but counts as no text here.
bool IsText() { return g.text[0] != '\0'; }

// Steps post an event instead of calling the next step, so the current one returns before
// LOC_OpNextStep advances the index.
void PostNext() { OS_PostEvent(OS_TASK_PERS, LOC_EVT_OP_NEXT, 0); }
void PostFailure() { OS_PostEvent(OS_TASK_PERS, LOC_EVT_OP_FAILED, 0); }

void Finish() {
    g.running = 0;
    // Index 0 also fails the step tests in the channel callbacks, so a report arriving right after
    // the end posts nothing.
    g.step = 0;
}

void PostResult(uint32_t result) {
    // Zeroed first because only the header and bytes 8 to 23 are written; the rest of the 116
    // bytes goes out as zeros.
    uint8_t m[LOC_OP_RESULT_BYTES] = {};
    auto* msg = reinterpret_cast<OS_Message*>(m);
    *msg = OS_Message{sizeof m, LOC_MSG_OP_RESULT, OS_MSG_KIND_QUEUED};
    m[8] = g.node;
    m[9] = g.subAddress;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, 1);
    be::Put32(m + 16, 5);
    be::Put32(m + 20, result);
    OS_PostMessage(OS_TASK_PERS, msg);
}

// ---- channel changes and their callbacks

void ContextRunning(uint32_t handle, uint32_t owner1, uint32_t owner2) {
    CP_DefaultOperationCallbacks.running(handle, owner1, owner2);
    // Step 2 counts as well because ChannelCheck can start a context change itself in modes 0 and
    // 3. In other steps the report reaches only the default callback and does not move the
    // operation.
    if (g.step == 1 || g.step == 2) PostNext();
}
void ContextFailed(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2) {
    CP_DefaultOperationCallbacks.failed(handle, code, owner1, owner2);
    if (g.step == 1 || g.step == 2) PostFailure();
}
void OperationRunning(uint32_t handle, uint32_t owner1, uint32_t owner2) {
    CP_DefaultOperationCallbacks.running(handle, owner1, owner2);
    // Only ChannelStep starts this kind of operation, in mode 2, so step 1 is the only one waiting
    // for it.
    if (g.step == 1) PostNext();
}
void OperationFailed(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2) {
    CP_DefaultOperationCallbacks.failed(handle, code, owner1, owner2);
    if (g.step == 1) PostFailure();
}
// The default table's remaining callbacks stay as they are.
const CP_ActivityCallbacks kContextCallbacks = {ContextRunning, ContextFailed, nullptr, CP_OperationResumed,
                                                nullptr};
const CP_ActivityCallbacks kOperationCallbacks = {OperationRunning, OperationFailed, nullptr, CP_OperationResumed,
                                                  nullptr};

void ContextDone(uint32_t result, uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t /*argument*/) {
    // Result 2 ends the operation through the failure event. Other results only show a text, and
    // the step goes on waiting for the running or failed callback.
    if (result == 2) {
        CP_SendDisplayText(owner1, owner2, 1, handle);
        PostFailure();
    } else {
        CP_SendDisplayText3(owner1, owner2, handle);
    }
}

void StartContextChange() {
    // Posts no event itself: the operation stands still until ContextRunning, ContextFailed or
    // ContextDone posts one.
    CP_StartContextOperation(1, g.node, g.subAddress, 1, nullptr, ContextDone, &kContextCallbacks, g.channelValue,
                             IsText() ? 0 : 1, 0);
}

// Modes 0 and 3: a text goes out on a channel whose linked entry carries
// texts; a status on the channel that links to the operation's channel.
bool Suitable(uint16_t c) {
    if (IsText()) {
        const uint8_t kind = DB_GetLinkedKind(c);
        return kind != 5 && kind != 6 && DB_GetLinkedParam011576(c) == 1;
    }
    uint16_t link = kNone;
    // A channel without such an entry is unsuitable, so the initial kNone never reaches the
    // comparison below.
    if (!DB_LookupEntry0105(c, &link)) return false;
    return link == DB_GetParam010518(DB_GetParam010701(g.channelValue));
}

// ---- steps

void IdleCheck() {
    // One busy condition is enough to refuse. The operation ends here directly, because the
    // failure event would make LOC_OpAbort post a second result, 9, for a text.
    if (CP_GetChannelFlag() != 0 || RDS_IsSendBusy() || CP_IsDataSessionActive()) {
        PostResult(LOC_OP_RESULT_BUSY);
        Finish();
        return;
    }
    PostNext();
}

void ChannelStep() {
    // Modes 1 and 2 start a change and leave the next event to its callbacks. The others pass
    // straight through: 0 and 3 decide in ChannelCheck whether a change is needed, and unknown
    // modes fail there.
    switch (g.mode) {
        case 1: StartContextChange(); break;
        case 2: CP_StartChannelOperation44(g.node, g.subAddress, g.channelValue, &kOperationCallbacks, 0); break;
        default: PostNext(); break;
    }
}

void ChannelCheck() {
    const uint16_t c = CP_GetCurrentChannel();
    // Kind 0 without a text has nothing to send, so the operation ends after the channel change,
    // with no result message and without applying the level.
    if (g.kind == 0 && !IsText()) {
        Finish();
        return;
    }
    switch (g.mode) {
        case 0: case 3:
            if (Suitable(c)) {
                PostNext();
            } else {
                // The running callback then leads to step 3, so the new channel is not put through
                // Suitable again.
                StartContextChange();
            }
            break;
        case 1: PostNext(); break;
        case 2: {
            bool ok = true;
            if (IsText()) {
                ok = Suitable(c);
            } else if (g.kind != 3) {
                // Kind 3 accepts the channel as it is; other kinds need a linked kind of 1 or 2
                // equal to their own. Kind 1 passes on linked kind 1 and fails on 2, and kind 4
                // with an empty text always fails.
                const uint8_t linked = DB_GetLinkedKind(c);
                ok = (linked == 1 || linked == 2) && linked == g.kind;
            }
            if (ok) {
                PostNext();
            } else {
                PostFailure();
            }
            break;
        }
        default: PostFailure(); break;
    }
}

void ApplyLevel() {
    // Taken even when the level is skipped, because SendStatus sends on this channel.
    g.channel = CP_GetCurrentChannel();
    // Level 98 is applied; 99 to 255 leave the channel's level alone.
    if (g.level <= LOC_OP_LEVEL_MAX) {
        const DB_ChannelLevelUpdate update = DB_SetChannelLevel(g.channel, g.level);
        DB_ApplyChannelLevel(&update);
    }
    PostNext();
}

// The result is ignored: whatever the outcome, the operation moves past its last step and ends.
void SendDone(uint32_t /*result*/) { PostNext(); }
void TextSendDone(void) { PostNext(); }

void SendText() {
    g.channel = CP_GetCurrentChannel();
    // The text and identifier are passed from g, which has static storage, so the pointers outlive
    // this call. TextSendDone posts the next event.
    RDS_StartTextSendJob(g.channel, g.node, g.subAddress, g.text, 0, g.identifier, 0, TextSendDone);
}

void SendStatus() {
    if (g.status == 0) {
        PostNext();
        return;
    }
    const uint32_t cls = ClassOf(g.kind);
    // On true the step waits for SendDone. On false no wait follows: 0x1C17 is sent and the
    // operation moves on at once.
    if (!CP_StartTypedSend(g.node, g.subAddress, g.channel, 0, g.status, g.callerValue1, g.callerValue2, cls,
                           SendDone)) {
        PERS_SendMsg1C17(g.node, g.subAddress, 1, 8, cls);
        PostNext();
    }
}

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// A terminated text of at most max characters from the message at `at`.
void MessageText(const OS_Message* msg, uint32_t at, char* out, uint32_t max) {
    uint32_t n = 0;
    // Stops at max characters, at the message's end or at a zero byte, whichever comes first, so
    // out needs max + 1 bytes.
    while (n < max && at + n < msg->length && Bytes(msg)[at + n] != 0) {
        out[n] = static_cast<char>(Bytes(msg)[at + n]);
        ++n;
    }
    out[n] = '\0';
}

}  // namespace

extern "C" {

bool LOC_OpStart(uint16_t callerWord, uint16_t entry, uint16_t callerValue1, uint32_t callerValue2,
                 const char* text, const char* identifier, uint8_t node, uint8_t subAddress) {
    // The running operation stays untouched. The kind is read from the refused entry, since g.kind
    // belongs to the other operation.
    if (g.running != 0) {
        NeedDatabase(kKind);
        PERS_SendMsg1C17(node, subAddress, 1, 8, ClassOf(Read(kKind, entry)));
        return true;
    }
    NeedDatabase(kKind);
    // Clears the previous operation's texts and step index; a leftover text would make IsText true
    // for a status.
    g = Op{};
    g.mode = static_cast<uint16_t>(Read(kChannelMode, entry));
    g.channelValue = static_cast<uint16_t>(Read(kChannelValue, entry));
    g.kind = static_cast<uint16_t>(Read(kKind, entry));
    g.status = static_cast<uint16_t>(Read(kStatus, entry));
    g.level = static_cast<uint8_t>(Read(kLevel, entry));
    // Only kind 4 has a text of its own. Its identifier is reached over two links, entry to
    // directory entry to identifier entry, and kNone at either one leaves it empty.
    if (g.kind == 4) {
        const uint16_t textEntry = static_cast<uint16_t>(Read(kTextEntry, entry));
        if (textEntry != kNone) ReadText(kText, textEntry, g.text, sizeof g.text);
        const uint16_t dirEntry = static_cast<uint16_t>(Read(kDirectoryEntry, entry));
        if (dirEntry != kNone) {
            const uint16_t link = static_cast<uint16_t>(Read(kDirectoryLink, dirEntry));
            if (link != kNone) ReadText(kIdentifier, link, g.identifier, sizeof g.identifier);
        }
    }
    g.node = node;
    g.subAddress = subAddress;
    g.entry = entry;
    g.callerWord = callerWord;
    g.callerValue1 = callerValue1;
    g.callerValue2 = callerValue2;
    // The caller's text overrides the one just read, while a null identifier keeps the entry's
    // own.
    if (text != nullptr) {
        UTIL_StrCopyBounded(g.text, text, sizeof g.text);
        if (identifier != nullptr) UTIL_StrCopyBounded(g.identifier, identifier, sizeof g.identifier);
    }
    // The pointer decides, not the content, so an empty text still selects table A. Kind 4 selects
    // it even when its text link is kNone.
    g.table = text != nullptr || g.kind == 4 ? kTableA : kTableB;
    g.running = 1;
    // The first step runs inside this call, so a busy radio can already have ended the operation
    // on return.
    LOC_OpRunStep();
    return true;
}

void LOC_OpStartNoText(uint16_t callerWord, uint16_t entry, uint16_t callerValue1, uint32_t /*directoryValue*/,
                       uint8_t node, uint8_t subAddress) {
    // The directory's third request value is not an operation value: an
    // operation started from a list runs with caller value 2 at 0.
    LOC_OpStart(callerWord, entry, callerValue1, 0, nullptr, nullptr, node, subAddress);
}

void LOC_OpFromRequest(const OS_Message* msg) {
    // Offset 25 is the last byte read, so 26 bytes are the minimum.
    if (msg == nullptr || msg->length < kRequestValueAt + 1) return;
    const uint8_t* m = Bytes(msg);
    if (be::Get32(m + kRequestKindAt) == 1) return;  // the dial request's
    // The entry is a single byte here, which limits this request to entries 0 to 255; the text
    // request carries 16 bits.
    LOC_OpStart(be::Get16(m + kRequestWordAt), m[kRequestEntryAt], m[kRequestValueAt], 0, nullptr, nullptr, m[8],
                m[9]);
}

void LOC_OpFromTextRequest(const OS_Message* msg) {
    // A message of exactly 33 bytes is accepted and gives an empty text.
    if (msg == nullptr || msg->length < kTextAt) return;
    const uint8_t* m = Bytes(msg);
    if (m[kTextFlagAt] == 0) return;
    char text[LOC_OP_TEXT_MAX + 1];
    char identifier[LOC_OP_IDENT_MAX + 1];
    MessageText(msg, kTextAt, text, LOC_OP_TEXT_MAX);
    MessageText(msg, kTextIdentAt, identifier, LOC_OP_IDENT_MAX);
    // The local buffers may be passed because LOC_OpStart copies them into g before it runs the
    // first step.
    LOC_OpStart(be::Get16(m + kRequestWordAt), be::Get16(m + kTextEntryAt), 0, 0, text, identifier, m[8], m[9]);
}

void LOC_OpReset(void) {
    Finish();
    UILIST_DirSetLinkHandler(LOC_OpStartNoText);
}

void LOC_OpRunStep(void) {
    g.running = 1;
    // The normal end of an operation: after step 4 the index is 5 and the operation goes idle
    // without a result message. The table is null until the first start.
    if (g.step >= LOC_OP_STEPS || g.table == nullptr) {
        Finish();
        return;
    }
    switch (g.table[g.step]) {
        case kIdleCheck: IdleCheck(); break;
        case kChannelStep: ChannelStep(); break;
        case kChannelCheck: ChannelCheck(); break;
        case kNext: PostNext(); break;
        case kApplyLevel: ApplyLevel(); break;
        case kSendText: SendText(); break;
        case kSendStatus: SendStatus(); break;
    }
}

void LOC_OpNextStep(void) {
    // The index stops at 5. With no operation running no step is run, and the next start sets the
    // index back to 0.
    if (g.step < LOC_OP_STEPS) g.step++;
    if (g.running != 0) LOC_OpRunStep();
}

void LOC_OpAbort(void) {
    if (g.running == 0) return;
    // Only a text operation reports result 9; a status operation ends silently.
    if (IsText()) PostResult(LOC_OP_RESULT_ABORTED);
    Finish();
}

bool LOC_OpIsRunningForTest(void) { return g.running != 0; }
uint32_t LOC_OpStepForTest(void) { return g.step; }
char LOC_OpTableForTest(void) {
    if (g.running == 0) return 0;
    return g.table == kTableA ? 'A' : 'B';
}
}
