// The "CP task" command table and its dispatch.
#include "maintenance/sicctm_dispatch.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Bluetooth/bt_console.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_board.h"
#include "maintenance/cctm_channels.h"
#include "maintenance/cctm_dsp.h"
#include "maintenance/cctm_modem.h"
#include "maintenance/cctm_rfcal.h"
#include "maintenance/cctm_rfhw.h"
#include "maintenance/cctm_sibt.h"
#include "maintenance/cctm_synth.h"
#include "maintenance/cctm_txrx.h"
#include "dmr/l2/dmr_l2_test_hooks.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "drivers/mono_lcd.h"
#include "drivers/panel_caps.h"
#include "drivers/rtc.h"
#include "location/gps/gps_console.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Room for the longest number formatted here: a minus sign, up to 19 digits of a 64-bit magnitude,
// a space and the terminating null make 22 characters.
constexpr size_t kNumberBytes = 24;

// Searched from the first row; ids are unique, so the order does not
// matter. Rows whose handler comes with a later module hold that module's
// least form.
constexpr std::array<SICCTM_CommandEntry, SICCTM_CP_TABLE_ROWS> kCpTable{{
    {0, &SICCTM_ReplyNotImplemented},
    {1, &CCTM_ModemTest},
    {3, &CCTM_StopAudioPaths},
    {4, &CCTM_StartAudioPath},
    {5, &CCTM_AudioPathAValue},
    {6, &CCTM_SelectRouteB},
    {7, &CCTM_LeaveRouteB},
    {8, &CCTM_ServiceMode},
    {9, &CCTM_ServiceMode},
    {10, &CCTM_ControllerHook},
    {11, &CCTM_ControllerHook},
    {12, &CCTM_AudioRequestReset},
    {13, &CCTM_RfStateOne},
    {14, &CCTM_AudioRequestReset},
    {15, &CCTM_ControlField},
    {16, &CCTM_ControlField},
    {17, &CCTM_PathTest},
    {18, &CCTM_TestTransmit},
    {19, &CCTM_LowVoltageOverride},
    {20, &CCTM_Reserved},
    {21, &CCTM_AdcOffset},
    {22, &CCTM_Unsupported45},
    {23, &CCTM_AdcChannel2},
    {24, &CCTM_AdcAverage},
    {25, &CCTM_AudioPeaks},
    {26, &IO_PanelTestModeCommand},
    {27, &HAL_MonoLcdCmdPicture},
    {28, &CCTM_LastRssi},
    {29, &CCTM_LastRssi},
    {30, &CCTM_RasterSwitch},
    {31, &CCTM_LockStatus},
    {32, &CCTM_LockDetect},
    {33, &CCTM_BatteryTestControl},
    {34, &CCTM_Bandwidth},
    {35, &CCTM_Bandwidth},
    {36, &CCTM_Bandwidth},
    {37, &CCTM_RfTrackerKind},
    {38, &CCTM_RfTrackerMode},
    {43, &CCTM_TestFrequencies},
    {44, &CCTM_AudioRequestByte},
    {45, &CCTM_AnalogControl},
    {46, &CCTM_SequenceTrim},
    {47, &CCTM_LevelSearch},
    {48, &CCTM_TrackerSetting},
    {49, &CCTM_TrackerOffsets},
    {55, &CCTM_DspRoundTrip},
    {56, &CCTM_OutputRouting},
    {59, &CCTM_RoundTripStats},
    {60, &IO_Cmd60},
    {68, &CCTM_PulseRfControls},
    {69, &CCTM_TcxoCal},
    {70, &CCTM_TxVcoDevCal},
    {71, &CCTM_Unsupported299},
    {72, &CCTM_TcxoVerify},
    {73, &CCTM_VcxoCal},
    {74, &CCTM_VcoCal},
    {75, &CCTM_BandwidthByNumber},
    {76, &CCTM_SequenceTrim},
    {77, &CCTM_AdcChannel3},
    {78, &CCTM_BoardService306},
    {80, &CCTM_AudioSwitchesA},
    {81, &CCTM_AudioSwitchesB},
    {82, &CCTM_LoopMeasurement},
    {83, &CCTM_NoFacility},
    {84, &CCTM_NoFacility},
    {85, &CCTM_DspSetting123},
    {86, &CCTM_TestTone},
    {87, &CCTM_TapA},
    {88, &CCTM_TapB},
    {89, &LATCH_Cmd89},
    {90, &CCTM_TxPowerLevel},
    {91, &LATCH_Cmd91},
    {92, &CCTM_CurrentSense},
    {93, &CCTM_AdcChannel1},
    {94, &CCTM_HardwareTimers},
    {95, &CCTM_SequenceTrim},
    {96, &CCTM_SequenceTrim},
    {97, &CCTM_SynthParameter},
    {98, &CCTM_BoardPin2},
    {99, &CCTM_Control0Pulse},
    {100, &CCTM_ReadPin1},
    {101, &CCTM_RebuildRxLevelCurve},
    {102, &CCTM_ClearRxLevelAdjust},
    {103, &GPS_CctmNav5Command},
    {104, &GPS_CctmPortCommand},
    {105, &GPS_CctmReceiverCommand},
    {106, &CCTM_GpsDataTest},
    {107, &CCTM_AudioTestSwitchOn},
    {108, &CCTM_AudioTestSwitchOff},
    {109, &CCTM_CodecReg97},
    {110, &CCTM_CodecReg97},
    {111, &SICCTM_ReplyNotImplemented},
    {112, &SICCTM_ReplyNotImplemented},
    {113, &SICCTM_ReplyNotImplemented},
    {114, &SICCTM_ReplyNotImplemented},
    {115, &SICCTM_ReplyNotImplemented},
    {116, &SICCTM_ReplyNotImplemented},
    {117, &CCTM_Reserved},
    {118, &CCTM_CodeCapture},
    {121, &CCTM_SibtTestBurst},
    {122, &CCTM_SibtEncoder},
    {123, &CCTM_SibtDecoder},
    {124, &CCTM_Reserved},
    {125, &CCTM_Reserved},
    {126, &CCTM_Reserved},
    {127, &CCTM_PathBTest1},
    {128, &CCTM_PathBTest2},
    {129, &CCTM_PathATest1},
    {130, &CCTM_PathATest2},
    {131, &CCTM_PathAReport},
    {132, &CCTM_FrequencyOffsets},
    {133, &CCTM_FrontEndTrims},
    {134, &CCTM_RampCoefficients},
    {136, &CCTM_CodecRxAdcLine},
    {137, &CCTM_FrontEndLevel},
    {138, &CCTM_RxLevelOffset},
    {139, &CCTM_DetectorAverage},
    {140, &CCTM_LoopVoltage},
    {141, &CCTM_DspValue3},
    {142, &CCTM_StateReport},
    {143, &CCTM_ReleaseLoopVoltage},
    {144, &CCTM_ControlField},
    {145, &CCTM_ControlField},
    {146, &CCTM_FrontEndSwitch},
    {147, &CCTM_DspLevelAverage},
    {148, &CCTM_CalCurve5},
    {149, &CCTM_Switch389},
    {150, &CCTM_Control4Mode},
    {151, &CCTM_FrontEndDspValue},
    {152, &CCTM_DspValue2},
    {153, &CCTM_IndirectWrite},
    {154, &CCTM_IndirectRegister37},
    {155, &CCTM_IndirectRead},
    {156, &CCTM_AssignLine},
    {157, &CCTM_ReleaseLine},
    {158, &CCTM_WatchLine},
    {159, &CCTM_ReadOrDriveLine},
    {160, &CCTM_SelectChannel},
    {161, &CCTM_FrontEndControl},
    {162, &CCTM_TwoValues403},
    {163, &CCTM_ZoneKey},
    {164, &CCTM_ScanLists},
    {165, &CCTM_TrimWords},
    {166, &CCTM_RefOffset},
    {168, &GPS_CctmStoreCommand},
    {169, &CCTM_DspInfoText},
    {170, &CCTM_DspValue124},
    {173, &CCTM_ToneSequence},
    {175, &CCTM_CodeSequence},
    {177, &BOARD_Cmd177},
    {178, &CCTM_Control11Low},
    {179, &CCTM_StoredCalValues},
    {181, &CCTM_SequenceTiming},
    {185, &TRK_CctmHuntTraceSwitch},
    {193, &BOARD_Cmd193},
    {194, &BT_ConsoleCommand},
    {201, &CCTM_RadioMode},
    {202, &CCTM_DspDebug},
    {203, &DMR_L2TestTraceModeCommand},
    {204, &DMR_L2TestSettingCommand},
    {205, &CCTM_ModemLogging},
    {206, &CCTM_DspValueOnce},
    {207, &CCTM_DspLogging83},
    {211, &CCTM_DspTestTransmit},
    {212, &CCTM_TxTimingSource},
    {213, &CCTM_DataLogging},
    {214, &DMR_L2TestIdleCommand},
    {217, &CCTM_DspTestTransmit17},
    {239, &CCTM_AccelReadout},
    {240, &LATCH_Cmd240},
    {242, &HAL_MonoLcdCmdRaw1},
    {243, &HAL_MonoLcdCmdRaw2},
    {246, &DMR_MacTestCommand},
    {247, &CCTM_HexText902},
}};

