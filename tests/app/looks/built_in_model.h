/*
 * Loads the built-in model on the first call and hands that one shared instance to later callers;
 * a failed load records a test failure and leaves null for them all.
 */
#pragma once

// The built-in model, loaded once per test program.

#include "app/looks/engine/develop_model_builtin.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::develop {

inline std::shared_ptr<const DevelopModel> builtInModel()
{
    static const std::shared_ptr<const DevelopModel> model = [] {
        auto result = loadBuiltInDevelopModel();
        EXPECT_TRUE(result.isSuccess()) << (result.isFailure() ? result.failure().message.toStdString() : "");
        return result.isSuccess() ? result.value() : nullptr;
    }();
    return model;
}

} // namespace tv::develop
