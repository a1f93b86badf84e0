// One subsystem reaching into its sibling on the same level, and into a folder the order does
// not name: the house check must refuse both.
#include "journal/records.h"
#include "dde/dde_server.h"
#include "logging/log_file.h"
