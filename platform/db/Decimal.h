#pragma once
// The exact decimal type lives in base/util, below the database layer; this name stays for the
// callers that reach it beside the database classes.

#include "base/util/Decimal.h"
