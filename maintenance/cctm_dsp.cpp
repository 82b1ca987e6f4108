// DSP debug, link test and audio test commands (see the header).
#include "maintenance/cctm_dsp.h"

#include <cstdio>
#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_levels.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_output.h"
#include "drivers/audio_route.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/rh_test_services.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Carries out test commands on the DSP, the codec and the audio routing. Most handlers let Check
// look at the two pointers and the id, test the flavour, count and range of the parameters, call a
// driver or call-processing function and put the outcome in reply->status; bad parameters return
// before that call. The round trip and the path test answer with final_part 0, as their result is
// not known when the handler returns. Between calls the code keeps g_read_once and the help list
// of CCTM_DspDebug; tap selections go through CCTM_SetTapA and CCTM_SetTapB, then CCTM_ApplyTaps.
constexpr uint32_t kIdInfo = 169;
// The ids are what request->command carries. The header lists them in brackets behind another
// number, so 141 appears there as 380 (141).
constexpr uint32_t kIdValue3 = 141;
constexpr uint32_t kIdValue2 = 152;
constexpr uint32_t kIdValue124 = 170;
constexpr uint32_t kIdOnce = 206;
constexpr uint32_t kIdSetting = 85;
constexpr uint32_t kIdTapA = 87;
constexpr uint32_t kIdTapB = 88;
constexpr uint32_t kIdSelectB = 6;
constexpr uint32_t kIdLeaveB = 7;
constexpr uint32_t kIdHookOff = 10;
constexpr uint32_t kIdHookOn = 11;
constexpr uint32_t kIdDebug = 202;
constexpr uint32_t kIdRouting = 56;
constexpr uint32_t kIdStateReport = 142;
constexpr uint32_t kIdServiceClosed = 8;
constexpr uint32_t kIdServiceOpen = 9;
constexpr uint32_t kIdResetA = 12;
constexpr uint32_t kIdResetB = 14;
constexpr uint32_t kIdVolumeByte = 44;
constexpr uint32_t kResetBitA = 3;  // key-3 audio request
constexpr uint32_t kResetBitB = 4;
constexpr uint32_t kIdTone = 86;
constexpr uint32_t kIdReg97On = 109;
constexpr uint32_t kIdReg97Off = 110;
constexpr uint32_t kToneMode = 5;
constexpr uint32_t kTonePoint = 5;  // keyword F, the only point a tone takes
constexpr uint32_t kPathTestKind = 7;
constexpr uint8_t kPathTestFlags = 1 << 4;
constexpr uint32_t kControllerBits = 4;
constexpr uint32_t kTapPair = 4;  // keyword E: both selections

// Set when CCTM_DspValueOnce has delivered its value; parameter 0 of that command clears it again.
uint8_t g_read_once = 0;

// Just the null pointers make this false. A foreign id is reported, but the handler still runs, so
// a caller must not take true as proof that the id matched. The else keeps a null request from
// being dereferenced.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_DSP_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_DSP_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_DSP_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Another flavour counts as 0 integers, so a string or an empty request fails the callers' count
// tests without its data being read as integers.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
// i must be below IntCount; callers test the count first.
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }
// The flavour is set to INT_32S before the value is added, since the result list must be of that
// kind to take an integer.
void Value(SICCTM_ReplyBody* reply, int32_t value) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, value);
}
// Both limits are included. The count is tested first, so Int is not called for a value that is
// absent.
bool OneIn(const SICCTM_Request* r, int32_t min, int32_t max) {
    return IntCount(r) == 1 && Int(r, 0) >= min && Int(r, 0) <= max;
}

