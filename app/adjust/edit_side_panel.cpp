/*
 * Builds the controls of the edit panel once, in the constructor, and from then on only refreshes
 * them. User input goes from a control to the panel's state object or to a service; rebuild() then
 * copies the stored values back into the controls, so these hold no truth of their own. It runs on
 * changes of mode, presets, language and frames, and through the redraw callback handed to the
 * state. Opening and closing run through m_progress, which goes from 0 (out of view) to 1 (in
 * place) and sets where the content sits. buildFrame() must come before buildSections(), which
 * adds to its layout, and both before the first rebuild().
 */
#include "app/adjust/edit_side_panel.h"

#include "app/adjust/auto_edit_card.h"
#include "app/adjust/edit_controls.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/lr_edits_panel.h"
#include "app/adjust/lr_presets_panel.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/processing_chip.h"
#include "app/adjust/user_effect_presets.h"
#include "app/ai/new_style_dialog.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// No screen names code points for these; the installed font's glyphs.
constexpr char32_t kCloseGlyph = 0xE5CD;
constexpr char32_t kLockGlyph = 0xE897;
constexpr char32_t kUnlockGlyph = 0xE898;
constexpr char32_t kFrameGlyph = 0xE3C2; // crop original
constexpr char32_t kPositionGlyph = 0xE89F; // open with
constexpr char32_t kExpandGlyph = 0xE5CF; // expand more
constexpr char32_t kCollapseGlyph = 0xE5CE; // expand less
constexpr char32_t kCentreGlyph = 0xE3B4; // filter center focus

// The standard ease-in-out, cubic (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    // One cubic segment covers the whole curve. Its third point is the end point and has to be (1,
    // 1), as an easing curve must finish at full progress.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// ARGB values with the alpha byte included. rebuild() compares them with the frame colour as whole
// numbers, so a colour with another alpha matches no swatch. The names below belong to the colours
// by index.
constexpr std::array<quint32, 3> kSwatches = {0xFFFFFFFFu, 0xFF000000u, 0xFFFF3B30u};
constexpr std::array<const char *, 3> kSwatchNames = {"frameColorWhite", "frameColorBlack", "frameColorRed"};

// "0", or the whole number nearest to 100 x value with a sign; a tweak of
// 0.004 is "+0".
QString tweakText(double value)
{
    // Only an exact zero takes this path. A tweak of -0.004 goes on, rounds to 0 and reads "0"
    // without a sign, while 0.25 gives "+25".
    if (value == 0)
        return u"0"_s;
    // For a negative value the minus sign comes from the number itself, so -0.25 becomes "-25";
    // only the plus has to be added by hand.
    const long long n = std::llround(value * 100);
    return (value > 0 ? u"+"_s : QString()) + QString::number(n);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // The colour is read from the theme once, when the line is made, and written into the style
    // sheet as text.
    line->setStyleSheet(
        u"QFrame { background: %1; border: none; }"_s.arg(currentAppTheme().colors.outlineVariant.name()));
    return line;
}

// Text and font belong together here: the glyph is a character that only the icon font draws as
// the icon, so a caller that changes the text must keep this font.
QLabel *iconLabel(char32_t glyph, int size, QWidget *parent)
{
    auto *label = new QLabel(materialIcon(glyph), parent);
    label->setFont(materialIconFont(size));
    return label;
}

