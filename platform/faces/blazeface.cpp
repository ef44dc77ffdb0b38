/*
 * Finds faces in an RGBA picture with a neural network and returns them in the caller's pixel
 * units. After load() has prepared the network, detect() letterboxes the picture into the square
 * input, runs the network, sorts its outputs into anchor order, decodes them into candidate boxes,
 * merges overlapping candidates and maps the results back. The anchor table, the score rows and
 * the regressor rows share one index, so their orders have to agree. The same Letterbox serves the
 * way in and the way back, which keeps the two mappings inverse to each other.
 */
#include "blazeface.h"

#include "codecs/image_decode.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace tv::platform::faces {

namespace {

// Intersection over union, from 0 to 1. Two 0.2 x 0.2 boxes shifted sideways by 0.1 share 0.02 of
// a united 0.06, giving about 0.33, just above kMaxOverlap.
float overlap(const RawFace &a, const RawFace &b)
{
    const float left = std::max(a.centreX - a.width / 2, b.centreX - b.width / 2);
    const float right = std::min(a.centreX + a.width / 2, b.centreX + b.width / 2);
    const float top = std::max(a.centreY - a.height / 2, b.centreY - b.height / 2);
    const float bottom = std::min(a.centreY + a.height / 2, b.centreY + b.height / 2);
    // Each side is clamped before multiplying: boxes apart in both directions would otherwise give
    // two negative sides and a positive product.
    const float inter = std::max(0.0f, right - left) * std::max(0.0f, bottom - top);
    const float united = a.width * a.height + b.width * b.height - inter;
    // Two boxes without area would divide by zero; they count as not overlapping.
    return united > 0 ? inter / united : 0;
}

// Needs a non-empty cluster with its best face first and a positive score sum.
RawFace weightedMean(const std::vector<const RawFace *> &cluster)
{
    RawFace mean;
    float total = 0;
    for (const RawFace *face : cluster)
        total += face->score;
    for (const RawFace *face : cluster) {
        // The weights sum to 1: scores 0.9 and 0.6 weigh 0.6 and 0.4, so the surer box pulls the
        // mean its way.
        const float w = face->score / total;
        mean.centreX += w * face->centreX;
        mean.centreY += w * face->centreY;
        mean.width += w * face->width;
        mean.height += w * face->height;
        for (size_t k = 0; k < mean.landmarks.size(); ++k) {
            mean.landmarks[k][0] += w * face->landmarks[k][0];
            mean.landmarks[k][1] += w * face->landmarks[k][1];
        }
    }
    mean.score = cluster.front()->score;
    return mean;
}

// The model's outputs come split per feature map (scores and regressors of
// the 16 x 16 cells, then of the 8 x 8 cells), and the order of the names
// OpenCV reports is not the graph's: pick them by shape.
void gatherOutputs(const std::vector<cv::Mat> &outputs, std::vector<float> &scores, std::vector<float> &regressors)
{
    // These point into outputs, so sorting moves pointers and leaves the tensors where they are.
    std::vector<const cv::Mat *> scoreMaps;
    std::vector<const cv::Mat *> regressorMaps;
    for (const cv::Mat &out : outputs) {
        if (out.dims != 3 || out.type() != CV_32F)
            throw std::runtime_error("unexpected face model output");
        if (out.size[2] == 1)
            scoreMaps.push_back(&out);
        else if (out.size[2] == 16)
            regressorMaps.push_back(&out);
    }
    // More rows first: 16 x 16 x 2 = 512 rows go before 8 x 8 x 6 = 384, as in blazeFaceAnchors().
    // In the other order every row would be decoded against a wrong anchor.
    auto byRowsDescending = [](const cv::Mat *a, const cv::Mat *b) { return a->size[1] > b->size[1]; };
    std::sort(scoreMaps.begin(), scoreMaps.end(), byRowsDescending);
    std::sort(regressorMaps.begin(), regressorMaps.end(), byRowsDescending);
    scores.clear();
    regressors.clear();
    for (const cv::Mat *map : scoreMaps)
        scores.insert(scores.end(), map->ptr<float>(), map->ptr<float>() + map->total());
    for (const cv::Mat *map : regressorMaps)
        regressors.insert(regressors.end(), map->ptr<float>(), map->ptr<float>() + map->total());
    // decodeRawFaces() gets bare pointers and cannot check their length, so the 896 scores and
    // 14336 regressor values are made sure of here.
    if (scores.size() != size_t(kBlazeFaceAnchors) || regressors.size() != size_t(kBlazeFaceAnchors) * 16)
        throw std::runtime_error("unexpected face model outputs");
}

} // namespace

