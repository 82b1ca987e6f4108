// Maintenance commands and the crash-dump transfer (see the header).
#include "mmi/uimmi_maint.h"

#include <cstring>

#include "mmi/uimmi_msg_fields.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/syserr_crashfile.h"
#include "system/syserr_log.h"

namespace {

// Carries out numbered maintenance commands and sends the stored crash dump to the requester piece
// by piece. Command 0 fills the shared Transfer state and posts the first UIMMI_SendDumpPiece
// call; each step then restarts the piece timer, whose expiry posts the next step, until a short
// read ends the chain. Replies and dump pieces share one message layout, written by Fill, which
// leaves the message kind to its callers.
constexpr uint32_t kErrCommand7 = 93;
constexpr uint32_t kFinalAt = 12;
constexpr uint32_t kCountAt = 14;
constexpr uint32_t kDataAt = 16;

struct Transfer {
    uint8_t active = 0;
    uint8_t node = 0;
    uint8_t sub = 0;
    uint32_t offset = 0;
    OS_Timer* timer = nullptr;
    uint8_t paused = 0;
};
Transfer g;
constexpr UIMMI_DumpFileOps kSystemFileOps{SYSERR_ReadCrashDump, SYSERR_DeleteCrashFile, SYSERR_FormatStore};
UIMMI_DumpFileOps g_files = kSystemFileOps;

// The 0x1D4D image: the requester as destination, the own node as source.
void Fill(uint8_t* p, uint8_t node, uint8_t sub, uint8_t final, uint32_t count) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = static_cast<uint16_t>(UIMMI_MAINTENANCE_REPLY_SIZE);
    m->number = UIMMI_MSG_MAINTENANCE_REPLY;
    p[8] = node;
    p[9] = sub;
    p[10] = OS_GetLocalNodeId();
    p[11] = 0;
    p[kFinalAt] = final;
    be::Put16(p + kCountAt, static_cast<uint16_t>(count));
}

void RunPiece(void*) { UIMMI_SendDumpPiece(); }

// Piece timer expiry: the next piece runs in the engine task.
void OnPieceTimer(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, RunPiece); }

void DeleteDone(void) { g.paused = 0; }

void StartTransfer(uint8_t node, uint8_t sub) {
    // One transfer at a time: a start while one runs leaves it as it is.
    if (g.active != 0) return;
    // The paused flag is left alone here: a transfer started during a delete waits on the timer
    // until DeleteDone clears it.
    g.active = 1;
    g.node = node;
    g.sub = sub;
    g.offset = 0;
    OS_PostCall(OS_TASK_UIMMI_ENGINE, RunPiece);
}

}  // namespace

extern "C" {

void UIMMI_HandleMaintenanceCommand(const OS_Message* msg) {
    const uint8_t node = msgf::SourceNode(msg);
    const uint8_t sub = msgf::Byte(msg, 11);
    switch (msgf::Word(msg, 12)) {
    case 0: StartTransfer(node, sub); break;
    case 1:
        // Set before the removal starts, so that a completion arriving at once is not overwritten
        // and the transfer left paused.
        g.paused = 1;
        g_files.remove(DeleteDone);
        g_files.format();
        break;
    case 2:
    case 3:
    case 4: UIMMI_SendMaintenanceReply(node, sub, "Unimplemented"); break;
    case 5: OS_ClearBootArgWord(); break;
    case 6: SYSERR_Fatal(0, 0, SYSERR_HERE());
    case 7: SYSERR_Report(kErrCommand7, SYSERR_HERE(), 0, 0); break;
    default: UIMMI_SendMaintenanceReply(node, sub, "Invalid parameter."); break;
    }
}

void UIMMI_SendMaintenanceReply(uint8_t node, uint8_t sub, const char* text) {
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    // Longer text is cut to 150 bytes. The receiver gets its length from the count field, and the
    // reply is already marked final.
    if (n > UIMMI_DUMP_PIECE) n = UIMMI_DUMP_PIECE;
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, UIMMI_MAINTENANCE_REPLY_SIZE));
    Fill(p, node, sub, 1, n);
    std::memcpy(p + kDataAt, text, n);
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_MAINTENANCE_REPLY, m);
}

void UIMMI_SendDumpPiece(void) {
    // A call still queued after the transfer has ended or been reset stops here.
    if (g.active == 0) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(OnPieceTimer);
    // While paused, nothing is read or sent and the offset stays, but the timer goes on so the
    // transfer can resume.
    if (g.paused == 0) {
        alignas(4) uint8_t p[UIMMI_MAINTENANCE_REPLY_SIZE] = {};
        const uint32_t count =
            g_files.read(reinterpret_cast<char*>(p + kDataAt), g.offset, UIMMI_DUMP_PIECE + 1);
        // A piece below 150 bytes is the last. Reads of 150, 150 and 20 end with the third; reads
        // of 150, 150 and 0 end with an empty final piece.
        const uint8_t final = count < UIMMI_DUMP_PIECE ? 1 : 0;
        Fill(p, g.node, g.sub, final, count);
        auto* m = reinterpret_cast<OS_Message*>(p);
        m->kind = OS_MSG_KIND_QUEUED;
        OS_PostMessage(OS_TASK_PERS, m);
        if (final != 0) {
            OS_TimerDelete(&g.timer);
            g.active = 0;
            return;
        }
        g.offset += count;
    }
    OS_TimerStart(g.timer, UIMMI_DUMP_PIECE_MS);
}

uint8_t UIMMI_IsDumpTransferActive(void) { return g.active; }

void UIMMI_SetDumpFileOpsForTest(const UIMMI_DumpFileOps* ops) { g_files = ops != nullptr ? *ops : kSystemFileOps; }

void UIMMI_MaintResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    // The file operations in g_files are not part of this state and stay as set.
    g = Transfer{};
}

}  // extern "C"
