/*
 * Builds the panel that sets a collage's page size, orientation, style, spacing, corners and
 * background, and keeps its controls in step with the current project. Apart from a remembered
 * orientation, the panel keeps no project values of its own: clicks and drags call controller
 * operations, and the controller's changed() signal leads to refresh(), which writes the project's
 * values back into the controls. Slider steps are sent without undo entries between the start and
 * end of a gesture. A new page size comes from an asynchronous dialog and is turned to the
 * collage's orientation before it is applied.
 */
#include "app/collage/collage_design_panel.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/shell/material_icons.h"
#include "common/numbers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

// The background must match exactly, while the fractions may differ by less than 0.0005, so
// rounding does not unmark a style: spacing 0.0203 still matches 0.02, but 0.021 does not.
bool isStyleSelected(const CollageProject &project, const CollageStyle &style)
{
    return project.bg() == style.bg && std::abs(project.spacing() - style.spacing) < 0.0005
        && std::abs(project.margin() - style.margin) < 0.0005 && std::abs(project.radius() - style.radius) < 0.0005;
}

QString collageSizeText(const MagnetSize &size)
{
    // Whole sides print without a decimal part, so 20.0 reads 20, while 10.5 keeps its fraction.
    const auto side = [](double cm) {
        return cm == std::floor(cm) ? QString::number(qint64(cm)) : QString::fromStdString(num::formatShortest(cm));
    };
    // Width and height are wrapped as one left-to-right run; inside right-to-left text the two
    // numbers around the × could otherwise appear swapped.
    return tv::tr(u"{0} ס״מ"_s, QStringList {leftToRightRun(side(size.widthCm) + u'×' + side(size.heightCm))});
}

// Turns a picked size to the collage's orientation: 20×30 picked for a landscape collage becomes
// 30×20. Sides within 0.01 of each other are left alone, since turning a square gains nothing.
MagnetSize sizeForCollage(const MagnetSize &picked, bool collageLandscape)
{
    const bool pickedLandscape = picked.widthCm > picked.heightCm;
    if (pickedLandscape != collageLandscape && std::abs(picked.widthCm - picked.heightCm) > 0.01)
        return picked.withDimensions(picked.heightCm, picked.widthCm);
    return picked;
}

// The row only relays its slider's drag signals. Its percentage changes through setValue alone, so
// during a drag the text follows the project and not the handle. The end of the range, max, is
// also the divisor there and must be above zero.
DesignSliderRow::DesignSliderRow(char32_t icon, const QString &label, double max, QWidget *parent)
    : QWidget(parent)
    , m_max(max)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    auto *iconLabel = new QLabel(materialIcon(icon), this);
    iconLabel->setFont(materialIconFont(18));
    line->addWidget(iconLabel);
    auto *name = new QLabel(label, this);
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name, 1);
    m_percent = new QLabel(this);
    m_percent->setTextFormat(Qt::PlainText);
    line->addWidget(m_percent);
    column->addLayout(line);
    m_slider = new ContinuousSlider(0, max, this);
    column->addWidget(m_slider);
    connect(m_slider, &ContinuousSlider::dragStarted, this, &DesignSliderRow::dragStarted);
    connect(m_slider, &ContinuousSlider::dragMoved, this, &DesignSliderRow::dragMoved);
    connect(m_slider, &ContinuousSlider::dragEnded, this, &DesignSliderRow::dragEnded);
}

// The percentage is relative to the end of this row's range, not to the page: 0.02 in a row ending
// at 0.08 reads 25%.
void DesignSliderRow::setValue(double value)
{
    // Halves upward: 0.5 % of the end reads 1 %.
    const qint64 percent = qint64(std::floor(value / m_max * 100 + 0.5));
    m_percent->setText(QString::number(percent) + u'%');
    m_slider->setValueF(value);
}

