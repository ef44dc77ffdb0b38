/*
 * Edits the photo effects of one collage cell, with the project as the only store of the values.
 * Each look, slider, checkbox or reset builds a new EffectValues for the cell and hands it to the
 * controller. The controller's changed signal then runs refresh(), which reads the slot back and
 * sets the widgets from it. Single edits start from cellValues(), so they keep the cell's other
 * effects, while a look or the full reset replaces the whole set. A slider drag calls
 * beginGesture() first, writes on each move, and calls endGesture() last.
 */
#include "app/collage/collage_effects_panel.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/collage_thumbnails.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

// Starts from default EffectValues and adds the pairs in order; withValue() returns the result, so
// it has to be assigned back. An empty list, as in the first look, gives the same default values
// that the panel's reset button writes.
EffectValues CollageLook::effectValues() const
{
    EffectValues out;
    for (const auto &[type, value] : values)
        out = out.withValue(type, value);
    return out;
}

// The order here is the order of the chips, and refresh() pairs chip and look by index. The list
// is built once, on the first call, and the names stay untranslated until a chip is made.
const QList<CollageLook> &collageLooks()
{
    using E = EffectType;
    static const QList<CollageLook> looks {
        {u"מקורי"_s, {}},
        {u"שחור-לבן"_s, {{E::grayscale, 1.0}, {E::contrast, 0.15}}},
        {u"חם"_s, {{E::temperature, 0.35}, {E::saturation, 0.56}}},
        {u"קר"_s, {{E::temperature, -0.3}, {E::saturation, 0.5}}},
        {u"חי"_s, {{E::saturation, 0.68}, {E::contrast, 0.18}, {E::shadow, 0.1}}},
        {u"רך"_s, {{E::contrast, -0.18}, {E::saturation, 0.42}, {E::highlight, -0.15}}},
        {u"וינטג׳"_s, {{E::saturation, 0.36}, {E::temperature, 0.25}, {E::contrast, -0.1}}},
        {u"דרמטי"_s, {{E::contrast, 0.35}, {E::saturation, 0.4}, {E::shadow, -0.2}}},
    };
    return looks;
}

bool matchesLook(const EffectValues &values, const CollageLook &look)
{
    for (EffectType type : allEffectTypes()) {
        // The border's colour and side mean nothing without a border width,
        // and a border width already fails the match.
        if (type == EffectType::strokeColor || type == EffectType::strokeExternal)
            continue;
        // A type the look leaves out must be at its neutral value. For the second look, contrast
        // is compared with 0.15 and grayscale with 1.0, but blur with neutral, so adding blur to
        // that look ends the match.
        double target = neutralValue(type);
        for (const auto &[t, v] : look.values) {
            if (t == type)
                target = v;
        }
        // The tolerance absorbs floating-point noise: against a target of 0.15, a value of 0.1505
        // still matches and 0.152 does not.
        if (std::abs(values.valueOf(type) - target) > 0.001)
            return false;
    }
    return true;
}

namespace {

struct SliderSpec
{
    EffectType type;
    QString label;
};

// The rows appear in this order. Grayscale is absent because the panel gives it a checkbox, so
// row() returns null for it.
const QList<SliderSpec> &sliderSpecs()
{
    using E = EffectType;
    static const QList<SliderSpec> specs {
        {E::exposure, u"חשיפה"_s},          {E::contrast, u"ניגודיות"_s},
        {E::saturation, u"רוויה"_s},        {E::temperature, u"טמפרטורה"_s},
        {E::wbTint, u"גוון (ירוק/ורוד)"_s}, {E::shadow, u"צללים"_s},
        {E::highlight, u"הדגשות"_s},        {E::blur, u"טשטוש"_s},
    };
    return specs;
}

} // namespace

// The row knows neither the cell nor the controller: it passes its slider's and reset button's
// signals on, and the panel turns them into edits.
CollageEffectSliderRow::CollageEffectSliderRow(EffectType type, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
{
    const auto [lo, hi] = effectRange(type);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    auto *name = new QLabel(tv::tr(label), this);
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name);
    line->addStretch(1);
    m_value = new QLabel(this);
    m_value->setTextFormat(Qt::PlainText);
    line->addWidget(m_value);
    m_reset = iconButton(0xE042, tv::tr(u"איפוס"_s), this, 16);
    line->addWidget(m_reset);
    column->addLayout(line);
    m_slider = new ContinuousSlider(lo, hi, this);
    column->addWidget(m_slider);
    connect(m_reset, &QToolButton::clicked, this, &CollageEffectSliderRow::resetRequested);
    connect(m_slider, &ContinuousSlider::dragStarted, this, &CollageEffectSliderRow::dragStarted);
    connect(m_slider, &ContinuousSlider::dragMoved, this, &CollageEffectSliderRow::dragMoved);
    connect(m_slider, &ContinuousSlider::dragEnded, this, &CollageEffectSliderRow::dragEnded);
    // Has to come after the label, button and slider exist. m_changed starts as true, so this
    // neutral value counts as a transition and gives the row its plain look with the reset button
    // hidden.
    setValue(neutralValue(type));
}

