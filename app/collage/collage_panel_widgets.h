#pragma once

// Small controls the collage's side panels share: the section heading, a
// layout that wraps its items onto more lines, the colour swatch row with
// its custom colour, choice chips, a segmented selector and a continuous
// slider that reports one drag as start, moves and end.

#include "app/shell/flow_layout.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QColorDialog;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tv {

// Size 12.5, weight 800, 8 px below.
QLabel *sectionHeading(const QString &text, QWidget *parent = nullptr);

// Fills the panel with a column that scrolls vertically as a whole;
// returns the column's layout to add the panel's rows to.
QVBoxLayout *scrollingColumn(QWidget *panel);

// A button made of one icon of the icon font.
QToolButton *iconButton(char32_t icon, const QString &tooltip, QWidget *parent = nullptr, int pixelSize = 20);

// One round swatch, 28 px across.
class ColorSwatch : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 28;

    explicit ColorSwatch(QWidget *parent = nullptr);
    // custom: the swatch of the custom colour; while unselected it is
    // transparent and shows its icon.
    void setLook(QColor color, bool selected, bool custom);
    QColor color() const { return m_color; }
    bool isSelected() const { return m_selected; }
    bool showsIcon() const { return m_custom && !m_selected; }

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_selected = false;
    bool m_custom = false;
};

// The palette's swatches in order, then the custom colour's swatch, 7 px
// apart, wrapping. A click on a palette swatch chooses its colour; the
// custom swatch opens a colour dialog without transparency.
class ColorSwatchRow : public QWidget
{
    Q_OBJECT
public:
    ColorSwatchRow(QList<std::uint32_t> palette, QString customLabel, QWidget *parent = nullptr);

    void setSelected(std::uint32_t argb);
    std::uint32_t selected() const { return m_selected; }
    const std::vector<ColorSwatch *> &swatches() const { return m_swatches; }
    ColorSwatch *customSwatch() const { return m_custom; }
    // The custom colour's dialog while it is open.
    QColorDialog *openDialog() const { return m_dialog; }

signals:
    void colorChosen(std::uint32_t argb);

private:
    void openCustomDialog();

    QList<std::uint32_t> m_palette;
    QString m_customLabel;
    std::uint32_t m_selected = 0;
    std::vector<ColorSwatch *> m_swatches;
    ColorSwatch *m_custom;
    QColorDialog *m_dialog = nullptr;
};

// A checkable chip; checked shows it chosen. The owner sets the state;
// a click only reports (chosen()).
class ChoiceChip : public QPushButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, QWidget *parent = nullptr);
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }

signals:
    void chosen();

protected:
    void nextCheckState() override { }

private:
    bool m_chosen = false;
};

// Segments side by side, exactly one shown chosen, no check marks. A click
// on a segment reports its index; the owner sets the chosen one.
class SegmentedSelector : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedSelector(const QStringList &labels, QWidget *parent = nullptr);
    void setLabels(const QStringList &labels);
    void setCurrent(int index);
    int current() const { return m_current; }
    QPushButton *segment(int index) const { return m_segments.at(size_t(index)); }
    int count() const { return int(m_segments.size()); }

signals:
    void segmentClicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitLabels();

    std::vector<QPushButton *> m_segments;
    QStringList m_labels;
    int m_current = -1;
};

// A horizontal slider over [minimum, maximum] with a fine integer scale
// behind it. A drag of the thumb is dragStarted, dragMoved for every
// movement and dragEnded; a key or a click beside the thumb is the three at
// once. setValueF from the owner emits nothing.
class ContinuousSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;

    ContinuousSlider(double minimum, double maximum, QWidget *parent = nullptr);
    void setValueF(double value);
    double valueF() const;
    double minimumF() const { return m_min; }
    double maximumF() const { return m_max; }

signals:
    void dragStarted();
    void dragMoved(double value);
    void dragEnded();

private:
    double m_min;
    double m_max;
};

// A 32-bit ARGB value as a colour and back.
inline QColor argbColor(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}
inline std::uint32_t colorArgb(const QColor &color)
{
    return color.rgba();
}

} // namespace tv