// A DSP value read (none) or written (one value in range).
void ReadOrWrite(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint16_t (*read)(void),
                 void (*write)(uint16_t), int32_t min, int32_t max) {
    if (IsNone(request)) {
        // The 16-bit result is widened without a sign: 0xFFFF is reported as 65535, not as -1.
        Value(reply, read());
    } else if (OneIn(request, min, max)) {
        // The cast keeps the low 16 bits, so a permitted negative value goes out in two's
        // complement: -1 is sent as 0xFFFF.
        write(static_cast<uint16_t>(Int(request, 0)));
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

// The path (and index) of a tap command; false for another form.
bool TapParams(const SICCTM_Request* request, uint32_t default_index, uint32_t* path, uint32_t* index) {
    // The outputs are written on success alone. A negative index turns into a large unsigned
    // number (-1 becomes 4294967295), which the callers' index tests then reject.
    const uint32_t n = IntCount(request);
    if (n != 1 && n != 2) return false;
    *path = static_cast<uint32_t>(Int(request, 0));
    *index = n == 2 ? static_cast<uint32_t>(Int(request, 1)) : default_index;
    return true;
}

}  // namespace

extern "C" {

void CCTM_DspRoundTrip(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_DSP_DEBUG_ID)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The test is refused unless the transmit state is 0. This comes before the message and the
    // timeout, so a refusal leaves nothing pending.
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    DSP_SendMsg125();
    CCTM_ArmDspDebugTimeout();
    reply->status = SICCTM_STATUS_REPLY;
    // Marks the reply as not the last one; it merely confirms that the message went out.
    reply->final_part = 0;
}

// Does its own checks instead of using Check, because a foreign id stops the system here, whereas
// Check would report it and go on.
void CCTM_DspInfoText(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr || reply == nullptr) {
        SYSERR_Report(request == nullptr ? CCTM_DSP_ERR_NO_REQUEST : CCTM_DSP_ERR_NO_REPLY, SYSERR_CALLER(), kIdInfo, 0);
        return;
    }
    if (request->command != kIdInfo) SYSERR_Fatal(CCTM_DSP_FATAL_INFO_ID, request->command, SYSERR_CALLER());
    // Exactly one integer, 0, is required; a request without parameters is rejected, unlike in the
    // other reading commands.
    if (!OneIn(request, 0, 0)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    uint16_t words[CCTM_DSP_INFO_WORDS] = {};
    DSP_ReadIdWords(words);
    // The request returns the words big-endian: two characters each, the
    // high byte first.
    char text[2 * CCTM_DSP_INFO_WORDS + 1] = {};
    // 26 of the 27 bytes are overwritten. The last keeps its initial zero, so the text is
    // terminated even when all 13 words hold characters.
    std::memcpy(text, words, 2 * CCTM_DSP_INFO_WORDS);
    for (char& c : text) {
        // Commas become carriage returns, so the parts they separate start on lines of their own.
        if (c == ',') c = '\r';
    }
    SICCTM_SendTextReply(kIdInfo, text);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_PathTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_PATH_TEST_ID)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The awaited id is registered before the message leaves, so it is in place by the time an
    // answer can come.
    SICCTM_SetAwaitedCommand(CCTM_PATH_TEST_ID);
    constexpr uint16_t kLength = 16;
    auto* m = static_cast<uint8_t*>(OS_Malloc(kLength));
    // Clears the whole buffer, as the fields set below leave bytes 12, 14 and 15 untouched and
    // these go out as zero.
    std::memset(m, 0, kLength);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kLength, CCTM_MSG_PATH_TEST, OS_MSG_KIND_HEAP_BUILT};
    // Follows the 8-byte message header: bytes 8 to 11 become 00 00 00 07, and byte 13 below
    // becomes 0x10.
    be::Put32(m + 8, kPathTestKind);
    m[13] = kPathTestFlags;
    // The heap buffer is handed on with the message; it is neither used nor freed here afterwards.
    OS_ForwardMessage(OS_TASK_CP, CCTM_MSG_PATH_TEST, reinterpret_cast<OS_Message*>(m));
    reply->status = SICCTM_STATUS_REPLY;
    reply->final_part = 0;
}

void CCTM_DspValue3(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdValue3)) return;
    // The range admits both spellings of a 16-bit word: -32768 and 32768 each send 0x8000.
    ReadOrWrite(request, reply, &DSP_Query3, &DSP_SendMsg8, -32768, 65535);
}

void CCTM_DspValue2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdValue2)) return;
    // Takes the unsigned spelling alone, so -1 is rejected here although CCTM_DspValue3 accepts
    // it.
    ReadOrWrite(request, reply, &DSP_Query2, &DSP_SendMsg7, 0, 65535);
}

void CCTM_DspValue124(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdValue124)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // This value can be read but not set, hence no use of ReadOrWrite; parameters of any kind were
    // rejected above.
    Value(reply, DSP_Query124());
}

