// The value listener of the radio data services: one module registers for
// the value the data services report and hears each new value. The
// registration is posted to the "PERS task", where the data services run;
// the listener is called there.
// Least form: the registration is kept and a report (from a test) reaches
// the listener; no part of the data services says which value they report
// or when.
#pragma once

#include <cstdint>

typedef void DS_ValueCallback(uint32_t value);

// {value, callback}: the value the listener asks for and its callback;
// {0xFFFFFFFF, null} removes the listener.
struct DS_ValueListener {
    uint32_t value;
    DS_ValueCallback* callback;
};

extern "C" {
void DS_SetValueListener(const DS_ValueListener* listener);
// The data services report a value: the listener (if any) hears it. "PERS
// task".
void DS_ReportValue(uint32_t value);
// Tests: the registration the "PERS task" holds (zeros: none).
DS_ValueListener DS_GetValueListenerForTest(void);
void DS_ValueListenerForgetForTest(void);
}
