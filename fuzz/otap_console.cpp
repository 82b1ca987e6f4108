// The OTAP console command (594): its command line as the test console
// hands it over.
//
// Input: the text after "594" (cut at its first zero byte, at most 400
// bytes). Each input is one storage run with the file system mounted and an
// update under way in the record (resume point 2), so that "activate" and
// "rollback" are refused without a restart.
// Findings: a fatal stop; an answer other than a reply, bad parameters or a
// refusal; a reply that is not a text; a log level above 3 or one changed by
// an answer that is not a reply to "log N"; an accepted activation or
// rollback; a record changed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_console.h"
#include "otap/otap_log.h"
#include "otap/otap_update.h"
#include "pers/pers_testcmd.h"
#include "system/sidata.h"

namespace {

std::vector<uint8_t> g_base;
std::string g_line;

void Body() {
    fuzz::MountFileSystem();
    OTAP_UpdateRecord busy = OTAP_UpdateRecordDefaults();
    busy.request = OTAP_REQUEST_UPDATE;
    busy.resume = OTAP_RESUME_DB_UPDATE;
    if (!OTAP_WriteUpdateRecord(&busy)) fuzz::Finding("the record was not written");
    OTAP_SetLogLevel(2);
    static SICCTM_Request request;
    static SICCTM_ReplyBody reply;
    request = SICCTM_Request{};
    request.command = 197;
    sidata_SetCommandLine(&request.params, g_line.c_str());
    SICCTM_InitReplyBody(&reply, 197);
    reply.status = SICCTM_STATUS_UNSET;
    OTAP_ConsoleCommand(&request, &reply);
    if (reply.status != SICCTM_STATUS_REPLY && reply.status != SICCTM_STATUS_BAD_PARAMS &&
        reply.status != SICCTM_STATUS_REFUSED) {
        fuzz::Finding("an answer of another kind");
    }
    if (reply.status == SICCTM_STATUS_REPLY && !sidata_IsFlavour(&reply.results, sidata_FLAVOUR_STRING)) {
        fuzz::Finding("a reply that is not a text");
    }
    const uint32_t level = OTAP_GetLogLevel();
    if (level > 3) fuzz::Finding("a log level above 3");
    const bool logCommand = sidata_GetArgCount(&request.params) == 2 &&
                            std::strcmp(sidata_GetArg(&request.params, 0), "log") == 0;
    if (level != 2 && !(logCommand && reply.status == SICCTM_STATUS_REPLY)) fuzz::Finding("the level changed");
    OTAP_UpdateRecord after{};
    OTAP_ReadUpdateRecord(&after);
    if (std::memcmp(&after, &busy, sizeof after) != 0) fuzz::Finding("the record changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400) return -1;
    g_line.assign(reinterpret_cast<const char*>(data), size);
    g_line = g_line.c_str();
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
