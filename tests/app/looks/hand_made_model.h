#pragma once

// A develop model made by a test: the required sections with nothing in
// them, plus what the test adds. Tables go into the block in the order they
// are added; each one is quantised to 16 bits between its own extremes, so
// expectations read the decoded tables, not the doubles given here.

#include "app/looks/engine/develop_model.h"
#include "app/looks/model_gen/develop_model_build.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace tv::develop {

struct HandMadeModel
{
    nlohmann::ordered_json index = {
        {"tone", nlohmann::ordered_json::object()},
        {"calib", nlohmann::ordered_json::object()},
        {"hsm", {{"hues", 1}, {"sats", {0.0, 1.0}}, {"vals", {0.5}}, {"tables", nlohmann::ordered_json::object()}}},
    };
    std::vector<std::vector<double>> tables;
    long long next = 0;

    long long add(std::vector<double> table)
    {
        const long long offset = next;
        next += static_cast<long long>(table.size());
        tables.push_back(std::move(table));
        return offset;
    }

    std::shared_ptr<const DevelopModel> load() const
    {
        const auto texts = gen::encodeDevelopModel({index, tables});
        DevelopModelError error;
        auto model = DevelopModel::decode(texts.index, texts.block, &error);
        EXPECT_TRUE(model) << error.message << " " << error.source;
        return model;
    }
};

} // namespace tv::develop