// Display only: the value is clamped to the effect's range for showing, and nothing is written
// back to the project.
void CollageEffectSliderRow::setValue(double value)
{
    const auto [lo, hi] = effectRange(m_type);
    const double shown = std::clamp(value, lo, hi);
    // Finer than the 0.001 of matchesLook(), so a value 0.0005 away from neutral is marked as
    // changed here while the first look's chip can still be chosen.
    const bool changed = std::abs(shown - neutralValue(m_type)) > 0.0001;
    m_value->setText(effectValueText(m_type, shown));
    // Font, colour and button are touched only when the state flips, not on every step of a drag.
    if (changed != m_changed) {
        m_changed = changed;
        const AppColorScheme &colors = currentAppTheme().colors;
        QFont font = m_value->font();
        font.setWeight(changed ? QFont::Bold : QFont::Normal);
        m_value->setFont(font);
        QPalette palette = m_value->palette();
        palette.setColor(QPalette::WindowText, changed ? colors.primary : colors.onSurfaceVariant);
        m_value->setPalette(palette);
        m_reset->setVisible(changed);
    }
    m_slider->setValueF(shown);
}

// The controller is held by reference and must outlive the panel. The cell index is fixed for the
// panel's life, though the project may later have no such cell, which refresh() handles.
CollageEffectsPanel::CollageEffectsPanel(CollageController &controller, int cell, CollageShowMessage showMessage,
                                         QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_cell(cell)
    , m_showMessage(std::move(showMessage))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto *noPhotoPage = new QWidget(m_pages);
    auto *noPhotoColumn = new QVBoxLayout(noPhotoPage);
    noPhotoColumn->addStretch(1);
    m_noPhoto = new QLabel(tv::tr(u"בחרו תמונה בקולאז׳ כדי לערוך אפקטים"_s), noPhotoPage);
    m_noPhoto->setTextFormat(Qt::PlainText);
    m_noPhoto->setAlignment(Qt::AlignCenter);
    m_noPhoto->setWordWrap(true);
    noPhotoColumn->addWidget(m_noPhoto);
    m_noPhotoBack = new QPushButton(tv::tr(u"חזרה"_s), noPhotoPage);
    m_noPhotoBack->setFlat(true);
    noPhotoColumn->addWidget(m_noPhotoBack, 0, Qt::AlignHCenter);
    noPhotoColumn->addStretch(1);
    // The order of adding matters: this is page 0 and the photo page is page 1, the indexes that
    // refresh() and showsPhoto() rely on.
    m_pages->addWidget(noPhotoPage);

    auto *photoPage = new QWidget(m_pages);
    auto *column = new QVBoxLayout(photoPage);
    column->setContentsMargins(12, 8, 12, 8);
    auto *header = new QHBoxLayout;
    // The arrow points back, towards the start of the line.
    m_back = iconButton(layoutDirection() == Qt::RightToLeft ? 0xE5C8 : 0xE5C4, tv::tr(u"חזרה"_s), photoPage);
    header->addWidget(m_back);
    m_thumbnail = new QLabel(photoPage);
    m_thumbnail->setFixedSize(34, 34);
    header->addWidget(m_thumbnail);
    m_title = new QLabel(photoPage);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    column->addLayout(header);

    auto *scroll = new QScrollArea(photoPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 8, 0, 8);
    bodyColumn->addWidget(sectionHeading(tv::tr(u"מראה מהיר"_s), body));
    auto *chips = new QWidget(body);
    auto *chipFlow = new FlowLayout(6, 6, chips);
    for (const CollageLook &look : collageLooks()) {
        auto *chip = new ChoiceChip(tv::tr(look.name), chips);
        chipFlow->addWidget(chip);
        m_chips.push_back(chip);
        // The lambda keeps its own copy of the look. Choosing it replaces all the cell's effects,
        // including those set with the sliders.
        connect(chip, &ChoiceChip::chosen, this,
                [this, look] { m_controller.setSlotEffects(m_cell, look.effectValues()); });
    }
    bodyColumn->addWidget(chips);
    bodyColumn->addSpacing(8);
    bodyColumn->addWidget(sectionHeading(tv::tr(u"כוונון"_s), body));
    for (const SliderSpec &spec : sliderSpecs()) {
        auto *row = new CollageEffectSliderRow(spec.type, spec.label, body);
        bodyColumn->addWidget(row);
        m_rows.push_back(row);
        const EffectType type = spec.type;
        // Removes this one effect and keeps the rest, unlike the reset button below the list.
        connect(row, &CollageEffectSliderRow::resetRequested, this,
                [this, type] { m_controller.setSlotEffects(m_cell, cellValues().without(type)); });
        connect(row, &CollageEffectSliderRow::dragStarted, this, [this] { m_controller.beginGesture(); });
        // The stored values are read again on every move, so each write changes only this type.
        // Moves pass false as the last argument, which the single edits leave at its default.
        connect(row, &CollageEffectSliderRow::dragMoved, this, [this, type](double value) {
            m_controller.setSlotEffects(m_cell, cellValues().withValue(type, value), false);
        });
        connect(row, &CollageEffectSliderRow::dragEnded, this, [this] { m_controller.endGesture(); });
    }
    m_grayscale = new QCheckBox(tv::tr(u"שחור-לבן"_s), body);
    // Listens to clicked, not toggled: setChecked() in refresh() does not emit clicked, so
    // updating the box never writes back to the project.
    connect(m_grayscale, &QCheckBox::clicked, this, [this](bool on) {
        m_controller.setSlotEffects(m_cell, cellValues().withValue(EffectType::grayscale, on ? 1.0 : 0.0));
    });
    bodyColumn->addWidget(m_grayscale, 0, Qt::AlignLeading);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *bar = new QHBoxLayout;
    m_reset = new QPushButton(tv::tr(u"איפוס"_s), photoPage);
    m_applyAll = new QPushButton(tv::tr(u"החלה על כל התמונות"_s), photoPage);
    bar->addWidget(m_reset);
    bar->addStretch(1);
    bar->addWidget(m_applyAll);
    column->addLayout(bar);
    m_pages->addWidget(photoPage);

    connect(m_reset, &QPushButton::clicked, this, [this] { m_controller.setSlotEffects(m_cell, EffectValues {}); });
    connect(m_applyAll, &QPushButton::clicked, this, [this] {
        // A cell without effects passes nullopt rather than an empty set of values.
        const EffectValues values = cellValues();
        m_controller.applyEffectsToAll(values.hasEffects() ? std::optional(values) : std::nullopt);
        // An empty std::function throws when called, so the message is shown only if a callback
        // was given.
        if (m_showMessage)
            m_showMessage(tv::tr(u"האפקטים הוחלו על כל התמונות"_s), std::nullopt);
    });
    connect(m_back, &QToolButton::clicked, this, &CollageEffectsPanel::backRequested);
    connect(m_noPhotoBack, &QPushButton::clicked, this, &CollageEffectsPanel::backRequested);
    connect(&m_controller, &CollageController::changed, this, &CollageEffectsPanel::refresh);
    // The widgets hold no project data yet, so the first fill is made here, after all of them
    // exist.
    refresh();
}

