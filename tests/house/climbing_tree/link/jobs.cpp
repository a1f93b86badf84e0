// A subsystem that climbs into the windows: the house check must refuse it.
#include "app/main_window.h"
