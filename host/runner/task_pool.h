#pragma once

// The pools moved to host/pools; this name stays only until the RAW
// development channel includes the new one.
#include "host/pools/task_pool.h"
