/*
 * Keeps one child widget at the shape given by aspect. Construction, a resize, an orientation
 * change and the manager's changed signal all end in placeContent, which works the rectangle out
 * anew from the current size.
 */
#include "app/gallery/magnet_aspect_box.h"

#include "app/gallery/cell_aspect.h"
#include "app/printprep/magnet_size_manager.h"

#include <cmath>

namespace tv {

MagnetAspectBox::MagnetAspectBox(QWidget *content, bool landscape, MagnetSizeManager *sizes, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_landscape(landscape)
    , m_manager(sizes)
{
    if (m_content)
        m_content->setParent(this);
    if (m_manager)
        connect(m_manager, &MagnetSizeManager::changed, this, &MagnetAspectBox::placeContent);
    placeContent();
}

void MagnetAspectBox::setLandscape(bool landscape)
{
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    placeContent();
    updateGeometry();
}

double MagnetAspectBox::aspect() const
{
    // m_manager is a QPointer, so this falls back to the default size's shape once the manager is
    // destroyed.
    if (m_manager)
        return magnetCellAspect(*m_manager, m_landscape);
    return magnetCellAspect(std::nullopt, defaultMagnetSize(), m_landscape);
}

QRect MagnetAspectBox::contentRect(const QSize &box, double aspect)
{
    // The negated comparison also catches NaN.
    if (box.isEmpty() || !(aspect > 0) || !std::isfinite(aspect))
        return QRect(QPoint(0, 0), box);
    double w = box.width();
    double h = w / aspect;
    // A 300x200 box at aspect 0.75 gives h = 400, too tall, so h becomes 200 and w 150, placed at
    // x = 75.
    if (h > box.height()) {
        h = box.height();
        w = h * aspect;
    }
    const int width = int(std::lround(w));
    const int height = int(std::lround(h));
    return QRect((box.width() - width) / 2, (box.height() - height) / 2, width, height);
}

int MagnetAspectBox::heightForWidth(int width) const
{
    return int(std::lround(width / aspect()));
}

void MagnetAspectBox::resizeEvent(QResizeEvent *)
{
    placeContent();
}

void MagnetAspectBox::placeContent()
{
    if (m_content)
        m_content->setGeometry(contentRect(size(), aspect()));
}

} // namespace tv
