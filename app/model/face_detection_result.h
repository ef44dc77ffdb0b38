#pragma once

// Stand-in until face counting is built: the face analysis of one photo.
// The photo store only asks whether the width at which the faces were found
// is known, and keeps the result unchanged.

#include <optional>

namespace tv {

struct FaceDetectionResult
{
    std::optional<int> imageWidth; // absent when the detector gives none
};

} // namespace tv
