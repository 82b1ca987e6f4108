// Stand-in until the data-terminal application protocol is built.
#include "trunked_app/standin_trkapp_companions.h"

#include <array>
#include <cstring>

#include "mpt1327/link/mpt_pai.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_config.h"

namespace {

struct Answer {
    const char* name;
    uint32_t value;
};
std::array<Answer, 16> g_answers{};

uint32_t Ask(const char* name, uint32_t a = 0) {
    STANDIN_Call(name, nullptr, a);
    return TRKAPP_StandinAnswer(name);
}

void Note(const char* name, uint32_t a = 0, uint32_t b = 0) { STANDIN_Call(name, nullptr, a, b); }

uint32_t ReadDb1(DB_ParamId id) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

}  // namespace

extern "C" {

void TRKAPP_SetTerminalStatusBit(uint32_t bit, uint8_t on) { Note("TRKAPP_SetTerminalStatusBit", bit, on); }
void TRKAPP_SendTerminalStatusMessage(void) { Note("TRKAPP_SendTerminalStatusMessage"); }
void TRKAPP_SendTerminalEvent(uint16_t session, uint8_t code) { Note("TRKAPP_SendTerminalEvent", session, code); }
void TRKAPP_SendTerminalAck(uint8_t code) { Note("TRKAPP_SendTerminalAck", code); }
void TRKAPP_HandleTerminalMessage(OS_Message* msg) {
    STANDIN_Call("TRKAPP_HandleTerminalMessage", msg);
    // The receiver owns a received block.
    if (msg->length >= sizeof(MPT_PaiBlockMessage)) OS_Free(reinterpret_cast<MPT_PaiBlockMessage*>(msg)->block.get());
}
void TRKAPP_SetTerminalLinkMode(uint8_t mode, uint16_t maxBlock) { Note("TRKAPP_SetTerminalLinkMode", mode, maxBlock); }
void TRKAPP_OnTerminalLinkEvent(uint32_t event) { Note("TRKAPP_OnTerminalLinkEvent", event); }
void TRKAPP_SetTerminalEnabled(uint8_t on) { Note("TRKAPP_SetTerminalEnabled", on); }
void TRKAPP_ClearTerminalPending(void) { Note("TRKAPP_ClearTerminalPending"); }
void TRKAPP_StartTerminalProtocol(void) {
    Note("TRKAPP_StartTerminalProtocol");
    if (ReadDb1(TRKAPP_PARAM_MAP27_ENABLED) == 0) return;
    // The configured link mode, 0 for a value outside 0..2.
    uint32_t mode = ReadDb1(TRKAPP_PARAM_MAP27_MODE);
    if (mode > 2) mode = 0;
    auto* m = static_cast<MAP27_ModeMessage*>(OS_Malloc(sizeof(MAP27_ModeMessage)));
    m->header = OS_Message{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, OS_MSG_KIND_HEAP_BUILT};
    m->mode = mode;
    OS_ForwardMessage(OS_TASK_MAP27, MAP27_MSG_MODE, &m->header);
}
bool TRKAPP_IsTerminalDataCallWithCap4(void) { return Ask("TRKAPP_IsTerminalDataCallWithCap4") != 0; }
void TRKAPP_BlockTerminalData(void) { Note("TRKAPP_BlockTerminalData"); }

void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value) {
    for (Answer& a : g_answers) {
        if (a.name == nullptr || std::strcmp(a.name, name) == 0) {
            a = Answer{name, value};
            return;
        }
    }
}

void TRKAPP_StandinAnswersResetForTest(void) { g_answers = {}; }

uint32_t TRKAPP_StandinAnswer(const char* name) {
    for (const Answer& a : g_answers) {
        if (a.name != nullptr && std::strcmp(a.name, name) == 0) return a.value;
    }
    return 0;
}
}
