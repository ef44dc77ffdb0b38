#pragma once

// Gives its content the shape of the magnet cell for a photo's orientation:
// the largest rectangle of the cell's aspect that fits, centred. It follows
// the magnet size manager, so a new magnet size or a newly published cell
// aspect reshapes every cell on screen without a rebuild of its screen.

#include <QPointer>
#include <QWidget>

namespace tv {

class MagnetSizeManager;

class MagnetAspectBox : public QWidget
{
    Q_OBJECT
public:
    // The box owns the content from here on. Without a magnet size manager
    // the cell has the default magnet's shape.
    MagnetAspectBox(QWidget *content, bool landscape, MagnetSizeManager *sizes = nullptr, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isLandscape() const { return m_landscape; }
    void setLandscape(bool landscape);

    // Width divided by height of the cell, as the photo grid shapes it.
    double aspect() const;
    // Where the content sits inside a box of this size.
    static QRect contentRect(const QSize &box, double aspect);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeContent();

    QWidget *m_content;
    bool m_landscape;
    QPointer<MagnetSizeManager> m_manager;
};

} // namespace tv
