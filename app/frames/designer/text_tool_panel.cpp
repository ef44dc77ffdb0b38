/*
 * Builds the text controls and keeps them in step with one set of current text values. A style or
 * outline change is stored, sent to the selected text element through the callbacks, and then
 * shown by refresh. In the other direction, setSelectedElement and showEvent copy the element's
 * values into the panel and refresh without sending anything back. Installed fonts, colour
 * sampling and the colour dialog are awaited in coroutines, which check that the panel still
 * exists before they touch it.
 */
#include "app/frames/designer/text_tool_panel.h"

#include "app/core/notifiers.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/frames/designer/offered_fonts.h"
#include "app/shell/app_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Alpha is the top byte, so these are all opaque. The order here is the order on screen, five to a
// row.
constexpr Argb kTextSwatches[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFF44336u, 0xFF2196F3u, 0xFF4CAF50u,
                                  0xFFFF9800u, 0xFF9C27B0u, 0xFFE91E63u, 0xFF795548u, 0xFF9E9E9Eu};
constexpr Argb kStrokeSwatches[] = {0xFFFFFFFFu, 0xFF000000u, 0xFFF44336u, 0xFF2196F3u, 0xFF4CAF50u,
                                    0xFFFF9800u, 0xFF9C27B0u, 0xFFE91E63u, 0xFFFFEB3Bu, 0xFF9E9E9Eu};
// Each preset takes its caption by position from presetNames in retranslate, so the two lists must
// keep the same length and order.
constexpr double kPresets[] = {60, 80, 120, 180};
// The width the outline gets when it is switched on from none.
constexpr double kDefaultStrokeWidth = 6;

QString swatchName(const char *prefix, Argb color)
{
    // The mask drops alpha and the padding keeps leading zeros: 0xFF2196F3 ends in "2196F3", and
    // black, which prints as "0", ends in "000000".
    return QString::fromLatin1(prefix) + QString::number(color & 0xFFFFFFu, 16).rightJustified(6, u'0').toUpper();
}

TextLabel *sectionLabel(QWidget *parent, bool bold = true)
{
    auto *label = new TextLabel(parent);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QToolButton *swatchButton(QWidget *parent, const char *prefix, Argb color)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(swatchName(prefix, color));
    button->setFixedSize(32, 32);
    // markSwatches reads the colour back from this property, so the name and type must agree with
    // it.
    button->setProperty("argb", QVariant::fromValue(qulonglong(color)));
    return button;
}

void markSwatches(const QList<QToolButton *> &swatches, Argb current)
{
    for (QToolButton *swatch : swatches) {
        const Argb color = Argb(swatch->property("argb").toULongLong());
        // Alpha counts in the comparison: 0x80000000 does not mark the black swatch. Colours from
        // the dialog and the sampler are made opaque, so they can match one.
        const bool chosen = color == current;
        swatch->setStyleSheet(u"QToolButton { background: %1; border: %2px solid %3; border-radius: 4px; }"_s.arg(
            QColor::fromRgba(color).name(), chosen ? u"3"_s : u"1"_s, chosen ? u"black"_s : u"#BDBDBD"_s));
    }
}

} // namespace

// The family is set before build and retranslate run, because the first refresh looks it up in the
// font list. Labels are created without text and get it from retranslate, here and on each
// language change.
TextToolPanel::TextToolPanel(TextToolActions actions, InstalledFontLinks fonts, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_fonts(std::move(fonts))
    , m_family(offeredFontFamilies().front())
{
    setObjectName(u"textToolPanel"_s);
    build();
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &TextToolPanel::retranslate);
    retranslate();
}

