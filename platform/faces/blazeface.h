#pragma once

// BlazeFace for photos from a back camera (the 256 x 256 full-range model in
// ONNX form) run by OpenCV's DNN module: the square input the picture is
// letterboxed into, the model's 896 anchors, the decoding of its raw
// outputs into scored boxes with six landmarks, and the merging of the
// boxes that cover one face.

#include "plugins.h"

#include <opencv2/dnn.hpp>

#include <array>
#include <string>
#include <vector>

namespace tv::codecs {
struct DecodedImage;
}

namespace tv::platform::faces {

inline constexpr int kBlazeFaceInputSize = 256;
inline constexpr int kBlazeFaceAnchors = 896;

// Where a picture of width x height lies in the square input: scaled by
// scale, then shifted by (padX, padY) input pixels, centred.
struct Letterbox
{
    double scale = 1;
    int scaledWidth = 0;
    int scaledHeight = 0;
    int padX = 0;
    int padY = 0;
};
Letterbox letterboxFor(int width, int height, int inputSize);

struct Anchor
{
    float x = 0; // centre, as a fraction of the input
    float y = 0;
};
// 16 x 16 cells with 2 anchors each, then 8 x 8 cells with 6, row by row:
// the order of the model's output rows.
const std::vector<Anchor> &blazeFaceAnchors();

// One detection in fractions of the square input. Landmarks: the subject's
// right eye, left eye, nose tip, mouth centre, right ear, left ear.
struct RawFace
{
    float score = 0;
    float centreX = 0;
    float centreY = 0;
    float width = 0;
    float height = 0;
    std::array<std::array<float, 2>, 6> landmarks {};
};

// scores: one raw logit per anchor; regressors: 16 values per anchor
// (centre offset, size, six landmark offsets, in input pixels). Keeps the
// rows whose score reaches minScore.
std::vector<RawFace> decodeRawFaces(const float *scores, const float *regressors, int rows, int inputSize,
                                    float minScore);

// The boxes that overlap the best one by more than maxOverlap (intersection
// over union) are one face: they are merged into their score-weighted mean,
// which keeps the best score, and the next best remaining box goes on.
std::vector<RawFace> mergeOverlappingFaces(std::vector<RawFace> faces, float maxOverlap);

// A face from input fractions into the pixels of a picture of width x
// height that was letterboxed by box.
LandmarkFace toPictureFace(const RawFace &face, const Letterbox &box, int inputSize, double toPictureX,
                           double toPictureY);

class BlazeFace
{
public:
    // The score a face needs. Real faces, also small ones or half in shade,
    // score 0.6 to 0.9 with this model; a box beside a face or a pattern
    // that looks a little like one stays near 0.5 or under (0.51 next to a
    // face in opencv-doc's template-matching photo, 0.38 on its baboon).
    static constexpr float kMinScore = 0.55f;
    static constexpr float kMaxOverlap = 0.3f;

    // False with the reason when the model cannot be read.
    bool load(const std::string &modelPath, std::string &error);
    bool isLoaded() const { return m_loaded; }

    // The faces in an upright RGBA picture, in the pixels of a picture
    // toPictureX and toPictureY times its size (the size the caller's bytes
    // decode to). Throws (cv::Exception among others) when the model fails.
    std::vector<LandmarkFace> detect(const codecs::DecodedImage &picture, double toPictureX, double toPictureY);

private:
    cv::dnn::Net m_net;
    std::vector<std::string> m_outputNames;
    bool m_loaded = false;
};

} // namespace tv::platform::faces
