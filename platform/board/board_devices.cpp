// Mapping and power-on values of the peripheral models.
#include "board/board_devices.h"
#include "board/quiet_register.h"

#include <cstdio>
#include <ctime>

#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat {
namespace {

// Builds the one set of peripheral models, puts them on the register bus, wires the serial bus
// devices to their chip selects and gives them power-on values. Board() runs this once, and an
// object initialised at program start makes that call early. PowerOn works on the same objects and
// maps nothing. The clock functions at the end stand apart: they write a clock chip file and check
// a time text.
BoardDevices* Build() {
    static BoardDevices b;
    MapDevice(0x80000110, 4, &b.spi);
    MapDevice(0x80000124, 8, &b.spi);  // control and chip selects
    MapDevice(0x80000144, 4, &b.spi);
    MapQuietRegister(SpiMaster::kData, &b.spi);  // the transmit FIFO
    MapDevice(0x80000118, 4, &b.reg_118);
    MapDevice(UartModel::kStatus, 12, &b.uart);
    MapDevice(UartModel::kBaud, 24, &b.uart);  // baud and data registers
    MapDevice(GpioModel::kBase, GpioModel::kSize, &b.gpio);
    MapDevice(0x80000190, 8, &b.irq);
    MapDevice(IndirectPort::kAddress, 8, &b.indirect);
    MapDevice(0x800001B8, 4, &b.control2);
    MapDevice(0x800001D8, 4, &b.version);
    MapDevice(OptionBoardModel::kLow, 8, &b.option_board);
    MapDevice(DspModel::kData, 8, &b.dsp);

    b.spi.Attach(0x0001, false, &b.adc);
    b.spi.Attach(0x0004, false, &b.bus_c);
    b.spi.Attach(0x0020, true, &b.rtc);
    b.spi.Attach(0x0040, false, &b.accel);
    b.bus_c.Route(0x01, &b.latch);
    b.bus_c.Route(0x02, &b.panel);
    b.bus_c.Route(0x06, &b.panel);
    b.bus_c.OnEmptySelect([panel = &b.panel] { panel->ResetPulse(); });  // the panel's reset line
    b.bus_c.Route(0x80, &b.wake_up);
    b.bus_c.Route(0x00, &b.option_byte);
    OptionBoardModel* option_board = &b.option_board;
    b.wake_up.OnFirstByte([option_board] {
        // A negative wake word means the option board stays silent.
        if (option_board->wake_word() < 0) return;
        const uint32_t word = static_cast<uint32_t>(option_board->wake_word());
        // The word is captured by value, so changing it within the 5 ms does not alter the answer
        // under way.
        ScheduleEvent(kernel::Now() + 5 * kCountsPerMs, [option_board, word] { option_board->Post(word); });
    });
    b.PowerOn();
    return &b;
}

}  // namespace

// The divider passes 82/262 of the voltage: 7400 mV gives 606800 / 262 = 2316 mV on channel 2.
void BoardDevices::SetBatteryMillivolts(uint32_t mv) { adc.SetMillivolts(2, mv * 82 / 262); }

void BoardDevices::SetTemperature(int celsius) {
    // 25 degrees gives (185770 - 29425) / 100 = 1563 mV. Keep celsius at 157 or below, where the
    // difference stays positive.
    adc.SetMillivolts(0, static_cast<uint32_t>((185770 - celsius * 1177) / 100));
}

void BoardDevices::PowerOn() {
    irq.Reset();
    gpio.Reset();
    option_board.Reset();
    option_board.set_wake_word(0);
    uart.Reset();
    head.Reset();
    gps.Reset();
    spi.Reset();
    adc.Reset();
    // Clears all eight channels first; the calls below then set single ones, so this must come
    // before them.
    for (unsigned i = 0; i < 8; ++i) adc.SetCode(i, 0);
    SetTemperature(25);
    SetBatteryMillivolts(7400);
    adc.SetMillivolts(4, 0);
    adc.SetCode(5, 2048);
    latch.Reset();
    option_byte.Reset();
    option_byte.set_value(0xC6);
    accel.Reset();
    panel.PowerOn();
    gpio.SetInput(2, true);
    gpio.ClearChanges();  // no change pending at power-on
    control2.set_value(0);
    indirect.set_data(0);
    dsp.Reset();
}

BoardDevices& Board() {
    static BoardDevices* b = Build();
    return *b;
}

namespace {
// Programs that link the models have them on the bus from the start.
[[maybe_unused]] const bool g_mapped_at_start = (Board(), true);
}  // namespace

bool WriteRtcFile(const std::string& path, int64_t seconds) {
    Pcf2123Model chip;
    chip.SetTime(seconds);
    chip.UseFile(path);
    chip.Save();
    // A second model reads the file back, so success means that the saved file loads.
    Pcf2123Model check;
    check.UseFile(path);
    return check.Load();
}

bool ParseRtcTime(const std::string& text, int64_t* seconds) {
    int y, mo, d, h, mi, s;
    char end = 0;
    // The trailing %c would make a seventh field, so text after the seconds is refused.
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6) {
        return false;
    }
    // %2d also takes a single digit, a sign or leading blanks, so the separators are checked at
    // their places and negative values are refused below.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return false;
    if (y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
        mi < 0 || s < 0) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    const time_t t = timegm(&tm);
    std::tm back{};
    gmtime_r(&t, &back);
    // timegm carries a day too many into the next month: 2023-02-30 comes back as 2 March and is
    // refused.
    if (back.tm_mday != d || back.tm_mon != mo - 1) return false;  // no such day
    *seconds = static_cast<int64_t>(t);
    return true;
}

}  // namespace plat