void TextToolPanel::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_title = sectionLabel(this);
    outer->addWidget(m_title);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_sectionTitle = sectionLabel(content);
    column->addWidget(m_sectionTitle);
    m_field = new QLineEdit(content);
    m_field->setObjectName(u"textField"_s);
    column->addWidget(m_field);
    // textEdited reports typing only, not setText or clear, so loading an element's text or
    // emptying the field does not send an update.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (textSelected() && m_actions.updateText)
            m_actions.updateText(m_selected->id, text);
    });
    m_add = new QPushButton(content);
    m_add->setObjectName(u"addTextButton"_s);
    connect(m_add, &QPushButton::clicked, this, &TextToolPanel::addNewText);
    column->addWidget(m_add);

    m_fontTitle = sectionLabel(content);
    column->addWidget(m_fontTitle);
    m_fontList = new QComboBox(content);
    m_fontList->setObjectName(u"fontList"_s);
    m_fontList->setMaxVisibleItems(20);
    // The width hint comes from a minimum of eight characters, not from the longest entry, so a
    // long installed family name cannot widen the panel.
    m_fontList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontList->setMinimumContentsLength(8);
    m_fontList->view()->setMaximumHeight(420);
    // activated fires for the user's choice and not for setCurrentIndex, so refresh does not start
    // a font load. The family comes from the item data because the visible text may carry a
    // prefix.
    connect(m_fontList, &QComboBox::activated, this,
            [this](int index) { onFontChosen(m_fontList->itemData(index).toString()); });
    column->addWidget(m_fontList);
    fillFontList();

    m_sizeTitle = sectionLabel(content);
    column->addWidget(m_sizeTitle);
    m_sizeSlider = new QSlider(Qt::Horizontal, content);
    m_sizeSlider->setObjectName(u"fontSizeSlider"_s);
    m_sizeSlider->setRange(40, 360);
    // A value equal to the rounded, clamped size is ignored, so the slider does not overwrite what
    // it cannot show. A size of 80.4 sits at 80 and one of 500 sits at 360; both stay as they are
    // until the slider moves elsewhere.
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) {
        if (value != int(std::lround(std::clamp(m_size, 40.0, 360.0))))
            setFontSize(value);
    });
    column->addWidget(m_sizeSlider);
    auto *presetRow = new QHBoxLayout;
    for (double preset : kPresets) {
        auto *button = new QPushButton(content);
        button->setObjectName(u"sizePreset_"_s + QString::number(int(preset)));
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, preset] { setFontSize(preset); });
        presetRow->addWidget(button);
        m_presets.append(button);
    }
    column->addLayout(presetRow);

    m_colorTitle = sectionLabel(content);
    column->addWidget(m_colorTitle);
    auto *swatchGrid = new QGridLayout;
    for (Argb color : kTextSwatches) {
        QToolButton *swatch = swatchButton(content, "textSwatch_", color);
        connect(swatch, &QToolButton::clicked, this, [this, color] { setTextColor(color); });
        // The list size before the append is the new swatch's index: the eighth has index 7 and
        // goes to row 1, column 2.
        swatchGrid->addWidget(swatch, int(m_swatches.size()) / 5, int(m_swatches.size()) % 5);
        m_swatches.append(swatch);
    }
    column->addLayout(swatchGrid);
    m_customColor = new QPushButton(content);
    m_customColor->setObjectName(u"customTextColorButton"_s);
    connect(m_customColor, &QPushButton::clicked, this, [this] { chooseCustomColor(false); });
    column->addWidget(m_customColor);
    m_sampleColor = new QPushButton(content);
    m_sampleColor->setObjectName(u"sampleTextColorButton"_s);
    connect(m_sampleColor, &QPushButton::clicked, this, &TextToolPanel::sampleTextColor);
    column->addWidget(m_sampleColor);

    m_strokeSwitch = new QCheckBox(content);
    m_strokeSwitch->setObjectName(u"strokeSwitch"_s);
    // clicked is used rather than toggled, so the setChecked call in refresh does not come back
    // here as a change by the user.
    connect(m_strokeSwitch, &QCheckBox::clicked, this, &TextToolPanel::setStrokeEnabled);
    column->addWidget(m_strokeSwitch);
    m_strokeBox = new QWidget(content);
    auto *strokeColumn = new QVBoxLayout(m_strokeBox);
    strokeColumn->setContentsMargins(0, 0, 0, 0);
    m_strokeWidthTitle = sectionLabel(m_strokeBox, false);
    strokeColumn->addWidget(m_strokeWidthTitle);
    m_strokeSlider = new QSlider(Qt::Horizontal, m_strokeBox);
    m_strokeSlider->setObjectName(u"strokeWidthSlider"_s);
    // The slider starts at 1 because a width of 0 means no outline, which is the switch's part.
    m_strokeSlider->setRange(1, 40);
    connect(m_strokeSlider, &QSlider::valueChanged, this, [this](int value) {
        if (value != int(std::lround(std::clamp(m_strokeWidth, 1.0, 40.0))))
            setStrokeWidth(value);
    });
    strokeColumn->addWidget(m_strokeSlider);
    m_strokeColorTitle = sectionLabel(m_strokeBox, false);
    strokeColumn->addWidget(m_strokeColorTitle);
    auto *strokeGrid = new QGridLayout;
    for (Argb color : kStrokeSwatches) {
        QToolButton *swatch = swatchButton(m_strokeBox, "strokeSwatch_", color);
        connect(swatch, &QToolButton::clicked, this, [this, color] { setStrokeColor(color); });
        strokeGrid->addWidget(swatch, int(m_strokeSwatches.size()) / 5, int(m_strokeSwatches.size()) % 5);
        m_strokeSwatches.append(swatch);
    }
    strokeColumn->addLayout(strokeGrid);
    m_customStrokeColor = new QPushButton(m_strokeBox);
    m_customStrokeColor->setObjectName(u"customStrokeColorButton"_s);
    connect(m_customStrokeColor, &QPushButton::clicked, this, [this] { chooseCustomColor(true); });
    strokeColumn->addWidget(m_customStrokeColor);
    column->addWidget(m_strokeBox);

    m_formatTitle = sectionLabel(content);
    column->addWidget(m_formatTitle);
    auto *formatRow = new QHBoxLayout;
    m_bold = new QPushButton(content);
    m_bold->setObjectName(u"boldButton"_s);
    m_italicButton = new QPushButton(content);
    m_italicButton->setObjectName(u"italicButton"_s);
    for (QPushButton *button : {m_bold, m_italicButton}) {
        button->setCheckable(true);
        formatRow->addWidget(button);
    }
    connect(m_bold, &QPushButton::clicked, this, &TextToolPanel::toggleBold);
    connect(m_italicButton, &QPushButton::clicked, this, &TextToolPanel::toggleItalic);
    column->addLayout(formatRow);

    m_alignTitle = sectionLabel(content);
    column->addWidget(m_alignTitle);
    auto *alignRow = new QHBoxLayout;
    // refresh repeats this order and retranslate names the buttons in it, so a change here must be
    // made in all three places.
    const Qt::Alignment alignments[] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft};
    for (Qt::Alignment alignment : alignments) {
        auto *button = new QPushButton(content);
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, alignment] {
            // The choice stays in the panel: the canvas draws every text
            // centred and no element field holds an alignment.
            m_alignment = alignment;
            applyStyleToSelection();
            refresh();
        });
        alignRow->addWidget(button);
        m_alignButtons.append(button);
    }
    column->addLayout(alignRow);
    column->addStretch(1);
    // Rows of buttons share the panel's 280 pixels whatever their texts.
    for (QPushButton *button : content->findChildren<QPushButton *>()) {
        // This runs after the last button is made, and the search also goes down into the outline
        // box. Swatches are QToolButtons, so they are not found and keep their fixed 32 by 32
        // size.
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
}