TextLabel *boldLabel(QWidget *parent)
{
    // Only the weight is changed, on a copy of the label's own font, so family and size stay those
    // of the label.
    auto *label = new TextLabel(parent);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// A round colour swatch, drawn selected with a ring in the primary colour.
class Swatch : public QAbstractButton
{
public:
    Swatch(quint32 argb, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(QColor::fromRgba(argb))
    {
        // A click flips the checked state by itself before the clicked handlers run. The swatches
        // are in no exclusive group, so it is rebuild() that makes the checked ones agree with the
        // stored frame colour.
        setCheckable(true);
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorScheme &c = currentAppTheme().colors;
        if (isChecked()) {
            p.setPen(QPen(c.primary, 2));
            p.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on its path, so an inset of 1 keeps the ring inside
            // the 30 x 30 box instead of being cut at the edge.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.setPen(QPen(c.outline, 1));
        p.setBrush(m_color);
        // Inset by 5 the disc is 20 across, which leaves a gap between it and the selection ring.
        // It has the same size selected or not, so selecting a swatch moves nothing.
        p.drawEllipse(QRectF(rect()).adjusted(5, 5, -5, -5));
    }

private:
    QColor m_color;
};

QPushButton *tileButton(QWidget *parent, const char *name)
{
    auto *tile = new QPushButton(parent);
    tile->setObjectName(QString::fromLatin1(name));
    tile->setCheckable(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(34);
    return tile;
}

} // namespace

// Plain pointers to the controls, which belong to their Qt parents; deleting this struct deletes
// no widget. They are null until buildFrame() and buildSections() have run.
struct EditSidePanel::Sections
{
    TextLabel *title = nullptr;
    BeforeAfterToggle *beforeAfter = nullptr;
    QAbstractButton *close = nullptr;
    EditModeSwitch *modeSwitch = nullptr;
    QScrollArea *scroll = nullptr;
    ProcessingChip *processingChip = nullptr;
    QPushButton *fullScreen = nullptr;
    NewStyleDialog *newStyle = nullptr;

    QWidget *basic = nullptr;
    AutoEditCard *autoEdit = nullptr;
    TextLabel *autoEditMessage = nullptr;
    UserEffectPresetsPanel *presets = nullptr;
    WhiteBalanceControl *whiteBalance = nullptr;
    // In screen order. Each row knows its effect type, and rebuild() asks it for that, so nothing
    // depends on the index.
    std::vector<EffectSliderRow *> rows;
    GradientSlider *saturation = nullptr;

    QWidget *advanced = nullptr;
    LrPresetsPanel *lrPresets = nullptr;
    LrEditsPanel *lrEdits = nullptr;

    StrokeSlider *stroke = nullptr;
    TextLabel *colorLabel = nullptr;
    // Same index as kSwatches.
    std::array<Swatch *, 3> swatches {};
    GrayscaleToggle *grayscale = nullptr;
    QWidget *styleRow = nullptr;
    TextLabel *styleLabel = nullptr;
    TextLabel *styleMissing = nullptr;
    QComboBox *styleChoice = nullptr;
    QLabel *cropIcon = nullptr;
    TextLabel *cropLabel = nullptr;
    QCheckBox *cropSwitch = nullptr;

    QWidget *position = nullptr;
    TextLabel *positionTitle = nullptr;
    QPushButton *portraitTile = nullptr;
    QPushButton *landscapeTile = nullptr;
    PositionPad *pad = nullptr;
    // Right, up, centre, down, left. Index 2 is treated as the centre button both when the buttons
    // are wired and when rebuild() sets the tool tips.
    std::array<QAbstractButton *, 5> nudges {};
    TextLabel *positionHint = nullptr;

    QPushButton *frameEffectsHeader = nullptr;
    TextLabel *frameEffectsTitle = nullptr;
    QLabel *frameEffectsEnd = nullptr;
    // Brightness, saturation, temperature: buildSections() and the rows table in rebuild() must
    // keep this same order.
    std::array<GradientSlider *, 3> frameTweaks {};

    QPushButton *reset = nullptr;
    QPushButton *closeText = nullptr;
};

EditSidePanel::EditSidePanel(EditSidePanelServices services, EditSidePanelLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_state(new EditSidePanelState(services, this))
    , m_ui(std::make_unique<Sections>())
{
    // The photo and the generation are set before the callbacks and the signal are connected, so
    // nothing these calls set off can reach rebuild() while the controls do not exist yet.
    m_state->setPhotoId(m_look.photoId);
    m_state->setImportGeneration(m_look.importGeneration);
    // These callbacks hold a plain pointer to the panel. The state is made with the panel as its
    // parent.
    m_state->redraw = [this] { rebuild(); };
    m_state->showNotice = [this](PanelNotice notice) { showNotice(std::move(notice)); };
    connect(m_state, &EditSidePanelState::changed, this, &EditSidePanel::onChanged);
    buildFrame();
    buildSections();
    // Each of these sources can change texts, values or which sections show, so they lead to a
    // full rebuild. The references are those in services, which the state was given as well.
    connect(&services.mode, &EditModeNotifier::changed, this, &EditSidePanel::rebuild);
    connect(&services.presets.revision(), &IntNotifier::changed, this, &EditSidePanel::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &EditSidePanel::rebuild);
    connect(&services.frames.revision(), &IntNotifier::changed, this, &EditSidePanel::rebuild);
    // A change in the look service refreshes only the processing chip and the auto edit card.
    // rebuild() calls the same method, so both stay right whichever signal comes first.
    connect(&services.looks, &LrLookService::changed, this, &EditSidePanel::syncProcessing);
    // The controls are made without texts and mostly without values; this first pass fills them.
    rebuild();
}

// Defined here because deleting the struct behind m_ui needs its full type, which is known only in
// this file. The widgets go later, as children of the QWidget base.
EditSidePanel::~EditSidePanel() = default;

void EditSidePanel::buildFrame()
{
    setObjectName(u"editSidePanel"_s);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(easeInOut());
    // The animation drives nothing but m_progress; the content follows from it, so a slide can be
    // turned round at any point by starting from the current m_progress.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        placeContent();
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        // The wish is read when the slide ends, not when it began: a panel closed and opened again
        // on the way must stay visible.
        if (!m_look.open)
            hide();
    });

    m_content = new QWidget(this);
    m_content->setObjectName(u"editSidePanelContent"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 8, 8, 12);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    m_ui->title = new TextLabel(m_content);
    m_ui->title->setObjectName(u"editPanelTitle"_s);
    QFont titleFont = currentAppTheme().text.titleMedium.font(font());
    titleFont.setWeight(QFont::Bold);
    m_ui->title->setFont(titleFont);
    header->addWidget(m_ui->title, 1);
    m_ui->beforeAfter = new BeforeAfterToggle(m_state->services().looks, m_content);
    header->addWidget(m_ui->beforeAfter);
    // Made without a parent. Adding the header layout to the column below hands the button to
    // m_content, which then owns it.
    auto *close = new ChromeButton(ChromeButton::Kind::icon, kCloseGlyph, 20);
    close->setObjectName(u"editPanelCloseButton"_s);
    connect(close, &QAbstractButton::clicked, this, &EditSidePanel::onClose);
    m_ui->close = close;
    header->addWidget(close);
    column->addLayout(header);

    // The first state is taken at once: a panel made open does not slide.
    m_progress = m_look.open ? 1.0 : 0.0;
    // A closed panel is hidden and not just moved aside, so it takes no place in the layout around
    // it.
    setVisible(m_look.open);
    m_content->show();
    placeContent();
}

// Both modes are built in full and live side by side in the body; switching mode only changes
// which of the two containers is visible. Most connections use the state as their context object,
// so they end when it does.
void EditSidePanel::buildSections()
{
    Sections &ui = *m_ui;
    const EditSidePanelServices &services = m_state->services();
    EditSidePanelState *s = m_state;
    // Relies on buildFrame() having given m_content a QVBoxLayout; the cast does not check it.
    auto *outer = static_cast<QVBoxLayout *>(m_content->layout());
    ui.modeSwitch = new EditModeSwitch(services.mode, m_content);
    outer->addWidget(ui.modeSwitch);

    ui.scroll = new QScrollArea(m_content);
    ui.scroll->setObjectName(u"editPanelScroll"_s);
    // The body follows the width of the viewport. As the horizontal scroll bar is off, content
    // wider than the column could not be reached, so long texts here have to wrap.
    ui.scroll->setWidgetResizable(true);
    ui.scroll->setFrameShape(QFrame::NoFrame);
    ui.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(u"editPanelBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);
    // The scroll area takes ownership of the body.
    ui.scroll->setWidget(body);
    outer->addWidget(ui.scroll, 1);

    ui.processingChip = new ProcessingChip(services.clock, body);
    connect(ui.processingChip, &ProcessingChip::stopRequested, s, &EditSidePanelState::stopProcessing);
    column->addWidget(ui.processingChip);

    ui.fullScreen = new QPushButton(body);
    ui.fullScreen->setObjectName(u"editPanelFullScreenButton"_s);
    connect(ui.fullScreen, &QPushButton::clicked, this, &EditSidePanel::onOpenFullScreen);
    column->addWidget(ui.fullScreen);

    // It gets its image store and photo in rebuild(), which shows it only while the panel's photo
    // is found in the store.
    ui.newStyle = new NewStyleDialog(
        QString(),
        [this] {
            // The panel is brought up to date first, so whoever hears the signal finds it already
            // showing the new state.
            rebuild();
            emit onChanged();
        },
        std::nullopt, true, body);
    column->addWidget(ui.newStyle);

    // Basic mode.
    ui.basic = new QWidget(body);
    ui.basic->setObjectName(u"editPanelBasic"_s);
    auto *basic = new QVBoxLayout(ui.basic);
    basic->setContentsMargins(0, 0, 0, 0);
    basic->setSpacing(12);
    ui.autoEdit = new AutoEditCard({}, ui.basic);
    basic->addWidget(ui.autoEdit);
    connect(ui.autoEdit, &AutoEditCard::runRequested, s, [s] { s->runAutoEdit(); });
    connect(ui.autoEdit, &AutoEditCard::strengthChanged, s, &EditSidePanelState::setAutoEditStrength);
    connect(ui.autoEdit, &AutoEditCard::strengthChangeEnded, s, &EditSidePanelState::onAutoEditStrengthEnd);
    ui.autoEditMessage = new TextLabel(ui.basic);
    ui.autoEditMessage->setObjectName(u"autoEditMessage"_s);
    ui.autoEditMessage->setAlignment(Qt::AlignCenter);
    ui.autoEditMessage->setWordWrap(true);
    ui.autoEditMessage->setStyleSheet(u"QLabel { border: 1px solid %1; border-radius: 8px; padding: 6px; }"_s.arg(
        currentAppTheme().colors.outlineVariant.name()));
    basic->addWidget(ui.autoEditMessage);
    basic->addWidget(divider(ui.basic));
    // The presets panel reads and writes slider values only through these two callbacks. Applying
    // a preset thus goes through the state like a move of the sliders, and needs no knowledge of
    // the controls.
    ui.presets = new UserEffectPresetsPanel(
        services.presets, [s] { return s->currentValues(); },
        [s](const EffectValueMap &values) { s->applySliderValues(values); }, ui.basic);
    connect(ui.presets, &UserEffectPresetsPanel::applied, this, &EditSidePanel::onChanged);
    basic->addWidget(ui.presets);
    ui.whiteBalance = new WhiteBalanceControl(ui.basic);
    connect(ui.whiteBalance, &WhiteBalanceControl::temperatureChanged, s,
            [s](double v) { s->setSliderValue(EffectType::temperature, v); });
    connect(ui.whiteBalance, &WhiteBalanceControl::tintChanged, s,
            [s](double v) { s->setSliderValue(EffectType::wbTint, v); });
    basic->addWidget(ui.whiteBalance);
    for (EffectType type : {EffectType::exposure, EffectType::contrast, EffectType::shadow, EffectType::highlight,
                            EffectType::sharpness}) {
        auto *row = new EffectSliderRow(type, s->currentValue(type), ui.basic);
        // The type is copied into the handler, as the loop variable is gone by the time a slider
        // moves.
        connect(row, &EffectSliderRow::valueChanged, s, [s, type](double v) { s->setSliderValue(type, v); });
        ui.rows.push_back(row);
        basic->addWidget(row);
    }
    ui.saturation = new GradientSlider({}, ui.basic);
    ui.saturation->setObjectName(u"saturationSlider"_s);
    connect(ui.saturation, &GradientSlider::valueChanged, s,
            [s](double v) { s->setSliderValue(EffectType::saturation, v); });
    basic->addWidget(ui.saturation);
    column->addWidget(ui.basic);

    // Advanced mode: the presets and the camera-raw sliders.
    ui.advanced = new QWidget(body);
    ui.advanced->setObjectName(u"editPanelAdvanced"_s);
    auto *advanced = new QVBoxLayout(ui.advanced);
    advanced->setContentsMargins(0, 0, 0, 0);
    // The photo given here is only the starting one; rebuild() passes the current one on while the
    // advanced mode is shown.
    ui.lrPresets = new LrPresetsPanel(services.looks, services.images, m_look.photoId, ui.advanced, services.clock);
    connect(ui.lrPresets, &LrPresetsPanel::onChanged, this, &EditSidePanel::onChanged);
    advanced->addWidget(ui.lrPresets);
    ui.lrEdits = new LrEditsPanel(services.looks, services.images, m_look.photoId, services.clock, ui.advanced);
    connect(ui.lrEdits, &LrEditsPanel::onChanged, this, &EditSidePanel::onChanged);
    advanced->addWidget(ui.lrEdits);
    column->addWidget(ui.advanced);

    // Both modes: frame thickness and colour, black and white, crop lock.
    ui.stroke = new StrokeSlider(s->currentValue(EffectType::stroke), body);
    connect(ui.stroke, &StrokeSlider::valueChanged, s, &EditSidePanelState::onStrokeChanged);
    connect(ui.stroke, &StrokeSlider::changeEnded, s, &EditSidePanelState::onStrokeChangeEnd);
    column->addWidget(ui.stroke);

    auto *colorRow = new QHBoxLayout;
    ui.colorLabel = boldLabel(body);
    colorRow->addWidget(ui.colorLabel, 1);
    for (size_t i = 0; i < kSwatches.size(); ++i) {
        auto *swatch = new Swatch(kSwatches[i], body);
        swatch->setObjectName(QString::fromLatin1(kSwatchNames[i]));
        // Effect values are doubles. A double holds any 32-bit whole number exactly, so red,
        // 4294916912 as a number, can be compared bit for bit after being stored.
        const double argb = double(kSwatches[i]);
        connect(swatch, &QAbstractButton::clicked, s, [s, argb] { s->setSliderValue(EffectType::strokeColor, argb); });
        ui.swatches[i] = swatch;
        colorRow->addWidget(swatch);
    }
    column->addLayout(colorRow);

    ui.grayscale = new GrayscaleToggle(body);
    // The switch is stored as an effect value like the sliders: 1.0 for on and 0.0 for off.
    // rebuild() reads it back as on above 0.5.
    connect(ui.grayscale, &GrayscaleToggle::toggled, s,
            [s](bool on) { s->setSliderValue(EffectType::grayscale, on ? 1.0 : 0.0); });
    column->addWidget(ui.grayscale);

    // The on-device style: none or the one the style model renders.
    ui.styleRow = new QWidget(body);
    ui.styleRow->setObjectName(u"styleRow"_s);
    auto *styleColumn = new QVBoxLayout(ui.styleRow);
    styleColumn->setContentsMargins(0, 0, 0, 0);
    auto *styleRow = new QHBoxLayout;
    styleColumn->addLayout(styleRow);
    ui.styleLabel = boldLabel(ui.styleRow);
    styleRow->addWidget(ui.styleLabel, 1);
    ui.styleChoice = new QComboBox(ui.styleRow);
    ui.styleChoice->setObjectName(u"styleChoice"_s);
    // The texts are left empty here and written by rebuild() at index 0 and 1, so that they follow
    // the language. The order of these two lines therefore matters, while the stored choice goes
    // by the item data.
    ui.styleChoice->addItem(QString(), int(StylePreset::none));
    ui.styleChoice->addItem(QString(), int(StylePreset::cartoon));
    // activated fires only for a choice made by the user, not when rebuild() sets the index, so
    // showing the stored style never writes it back.
    connect(ui.styleChoice, &QComboBox::activated, s,
            [s, choice = ui.styleChoice](int index) { s->setStyle(StylePreset(choice->itemData(index).toInt())); });
    styleRow->addWidget(ui.styleChoice);
    ui.styleMissing = new TextLabel(ui.styleRow);
    ui.styleMissing->setObjectName(u"styleMissing"_s);
    ui.styleMissing->setWordWrap(true);
    styleColumn->addWidget(ui.styleMissing);
    column->addWidget(ui.styleRow);

    auto *cropRow = new QHBoxLayout;
    ui.cropIcon = iconLabel(kUnlockGlyph, 18, body);
    cropRow->addWidget(ui.cropIcon);
    cropRow->addSpacing(6);
    ui.cropLabel = new TextLabel(body);
    cropRow->addWidget(ui.cropLabel, 1);
    ui.cropSwitch = new QCheckBox(body);
    ui.cropSwitch->setObjectName(u"cropLockSwitch"_s);
    connect(ui.cropSwitch, &QCheckBox::toggled, s, &EditSidePanelState::setCropLock);
    cropRow->addWidget(ui.cropSwitch);
    column->addLayout(cropRow);

    // All photos only: the position of the photos in their magnets.
    ui.position = new QWidget(body);
    ui.position->setObjectName(u"positionSection"_s);
    auto *position = new QVBoxLayout(ui.position);
    position->setContentsMargins(0, 0, 0, 0);
    position->setSpacing(8);
    position->addWidget(divider(ui.position));
    auto *positionTitle = new QHBoxLayout;
    positionTitle->addWidget(iconLabel(kPositionGlyph, 18, ui.position));
    ui.positionTitle = boldLabel(ui.position);
    positionTitle->addWidget(ui.positionTitle, 1);
    position->addLayout(positionTitle);
    auto *tiles = new QHBoxLayout;
    ui.portraitTile = tileButton(ui.position, "positionPortrait");
    ui.landscapeTile = tileButton(ui.position, "positionLandscape");
    // Clicks only name the target. The two tiles are not in an exclusive group; rebuild() checks
    // one and unchecks the other, which also puts right a click on the tile that was already
    // selected.
    connect(ui.portraitTile, &QPushButton::clicked, s, [s] { s->selectPositionTarget(PositionTarget::portrait); });
    connect(ui.landscapeTile, &QPushButton::clicked, s, [s] { s->selectPositionTarget(PositionTarget::landscape); });
    tiles->addWidget(ui.portraitTile);
    tiles->addWidget(ui.landscapeTile);
    position->addLayout(tiles);
    ui.pad = new PositionPad(ui.position);
    connect(ui.pad, &PositionPad::shiftRequested, s, &EditSidePanelState::setShift);
    position->addWidget(ui.pad, 0, Qt::AlignHCenter);
    auto *nudges = new QHBoxLayout;
    nudges->addStretch(1);
    // The step is in units of the shift, where -1 to 1 spans the pad. y grows downwards, so up is
    // the negative step.
    struct Nudge
    {
        const char *name;
        char32_t glyph;
        double dx;
        double dy;
    };
    // Right, up, centre, down, left: the row keeps this order in both
    // directions, as the arrows point at screen sides.
    const std::array<Nudge, 5> table = {{{"nudgeRight", 0xE5E1, EditSidePanelState::kNudgeStep, 0},
                                         {"nudgeUp", 0xE5D8, 0, -EditSidePanelState::kNudgeStep},
                                         {"nudgeCentre", kCentreGlyph, 0, 0},
                                         {"nudgeDown", 0xE5DB, 0, EditSidePanelState::kNudgeStep},
                                         {"nudgeLeft", 0xE5E0, -EditSidePanelState::kNudgeStep, 0}}};
    auto *nudgeBox = new QWidget(ui.position);
    // An explicit direction stops the box from taking over a right-to-left layout from its
    // parents, which would mirror the row.
    nudgeBox->setLayoutDirection(Qt::LeftToRight);
    auto *nudgeRow = new QHBoxLayout(nudgeBox);
    nudgeRow->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < table.size(); ++i) {
        // Copied, because the handlers below outlive the local table.
        const Nudge n = table[i];
        QAbstractButton *button = smallIconButton(n.glyph, 18, nudgeBox);
        button->setObjectName(QString::fromLatin1(n.name));
        // The centre entry carries a step of 0, 0, which as a nudge would move nothing; its button
        // goes back to the centre instead.
        if (i == 2)
            connect(button, &QAbstractButton::clicked, s, [s] { s->centreShift(); });
        else
            connect(button, &QAbstractButton::clicked, s, [s, n] { s->nudgeShift(n.dx, n.dy); });
        ui.nudges[i] = button;
        nudgeRow->addWidget(button);
    }
    nudges->addWidget(nudgeBox);
    nudges->addStretch(1);
    position->addLayout(nudges);
    ui.positionHint = new TextLabel(ui.position);
    ui.positionHint->setObjectName(u"positionHint"_s);
    ui.positionHint->setWordWrap(true);
    position->addWidget(ui.positionHint);
    column->addWidget(ui.position);

    // Frame effects, last in both modes.
    column->addWidget(divider(body));
    ui.frameEffectsHeader = new QPushButton(body);
    ui.frameEffectsHeader->setObjectName(u"frameEffectsHeader"_s);
    ui.frameEffectsHeader->setFlat(true);
    ui.frameEffectsHeader->setMinimumHeight(32);
    // The header is a button with its own layout: icon, title and end mark are child widgets laid
    // over it, and the button itself has no text.
    auto *headerRow = new QHBoxLayout(ui.frameEffectsHeader);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->addWidget(iconLabel(kFrameGlyph, 18, ui.frameEffectsHeader));
    headerRow->addSpacing(6);
    ui.frameEffectsTitle = boldLabel(ui.frameEffectsHeader);
    headerRow->addWidget(ui.frameEffectsTitle, 1);
    ui.frameEffectsEnd = new QLabel(ui.frameEffectsHeader);
    ui.frameEffectsEnd->setObjectName(u"frameEffectsEnd"_s);
    headerRow->addWidget(ui.frameEffectsEnd);
    // The labels cover most of the button, so presses have to pass through them to reach it.
    for (QWidget *w : {static_cast<QWidget *>(ui.frameEffectsTitle), static_cast<QWidget *>(ui.frameEffectsEnd)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(ui.frameEffectsHeader, &QPushButton::clicked, this, [this] {
        // With no framed type there is nothing to unfold, and the open flag must not change
        // unseen.
        if (m_state->services().frames.typesWithFrameFile().isEmpty())
            return;
        m_state->frameEffectsOpen = !m_state->frameEffectsOpen;
        rebuild();
    });
    column->addWidget(ui.frameEffectsHeader);
    const std::array<FrameTweak, 3> tweaks = {FrameTweak::brightness, FrameTweak::saturation, FrameTweak::temperature};
    const std::array<const char *, 3> tweakNames = {"frameBrightness", "frameSaturation", "frameTemperature"};
    for (size_t i = 0; i < tweaks.size(); ++i) {
        auto *slider = new GradientSlider({}, body);
        slider->setObjectName(QString::fromLatin1(tweakNames[i]));
        const FrameTweak tweak = tweaks[i];
        // Frame tweaks go straight to the frame store and not through the edit state, as they
        // belong to the frames and not to a photo. The rebuild after it makes the thumb and the
        // value text show what the store now holds.
        connect(slider, &GradientSlider::valueChanged, this, [this, tweak](double v) {
            m_state->services().frames.setTweak(tweak, v);
            rebuild();
        });
        ui.frameTweaks[i] = slider;
        column->addWidget(slider);
    }
    // Keeps the sections together at the top when they are shorter than the viewport.
    column->addStretch(1);

    // Footer.
    auto *footer = new QHBoxLayout;
    // The footer hangs on m_content, outside the scroll area, so reset and close stay in view
    // however far the body is scrolled.
    ui.reset = new QPushButton(m_content);
    ui.reset->setObjectName(u"editPanelResetButton"_s);
    connect(ui.reset, &QPushButton::clicked, s, &EditSidePanelState::resetEdits);
    footer->addWidget(ui.reset, 1);
    ui.closeText = new QPushButton(m_content);
    ui.closeText->setObjectName(u"editPanelCloseText"_s);
    ui.closeText->setFlat(true);
    connect(ui.closeText, &QPushButton::clicked, this, &EditSidePanel::onClose);
    footer->addWidget(ui.closeText);
    outer->addLayout(footer);
}

void EditSidePanel::setLook(const EditSidePanelLook &look)
{
    // An owner may pass the same look again at no cost: an equal one causes neither a rebuild nor
    // a slide.
    if (look == m_look)
        return;
    // Has to be read before m_look is replaced, or the change of the open flag would be lost.
    const bool wasOpen = m_look.open;
    m_look = look;
    m_state->setPhotoId(look.photoId);
    m_state->setImportGeneration(look.importGeneration);
    if (m_ui->stroke && look.photoId)
        m_ui->stroke->setValue(m_state->strokeValue());
    // Comes before the slide, so an opening panel moves in with the new photo's values already in
    // place.
    rebuild();
    if (m_look.open != wasOpen)
        slideTo(m_look.open);
}

// Copies the stored state into the existing controls and creates nothing, so it can run as often
// as signals ask for it. The rule to keep when adding a control: setting it from here must not
// report a user change, or the panel would write back what it has just read.
void EditSidePanel::rebuild()
{
    Sections &ui = *m_ui;
    // No photo id means the panel edits all photos. This one flag decides the title, the position
    // section and the reset tool tip.
    const bool one = m_look.photoId.has_value();
    ui.title->setText(one ? tv::tr(u"אפקטים לתמונה בודדת"_s) : tv::tr(u"אפקטים"_s));
    ui.close->setToolTip(tv::tr(u"סגור"_s));
    EditSidePanelState &s = *m_state;
    const EditSidePanelServices &services = s.services();
    const bool advanced = services.mode.value() == EditMode::advanced;
    ui.beforeAfter->setVisible(advanced);

    ui.fullScreen->setText(tv::tr(u"עריכה במסך מלא"_s));
    ui.fullScreen->setVisible(one && m_look.offersFullScreen);
    // The left side guards the dereference: without a photo id the store is not asked. An id that
    // the store does not know counts as no photo.
    const bool photoPresent = one && services.images.findById(*m_look.photoId).has_value();
    ui.newStyle->setVisible(photoPresent);
    if (photoPresent) {
        ui.newStyle->setImageStore(&services.images);
        ui.newStyle->setPhotoId(*m_look.photoId);
    }

    ui.basic->setVisible(!advanced);
    ui.advanced->setVisible(advanced);
    syncProcessing();
    // Only the visible mode is filled. The hidden one may hold old values, which does no harm as a
    // change of mode comes back through here before it is seen.
    if (!advanced) {
        ui.autoEditMessage->setVisible(s.autoEditMessage().has_value());
        ui.autoEditMessage->setText(s.autoEditMessage().value_or(QString()));
        ui.whiteBalance->setValues(s.currentValue(EffectType::temperature), s.currentValue(EffectType::wbTint));
        for (EffectSliderRow *row : ui.rows)
            row->setValue(s.currentValue(row->type()));
        const double saturation = s.currentValue(EffectType::saturation);
        // Saturation runs from 0 to 1 with its neutral point in the middle, unlike the -1 to 1
        // around 0 that the look has by default. At 0.5 the reset icon is therefore absent, and at
        // 0.6 it shows.
        ui.saturation->setLook(
            {.label = tv::tr(u"רוויה"_s),
             .value = saturation,
             .min = 0,
             .max = 1,
             .neutral = 0.5,
             .trackColors = {QColor(0xFF888888), QColor(0xFFAAAAAA), QColor(0xFFCCCCCC), QColor(0xFFFFB347),
                             QColor(0xFFFF4F81), QColor(0xFF9B59B6), QColor(0xFF3498DB), QColor(0xFF2ECC71)},
             .valueText = effectValueText(EffectType::saturation, saturation),
             .labelWidth = 34});
    } else {
        ui.lrPresets->setPhotoId(m_look.photoId);
        ui.lrPresets->rebuild();
        ui.lrEdits->setPhotoId(m_look.photoId);
        ui.lrEdits->rebuild();
    }

    ui.stroke->setValue(s.currentValue(EffectType::stroke));
    ui.colorLabel->setText(effectTypeLabel(EffectType::strokeColor));
    const quint32 color = s.frameColor();
    // At most one swatch ends up checked; a frame colour outside the three leaves them all
    // unchecked.
    for (size_t i = 0; i < kSwatches.size(); ++i)
        ui.swatches[i]->setChecked(kSwatches[i] == color);
    ui.grayscale->setOn(s.currentValue(EffectType::grayscale) > 0.5);
    // Without a model the row stays, saying why there is no style to pick.
    const QString missingModel = s.offersStyles() ? QString() : s.missingStyleModel();
    // Three cases: styles on offer show the row ready for use; no styles but a named missing model
    // shows it disabled with the message; neither hides the row.
    ui.styleRow->setVisible(s.offersStyles() || !missingModel.isEmpty());
    ui.styleChoice->setEnabled(s.offersStyles());
    // The model's file and folder names are long words; a break after each
    // slash and underscore lets them wrap inside the column instead of
    // widening it.
    ui.styleMissing->setText(QString(missingModel).replace(u'/', u"/\u200B"_s).replace(u'_', u"_\u200B"_s));
    ui.styleMissing->setVisible(!missingModel.isEmpty());
    ui.styleLabel->setText(tv::tr(u"סגנון"_s));
    ui.styleChoice->setItemText(0, tv::tr(u"ללא סגנון"_s));
    ui.styleChoice->setItemText(1, tv::tr(u"קריקטורה"_s));
    {
        const QSignalBlocker quiet(ui.styleChoice);
        // A style that is not in the list gives index -1, which leaves the box with no choice
        // shown.
        ui.styleChoice->setCurrentIndex(ui.styleChoice->findData(int(s.currentStyle())));
    }
    const bool locked = s.cropLocked();
    ui.cropIcon->setText(materialIcon(locked ? kLockGlyph : kUnlockGlyph));
    ui.cropLabel->setText(tv::tr(u"נעל קרופ"_s));
    {
        // toggled also fires when the code changes the box, and it leads to setCropLock; without
        // the blocker above, showing the lock would set it again.
        const QSignalBlocker quiet(ui.cropSwitch);
        ui.cropSwitch->setChecked(locked);
    }

    // The shift applies to all photos of one orientation, so a panel for a single photo does not
    // offer it.
    ui.position->setVisible(!one);
    if (!one) {
        ui.positionTitle->setText(tv::tr(u"מיקום התמונה במגנט"_s));
        const bool portrait = s.positionTarget() == PositionTarget::portrait;
        ui.portraitTile->setText(tv::tr(u"אורך"_s));
        ui.landscapeTile->setText(tv::tr(u"רוחב"_s));
        ui.portraitTile->setChecked(portrait);
        ui.landscapeTile->setChecked(!portrait);
        ui.pad->setShift(s.shift());
        for (size_t i = 0; i < ui.nudges.size(); ++i)
            ui.nudges[i]->setToolTip(i == 2 ? tv::tr(u"מרכוז"_s) : tv::tr(u"הזזה"_s));
        ui.positionHint->setText(portrait ? tv::tr(u"ההזזה משפיעה רק על תמונות לאורך (פורטרט)"_s)
                                          : tv::tr(u"ההזזה משפיעה רק על תמונות לרוחב (לנדסקייפ)"_s));
    }

    const QList<FrameType> framed = services.frames.typesWithFrameFile();
    const bool anyFrame = !framed.isEmpty();
    // The open flag is kept while no type has a frame file, so the section unfolds again by itself
    // once there is one.
    const bool expanded = anyFrame && s.frameEffectsOpen;
    ui.frameEffectsTitle->setText(tv::tr(u"אפקטי מסגרת"_s));
    // The same label shows either an icon or words, so its font has to change with the text: the
    // icon font is for the glyph alone.
    ui.frameEffectsEnd->setFont(anyFrame ? materialIconFont(18) : font());
    ui.frameEffectsEnd->setText(anyFrame ? materialIcon(expanded ? kCollapseGlyph : kExpandGlyph)
                                         : tv::tr(u"אין מסגרת"_s));
    ui.frameEffectsHeader->setEnabled(anyFrame);
    struct TweakRow
    {
        const char *label;
        double value;
        QList<QColor> colors;
    };
    // The three sliders show the values of the first framed type. Without a frame the store is
    // asked for none, and the result stays out of sight because the sliders are then hidden.
    const FrameType first = anyFrame ? framed.first() : FrameType::none;
    const std::array<TweakRow, 3> rows = {{
        {"בהירות",
         services.frames.brightnessFor(first),
         {QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFF555555), QColor::fromRgba(0xFFAAAAAA),
          QColor::fromRgba(0xFFFFFFFF)}},
        {"רוויה",
         services.frames.saturationFor(first),
         {QColor::fromRgba(0xFF808080), QColor::fromRgba(0xFF80C080), QColor::fromRgba(0xFF40E040),
          QColor::fromRgba(0xFF00FF00)}},
        {"WB",
         services.frames.temperatureFor(first),
         {QColor::fromRgba(0xFF4488FF), QColor::fromRgba(0xFF88AAEE), QColor::fromRgba(0xFFFFCC88),
          QColor::fromRgba(0xFFFF8822)}},
    }};
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString label = QString::fromUtf8(rows[i].label);
        ui.frameTweaks[i]->setVisible(expanded);
        // The third label is shown as it is, without translation. Range and neutral point are left
        // at their defaults, -1 to 1 around 0, so a stored 0.25 stands right of the middle and
        // reads "+25".
        ui.frameTweaks[i]->setLook({.label = i == 2 ? label : tv::tr(label),
                                    .value = rows[i].value,
                                    .trackColors = rows[i].colors,
                                    .valueText = tweakText(rows[i].value),
                                    .labelWidth = 52});
    }

    ui.reset->setText(tv::tr(u"איפוס הכל"_s));
    ui.reset->setEnabled(s.canReset());
    ui.reset->setToolTip(one ? tv::tr(u"מחזיר את התמונה למקור: עריכה בסיסית, מתקדמת ופריסטים"_s)
                             : tv::tr(u"מחזיר את כל התמונות למקור: עריכה בסיסית, מתקדמת ופריסטים"_s));
    ui.closeText->setText(tv::tr(u"סגור"_s));
}

void EditSidePanel::syncProcessing()
{
    EditSidePanelState &s = *m_state;
    m_ui->processingChip->setInputs(processingChipInputs(s.services().looks));
    // Starting and running are separate conditions: the card stays enabled during a run even when
    // a new one could not be started.
    m_ui->autoEdit->setLook({.running = s.autoEditRunning(),
                             .enabled = s.canRunAutoEdit() || s.autoEditRunning(),
                             .strength = s.autoEditStrength()});
}

void EditSidePanel::showNotice(PanelNotice notice)
{
    const Qt::LayoutDirection direction = isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft;
    // An action picks the snack bar that carries a button. The notice is taken by value, so its
    // callbacks can be moved on instead of copied.
    if (notice.action) {
        showAppSnackBarWithAction(this, notice.text, SnackAction {notice.actionText, std::move(notice.action)},
                                  std::move(notice.onClosed), direction);
        return;
    }
    showAppSnackBar(this, notice.text, SnackStyle::normal, m_state->services().clock, notice.duration);
}

void EditSidePanel::slideTo(bool shown)
{
    // From wherever a slide under way has got to, in the time the rest of
    // the way takes. Quiet while it is set up: a stopped animation reports
    // its value at the old time for the new end points, which is not where
    // the panel is.
    const double from = m_progress;
    {
        const QSignalBlocker quiet(m_slide);
        m_slide->stop();
        // The time shrinks with the distance, which keeps the pace about the same after a turn. At
        // a progress of 0.4, opening takes 0.6 of kSlideMs and closing takes 0.4 of it.
        m_slide->setDuration(int(kSlideMs * (shown ? 1.0 - from : from)));
        m_slide->setStartValue(from);
        m_slide->setEndValue(shown ? 1.0 : 0.0);
    }
    // An opening panel must be visible before its first step. A closing one stays visible here and
    // is hidden by the finished handler.
    if (shown)
        show();
    // Outside the block above, where the signals are on again; if they were still blocked,
    // m_progress would not follow and the panel would not move.
    m_slide->start();
}

void EditSidePanel::placeContent()
{
    if (!m_content)
        return;
    // The panel slides in from the right edge of the place it is given.
    const int offset = qRound(kWidth * (1.0 - m_progress));
    // The content keeps its full width and is cut off at the panel's right edge, so its layout
    // does not change during the slide. At a progress of 0.25 it starts three quarters of kWidth
    // to the right.
    m_content->setGeometry(offset, 0, kWidth, height());
}

QSize EditSidePanel::sizeHint() const
{
    // The width is the full one even during a slide, so the layout around the panel does not move
    // with it.
    return QSize(kWidth, m_content ? m_content->sizeHint().height() : 0);
}

void EditSidePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The content is in no layout of the panel, so its height has to be set by hand whenever the
    // panel's changes.
    placeContent();
}

void EditSidePanel::paintEvent(QPaintEvent *)
{
    if (!m_content)
        return;
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    // The background is painted where the content is and not over the whole panel, so the strip
    // not yet covered during a slide stays free and the edge line travels along.
    const QRect panel = m_content->geometry();
    p.fillRect(panel, c.surfaceContainerLow);
    p.fillRect(QRect(panel.left(), 0, 1, height()), c.outlineVariant);
}

PositionPad::PositionPad(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"positionPad"_s);
    // Fixed and square, as shiftAt() and the painting both take kSide / 2 as the centre on both
    // axes.
    setFixedSize(kSide, kSide);
    setCursor(Qt::CrossCursor);
}

