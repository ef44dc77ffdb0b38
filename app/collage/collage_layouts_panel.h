#pragma once

// The layouts panel beside the canvas: the layouts made for the photos, a
// filter by photo count, and the catalogue's layouts as cards with a small
// drawing of each, by family. Every card and chip is made once; a change of
// the collage that touches what the panel shows (its layout, page shape or
// number of photos) updates them in place, and any other change (selection,
// pan, style, captions) leaves the panel alone.

#include "app/collage/collage_controller.h"
#include "app/collage/collage_layouts.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace tv {

// The tree drawn into a box of that size: the background with rounded
// corners, then every cell.
void paintLayoutThumbnail(QPainter &painter, QSizeF size, const LayoutNode &tree, const QColor &cell,
                          const QColor &background);

struct PhotoCountFilter
{
    QString label;
    int smallest = 1;
    int largest = 1;
};
const std::vector<PhotoCountFilter> &photoCountFilters();

class LayoutCard;

class LayoutsPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAll = -1;
    static constexpr int kLikeMine = -2;
    static constexpr int kWidth = 272;

    explicit LayoutsPanel(CollageController &controller, QWidget *parent = nullptr);
    ~LayoutsPanel() override;

    int filter() const { return m_filter; }
    // Choosing a chip: -1 all, -2 as many cells as photos, else a
    // photoCountFilters() index.
    void setFilter(int filter);
    // "" without a collage; else layoutId (or "null"), aspect and photos.
    QString signature() const;
    // How often the panel was brought up to date, for tests.
    int rebuildCount() const { return m_rebuilds; }

    // The catalogue layouts the filter shows, in catalogue order.
    QStringList shownLayoutIds() const;
    // What tests and the screen read of it.
    QAbstractButton *chip(int filter) const;
    QAbstractButton *smartButton(int index) const;
    QLabel *shapeHint() const { return m_shapeHint; }
    QWidget *emptyState() const { return m_empty; }
    QAbstractButton *createButton() const;
    QLabel *sectionTitle(CollageLayoutCategory family) const;
    LayoutCard *card(const QString &id) const;

signals:
    void message(const QString &text);

private:
    void onControllerChanged();
    void rebuild();
    bool passes(const CollageLayout &layout, int photos) const;
    void chooseLayout(const CollageLayout &layout);

    CollageController &m_controller;
    int m_filter = kAll;
    QString m_lastSignature;
    int m_rebuilds = 0;

    QWidget *m_body = nullptr;
    std::vector<QToolButton *> m_smart;
    QLabel *m_shapeHint = nullptr;
    std::vector<QToolButton *> m_chips; // all, like mine, then the eight
    struct Section
    {
        CollageLayoutCategory family = CollageLayoutCategory::classic;
        QWidget *box = nullptr;
        QLabel *title = nullptr;
        std::vector<LayoutCard *> cards {};
    };
    std::vector<Section> m_sections;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QToolButton *m_create = nullptr;
};

// One catalogue layout: its drawing for the collage's shape and its name.
class LayoutCard : public QWidget
{
    Q_OBJECT

public:
    LayoutCard(const CollageLayout &layout, QWidget *parent = nullptr);

    struct Look
    {
        LayoutNode tree;
        double aspect = 1;
        bool current = false;
        friend bool operator==(const Look &, const Look &) = default;
    };
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    const CollageLayout &layout() const { return m_layout; }
    // The drawing's box: 100 wide, as high as the collage's shape asks.
    QSize drawingSize() const;

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    const CollageLayout &m_layout;
    Look m_look;
};

} // namespace tv