// Sets the texts that depend on the language alone. Titles that also depend on the selection or on
// a current number are left to the refresh at the end.
void TextToolPanel::retranslate()
{
    const bool english = isEnglishNotifier().value();
    m_field->setLayoutDirection(english ? Qt::LeftToRight : Qt::RightToLeft);
    m_title->setText(tv::tr(u"כלי טקסט"_s));
    m_add->setText(u"+ "_s + tv::tr(u"הוסף לקנבס"_s));
    m_fontTitle->setText(tv::tr(u"פונט"_s));
    const QString presetNames[] = {tv::tr(u"קטן"_s), tv::tr(u"רגיל"_s), tv::tr(u"בינוני"_s), tv::tr(u"גדול"_s)};
    for (int i = 0; i < m_presets.size(); ++i)
        m_presets[i]->setText(presetNames[i]);
    m_colorTitle->setText(tv::tr(u"צבע טקסט"_s));
    m_customColor->setText(tv::tr(u"בחר צבע מותאם"_s));
    m_customStrokeColor->setText(tv::tr(u"בחר צבע מותאם"_s));
    m_sampleColor->setText(tv::tr(u"דגום צבע מהמסגרת"_s));
    m_strokeSwitch->setText(tv::tr(u"קו מתאר (Stroke)"_s));
    m_strokeColorTitle->setText(tv::tr(u"צבע קו המתאר"_s));
    m_formatTitle->setText(tv::tr(u"עיצוב טקסט"_s));
    m_bold->setText(tv::tr(u"מודגש"_s));
    m_italicButton->setText(tv::tr(u"נטוי"_s));
    m_alignTitle->setText(tv::tr(u"יישור טקסט"_s));
    const QString alignNames[] = {tv::tr(u"ימין"_s), tv::tr(u"מרכז"_s), tv::tr(u"שמאל"_s)};
    for (int i = 0; i < m_alignButtons.size(); ++i)
        m_alignButtons[i]->setText(alignNames[i]);
    refresh();
}

