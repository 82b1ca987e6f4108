// The OTAP console command: sub-commands "activate", "rollback", "log" and
// "overlay".
#include "otap/otap_console.h"

#include <cstdlib>
#include <cstring>

#include "otap/otap_activation.h"
#include "otap/otap_areas.h"
#include "otap/otap_log.h"
#include "pers/pers_testcmd.h"

namespace {

// Answers one console request: the first argument picks a sub-command, the argument count is
// checked for it, and the activation, log or area functions do the work. The reply starts as a
// normal one with an empty text. Each branch that succeeds returns with that status, while one
// that breaks out of the switch ends in SICCTM_STATUS_BAD_PARAMS. A request that is no command
// line, or has no arguments, gets the help text.
constexpr const char* kHelp =
    "OTAP commands: \ractivate <sufi>, rollback <sufi>\rlog [0-3] (0=Verbose, 3=None)\roverlay";
// The position of a word is its case number in OTAP_ConsoleCommand, so both must change together.
constexpr const char* kWords[] = {"activate", "rollback", "log", "overlay", nullptr};

char Letter(bool on, char upper) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); }

}  // namespace

extern "C" {

void OTAP_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    sidata_ParamList& out = reply->results;
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&out, "");
    const sidata_ParamList* in = &request->params;
    if (!sidata_IsFlavour(in, sidata_FLAVOUR_COMMAND_LINE) || sidata_GetArgCount(in) == 0) {
        sidata_SetStringOrFail(&out, kHelp);
        return;
    }
    const uint32_t count = sidata_GetArgCount(in);
    switch (sidata_MatchKeyword(in, kWords)) {
        case 0:
        case 1: {
            if (count != 2) break;
            // Not hexadecimal reads as 0 (SUFI 0).
            const auto sufi = static_cast<uint32_t>(std::strtoul(sidata_GetArg(in, 1), nullptr, 16));
            // Both words share this branch; the second match tells rollback (index 1) from
            // activate (index 0).
            if (!OTAP_RequestActivation(sidata_MatchKeyword(in, kWords) == 1, 1, sufi)) {
                reply->status = SICCTM_STATUS_REFUSED;
            }
            return;
        }
        case 2: {
            if (count > 2) break;
            if (count == 2) {
                const unsigned long level = std::strtoul(sidata_GetArg(in, 1), nullptr, 10);
                // Checked before the level is stored, so "log 4" changes nothing. A word that is
                // no number reads as 0.
                if (level > 3) break;
                OTAP_SetLogLevel(static_cast<uint32_t>(level));
            }
            // Read back after any change, so "log" alone shows the current level.
            sidata_FormatString(&out, "Log level: %u", static_cast<unsigned>(OTAP_GetLogLevel()));
            return;
        }
        case 3: {
            if (count != 1) break;
            sidata_FormatString(&out, "P-Flash: %c%c%c, S-Flash: %c%c%c", Letter(OTAP_HasBackup(0), 'B'),
                                Letter(OTAP_IsLoadReady(0), 'L'), Letter(OTAP_IsProvisional(0), 'P'),
                                Letter(OTAP_HasBackup(1), 'B'), Letter(OTAP_IsLoadReady(1), 'L'),
                                Letter(OTAP_IsProvisional(1), 'P'));
            return;
        }
        default:
            break;
    }
    reply->status = SICCTM_STATUS_BAD_PARAMS;
}
}
