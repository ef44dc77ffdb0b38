#pragma once

// The effects of the photo in one cell: eight quick looks, a slider per
// basic effect, the black-and-white switch, the reset and the copy to every
// photo. It holds no state: every notification of the controller brings it
// up to date with the project, so undo and edits elsewhere show at once.

#include "app/adjust/effect_type.h"
#include "app/adjust/effect_values.h"
#include "app/collage/collage_messages.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tv {

class ChoiceChip;
class CollageController;
class ContinuousSlider;

struct CollageLook
{
    QString name; // Hebrew, shown through tv::tr
    std::vector<std::pair<EffectType, double>> values;

    EffectValues effectValues() const;
};

const QList<CollageLook> &collageLooks();

// True when every effect but the border's colour and side is within 0.001
// of the look's value (the neutral one for a type the look leaves out).
bool matchesLook(const EffectValues &values, const CollageLook &look);

// One slider of the panel: label, value text, reset mark, slider.
class CollageEffectSliderRow : public QWidget
{
    Q_OBJECT
public:
    CollageEffectSliderRow(EffectType type, const QString &label, QWidget *parent = nullptr);

    void setValue(double value);
    EffectType type() const { return m_type; }
    bool isChanged() const { return m_changed; }
    QLabel *valueLabel() const { return m_value; }
    QToolButton *resetButton() const { return m_reset; }
    ContinuousSlider *slider() const { return m_slider; }

signals:
    void resetRequested();
    void dragStarted();
    void dragMoved(double value);
    void dragEnded();

private:
    EffectType m_type;
    bool m_changed = true;
    QLabel *m_value;
    QToolButton *m_reset;
    ContinuousSlider *m_slider;
};

class CollageEffectsPanel : public QWidget
{
    Q_OBJECT
public:
    CollageEffectsPanel(CollageController &controller, int cell, CollageShowMessage showMessage,
                        QWidget *parent = nullptr);

    int cell() const { return m_cell; }
    bool showsPhoto() const;

    QLabel *title() const { return m_title; }
    QLabel *noPhotoText() const { return m_noPhoto; }
    const std::vector<ChoiceChip *> &lookChips() const { return m_chips; }
    const std::vector<CollageEffectSliderRow *> &sliderRows() const { return m_rows; }
    CollageEffectSliderRow *row(EffectType type) const;
    QCheckBox *grayscaleSwitch() const { return m_grayscale; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *applyAllButton() const { return m_applyAll; }
    QToolButton *backButton() const { return m_back; }
    QPushButton *noPhotoBackButton() const { return m_noPhotoBack; }
    QLabel *thumbnail() const { return m_thumbnail; }

signals:
    void backRequested();

private:
    void refresh();
    EffectValues cellValues() const;
    void loadThumbnail(const QString &path);

    CollageController &m_controller;
    int m_cell;
    CollageShowMessage m_showMessage;
    QString m_thumbnailPath;
    QStackedWidget *m_pages;
    QLabel *m_noPhoto;
    QPushButton *m_noPhotoBack;
    QToolButton *m_back;
    QLabel *m_thumbnail;
    QLabel *m_title;
    std::vector<ChoiceChip *> m_chips;
    std::vector<CollageEffectSliderRow *> m_rows;
    QCheckBox *m_grayscale;
    QPushButton *m_reset;
    QPushButton *m_applyAll;
};

} // namespace tv
