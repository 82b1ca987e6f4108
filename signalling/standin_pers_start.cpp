// Stand-in until the restart continuation and the digit reporter registration exist (recorded; the reporter kept).
#include "signalling/standin_pers_start.h"

#include "system/util_standin_log.h"

namespace {
SIG_DigitReporter* g_reporter = nullptr;
}

extern "C" {
void SIG_RestartContinuation(void) { STANDIN_Call("SIG_RestartContinuation", nullptr); }
void SIG_RegisterDigitReporter(SIG_DigitReporter* reporter) {
    g_reporter = reporter;
    STANDIN_Call("SIG_RegisterDigitReporter", nullptr);
}
SIG_DigitReporter* SIG_GetDigitReporterForTest(void) { return g_reporter; }
}