void PositionPad::setShift(QPointF shift)
{
    // Sets the handle without a signal, so rebuild() can call it freely; an unchanged shift costs
    // no repaint.
    if (shift == m_shift)
        return;
    m_shift = shift;
    update();
}

QPointF PositionPad::shiftAt(QPointF point)
{
    const double half = kSide / 2.0;
    // Distance from the centre in halves of the pad: a point at three quarters of the width gives
    // 0.5, the centre gives 0. A point past an edge is held at -1 or 1.
    return QPointF(std::clamp((point.x() - half) / half, -1.0, 1.0), std::clamp((point.y() - half) / half, -1.0, 1.0));
}

void PositionPad::mousePressEvent(QMouseEvent *event)
{
    const QPointF shift = shiftAt(event->position());
    // The pad only asks. m_shift stays as it is until setShift() brings the value back, so the
    // handle shows the stored shift and not the pointer.
    emit shiftRequested(shift.x(), shift.y());
}

void PositionPad::mouseMoveEvent(QMouseEvent *event)
{
    // A drag goes on reporting when the pointer leaves the pad, as the widget holds the mouse
    // while the button is down; shiftAt() keeps those positions in range.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF shift = shiftAt(event->position());
    emit shiftRequested(shift.x(), shift.y());
}

void PositionPad::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outlineVariant, 1));
    p.setBrush(c.surfaceContainer);
    // The half-pixel inset puts the 1 pixel pen on whole pixels, which keeps the straight edges
    // sharp under antialiasing.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const double half = kSide / 2.0;
    p.drawLine(QPointF(half, 6), QPointF(half, kSide - 6));
    p.drawLine(QPointF(6, half), QPointF(kSide - 6, half));
    // The reverse of shiftAt(): a shift of 0.5 lands at three quarters of the side. At -1 or 1 the
    // centre lies on the edge, so half of the handle is cut off by the widget.
    const QPointF handle(half + m_shift.x() * half, half + m_shift.y() * half);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(c.primary);
    p.drawEllipse(handle, 9, 9);
}

} // namespace tv