// Clearing the list loses its current entry, so a refresh has to follow to select the family
// again.
void TextToolPanel::fillFontList()
{
    const QSignalBlocker block(m_fontList);
    m_fontList->clear();
    auto addEntry = [this](const QString &family, bool system) {
        // The mark goes into the visible text only. The data holds the bare family name, which
        // findData and onFontChosen rely on.
        m_fontList->addItem(system ? u"🖥 "_s + family : family, family);
        QFont font(family);
        font.setPixelSize(14);
        m_fontList->setItemData(m_fontList->count() - 1, font, Qt::FontRole);
    };
    for (const QString &family : offeredFontFamilies())
        addEntry(family, false);
    for (const QString &family : m_systemFamilies)
        addEntry(family, true);
}

// Copies the current values into the controls and calls no action, so it can be repeated freely.
// Signals are blocked where setting a control would otherwise look like a change.
void TextToolPanel::refresh()
{
    const bool selected = textSelected();
    m_sectionTitle->setText(selected ? tv::tr(u"עדכן טקסט"_s) : tv::tr(u"הוסף טקסט חדש"_s));
    m_field->setPlaceholderText(selected ? tv::tr(u"עדכן טקסט..."_s) : tv::tr(u"הכנס טקסט..."_s));
    m_add->setVisible(!selected);

    // A family missing from the list is shown as the first offered font, but m_family itself is
    // not changed.
    int index = m_fontList->findData(m_family);
    if (index < 0)
        index = m_fontList->findData(offeredFontFamilies().front());
    {
        const QSignalBlocker block(m_fontList);
        m_fontList->setCurrentIndex(index);
    }
    QFont shown(m_fontList->itemData(index).toString());
    shown.setWeight(QFont::DemiBold);
    m_fontList->setFont(shown);

    m_sizeTitle->setText(tv::tr(u"גודל פונט"_s) + u": "_s + QString::number(std::lround(m_size)));
    {
        const QSignalBlocker block(m_sizeSlider);
        // The title shows the real size rounded, while the slider is held to its range: a size of
        // 500 reads 500 in the title and 360 on the slider.
        m_sizeSlider->setValue(int(std::lround(std::clamp(m_size, 40.0, 360.0))));
    }
    // Buttons toggle themselves when clicked, so their state is set again from the size. The
    // tolerance is under one pixel: 119.5 checks the 120 button, 119 does not.
    for (int i = 0; i < m_presets.size(); ++i)
        m_presets[i]->setChecked(std::abs(m_size - kPresets[i]) < 1);
    markSwatches(m_swatches, m_color);
    m_customColor->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(QColor::fromRgba(m_color).name()));

    // There is no separate flag for the outline: a width above 0 is what switches it on and shows
    // its controls.
    m_strokeSwitch->setChecked(m_strokeWidth > 0);
    m_strokeBox->setVisible(m_strokeWidth > 0);
    m_strokeWidthTitle->setText(tv::tr(u"עובי"_s) + u": "_s + QString::number(std::lround(m_strokeWidth)));
    {
        const QSignalBlocker block(m_strokeSlider);
        m_strokeSlider->setValue(int(std::lround(std::clamp(m_strokeWidth, 1.0, 40.0))));
    }
    markSwatches(m_strokeSwatches, m_strokeColor);

    // Only 700 counts as bold; a stored 600 leaves the button unchecked.
    m_bold->setChecked(m_weight == 700);
    m_italicButton->setChecked(m_italic);
    const Qt::Alignment alignments[] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft};
    for (int i = 0; i < m_alignButtons.size(); ++i)
        m_alignButtons[i]->setChecked(alignments[i] == m_alignment);
}

