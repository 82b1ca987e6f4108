// The shared output of call processing (see the header).
#include "callproc/cp_shared_output.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace {

struct Holder {
    CP_SharedOutputCallback* callback = nullptr;
    uint8_t node = CP_SHARED_OUTPUT_NONE;
};
Holder g;

struct Request {
    OS_Fn32<CP_SharedOutputCallback> callback;
    uint8_t node;
};

void Answer(CP_SharedOutputCallback* callback, uint32_t code) {
    if (callback != nullptr) callback(code);
}

void RunRequest(void* payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    CP_SharedOutputCallback* cb = r.callback.get();
    if (g.node == CP_SHARED_OUTPUT_NONE || g.node == r.node) {
        g.callback = cb;
        g.node = r.node;
        Answer(cb, CP_SHARED_OUTPUT_HELD);
    } else {
        Answer(cb, CP_SHARED_OUTPUT_BUSY);
    }
}

void RunRelease(void* payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    CP_SharedOutputCallback* cb = r.callback.get();
    if (g.node != CP_SHARED_OUTPUT_NONE && g.callback == cb) {
        g = Holder{};
    } else {
        Answer(cb, CP_SHARED_OUTPUT_NOT_HOLDER);
    }
}

// The audio-output release: the holder's claim ends and its callback is
// told so.
void RunClaimRelease(void* payload) {
    Request r;
    std::memcpy(&r, payload, sizeof r);
    CP_SharedOutputCallback* cb = r.callback.get();
    if (g.node != CP_SHARED_OUTPUT_NONE && g.callback == cb) {
        g = Holder{};
        Answer(cb, CP_SHARED_OUTPUT_ENDED);
    } else {
        Answer(cb, CP_SHARED_OUTPUT_NOT_HOLDER);
    }
}

void Post(OS_CallFunction* fn, uint8_t node, CP_SharedOutputCallback* callback) {
    Request r{};
    r.callback = callback;
    r.node = node;
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void CP_RequestSharedOutput(uint8_t node, CP_SharedOutputCallback* callback) { Post(RunRequest, node, callback); }

void CP_ReleaseSharedOutput(CP_SharedOutputCallback* callback) {
    Post(RunRelease, CP_SHARED_OUTPUT_NONE, callback);
}

void CP_RequestAudioOutput(uint32_t output, CP_SharedOutputCallback* callback) {
    CP_RequestSharedOutput(static_cast<uint8_t>(output), callback);
}

void CP_ReleaseAudioOutput(CP_SharedOutputCallback* callback) {
    Post(RunClaimRelease, CP_SHARED_OUTPUT_NONE, callback);
}

uint8_t CP_IsSharedOutputClient(CP_SharedOutputCallback* callback) {
    return g.node != CP_SHARED_OUTPUT_NONE && g.callback == callback ? 1 : 0;
}

uint8_t CP_GetSharedOutputOwner(void) { return g.node; }

void CP_SharedOutputResetForTest(void) { g = Holder{}; }

}  // extern "C"
