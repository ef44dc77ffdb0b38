#pragma once

// What the AI service sent back, post-processed on the device: a restyled
// picture gets the source photo's own faces back (found by a global
// alignment, a pairing of faces and a search over position, scale and
// angle), a fixed picture keeps the source photo (tone-mapped to the AI's
// colours) everywhere the AI did not really change it. No state is kept;
// the pixel work of each call runs on a worker of its own, and every
// result is JPEG bytes or nullopt (the caller then keeps the AI picture).

#include "app/ai/ondevice/face_detection_port.h"
#include "app/ai/ondevice/rgba_image.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tv {

// A decoded picture and the size of the picture as stored.
struct RefinerImage
{
    RgbaImage image;
    int originalWidth = 0;
    int originalHeight = 0;
};

struct RefinerFaceBox
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double centreX() const { return x + width / 2; }
    double centreY() const { return y + height / 2; }
};

struct FloatGrid
{
    int width = 0;
    int height = 0;
    std::vector<float> cells;

    static FloatGrid zeros(int width, int height);
    float at(int x, int y) const { return cells[size_t(y) * size_t(width) + size_t(x)]; }
    float &at(int x, int y) { return cells[size_t(y) * size_t(width) + size_t(x)]; }
    // Bilinear, with the position clamped into the grid.
    double sample(double x, double y) const;
    FloatGrid gradientOf() const;
    FloatGrid dilate5() const;
};

// Maps normalised AI picture coordinates to normalised source coordinates:
// xs = scaleX * xa + offsetX, ys = scaleY * ya + offsetY.
struct RefinerTransform
{
    double scaleX = 1;
    double offsetX = 0;
    double scaleY = 1;
    double offsetY = 0;
    double score = -1;
};

struct RefinerFaceFit
{
    double x = 0; // centre, AI pixels
    double y = 0;
    double halfWidth = 0; // ellipse, AI pixels
    double halfHeight = 0;
    double sourceX = 0; // source face centre, source pixels
    double sourceY = 0;
    double scale = 1; // one AI pixel in source pixels
    double angle = 0; // degrees
};

using ToneTable = std::array<uint8_t, 256>;

namespace refiner {

FloatGrid lumaGrid(const RgbaImage &image, int gridWidth);
FloatGrid blurGrid(const FloatGrid &grid, int radius);
std::optional<std::array<double, 3>> sampleRgb(const RgbaImage &image, double x, double y);
double sampleChannel(const RgbaImage &image, int channel, double x, double y);
double boxMean(const RgbaImage &image, int channel, const ToneTable *table, double cx, double cy, double bw, double bh);

double scoreTransform(const FloatGrid &source, const FloatGrid &ai, const RefinerTransform &transform);
RefinerTransform alignGlobal(const RgbaImage &source, const RgbaImage &ai);
// For each source face the index of its AI face, or -1.
std::vector<int> matchFaces(const std::vector<RefinerFaceBox> &sourceFaces, const std::vector<RefinerFaceBox> &aiFaces,
                            const RgbaImage &source, const RgbaImage &ai, const RefinerTransform &transform);
double ellipseScore(const FloatGrid &source, const FloatGrid &ai, double x, double y, double hw, double hh, double u,
                    double v, double scale, double angle);
void pasteFace(const RgbaImage &source, const RgbaImage &ai, RgbaImage &out, const RefinerFaceFit &fit);
// One table per channel (red, green, blue): the AI's colour for each
// source value, never falling.
std::array<ToneTable, 3> toneTables(const RgbaImage &source, const RgbaImage &ai, const RefinerTransform &transform);

// Encoded bytes decoded at most limit pixels on the long side.
std::optional<RefinerImage> decodeScaled(const QByteArray &bytes, int limit);

// The worker bodies, and the pictures they encode.
std::optional<RgbaImage> restoreFacesImage(const RgbaImage &source, const RgbaImage &ai,
                                           const std::vector<RefinerFaceBox> &sourceFaces, bool freePrompt,
                                           const std::vector<RefinerFaceBox> &aiFaces);
std::optional<RgbaImage> mergeFixImage(const RgbaImage &source, const RgbaImage &ai);
std::optional<QByteArray> restoreFacesPixels(const RgbaImage &source, const RgbaImage &ai,
                                             const std::vector<RefinerFaceBox> &sourceFaces, bool freePrompt,
                                             const std::vector<RefinerFaceBox> &aiFaces);
std::optional<QByteArray> mergeFixPixels(const RgbaImage &source, const RgbaImage &ai);

} // namespace refiner

class AiPhotoRefiner
{
public:
    static constexpr int kRestoreSourceLimit = 3200;
    static constexpr int kMergeSourceLimit = 3600;
    static constexpr int kJpegQuality = 93;

    explicit AiPhotoRefiner(FaceDetectionPort faces = {})
        : m_faces(std::move(faces))
    {
    }

    QCoro::Task<std::optional<QByteArray>> restoreFaces(QString aiPath, QString sourcePath, bool freePrompt);
    QCoro::Task<std::optional<QByteArray>> mergeFix(QString aiPath, QString sourcePath);
    // Face boxes of the file, in the pixels of its decoded picture.
    QCoro::Task<std::vector<RefinerFaceBox>> detectFaceBoxes(QString path, int width, int height, int originalWidth,
                                                             int originalHeight);

private:
    FaceDetectionPort m_faces;
};

} // namespace tv
