#include "weather/alarm_settings.h"

// A stand-in until the stored values are written: the defaults.
AlarmSettings load_alarm_settings() { return {}; }
bool save_alarm_settings(const AlarmSettings&) { return false; }
