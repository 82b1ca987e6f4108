// The board's peripheral models behind the register bus: the serial bus
// master with its devices, the pin groups, the interrupt block, the option
// board and the small registers. One set per process, mapped by SetUpBoard.
#pragma once

#include <cstdint>
#include <string>

#include "control_head.h"
#include "dsp_model.h"
#include "gpio.h"
#include "gps_receiver.h"
#include "panel.h"
#include "spi.h"
#include "spi_chips.h"
#include "uart.h"

namespace plat {

struct BoardDevices {
    BoardInterruptBlock irq;
    GpioModel gpio{irq};
    OptionBoardModel option_board{irq};
    UartModel uart{irq};
    ControlHeadModel head{uart};  // attached to a serial channel on demand
    GpsReceiverModel gps{uart};   // in place of the head, on demand
    SpiMaster spi;
    SharedSelectRouter bus_c;
    AdcModel adc;
    LatchModel latch;
    OptionByteModel option_byte;
    SinkModel wake_up;
    PanelModel panel;  // prefixes 0x02 (commands) and 0x06 (data)
    Pcf2123Model rtc;
    Adxl345Model accel;
    PlainRegister reg_118{0, true};       // read once at start-up, reads 0
    PlainRegister control2;               // 0x800001B8
    PlainRegister version{0x0103, true};  // 0x800001D8, hardware version (16 bits)
    IndirectPort indirect;
    DspModel dsp;  // 0x800000E0, 0x800000E4 (inside the on-chip window)

    // Every model back to its power-on state with the values of a healthy
    // radio: 25 degrees C on the board, a 7400 mV battery, nothing on the
    // accessory input, the light sensor at mid-scale, pin 2 high, option
    // byte 0xC6 whose board posts status word 0 after its wake-up, the clock
    // running in 24-hour mode, the DSP held in reset with an empty script.
    void PowerOn();
    // The battery voltage at the source (in front of the divider).
    void SetBatteryMillivolts(uint32_t mv);
    void SetTemperature(int celsius);
};

// The models, mapped on the bus on first use.
BoardDevices& Board();

// Writes a clock chip file (DATA/rtc.bin) holding this time, running in
// 24-hour mode: the chip as set at power-on.
bool WriteRtcFile(const std::string& path, int64_t seconds);

// Parses "YYYY-MM-DDTHH:MM:SS" (UTC, years 2000-2099) into seconds since
// 1970; false when the text is not such a time.
bool ParseRtcTime(const std::string& text, int64_t* seconds);

}  // namespace plat