// Gives one command its reply and sends it. The reply is allocated before the handler runs and
// posted after it returns, so a handler only fills the body in place. It must not keep the body's
// address, because the memory leaves with the post.
void Run(const SICCTM_Request* request, SICCTM_CommandHandler* handler) {
    SICCTM_Reply* reply = SICCTM_AllocReply(request->command);
    // A new reply starts with status 0, which is also what a proper answer carries. Without this
    // line, a handler that returns without setting a status would look as if it had answered.
    reply->body.status = SICCTM_STATUS_UNSET;
    handler(request, &reply->body);
    // Posted whatever the handler did, so a command that fills in nothing still produces a reply,
    // with the unset status.
    SICCTM_PostReply(reply);
}

// The "CP task" end of the call-message: the payload is the request copy.
void DispatchCopy(void* payload) {
    // Handlers work on this stack copy, not on the message payload. It lives until the dispatch
    // below returns, so a handler that answers later has to save what it needs from the request.
    SICCTM_Request request;
    std::memcpy(&request, payload, sizeof request);
    SICCTM_DispatchCpCommand(&request);
}

}  // namespace

extern "C" {

// Renders by the flavour of the incoming list and only ever appends, so text already in out stays
// in front. The caller must have made out a text list first, as SICCTM_ReplyNotImplemented does
// with its prefix. A number list with no values adds nothing, unlike the flavour without
// parameters, which adds a marker text.
void SICCTM_AppendParameters(const sidata_ParamList* in, sidata_ParamList* out,
                             const SICCTM_ParameterRendering* rendering) {
    // The value keeps its own type on the way to snprintf, so each call must pair a format with
    // exactly that type: 64-bit for PRId64, 32-bit for PRId32 and PRIu32, unsigned for the byte
    // format. A mismatch is undefined behaviour.
    const auto append_number = [out](const char* format, auto value) {
        char number[kNumberBytes];
        std::snprintf(number, sizeof number, format, value);
        sidata_AppendString(out, number);
    };
    switch (sidata_GetFlavour(in)) {
        case sidata_FLAVOUR_NONE:
            sidata_AppendString(out, "<none>");
            return;
        case sidata_FLAVOUR_INT_32S:
            for (uint32_t i = 0; i < sidata_GetInt32sCount(in); ++i) {
                // Widened to 64 bits so that the negation below is defined for the lowest 32-bit
                // value: -2147483648 has the magnitude 2147483648, which does not fit in an
                // int32_t.
                const int64_t v = sidata_GetInt32s(in, i);
                // A negative value is its magnitude behind a minus sign.
                if (v < 0) {
                    append_number("-%" PRId64 " ", -v);
                } else {
                    append_number("%" PRId64 " ", v);
                }
            }
            return;
        case sidata_FLAVOUR_INT_32U:
            for (uint32_t i = 0; i < sidata_GetInt32uCount(in); ++i) {
                const uint32_t v = sidata_GetInt32u(in, i);
                // The same bits read differently by table: 0xFFFFFFFF is shown as "-1 " with the
                // switch set, as it is for the CP answer, and as "4294967295 " without it.
                if (rendering->unsigned_as_signed) {
                    append_number("%" PRId32 " ", static_cast<int32_t>(v));
                } else {
                    append_number("%" PRIu32 " ", v);
                }
            }
            return;
        case sidata_FLAVOUR_BYTES:
            for (uint32_t i = 0; i < sidata_GetBytesCount(in); ++i) {
                // The format comes from the rendering and must consume exactly one unsigned
                // argument. With the CP format "%02x " the bytes 0x0A and 0xFF become "0a ff ".
                append_number(rendering->byte_format, static_cast<unsigned>(sidata_GetByte(in, i)));
            }
            return;
        case sidata_FLAVOUR_STRING:
            // Copied as it is, without the trailing space that the number flavours add after a
            // value.
            sidata_AppendString(out, sidata_GetString(in));
            return;
        case sidata_FLAVOUR_INT_16S_WITH_PREFIX:
            // For this flavour and the next, the name stands in for the content: the values that
            // came with the request do not appear in the answer.
            sidata_AppendString(out, "sidata_FLAVOUR_INT_16S_WITH_PREFIX");
            return;
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S:
            sidata_AppendString(out, "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S");
            return;
        case sidata_FLAVOUR_COMMAND_LINE:
            // Zero means that this rendering allows command lines, so control goes on to the name
            // below. SICCTM_CP_RENDERING has a nonzero code here and takes the fatal stop.
            if (rendering->command_line_fatal != 0) {
                SYSERR_Fatal(rendering->command_line_fatal, 0, SYSERR_CALLER());
            }
            sidata_AppendString(out, "sidata_FLAVOUR_COMMAND_LINE");
            return;
        default:
            // The flavour goes along as the second argument, so the stop shows which value was not
            // recognised. A new flavour needs its own case above, or a request carrying it ends
            // here.
            SYSERR_Fatal(rendering->flavour_fatal, sidata_GetFlavour(in), SYSERR_CALLER());
    }
}

// The request is copied whole, so the caller's object may go away as soon as this returns. It must
// not be null, since the copy reads it unchecked.
void SICCTM_ForwardToCp(const SICCTM_Request* request) {
    // The payload size here and the size DispatchCopy reads are both that of SICCTM_Request;
    // change them together.
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &DispatchCopy, sizeof *request);
    std::memcpy(payload, request, sizeof *request);
    // The send names only the task, not the payload, so the payload must be completely filled
    // before this call.
    OS_SendCallMsg(OS_TASK_CP);
}

