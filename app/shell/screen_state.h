#pragma once

// Helpers for the rules every stateful screen keeps.
//
// After a wait (an awaited call, a timer) a screen may be gone: a coroutine
// holds a ScreenGuard made before the co_await and returns when the guard
// says the screen is gone, before it touches the screen.
//
// A custom painter is a value type with
//     bool shouldRepaint(const Painter &previous) const;
//     void paint(QPainter &painter, const QSizeF &size) const;
// and a widget keeps its last picture in a PainterCache, which paints again
// only when the painter's inputs differ from the previous painter's (or the
// size or pixel ratio changed).

#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <optional>

namespace tv {

class ScreenGuard
{
public:
    explicit ScreenGuard(QObject *screen)
        : m_screen(screen)
    {
    }
    bool gone() const { return m_screen.isNull(); }

private:
    QPointer<QObject> m_screen;
};

template<typename Painter> class PainterCache
{
public:
    // The picture for painter at size (logical units), painted again only
    // when needed.
    const QPixmap &picture(const Painter &painter, const QSize &size, qreal devicePixelRatio)
    {
        const bool sameCanvas = size == m_size && qFuzzyCompare(devicePixelRatio, m_ratio);
        if (m_last && sameCanvas && !painter.shouldRepaint(*m_last))
            return m_pixmap;
        m_last = painter;
        m_size = size;
        m_ratio = devicePixelRatio;
        m_pixmap = QPixmap(size * devicePixelRatio);
        m_pixmap.setDevicePixelRatio(devicePixelRatio);
        m_pixmap.fill(Qt::transparent);
        QPainter p(&m_pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(size));
        ++m_paintCount;
        return m_pixmap;
    }

    // How often it painted, for tests and diagnostics.
    int paintCount() const { return m_paintCount; }
    // Forget the picture, so the next request paints (a theme change the
    // painter's inputs do not carry).
    void invalidate() { m_last.reset(); }

private:
    std::optional<Painter> m_last;
    QPixmap m_pixmap;
    QSize m_size;
    qreal m_ratio = 0;
    int m_paintCount = 0;
};

} // namespace tv
