// Stand-in of the audio routing query and steps (see the header).
#include "drivers/standin_audio_steps.h"

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

uint8_t g_check2 = 0;
uint32_t g_step_a = 0;
uint32_t g_step_b = 0;

void StepA(void*) { ++g_step_a; }
void StepB(void*) { ++g_step_b; }

}  // namespace

extern "C" {

uint8_t IO_AudioCheck2(void) { return g_check2; }
void IO_PostAudioStepA(void) { OS_PostCall(OS_TASK_IO_HI, StepA); }
void IO_PostAudioStepB(void) { OS_PostCall(OS_TASK_IO_HI, StepB); }

void IO_AudioStepsSetCheck2ForTest(uint8_t value) { g_check2 = value; }
uint32_t IO_AudioStepsRunForTest(char step) { return step == 'A' ? g_step_a : g_step_b; }
void IO_AudioStepsResetForTest(void) {
    g_check2 = 0;
    g_step_a = 0;
    g_step_b = 0;
}
}
