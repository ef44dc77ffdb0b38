#pragma once

// One photo's effects as the grid composer applies them: the host writes
// this record into the "[effects]" lines of a grid configuration file and
// loomcell reads it back, so both sides share the one definition. Every
// default is the value at which the field changes nothing.

#include <cstdint>

namespace tv {

struct ImageEffects
{
    float brightness = 0.5f;
    float contrast = 0;
    float saturation = 0.5f;
    float exposure = 0.5f;
    float grayscale = 0;
    float temperature = 0;
    float sharpness = 0;
    float wbTint = 0;
    float shadow = 0;
    float highlight = 0;
    float scale = 1;
    float offsetX = 0;
    float offsetY = 0;
    float viewportWidth = 0;
    float viewportHeight = 0;
    float stroke = 0;
    float strokeScale = 1;
    uint32_t strokeColor = 0xFFFFFFFFu;
    bool strokeExternal = true;
    bool strokeFit = true;
    float gamma = 1;
};

} // namespace tv