// Installed families are asked for on the first show, not at construction. The flag is set before
// the call, so showing the panel again while the answer is pending does not start a second
// request.
void TextToolPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadSelectedText();
    if (!m_systemFontsAsked) {
        m_systemFontsAsked = true;
        loadSystemFonts();
    }
}

// An element equal to the present one is ignored, so handing back an unchanged element costs no
// reload. With nothing selected, the values and the field text of the last text remain for the
// next one.
void TextToolPanel::setSelectedElement(const std::optional<DesignerElement> &element)
{
    if (element == m_selected)
        return;
    m_selected = element;
    loadSelectedText();
}

bool TextToolPanel::textSelected() const
{
    return m_selected && m_selected->type == DesignerElementType::text;
}

// Takes over the values of a selected text element; for other types, or none, the panel's values
// stay and only the controls are refreshed.
void TextToolPanel::loadSelectedText()
{
    if (textSelected()) {
        const DesignerElement &e = *m_selected;
        const QString text = e.text.value_or(QString());
        // Setting the same text again would still move the cursor to the end, which would disturb
        // someone typing in the middle of a word.
        if (m_field->text() != text)
            m_field->setText(text);
        // Without a style, the element supplies just its own colour, and size, weight, italic and
        // family stay as the panel has them. With one, the style's colour comes before the
        // element's.
        if (!e.textStyle) {
            m_color = e.color;
        } else {
            const DesignerTextStyle &style = *e.textStyle;
            m_size = style.fontSize;
            m_color = style.color.value_or(e.color);
            m_weight = style.fontWeight;
            m_italic = style.italic;
            // Stored names are mapped to list entries: "Rubik-Bold" becomes Rubik, and an absent
            // name becomes the first offered font.
            m_family = matchFontFamily(style.fontFamily.value_or(QString()), m_systemFamilies);
        }
        // The outline belongs to the element and not to its style, so it is read whether or not a
        // style exists.
        m_strokeWidth = e.strokeWidth;
        m_strokeColor = e.strokeColor;
    }
    refresh();
}

// Packs the whole style, so changing one value sends the others along with it. The outline travels
// separately, through updateStroke or as arguments of addText.
DesignerTextStyle TextToolPanel::currentTextStyle() const
{
    DesignerTextStyle style;
    style.fontFamily = m_family;
    style.fontSize = m_size;
    style.fontWeight = m_weight;
    style.italic = m_italic;
    style.color = m_color;
    return style;
}

// The callback is tested first because calling an empty std::function throws.
void TextToolPanel::applyStyleToSelection()
{
    if (textSelected() && m_actions.updateStyle)
        m_actions.updateStyle(m_selected->id, currentTextStyle());
}

void TextToolPanel::applyStrokeToSelection()
{
    if (textSelected() && m_actions.updateStroke)
        m_actions.updateStroke(m_selected->id, m_strokeWidth, m_strokeColor);
}

void TextToolPanel::addNewText()
{
    // An empty field gives the default text, but spaces count as text and are passed on as typed.
    const QString text = m_field->text().isEmpty() ? tv::tr(u"טקסט חדש"_s) : m_field->text();
    if (m_actions.addText)
        m_actions.addText(text, QPointF(150, 150), currentTextStyle(), m_strokeWidth, m_strokeColor);
    m_field->clear();
}

// The value must be stored before it is applied, since currentTextStyle reads the member. The size
// is not limited to the slider's range here.
void TextToolPanel::setFontSize(double size)
{
    m_size = size;
    applyStyleToSelection();
    refresh();
}

void TextToolPanel::setTextColor(Argb color)
{
    m_color = color;
    applyStyleToSelection();
    refresh();
}

