#pragma once

// The records of a bake job: one photo to bake into a canvas of its own,
// and what became of it.

#include <cstdint>
#include <string>

namespace tv::host {

struct BakeEffects
{
    float exposure = 0.5f;
    float brightness = 0.5f;
    float contrast = 0;
    float saturation = 0.5f;
    float grayscale = 0;
    float hue = 0;
    float temperature = 0;
    float blur = 0;
    float sharpness = 0;
    float stroke = 0; // border width as a fraction; none unless above 0
    bool strokeExternal = false; // border centred on the canvas edge, else kept inside
    uint32_t strokeColor = 0xFF000000; // ARGB
    float strokeScale = 1.0f;
};

struct BakeRequest
{
    std::string sourcePath;
    std::string framePath; // empty: no frame
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    double imageScale = 1.0;
    double offsetX = 0;
    double offsetY = 0;
    bool rotateForOutput = false;
    BakeEffects effects;
};

struct BakeResult
{
    std::string bakedPath;
    bool success = false;
    std::string error;
    int32_t index = -1;
};

} // namespace tv::host
