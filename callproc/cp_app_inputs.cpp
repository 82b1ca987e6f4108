// The application side's inputs to call processing (see the header): the
// posts are call-messages that the "CP task" takes into its record.
#include "callproc/cp_app_inputs.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

CP_AppInputsRecord g_record;
CP_StatusListener* g_status_listeners[CP_STATUS_LISTENERS];

void Post(OS_CallFunction* fn, const uint8_t* bytes, uint32_t count) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, count);
    std::memcpy(payload, bytes, count);
    OS_SendCallMsg(OS_TASK_CP);
}

// In the "CP task".
void TakeTrunkedMode(void* payload) {
    g_record.trunked_mode = *static_cast<const uint8_t*>(payload);
    ++g_record.posts_taken;
}
void TakeAudioFlag(void* payload) {
    const auto* v = static_cast<const uint8_t*>(payload);
    g_record.audio_flags[v[0]] = v[1];
    ++g_record.posts_taken;
}
void TakeKeyRequest(void* payload) {
    g_record.key_request_active = *static_cast<const uint8_t*>(payload);
    ++g_record.posts_taken;
}

}  // namespace

extern "C" {

void CP_PostTrunkedModeFlag(uint8_t flag) { Post(TakeTrunkedMode, &flag, 1); }

void CP_PostAudioFlag(uint8_t flag, uint8_t value) {
    const uint8_t v[2] = {flag, value};
    Post(TakeAudioFlag, v, sizeof v);
}

void CP_PostKeyRequestActive(uint8_t active) { Post(TakeKeyRequest, &active, 1); }

uint8_t CP_GetTrunkedModeFlag(void) { return g_record.trunked_mode; }

void CP_NotifyStatusBits(uint32_t bit, uint32_t level, uint32_t word) {
    if (bit > CP_STATUS_BIT_LAST) {
        SYSERR_Report(CP_ERR_STATUS_BIT, SYSERR_HERE(), bit, 0);
        return;
    }
    g_record.status_word = word;
    for (CP_StatusListener* listener : g_status_listeners) {
        if (listener != nullptr) listener(bit, level, word);
    }
}

bool CP_AddStatusListener(CP_StatusListener* listener) {
    for (CP_StatusListener* l : g_status_listeners) {
        if (l == listener) return false;
    }
    for (CP_StatusListener*& slot : g_status_listeners) {
        if (slot == nullptr) {
            slot = listener;
            return true;
        }
    }
    return false;
}

void CP_RemoveStatusListener(CP_StatusListener* listener) {
    for (CP_StatusListener*& slot : g_status_listeners) {
        if (slot == listener) slot = nullptr;
    }
}

void CP_ReportStartKind(uint32_t kind) { g_record.start_kind = kind; }
void CP_SetAudioOutputArbitration(uint32_t value) { g_record.audio_arbitration = value; }

void CP_SetChannelMode(uint32_t argument) {
    g_record.channel_mode = argument;
    g_record.channel_mode_set = 1;
}

void CP_ResetChannelMode(void) {
    g_record.channel_mode = 0;
    g_record.channel_mode_set = 0;
}

const CP_AppInputsRecord* CP_GetAppInputsRecord(void) { return &g_record; }

void CP_AppInputsResetForTest(void) {
    g_record = CP_AppInputsRecord{};
    for (CP_StatusListener*& slot : g_status_listeners) slot = nullptr;
}
}
