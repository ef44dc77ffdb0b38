#pragma once

// The text tab of the designer's side panel. It keeps its own current text
// values (family, size, colour, weight, italic, outline, alignment); every
// control changes them and, while a text element is selected, sends them
// to that element at once. With nothing selected they are what the next
// added text gets.

#include "app/frames/designer/frame_design.h"

#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace tv {

class TextLabel;

// The fonts installed on the machine, as the composition root hands them
// in (the collage's font service): every family, and the loading of one
// before it is drawn.
struct InstalledFontLinks
{
    std::function<QCoro::Task<QStringList>()> listFamilies {};
    std::function<QCoro::Task<bool>(QString)> ensureLoaded {};
};

struct TextToolActions
{
    std::function<void(const QString &, QPointF, const std::optional<DesignerTextStyle> &, double, Argb)> addText {};
    std::function<void(const QString &, const QString &)> updateText {};
    std::function<void(const QString &, const DesignerTextStyle &)> updateStyle {};
    std::function<void(const QString &, double, Argb)> updateStroke {};
    std::function<QCoro::Task<std::optional<QColor>>()> sampleColor {};
};

class TextToolPanel : public QWidget
{
    Q_OBJECT

public:
    TextToolPanel(TextToolActions actions, InstalledFontLinks fonts, QWidget *parent = nullptr);

    void setInstalledFonts(InstalledFontLinks fonts) { m_fonts = std::move(fonts); }
    // The element selected on the canvas, of any type.
    void setSelectedElement(const std::optional<DesignerElement> &element);

    const QString &fontFamily() const { return m_family; }
    double fontSize() const { return m_size; }
    Argb textColor() const { return m_color; }
    int fontWeight() const { return m_weight; }
    bool italic() const { return m_italic; }
    double strokeWidth() const { return m_strokeWidth; }
    Argb strokeColor() const { return m_strokeColor; }
    Qt::Alignment alignment() const { return m_alignment; }
    const QStringList &systemFamilies() const { return m_systemFamilies; }
    DesignerTextStyle currentTextStyle() const;

    void addNewText();
    void setFontSize(double size);
    void setTextColor(Argb color);
    void setStrokeEnabled(bool on);
    void setStrokeWidth(double width);
    void setStrokeColor(Argb color);
    void toggleBold();
    void toggleItalic();
    QCoro::Task<> loadSystemFonts();
    QCoro::Task<> onFontChosen(QString family);
    QCoro::Task<> sampleTextColor();
    // The colour dialog for the text (false) or the outline (true).
    QCoro::Task<> chooseCustomColor(bool outline);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void retranslate();
    void refresh();
    void loadSelectedText();
    void applyStyleToSelection();
    void applyStrokeToSelection();
    bool textSelected() const;
    void fillFontList();
    QColorDialog *newColorDialog(bool outline);

    TextToolActions m_actions;
    InstalledFontLinks m_fonts;
    std::optional<DesignerElement> m_selected;
    bool m_systemFontsAsked = false;

    QString m_family;
    double m_size = 80;
    Argb m_color = 0xFF000000u;
    int m_weight = 400;
    bool m_italic = false;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    double m_strokeWidth = 0;
    Argb m_strokeColor = 0xFFFFFFFFu;
    QStringList m_systemFamilies;

    TextLabel *m_title = nullptr;
    TextLabel *m_sectionTitle = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_add = nullptr;
    TextLabel *m_fontTitle = nullptr;
    QComboBox *m_fontList = nullptr;
    TextLabel *m_sizeTitle = nullptr;
    QSlider *m_sizeSlider = nullptr;
    QList<QPushButton *> m_presets;
    TextLabel *m_colorTitle = nullptr;
    QList<QToolButton *> m_swatches;
    QPushButton *m_customColor = nullptr;
    QPushButton *m_sampleColor = nullptr;
    QCheckBox *m_strokeSwitch = nullptr;
    QWidget *m_strokeBox = nullptr;
    TextLabel *m_strokeWidthTitle = nullptr;
    QSlider *m_strokeSlider = nullptr;
    TextLabel *m_strokeColorTitle = nullptr;
    QList<QToolButton *> m_strokeSwatches;
    QPushButton *m_customStrokeColor = nullptr;
    TextLabel *m_formatTitle = nullptr;
    QPushButton *m_bold = nullptr;
    QPushButton *m_italicButton = nullptr;
    TextLabel *m_alignTitle = nullptr;
    QList<QPushButton *> m_alignButtons;
};

} // namespace tv