void TextToolPanel::setStrokeEnabled(bool on)
{
    // Switching on keeps a width that is already above 0 and otherwise starts at 6. Switching off
    // stores 0, so 12 switched off and on again comes back as 6.
    m_strokeWidth = on ? (m_strokeWidth > 0 ? m_strokeWidth : kDefaultStrokeWidth) : 0;
    applyStrokeToSelection();
    refresh();
}

void TextToolPanel::setStrokeWidth(double width)
{
    m_strokeWidth = width;
    applyStrokeToSelection();
    refresh();
}

void TextToolPanel::setStrokeColor(Argb color)
{
    m_strokeColor = color;
    applyStrokeToSelection();
    refresh();
}

void TextToolPanel::toggleBold()
{
    // Any weight other than 700 becomes 700, so a stored 600 turns bold on the first press and
    // goes to 400 on the second.
    m_weight = m_weight == 700 ? 400 : 700;
    applyStyleToSelection();
    refresh();
}

void TextToolPanel::toggleItalic()
{
    m_italic = !m_italic;
    applyStyleToSelection();
    refresh();
}

// Adds the installed families below the offered ones. Without a listFamilies link the list stays
// as it is.
QCoro::Task<> TextToolPanel::loadSystemFonts()
{
    if (!m_fonts.listFamilies)
        co_return;
    QPointer<TextToolPanel> guard(this);
    // Asked without exclusions (the service keeps the first caller's for
    // the whole run, and the collage must still see every family); the
    // offered names are dropped here.
    const QStringList all = co_await m_fonts.listFamilies();
    // The panel may have been deleted during the wait, so no member is touched before this check.
    if (!guard)
        co_return;
    // Names are compared in lower case, so an installed "rubik" is not listed beside the offered
    // Rubik.
    QSet<QString> offered;
    for (const QString &family : offeredFontFamilies())
        offered.insert(family.toLower());
    m_systemFamilies.clear();
    for (const QString &family : all) {
        if (!offered.contains(family.toLower()))
            m_systemFamilies.append(family);
    }
    fillFontList();
    refresh();
}

// The family is taken by value because the coroutine needs its own copy after the wait, when the
// caller's string may be gone.
QCoro::Task<> TextToolPanel::onFontChosen(QString family)
{
    QPointer<TextToolPanel> guard(this);
    // Only installed families are loaded here. The result is not examined, so the chosen family is
    // applied even if loading reports failure.
    if (m_fonts.ensureLoaded && m_systemFamilies.contains(family))
        co_await m_fonts.ensureLoaded(family);
    if (!guard)
        co_return;
    m_family = family;
    applyStyleToSelection();
    refresh();
}

QCoro::Task<> TextToolPanel::sampleTextColor()
{
    if (!m_actions.sampleColor)
        co_return;
    QPointer<TextToolPanel> guard(this);
    const std::optional<QColor> color = co_await m_actions.sampleColor();
    // No colour means no change. The alpha byte is forced to full, so 0x80FF0000 becomes
    // 0xFFFF0000.
    if (guard && color)
        setTextColor(color->rgba() | 0xFF000000u);
}

QColorDialog *TextToolPanel::newColorDialog(bool outline)
{
    // The dialog is a child of the panel and opens on the colour it is to replace, so deleting the
    // panel deletes it too.
    auto *dialog = new QColorDialog(QColor::fromRgba(outline ? m_strokeColor : m_color), this);
    dialog->setObjectName(u"textColorDialog"_s);
    dialog->setWindowTitle(outline ? tv::tr(u"בחר צבע קו מתאר"_s) : tv::tr(u"בחר צבע"_s));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    return dialog;
}

QCoro::Task<> TextToolPanel::chooseCustomColor(bool outline)
{
    QPointer<TextToolPanel> guard(this);
    QPointer<QColorDialog> dialogGuard = newColorDialog(outline);
    const int code = co_await runDialog(dialogGuard);
    // Both guards are needed: the setters use the panel, and the colour is read from the dialog
    // after it closes. Any result but Accepted leaves the colour unchanged.
    if (!guard || !dialogGuard || code != QDialog::Accepted)
        co_return;
    const Argb picked = dialogGuard->currentColor().rgba() | 0xFF000000u;
    if (outline)
        setStrokeColor(picked);
    else
        setTextColor(picked);
}

} // namespace tv
