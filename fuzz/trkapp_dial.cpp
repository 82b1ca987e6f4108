// The trunked dial-string parser on any text, under every dialling plan,
// trusted or not.
//
// Input: one settings byte, then the dial text (up to the first NUL or the
// end, at most 400 characters).
//   bits 0-2  the dialling plan: configuration values 0, 1, 2, 5, 6 (plans
//             0x01, 0x08, 0x80, 0x20, 0x40; 5..7 wrap)
//   bit 3     a trusted pass
//   bit 4     quick-dial entries are configuration records (else the dial
//             list, whose entries hold nested dial strings); with bit 5 the
//             options also ask for status messages instead of calls
//   bit 5     the application's checks answer yes (status list, mode
//             functions, selection ids, selector check, call party)
//   bit 6     the parse writes into a separate out record (else into the
//             working record itself)
//   bit 7     the configured text maximum is 255 (else 20)
// Findings: a fatal stop, a read or write outside the text, the code buffer
// or the request (AddressSanitizer), a heap block left after the parse, a
// text length above the text field or a digit count above 46. Each input
// is one kernel run with the trunked configuration loaded.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "board_run.h"
#include "trunked_db.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_dial.h"

namespace {

constexpr uint32_t kPlanValues[5] = {0, 1, 2, 5, 6};
constexpr uint32_t kTasks[] = {OS_TASK_PERS, OS_TASK_CP};
constexpr size_t kMaxText = 400;

// Stored dial strings of the dial list: nested forms, a quick-dial entry
// that selects another one, and a text message.
const char* const kDialList[20] = {
    "*91", "12", "*05#", "*2*stored text*25", "0123456789", "*8*1*95", "13", "#0#", "*0", "1",
    "*23*5", "20200", "*91", "11", "*9*25", "**5", "*1981#", "*53*95", "*41*25", "999",
};

// One configuration image per dialling plan and quick-dial source; every
// permission granted.
std::vector<uint8_t> g_images[5][2];
const uint8_t* g_data;
size_t g_size;

void BuildImages() {
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t plan = i / 2;
        const uint32_t source = i % 2;
        g_images[plan][source] = fuzz::TrunkedImage([plan, source](codeplug::Config& config) {
            for (uint32_t entry = 0; entry < 2; ++entry) {
                config.tables[1][0x73].cells[{0x00, entry}] = {kPlanValues[plan]};
                config.tables[1][0x73].cells[{0x21, entry}] = {'1', '1', '2'};
                for (uint32_t field = 0x00; field <= 0x0E; ++field) {
                    if (field != 0x01) config.tables[1][0x82].cells[{field, entry}] = {1};
                }
                config.tables[1][0x82].cells[{0x01, entry}] = {20};
                config.tables[1][0x7D].cells[{0x00, entry}] = {1};
                config.tables[1][0x82].cells[{0x17, entry}] = {source};
                // Own individual range 100..180, own group range 300..320.
                config.tables[1][0x73].cells[{0x02, entry}] = {100};
                config.tables[1][0x73].cells[{0x03, entry}] = {180};
                config.tables[1][0x73].cells[{0x05, entry}] = {300};
                config.tables[1][0x73].cells[{0x06, entry}] = {320};
            }
            // The dial list of selection 0 (entry numbers 0..19) and its
            // status list (statuses 0..30).
            for (uint32_t i = 0; i < 20; ++i) {
                config.tables[1][0x7F].cells[{0x00, i}] = {i};
                config.tables[1][0x7F].cells[{0x01, i}] =
                    std::vector<uint32_t>(kDialList[i], kDialList[i] + std::strlen(kDialList[i]));
                config.tables[1][0x7F].cells[{0x03, i}] = {0};
            }
            for (uint32_t status = 0; status <= 30; ++status) {
                config.tables[1][0x7E].cells[{0x00, status}] = {status};
                config.tables[1][0x7E].cells[{0x02, status}] = {0};
            }
        });
    }
}

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    OS_TimerStats timers;
    OS_TimerGetStats(&timers);
    return heap.live_count - timers.live - timers.deleted;
}