// The longer side fills the input. For 4000 x 3000 and 256 the scale is 0.064, the scaled size 256
// x 192, padX 0 and padY 32.
Letterbox letterboxFor(int width, int height, int inputSize)
{
    Letterbox box;
    box.scale = double(inputSize) / double(std::max(width, height));
    // The lower bound matters for very narrow pictures: a 10 x 10000 one would round to a width of
    // 0, which cannot be resized to.
    box.scaledWidth = std::clamp(int(std::lround(width * box.scale)), 1, inputSize);
    box.scaledHeight = std::clamp(int(std::lround(height * box.scale)), 1, inputSize);
    // Whole pixels only: an odd remainder leaves the extra column on the right, or the extra row
    // at the bottom.
    box.padX = (inputSize - box.scaledWidth) / 2;
    box.padY = (inputSize - box.scaledHeight) / 2;
    return box;
}

const std::vector<Anchor> &blazeFaceAnchors()
{
    // Built on the first call and shared afterwards; the language makes this initialisation
    // thread-safe.
    static const std::vector<Anchor> anchors = [] {
        std::vector<Anchor> made;
        made.reserve(kBlazeFaceAnchors);
        const struct
        {
            int cells;
            int perCell;
        } maps[] = {{16, 2}, {8, 6}};
        // Anchors of one cell are identical and sit at its centre: indices 0 and 1 are both at
        // 1/32, and index 512, the first of the coarse map, is at 1/16.
        for (const auto &map : maps)
            for (int y = 0; y < map.cells; ++y)
                for (int x = 0; x < map.cells; ++x)
                    for (int a = 0; a < map.perCell; ++a)
                        made.push_back({(x + 0.5f) / map.cells, (y + 0.5f) / map.cells});
        return made;
    }();
    return anchors;
}

std::vector<RawFace> decodeRawFaces(const float *scores, const float *regressors, int rows, int inputSize,
                                    float minScore)
{
    const std::vector<Anchor> &anchors = blazeFaceAnchors();
    const float size = float(inputSize);
    std::vector<RawFace> faces;
    // Bounded by the anchor count too, so a larger rows value cannot index past the table.
    for (int i = 0; i < std::min(rows, int(anchors.size())); ++i) {
        // Clamped as the model's own graph does, so exp() cannot overflow.
        const float logit = std::clamp(scores[i], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        // Written as a negation so that a NaN score, which fails every comparison, is dropped as
        // well. A minScore of 0.55 corresponds to a logit of about 0.2.
        if (!(score >= minScore))
            continue;
        const float *r = regressors + size_t(i) * 16;
        const Anchor &anchor = anchors[size_t(i)];
        RawFace face;
        face.score = score;
        // Only positions are relative to the anchor: an offset of 12.8 pixels in a 256 input moves
        // the centre by 0.05. Width and height are absolute sizes.
        face.centreX = anchor.x + r[0] / size;
        face.centreY = anchor.y + r[1] / size;
        face.width = r[2] / size;
        face.height = r[3] / size;
        for (size_t k = 0; k < face.landmarks.size(); ++k) {
            // Landmark offsets count from the anchor, not from the decoded box centre; the x, y
            // pairs fill values 4 to 15 of the row.
            face.landmarks[k][0] = anchor.x + r[4 + 2 * k] / size;
            face.landmarks[k][1] = anchor.y + r[5 + 2 * k] / size;
        }
        faces.push_back(face);
    }
    return faces;
}

std::vector<RawFace> mergeOverlappingFaces(std::vector<RawFace> faces, float maxOverlap)
{
    // Best first, so each cluster starts with its strongest box; the stable sort keeps equal
    // scores in anchor order and the result repeatable.
    std::stable_sort(faces.begin(), faces.end(), [](const RawFace &a, const RawFace &b) { return a.score > b.score; });
    std::vector<RawFace> merged;
    std::vector<bool> taken(faces.size(), false);
    for (size_t i = 0; i < faces.size(); ++i) {
        if (taken[i])
            continue;
        // The cluster points into faces, which must not be resized or reordered from here on.
        std::vector<const RawFace *> cluster {&faces[i]};
        taken[i] = true;
        for (size_t j = i + 1; j < faces.size(); ++j) {
            // Compared with the best box, not with the growing cluster: a box that overlaps only
            // another member stays free to start its own cluster.
            if (!taken[j] && overlap(faces[i], faces[j]) > maxOverlap) {
                cluster.push_back(&faces[j]);
                taken[j] = true;
            }
        }
        merged.push_back(weightedMean(cluster));
    }
    return merged;
}

LandmarkFace toPictureFace(const RawFace &face, const Letterbox &box, int inputSize, double toPictureX,
                           double toPictureY)
{
    auto point = [&](double x, double y) {
        return FacePoint {(x * inputSize - box.padX) / box.scale * toPictureX,
                          (y * inputSize - box.padY) / box.scale * toPictureY};
    };
    const double left = face.centreX - face.width / 2.0;
    const double right = face.centreX + face.width / 2.0;
    const double top = face.centreY - face.height / 2.0;
    const double bottom = face.centreY + face.height / 2.0;
    LandmarkFace out;
    out.topLeft = point(left, top);
    out.topRight = point(right, top);
    out.bottomLeft = point(left, bottom);
    out.rightEye = point(face.landmarks[0][0], face.landmarks[0][1]);
    out.leftEye = point(face.landmarks[1][0], face.landmarks[1][1]);
    out.noseTip = point(face.landmarks[2][0], face.landmarks[2][1]);
    out.score = face.score;
    return out;
}

bool BlazeFace::load(const std::string &modelPath, std::string &error)
{
    // Cleared first, so that a failed reload leaves the detector marked as not loaded.
    m_loaded = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(modelPath, ec)) {
        error = "no face model at " + modelPath;
        return false;
    }
    try {
        m_net = cv::dnn::readNetFromONNX(modelPath);
        m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        m_outputNames = m_net.getUnconnectedOutLayersNames();
    } catch (const cv::Exception &e) {
        error = "face model " + modelPath + " cannot be read: " + e.what();
        return false;
    }
    // Four outputs: scores and regressors for each of the two feature maps.
    if (m_net.empty() || m_outputNames.size() != 4) {
        error = "face model " + modelPath + " is not the expected one";
        return false;
    }
    m_loaded = true;
    return true;
}

