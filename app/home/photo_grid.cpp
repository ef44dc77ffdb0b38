#include "app/home/photo_grid.h"

#include "app/printprep/magnet_size_manager.h"

#include <cmath>

namespace tv {

double PhotoGrid::cellAspect(const MagnetSizeManager &manager, bool landscape)
{
    return cellAspect(manager.cellAspect(), manager.currentSize(), landscape);
}

double PhotoGrid::cellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize,
                             bool landscape)
{
    if (publishedAspect && std::isfinite(*publishedAspect) && *publishedAspect > 0) {
        const double r = *publishedAspect;
        // A nearly square cell keeps its published shape in both
        // orientations: turning it would only flip a rounding error.
        if (std::abs(r - 1.0) < 0.02)
            return r;
        return (r > 1.0) == landscape ? r : 1.0 / r;
    }
    const MagnetSize oriented =
        currentSize.oriented(landscape ? MagnetOrientation::Landscape : MagnetOrientation::Portrait);
    // A size without area would make every cell infinitely thin or wide;
    // a square cell keeps the grid usable.
    if (!(oriented.widthCm > 0) || !(oriented.heightCm > 0))
        return 1.0;
    const double aspect = oriented.widthCm / oriented.heightCm;
    return std::isfinite(aspect) ? aspect : 1.0;
}

PhotoGrid::PhotoGrid(QWidget *parent)
    : QWidget(parent)
{
}

PhotoGrid::~PhotoGrid() = default;

void PhotoGrid::setInputs(PhotoGridInputs inputs)
{
    m_inputs = std::move(inputs);
}

GalleryPhotoCard *PhotoGrid::cardFor(const QString &) const
{
    return nullptr;
}

std::optional<QRect> PhotoGrid::cardRectInWindow(const QString &) const
{
    return std::nullopt;
}

int PhotoGrid::liveCardCount() const
{
    return 0;
}

double PhotoGrid::scrollOffset() const
{
    return 0;
}

double PhotoGrid::maxScrollExtent() const
{
    return 0;
}

void PhotoGrid::jumpTo(double) {}

void PhotoGrid::animateTo(double, std::chrono::milliseconds) {}

bool PhotoGrid::centreCard(const QString &, std::chrono::milliseconds)
{
    return false;
}

} // namespace tv
