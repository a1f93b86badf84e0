// The link starting the log writer, whose room stands on the link's: the circle the house
// check must refuse.
#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "platform/serial_port.h"
#include "state/app_state.h"