std::vector<LandmarkFace> BlazeFace::detect(const codecs::DecodedImage &picture, double toPictureX, double toPictureY)
{
    const int size = kBlazeFaceInputSize;
    const Letterbox box = letterboxFor(int(picture.width), int(picture.height), size);
    // A plain squash to the square would stretch faces out of the shape the
    // model learnt; the bars stay black.
    const cv::Mat rgba(int(picture.height), int(picture.width), CV_8UC4, const_cast<uint8_t *>(picture.pixels.data()));
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    cv::Mat scaled;
    // Area averaging keeps shrunken detail from aliasing; enlarging uses linear interpolation.
    cv::resize(rgb, scaled, cv::Size(box.scaledWidth, box.scaledHeight), 0, 0,
               box.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat square(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
    // The region has the size and type of scaled, so copyTo() writes into square instead of
    // allocating a new matrix.
    scaled.copyTo(square(cv::Rect(box.padX, box.padY, box.scaledWidth, box.scaledHeight)));
    cv::Mat input;
    // Maps 0..255 to -1..1, so the black bars become -1.
    square.convertTo(input, CV_32FC3, 1.0 / 127.5, -1.0);
    // The model takes NHWC, which is exactly the layout of a continuous
    // three-channel float picture.
    const int dims[] = {1, size, size, 3};
    // This matrix is only a header over input's memory, so input has to stay alive while it is in
    // use.
    m_net.setInput(cv::Mat(4, dims, CV_32F, input.data));
    std::vector<cv::Mat> outputs;
    m_net.forward(outputs, m_outputNames);

    std::vector<float> scores;
    std::vector<float> regressors;
    gatherOutputs(outputs, scores, regressors);
    const std::vector<RawFace> found = mergeOverlappingFaces(
        decodeRawFaces(scores.data(), regressors.data(), kBlazeFaceAnchors, size, kMinScore), kMaxOverlap);
    std::vector<LandmarkFace> faces;
    faces.reserve(found.size());
    for (const RawFace &face : found)
        faces.push_back(toPictureFace(face, box, size, toPictureX, toPictureY));
    return faces;
}

} // namespace tv::platform::faces
