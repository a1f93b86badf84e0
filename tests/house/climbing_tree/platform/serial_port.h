#pragma once
// A platform file that knows the system: the house check must refuse it.
#include "state/messages.h"
