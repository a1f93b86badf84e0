// The protocol knowing the system: the house check must refuse it.
#include "ipc/dde.h"
#include "state/app_state.h"