namespace {

QIcon styleSwatchIcon(const CollageStyle &style)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The faint dark outline keeps a pale swatch visible on a pale chip.
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(argbColor(style.bg));
    // A radius of 7 exceeds half of the 13-pixel side, so styles with rounded corners show as a
    // circle and the others as a nearly square tile.
    const double corner = style.radius > 0 ? 7 : 2;
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // 14-pixel pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), corner, corner);
    return QIcon(pixmap);
}

} // namespace

CollageDesignPanel::CollageDesignPanel(CollageController &controller, MagnetSizeManager &sizes, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_sizes(sizes)
{
    QVBoxLayout *column = scrollingColumn(this);
    // The sections are parented to the widget that owns the column, so they scroll with it.
    QWidget *body = column->parentWidget();

    column->addWidget(sectionHeading(tv::tr(u"גודל הקולאז׳"_s), body));
    auto *card = new QFrame(body);
    card->setFrameShape(QFrame::StyledPanel);
    auto *cardColumn = new QVBoxLayout(card);
    auto *sizeLine = new QHBoxLayout;
    m_sizeText = new QLabel(card);
    m_sizeText->setTextFormat(Qt::PlainText);
    sizeLine->addWidget(m_sizeText, 1);
    m_changeSize = new QPushButton(tv::tr(u"שינוי"_s), card);
    m_changeSize->setFlat(true);
    sizeLine->addWidget(m_changeSize);
    cardColumn->addLayout(sizeLine);
    m_orientation = new SegmentedSelector({tv::tr(u"לאורך"_s), tv::tr(u"לרוחב"_s)}, card);
    cardColumn->addWidget(m_orientation);
    column->addWidget(card);
    column->addSpacing(12);

    column->addWidget(sectionHeading(tv::tr(u"סגנון מהיר"_s), body));
    auto *chips = new QWidget(body);
    auto *chipFlow = new FlowLayout(6, 6, chips);
    // Chips are stored in the order of collageStyles(); refresh() pairs the two lists by index, so
    // neither may be reordered or filtered alone.
    for (const CollageStyle &style : collageStyles()) {
        auto *chip = new ChoiceChip(tv::tr(style.name), chips);
        chip->setIcon(styleSwatchIcon(style));
        chip->setIconSize(QSize(14, 14));
        chipFlow->addWidget(chip);
        m_styleChips.push_back(chip);
        // The style is captured by copy because the click comes long after the loop variable is
        // gone.
        connect(chip, &ChoiceChip::chosen, this, [this, style] { m_controller.applyStyle(style); });
    }
    column->addWidget(chips);
    column->addSpacing(12);

    column->addWidget(sectionHeading(tv::tr(u"רווחים ופינות"_s), body));
    m_spacing = new DesignSliderRow(0xE8D4, tv::tr(u"רווח בין תמונות"_s), 0.08, body);
    m_margin = new DesignSliderRow(0xE3C6, tv::tr(u"שוליים"_s), 0.12, body);
    m_radius = new DesignSliderRow(0xE920, tv::tr(u"פינות מעוגלות"_s), 0.12, body);
    // The member pointer tells which field a row drives; the others stay unset and unchanged.
    // Moves pass false for recordUndo, and the surrounding gesture makes the whole drag one undo
    // step instead of one per movement.
    const auto wire = [this](DesignSliderRow *row, std::optional<double> CollageController::StyleChanges::*field) {
        connect(row, &DesignSliderRow::dragStarted, this, [this] { m_controller.beginGesture(); });
        connect(row, &DesignSliderRow::dragMoved, this, [this, field](double value) {
            CollageController::StyleChanges changes;
            changes.*field = value;
            m_controller.setStyle(changes, false);
        });
        connect(row, &DesignSliderRow::dragEnded, this, [this] { m_controller.endGesture(); });
    };
    wire(m_spacing, &CollageController::StyleChanges::spacing);
    wire(m_margin, &CollageController::StyleChanges::margin);
    wire(m_radius, &CollageController::StyleChanges::radius);
    column->addWidget(m_spacing);
    column->addWidget(m_margin);
    column->addWidget(m_radius);
    column->addSpacing(12);

    column->addWidget(sectionHeading(tv::tr(u"צבע רקע ורווחים"_s), body));
    m_background = new ColorSwatchRow(collageBackgroundColors(), tv::tr(u"צבע מותאם"_s), body);
    // Unlike the sliders, a chosen colour records its own undo step.
    connect(m_background, &ColorSwatchRow::colorChosen, this,
            [this](std::uint32_t argb) { m_controller.setStyle({.bg = argb}); });
    column->addWidget(m_background);
    column->addSpacing(12);

    column->addWidget(sectionHeading(tv::tr(u"פרופורציות"_s), body));
    auto *hint
        = new QLabel(tv::tr(u"גררו את הקווים בין התמונות כדי לשנות את הגודל שלהן. קווים ברשת זזים יחד."_s), body);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_resetProportions = new QPushButton(tv::tr(u"איפוס פרופורציות"_s), body);
    column->addWidget(m_resetProportions, 0, Qt::AlignLeading);
    column->addStretch(1);

    connect(m_changeSize, &QPushButton::clicked, this, [this] {
        // The coroutine goes on running after this local task object is destroyed at the end of
        // the click handler.
        QCoro::Task<> open = openSizeDialog();
        Q_UNUSED(open);
    });
    connect(m_orientation, &SegmentedSelector::segmentClicked, this, [this](int index) {
        // swapOrientation() toggles and takes no target, so a click on the segment already shown
        // must be ignored or it would turn the page away from it.
        if (index != m_orientation->current())
            m_controller.swapOrientation();
    });
    connect(m_resetProportions, &QPushButton::clicked, this, [this] { m_controller.resetProportions(); });
    connect(&m_controller, &CollageController::changed, this, &CollageDesignPanel::refresh);
    // Shows the project that already exists; the connection above covers only later changes.
    refresh();
}

void CollageDesignPanel::refresh()
{
    const ProjectPtr &project = m_controller.project();
    // Without a project the controls keep what they last showed.
    if (!project)
        return;
    const MagnetSize &size = project->size();
    m_sizeText->setText(collageSizeText(size));
    // Remembered for openSizeDialog(). A square page counts as upright here.
    m_landscape = size.widthCm > size.heightCm;
    // A square page has no orientation to choose, so the selector is hidden when the sides differ
    // by less than 0.01.
    m_orientation->setVisible(std::abs(size.widthCm - size.heightCm) >= 0.01);
    m_orientation->setCurrent(m_landscape ? 1 : 0);
    for (size_t i = 0; i < m_styleChips.size(); ++i)
        m_styleChips[i]->setChosen(isStyleSelected(*project, collageStyles().at(qsizetype(i))));
    m_spacing->setValue(project->spacing());
    m_margin->setValue(project->margin());
    m_radius->setValue(project->radius());
    m_background->setSelected(project->bg());
}

QCoro::Task<> CollageDesignPanel::openSizeDialog()
{
    // Copies the shared pointer instead of binding to the controller's reference, so this project
    // stays alive across the wait even if an edit replaces it.
    const ProjectPtr project = m_controller.project();
    if (!project)
        co_return;
    // The panel can be destroyed while the dialog is open, so no member may be touched after the
    // wait until this pointer has been checked.
    QPointer<CollageDesignPanel> self(this);
    MagnetSizeDialogState::Options options;
    options.currentSize = project->size();
    options.saveAsCurrent = false;
    QCoro::Task<std::optional<MagnetSize>> dialog = showMagnetSizeDialog(this, m_sizes, std::move(options));
    const std::optional<MagnetSize> picked = co_await dialog;
    if (!self || !picked)
        co_return;
    // The orientation is read after the dialog closes, so a turn made in the meantime is
    // respected.
    m_controller.setSize(sizeForCollage(*picked, m_landscape));
}

} // namespace tv