// Parameter 1 reads the value once, 0 allows the next read. The sequence 1, 1, 0, 1 gives the
// value, an empty answer, an empty answer and the value again.
void CCTM_DspValueOnce(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdOnce)) return;
    if (!OneIn(request, 0, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
    if (Int(request, 0) == 0) {
        g_read_once = 0;
        return;
    }
    // A repeated read still succeeds, but carries no result and does not query the DSP.
    if (g_read_once != 0) return;
    g_read_once = 1;
    char text[10];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(DSP_Query120()));
    // The number is returned as a string, not as the integer that Value would store.
    sidata_SetStringOrFail(&reply->results, text);
}

void CCTM_DspSetting123(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdSetting)) return;
    // -1 stands for a wrong count or flavour. It matches none of the cases below and so ends as
    // bad parameters, just as a typed -1 does.
    const int32_t v = IntCount(request) == 1 ? Int(request, 0) : -1;
    if (v == 0) {
        DSP_SendMsg123(0);
    } else if (v == 1) {
        // Value 1 takes two messages, 119 first and then 1. 119 also lies in the range 100 to 131,
        // which is passed through unchanged as a single message.
        DSP_SendMsg123(119);
        DSP_SendMsg123(1);
    } else if (v >= 100 && v <= 131) {
        DSP_SendMsg123(static_cast<uint16_t>(v));
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_TapA(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTapA)) return;
    if (IsNone(request)) {
        CCTM_ClearTapsFromA();
    } else {
        uint32_t path = 0, index = 0;
        // A lone path gets index 0. Of the typed indexes 0, 1, 4 and 7 pass; 2 and 3 belong to
        // CCTM_TapB.
        if (!TapParams(request, 0, &path, &index) || (index != 0 && index != 1 && index != 4 && index != 7)) {
            reply->status = SICCTM_STATUS_BAD_PARAMS;
            return;
        }
        CCTM_SetTapA(path, index);
        // Index 4 covers both selections, so B must get the same path: parameters 2, 4 set A and B
        // alike to path 2, index 4.
        if (index == kTapPair) CCTM_SetTapB(path, kTapPair);
    }
    // Reached after clearing as well as after setting, and once for a pair, when both selections
    // are in place.
    CCTM_ApplyTaps();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_TapB(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTapB)) return;
    if (IsNone(request)) {
        CCTM_ClearTapsFromB();
    } else {
        uint32_t path = 0, index = 0;
        // A lone path gets index 3, and 2 to 4 are accepted. The unsigned upper limit also catches
        // negative input.
        if (!TapParams(request, 3, &path, &index) || index < 2 || index > 4) {
            reply->status = SICCTM_STATUS_BAD_PARAMS;
            return;
        }
        CCTM_SetTapB(path, index);
        // Mirror of the pair case in CCTM_TapA: index 4 given here sets A too.
        if (index == kTapPair) CCTM_SetTapA(path, kTapPair);
    }
    CCTM_ApplyTaps();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_SelectRouteB(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdSelectB)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    CP_EnterAudioRouteB();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_LeaveRouteB(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLeaveB)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    CP_LeaveAudioRouteB();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_ControllerHook(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // One handler serves ids 10 and 11. The choice is made before Check, so it has to allow for a
    // null request; whatever is not 11 is checked, and then handled, as 10.
    const uint32_t id = request != nullptr && request->command == kIdHookOn ? kIdHookOn : kIdHookOff;
    if (!Check(request, reply, id)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    CP_AudioControllerHook(id == kIdHookOn ? 1 : 0, kControllerBits);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_DspDebug(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdDebug)) return;
    // Set in advance for the three accepted forms: no parameters for the help, one integer for the
    // boost, two for message 96. The last branch replaces it.
    reply->status = SICCTM_STATUS_REPLY;
    if (IsNone(request)) {
        // The help lines, one reply part each, the own reply carrying the
        // first.
        static const char* const kHelp[] = {"DSP_DEBUG_COMMAND",
                                            " 701 n1      -  OUTPUT_AUDIO_BOOST. n1 = Q2.13 scalar "};
        // Static because the list is passed on by address and its second line is sent after this
        // handler has returned. A new help request starts it again from the first line.
        static SICCTM_StringList help;
        // The 2 must match the number of lines in kHelp.
        help = SICCTM_StringList{kHelp, 0, 2};
        SICCTM_ContinueStringList(reply, OS_PtrToU32(&help));
    } else if (OneIn(request, 0, 65535)) {
        // Taken as a raw 16-bit word. In the Q2.13 format named by the help text, 8192 is a factor
        // of 1.0.
        IO_SetAudioBoostOverride(static_cast<uint16_t>(Int(request, 0)));
    } else if (IntCount(request) == 2 && Int(request, 0) >= -32768 && Int(request, 0) <= 32767 &&
               Int(request, 1) >= -32768 && Int(request, 1) <= 32767) {
        // Both values must fit a signed 16-bit word, so 40000 is valid as a boost but not here; -1
        // is sent as 0xFFFF.
        DSP_SendMsg96(static_cast<uint16_t>(Int(request, 0)), static_cast<uint16_t>(Int(request, 1)));
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_OutputRouting(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRouting)) return;
    if (!OneIn(request, 0, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The typed value is shifted by one: 0 selects mode 1, and 1 selects mode 2.
    CP_SetOutputRoutingMode(Int(request, 0) == 0 ? 1 : 2);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_TestTone(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTone)) return;
    if (IsNone(request)) {
        IO_AudioTestToneOff();
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // path, [point,] frequency in tenths of Hz, level
    const uint32_t n = IntCount(request);
    // Three values leave the point out; with four, the second must be 5. The later positions move
    // up by one accordingly.
    const bool with_point = n == 4;
    if ((n != 3 && n != 4) || (with_point && Int(request, 1) != static_cast<int32_t>(kTonePoint))) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const int32_t frequency = Int(request, with_point ? 2 : 1);
    const int32_t level = Int(request, with_point ? 3 : 2);
    if (frequency < 1 || frequency > 65535 || level < 1 || level > 32767 || Int(request, 0) < 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The division drops the tenths: a typed 10005 is passed to the driver as 1000.
    const uint32_t sent = IO_AudioTestTone(static_cast<uint32_t>(Int(request, 0)), kToneMode,
                                           static_cast<uint16_t>(frequency / 10), static_cast<uint16_t>(level));
    // A return of 0 from the driver means that no tone was sent, and the command is refused.
    reply->status = sent != 0 ? SICCTM_STATUS_REPLY : CCTM_STATUS_REFUSED;
}

void CCTM_CodecReg97(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // Serves ids 109 and 110 in the manner of CCTM_ControllerHook; whatever is not 110 is treated
    // as 109.
    const uint32_t id = request != nullptr && request->command == kIdReg97Off ? kIdReg97Off : kIdReg97On;
    if (!Check(request, reply, id)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (id == kIdReg97On) {
        IO_CodecReg97Bit7On();
    } else {
        IO_CodecReg97Bit7Off();
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_StateReport(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdStateReport)) return;
    if (!OneIn(request, 0, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    CCTM_SetCpStateReport(Int(request, 0) != 0 ? 1 : 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_ServiceMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t id = request != nullptr && request->command == kIdServiceOpen ? kIdServiceOpen : kIdServiceClosed;
    if (!Check(request, reply, id)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Id 9 sets mode 2, id 8 sets mode 1.
    PERS_SetServiceMode(id == kIdServiceOpen ? 2 : 1);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_AudioRequestReset(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t id = request != nullptr && request->command == kIdResetB ? kIdResetB : kIdResetA;
    if (!Check(request, reply, id)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Both request bits are cleared before the outputs are evaluated, so that one evaluation sees
    // the two changes together.
    CP_SetAudioRequestBitA(kResetBitA, 0);
    CP_SetAudioRequestBitB(kResetBitB, 0);
    CP_EvaluateAudioOutputs();
    OS_PostEvent(OS_TASK_PERS, CCTM_EVT_AUDIO_RESET_A, 0);
    OS_PostEvent(OS_TASK_PERS, CCTM_EVT_AUDIO_RESET_B, 0);
    // The sole difference between the two ids: 12 posts event 9 and 14 posts event 10. The bits
    // and the two events above are the same for both.
    PERS_PostEvent(id == kIdResetA ? 9 : 10, 0, 0, 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_AudioRequestByte(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdVolumeByte)) return;
    if (!OneIn(request, 0, 255)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    CP_SetAudioRequestByte(static_cast<uint8_t>(Int(request, 0)));
    // Marked after the byte is stored, so that whoever acts on the mark finds the new value.
    IO_MarkAudioSettingChanged();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_DspResetForTest(void) { g_read_once = 0; }

}  // extern "C"
