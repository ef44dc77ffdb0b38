#pragma once

// Samples the closed forms into the model's tables and writes the model's
// two texts: the JSON index and the Base64 block of 16-bit codes.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tv::develop::gen {

struct SampledModel
{
    nlohmann::ordered_json index; // every section but "q"
    std::vector<std::vector<double>> tables; // in block order, one range each
};

SampledModel sampleDevelopModel();

struct ModelTexts
{
    std::string index;
    std::string block;
};

// One range per table, contiguous from 0; codes quantise each table between
// its own min and max, and the block holds their running differences.
ModelTexts encodeDevelopModel(const SampledModel &model);

// A sample key: shortest round-trip form with at least one decimal.
std::string sampleKey(double v);

} // namespace tv::develop::gen
