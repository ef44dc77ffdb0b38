#pragma once

// The model the program carries. A worker loads it once and keeps it.

#include "app/core/result.h"
#include "app/looks/engine/develop_model.h"

#include <memory>

namespace tv {

Result<std::shared_ptr<const develop::DevelopModel>> loadBuiltInDevelopModel();

} // namespace tv
