// Stand-in: the reporting session's functions, the answer sender and the
// data results, recorded.
#include "location/standin_loc_session.h"

#include "location/loc_reporting.h"
#include "system/util_standin_log.h"

namespace {

// Holds the latest session, sender and result handed in, with a running count of results, for the
// ForTest getters to read back until the reset zeroes it.
struct Session {
    bool started;
    LOC_SessionFunctions functions;
    LOC_SenderFn* sender;
    uint32_t senderMode;
    uint32_t results;
    uint32_t lastResult;
};
Session g{};

}  // namespace

extern "C" {

bool LOC_StartReportSession(const LOC_SessionFunctions* functions) {
    STANDIN_Call("LOC_StartReportSession", nullptr);
    // A refused start returns before g is written, so functions recorded by an earlier start stay
    // readable. On success they are copied, so the caller's table need not outlive the call.
    if (LOC_StartSession() != 0) return false;
    g.started = true;
    g.functions = *functions;
    return true;
}

void LOC_RegisterSender(uint32_t mode, LOC_SenderFn* sender) {
    STANDIN_Call("LOC_RegisterSender", nullptr, mode);
    g.sender = sender;
    g.senderMode = mode;
}

void LOC_PostDataResult(uint32_t code) {
    STANDIN_Call("LOC_PostDataResult", nullptr, code);
    ++g.results;
    g.lastResult = code;
}

// The pointer leads into g, so a later start or reset changes what it shows.
const LOC_SessionFunctions* LOC_SessionFunctionsForTest(void) { return g.started ? &g.functions : nullptr; }

LOC_SenderFn* LOC_SenderForTest(uint32_t* mode) {
    if (mode != nullptr) *mode = g.senderMode;
    return g.sender;
}

uint32_t LOC_DataResultsForTest(uint32_t* last) {
    if (last != nullptr) *last = g.lastResult;
    return g.results;
}

void LOC_SessionResetForTest(void) { g = Session{}; }

}  // extern "C"
