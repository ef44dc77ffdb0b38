#pragma once

// The built-in model's two texts, generated at build time from closed forms
// (app/looks/model_gen) into the build tree.

#include <cstddef>

namespace tv::develop {

extern const char developModelIndex[];
extern const char developModelBlock[];
extern const std::size_t developModelIndexSize;
extern const std::size_t developModelBlockSize;

} // namespace tv::develop