// Every path runs exactly one handler and so posts one reply. Id 2 has no row and falls through to
// the not-implemented answer; id 111 has a row that names that same handler, so both get the same
// kind of answer.
void SICCTM_DispatchCpCommand(const SICCTM_Request* request) {
    // The row count in the header must match the rows listed. A count set too high would add
    // zero-filled rows, command 0 with a null handler, at the end of the table; one set too low
    // does not compile.
    for (const SICCTM_CommandEntry& row : kCpTable) {
        if (row.command == request->command) {
            Run(request, row.handler);
            return;
        }
    }
    Run(request, &SICCTM_ReplyNotImplemented);
}

void SICCTM_ReplyNotImplemented(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // Checked before the reply because the report for a missing reply reads the command id from
    // the request.
    if (request == nullptr) {
        SYSERR_Report(SICCTM_ERR_CP_NO_REQUEST, SYSERR_CALLER(), 0, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(SICCTM_ERR_CP_NO_REPLY, SYSERR_CALLER(), request->command, 0);
        return;
    }
    // Replaces the unset status that Run stored, marking the body as a real answer.
    reply->status = SICCTM_STATUS_REPLY;
    // Makes the result list a text list holding the prefix, which the appending below relies on.
    // Signed parameters 5 and -3 give "Command Not Implemented; Parameters: 5 -3 ".
    sidata_SetStringOrFail(&reply->results, SICCTM_NOT_IMPLEMENTED_PREFIX);
    SICCTM_AppendParameters(&request->params, &reply->results, &SICCTM_CP_RENDERING);
}

// The table has no end marker; a caller walking it must stop after SICCTM_CP_TABLE_ROWS rows.
const SICCTM_CommandEntry* SICCTM_CpTable(void) { return kCpTable.data(); }

}  // extern "C"