bool CollageEffectsPanel::showsPhoto() const
{
    return m_pages->currentIndex() == 1;
}

CollageEffectSliderRow *CollageEffectsPanel::row(EffectType type) const
{
    for (CollageEffectSliderRow *r : m_rows) {
        if (r->type() == type)
            return r;
    }
    return nullptr;
}

// Gives default values when there is no project, the index is out of range, the cell is empty or
// its photo has no effects, so the edit handlers can call it without checks of their own.
EffectValues CollageEffectsPanel::cellValues() const
{
    const ProjectPtr &project = m_controller.project();
    if (!project || m_cell < 0 || m_cell >= project->cellSlots().size())
        return {};
    const std::optional<CollageSlot> &slot = project->cellSlots().at(m_cell);
    return slot && slot->fx ? *slot->fx : EffectValues {};
}

void CollageEffectsPanel::refresh()
{
    const ProjectPtr &project = m_controller.project();
    // With four slots, cell 3 is the last one inside; cell 4 falls to the hint page, the same as
    // an empty cell or a missing project.
    const bool inside = project && m_cell >= 0 && m_cell < project->cellSlots().size();
    const std::optional<CollageSlot> slot = inside ? project->cellSlots().at(m_cell) : std::nullopt;
    m_pages->setCurrentIndex(slot ? 1 : 0);
    if (!slot)
        return;
    // Cells count from 0 and the title from 1, so cell 0 is shown as photo 1.
    m_title->setText(tv::tr(u"אפקטים לתמונה {0}"_s, {QString::number(m_cell + 1)}));
    // refresh() runs on every change, including slider moves, so the image is loaded again only
    // when the cell's path differs.
    if (slot->path != m_thumbnailPath)
        loadThumbnail(slot->path);
    const EffectValues values = slot->fx ? *slot->fx : EffectValues {};
    // Moving contrast from 0.15 to 0.2 after choosing the second look clears its chip, since the
    // match is worked out anew each time.
    for (size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChosen(matchesLook(values, collageLooks().at(qsizetype(i))));
    for (CollageEffectSliderRow *row : m_rows)
        row->setValue(values.valueOf(row->type()));
    // The box has two states for a continuous value: 0.4 shows as off, 0.6 as on.
    m_grayscale->setChecked(values.valueOf(EffectType::grayscale) > 0.5);
    m_reset->setEnabled(values.hasEffects());
    // Copying needs a second photo: a filled count of 1 with one overflow photo makes 2 and
    // enables the button, while 1 with none leaves it off.
    m_applyAll->setEnabled(m_controller.filledCount() + project->overflow().size() >= 2);
}

// The path is stored before loading, so later refreshes with the same path do not start another
// load. Clearing the pixmap first keeps the previous photo from standing in for the new one.
void CollageEffectsPanel::loadThumbnail(const QString &path)
{
    m_thumbnailPath = path;
    m_thumbnail->setPixmap(QPixmap());
    showRoundedThumbnail(m_thumbnail, path, 200, 6);
}

} // namespace tv
