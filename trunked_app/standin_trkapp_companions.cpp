// Stand-in until the data-terminal application protocol is built.
#include "trunked_app/standin_trkapp_companions.h"

#include <array>
#include <cstring>

namespace {

// Holds up to 16 answers by name: the setter takes the first slot that is empty or has the same
// name, and the query returns 0 for an unknown name.
struct Answer {
    const char* name;
    uint32_t value;
};
std::array<Answer, 16> g_answers{};

}  // namespace

extern "C" {

void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value) {
    for (Answer& a : g_answers) {
        if (a.name == nullptr || std::strcmp(a.name, name) == 0) {
            // Only the pointer is kept, so the name must outlive the entry.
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