void RunInput() {
    const uint8_t settings = g_size > 0 ? g_data[0] : 0;
    size_t n = 0;
    while (1 + n < g_size && n < kMaxText && g_data[1 + n] != 0) ++n;
    // The text in a block of its own length, so that a read past its end
    // is seen.
    char* text = new char[n + 1];
    if (n > 0) std::memcpy(text, g_data + 1, n);
    text[n] = '\0';

    TRKAPP_NetCacheResetForTest();
    TRKAPP_OpsDialResetForTest();
    TRKAPP_ResetOptionsForTest();
    TRKAPP_PlansResetForTest();
    TRKAPP_DialStringsResetForTest();
    TRKAPP_ModeResetForTest();
    const bool yes = (settings & 0x20) != 0;
    TRKAPP_DialOpsAnswers a{};
    for (bool& id : a.selection_ids) id = yes;
    a.call_party = yes;
    a.party = TRK_PackedAddress{1, 0x50123};
    a.position_available = true;
    a.report_default = yes;
    a.condition_allowed = yes ? 1 : 0;
    a.zone_table = yes;
    a.zone_entry = yes ? 2 : 0;
    a.record_usable = yes;
    a.first_index = 3;
    a.quick_record_found = true;
    a.quick_record = TRKAPP_QuickRecord{static_cast<uint8_t>(yes ? 2 : 5), 1, 40, 300, {}};
    std::strcpy(a.quick_record.dial, "*91");
    TRKAPP_SetDialOpsForTest(&a);
    TRKAPP_OptionsRecord o{};
    o.statusFree = static_cast<uint8_t>((settings & 0x30) == 0x30 ? 1 : 0);
    o.callSetupAllowed = 1;
    o.maxStatus = 30;
    o.reservedStatusA = 3;
    o.callOptionMask = yes ? 0x9E : 0x02;
    o.textSizeUnit = 1;
    o.maxTextSize = (settings & 0x80) != 0 ? 255 : 20;
    TRKAPP_InstallOptions(&o);

    const uint8_t trusted = (settings & 0x08) != 0 ? 1 : 0;
    // The network cache builds its lookup lists on first use and keeps
    // them: build them before counting.
    uint8_t blocks = 0;
    uint8_t group_blocks = 0;
    uint16_t row = 0;
    TRKAPP_FindPrefixRange(0, &blocks, &group_blocks);
    TRKAPP_FindRangeRow019D(0, &row);
    const uint32_t before = LiveBlocks();
    TRKAPP_CallRequest* out = (settings & 0x40) != 0 ? new TRKAPP_CallRequest{} : TRKAPP_GetWorkingRequest();
    const TRKAPP_DialResult r = TRKAPP_ParseDial(text, trusted, out);
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the parse");
    if (r.status > TRKAPP_VERDICT_SWITCH) fuzz::Finding("a verdict status outside 0..5");
    const TRKAPP_CallRequest& q = *out;
    if (q.textLength > TRKAPP_REQ_TEXT_MAX) fuzz::Finding("a text longer than the text field");
    if ((q.addressKind == TRKAPP_ADDR_PUBLIC_DIGITS || q.addressKind == TRKAPP_ADDR_EXCHANGE_DIGITS) &&
        q.address.digits.count > TRKAPP_REQ_DIGITS_MAX) {
        fuzz::Finding("more digits than the address field holds");
    }
    if (n == 0 && r.status != TRKAPP_VERDICT_INVALID) fuzz::Finding("an empty text was not invalid");
    if (out != TRKAPP_GetWorkingRequest()) {
        if (n > 0 && std::memcmp(out, TRKAPP_GetWorkingRequest(), sizeof *out) != 0) {
            fuzz::Finding("the out record differs from the working record");
        }
        delete out;
    }
    if (TRKAPP_IsDialTrusted() != 0 || TRKAPP_GetRangeCheckFlag() != 1) {
        fuzz::Finding("a pass's flags outlive the parse");
    }
    delete[] text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    BuildImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxText + 1) return -1;
    g_data = data;
    g_size = size;
    const uint8_t settings = size > 0 ? data[0] : 0;
    fuzz::LoadDatabaseImage(g_images[(settings & 0x07) % 5][(settings >> 4) & 1]);
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks, .queue_count = std::size(kTasks), .name = "pers"});
    return 0;
}
