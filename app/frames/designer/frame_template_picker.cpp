/*
 * Shows the frame templates as a grid of clickable cards and reports the one the user picks.
 * setTemplates builds one card per template, and a click emits templatePicked with the template at
 * that card's index. A card does not highlight itself: on mouse enter and leave it tells the
 * picker, whose setHoveredTemplate then switches the highlight of all cards, so the picker holds
 * the one hovered id. The cards paint their own preview, name, type and dimensions, which is why a
 * language change only needs to repaint them.
 */
#include "app/frames/designer/frame_template_picker.h"

#include "app/core/notifiers.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/frames/designer/frame_painter.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QString kindIcon(FrameTemplateType type)
{
    switch (type) {
    case FrameTemplateType::portrait:
        return u"▯"_s;
    case FrameTemplateType::landscape:
        return u"▭"_s;
    case FrameTemplateType::polaroid:
        return u"📷"_s;
    case FrameTemplateType::custom:
        return u"⤒"_s;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// One card; its highlight eases in and out over 200 ms.
class TemplateCard : public QAbstractButton
{
public:
    TemplateCard(FrameTemplatePicker &picker, FrameTemplate frameTemplate, QWidget *parent)
        : QAbstractButton(parent)
        , m_picker(picker)
        , m_template(std::move(frameTemplate))
    {
        setObjectName(u"templateCard_"_s + m_template.id);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(160, 200);
        m_fade.setDuration(200);
        // Each animation step stores the value between 0 and 1 and repaints; paintEvent derives
        // the shadow, border colour and border width from it.
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_highlight = v.toDouble();
            update();
        });
        loadPreview();
    }

    bool hasHeightForWidth() const override { return true; }
    // Keeps the card at 4:5, so 160 wide gives 200 high and 200 gives 250, in line with the
    // minimum size and the size hint.
    int heightForWidth(int width) const override { return qRound(width / 0.8); }
    QSize sizeHint() const override { return QSize(200, 250); }

    void setHighlighted(bool on)
    {
        // The picker calls this on all its cards at every hover change, so those whose state stays
        // the same must not restart their fade.
        if (on == m_on)
            return;
        m_on = on;
        m_fade.stop();
        // Starts from the value now shown, so a fade reversed at 0.4 runs back from 0.4 without a
        // jump.
        m_fade.setStartValue(m_highlight);
        m_fade.setEndValue(on ? 1.0 : 0.0);
        m_fade.start();
    }
    bool highlighted() const { return m_on; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        m_picker.setHoveredTemplate(m_template.id);
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        // Clears the hover only while it is still this card's, so a neighbour that has already
        // taken it keeps it.
        if (m_picker.hoveredTemplateId() == m_template.id)
            m_picker.setHoveredTemplate(std::nullopt);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (m_highlight > 0) {
            // The shadow is drawn before the card, which covers all but its rim. It is shifted
            // down by 2 and is stronger the further the highlight has eased in.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, int(40 * m_highlight)));
            painter.drawRoundedRect(card.translated(0, 2).adjusted(-2, -1, 2, 3), 12, 12);
        }
        // The border goes from grey 224 and width 1 at rest to grey 64 and width 2 when
        // highlighted; halfway it is 144 and 1.5.
        const int grey = int(224 - 160 * m_highlight);
        painter.setPen(QPen(QColor(grey, grey, grey), 1 + m_highlight));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(card, 12, 12);

        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics metrics(font());
        // Padding above and below, two bold lines for the name, one line each for type and
        // dimensions, and two gaps of 4. With both line heights at 16 that is 24 + 32 + 32 + 8 =
        // 96. The text offsets further down use the same parts, so change them together.
        const double infoHeight = 12 * 2 + QFontMetrics(bold).height() * 2 + metrics.height() * 2 + 8;
        const QRectF info(card.left(), card.bottom() - infoHeight, card.width(), infoHeight);
        QPainterPath infoClip;
        infoClip.addRoundedRect(card, 12, 12);
        painter.save();
        // The info strip is a plain rectangle; without this clip it would fill the card's rounded
        // bottom corners.
        painter.setClipPath(infoClip);
        painter.fillRect(info, QColor(0xF5, 0xF5, 0xF5));
        painter.restore();

        const QRectF previewArea
            = QRectF(card.left(), card.top(), card.width(), info.top() - card.top()).adjusted(12, 12, -12, -12);
        const QSizeF t = m_template.size;
        // The preview keeps the template's proportions: 1000 x 2000 in a 160 x 160 area is shown
        // 80 x 160, centred. A template without a size fills the area.
        QSizeF shown = t.isEmpty() ? previewArea.size() : t.scaled(previewArea.size(), Qt::KeepAspectRatio);
        const QRectF preview(previewArea.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        paintPreview(painter, preview);

        QRectF text = info.adjusted(12, 12, -12, -12);
        painter.setPen(Qt::black);
        painter.setFont(bold);
        // The name may wrap to two lines, so it is elided at twice the width, less 20 for the
        // space that wrapping leaves at the end of the first line.
        const QString name = QFontMetrics(bold).elidedText(m_template.name, Qt::ElideRight, int(text.width() * 2 - 20));
        painter.drawText(QRectF(text.left(), text.top(), text.width(), QFontMetrics(bold).height() * 2),
                         Qt::TextWordWrap | Qt::AlignLeading, name);
        // Moves down by two lines even when the name takes one, so type and dimensions sit at the
        // same height on equally sized cards.
        text.setTop(text.top() + QFontMetrics(bold).height() * 2 + 4);
        painter.setFont(font());
        painter.setPen(QColor(0x61, 0x61, 0x61));
        painter.drawText(QRectF(text.left(), text.top(), text.width(), metrics.height()), Qt::AlignLeading,
                         kindIcon(m_template.type) + u" "_s + tv::tr(frameTemplateTypeLabel(m_template.type)));
        text.setTop(text.top() + metrics.height() + 4);
        painter.drawText(QRectF(text.left(), text.top(), text.width(), metrics.height()), Qt::AlignLeading,
                         dimensionsRun(qRound(t.width()), qRound(t.height())));
    }

private:
    // Runs once, from the constructor. Without a built-in picture the file name stays empty and
    // paintPreview draws the placeholder.
    void loadPreview()
    {
        if (!m_template.svgTemplatePath || m_template.svgTemplatePath->isEmpty())
            return;
        m_previewFile = designerFilePath(*m_template.svgTemplatePath, defaultDesignerAssetRoot());
        // Only raster files are decoded here; an SVG is left for paintPreview to render at the
        // size it is shown.
        if (!m_previewFile.toLower().endsWith(u".svg"_s)) {
            QImageReader reader(m_previewFile);
            const QSize natural = reader.size();
            // The scaled size must be set before read(). A 1600 x 800 picture is decoded at 400 x
            // 200, so the card does not hold the full picture.
            if (natural.isValid())
                reader.setScaledSize(natural.scaled(QSize(400, 400), Qt::KeepAspectRatio));
            m_raster = reader.read();
        }
    }

    void paintPreview(QPainter &painter, const QRectF &box)
    {
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        painter.save();
        painter.setClipPath(clip);
        // Painted first, so the template's background shows through the transparent parts of its
        // picture.
        painter.fillRect(box, QColor::fromRgba(m_template.backgroundColor));
        if (!m_previewFile.isEmpty() && m_previewFile.toLower().endsWith(u".svg"_s)) {
            QSvgRenderer svg(m_previewFile);
            svg.render(&painter, box);
        } else if (!m_raster.isNull()) {
            painter.drawImage(box, m_raster);
        } else {
            // A quarter of the left padding, converted from template to preview pixels: padding 80
            // on a template 600 wide, shown 120 wide, gives 20 x 0.2 = 4. The lower bound of 1
            // avoids dividing by zero for a template without a width.
            const double inset = m_template.padding.left / 4 * box.width() / std::max(1.0, m_template.size.width());
            const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
            painter.fillRect(inner, QColor(0xEE, 0xEE, 0xEE));
            QFont icon = font();
            icon.setPixelSize(int(std::max(12.0, inner.height() / 4)));
            painter.setFont(icon);
            painter.setPen(QColor(0x9E, 0x9E, 0x9E));
            painter.drawText(inner, Qt::AlignCenter, kindIcon(m_template.type));
        }
        // Laid over whichever preview was drawn: a strip 16 high, 4 in from the sides and 4 above
        // the bottom.
        if (m_template.type == FrameTemplateType::polaroid) {
            const QRectF strip(box.left() + 4, box.bottom() - 20, box.width() - 8, 16);
            painter.fillRect(strip, QColor(255, 255, 255, 204));
            QFont small = font();
            small.setPixelSize(10);
            small.setBold(true);
            painter.setFont(small);
            painter.setPen(QColor(0x75, 0x75, 0x75));
            painter.drawText(strip, Qt::AlignCenter, u"Polaroid"_s);
        }
        painter.restore();
    }

    // The card sits inside the picker's widget tree and is destroyed with it, so the reference
    // stays valid for the card's life.
    FrameTemplatePicker &m_picker;
    FrameTemplate m_template;
    QString m_previewFile;
    QImage m_raster;
    QVariantAnimation m_fade;
    // The eased amount now shown, while m_on is the state it is heading for.
    double m_highlight = 0;
    bool m_on = false;
};

} // namespace

FrameTemplatePicker::FrameTemplatePicker(bool inChooser, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"frameTemplatePicker"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title exists only outside the chooser and the upload button only inside it, so code
    // using either must check for null.
    if (!inChooser) {
        m_title = new TextLabel(this);
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        layout->addWidget(m_title);
        layout->addSpacing(16);
    }
    m_gridHost = new QWidget(this);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(16);
    if (inChooser) {
        layout->addWidget(m_gridHost);
        layout->addSpacing(32);
        m_upload = new QPushButton(this);
        m_upload->setObjectName(u"uploadFrameTemplateButton"_s);
        connect(m_upload, &QPushButton::clicked, this, &FrameTemplatePicker::uploadRequested);
        auto *uploadRow = new QHBoxLayout;
        uploadRow->addStretch(1);
        uploadRow->addWidget(m_upload);
        uploadRow->addStretch(1);
        layout->addLayout(uploadRow);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area takes over the grid host as its child. In the chooser the grid goes
        // straight into the layout and gets no scrolling of its own.
        scroll->setWidget(m_gridHost);
        layout->addWidget(scroll, 1);
    }
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &FrameTemplatePicker::retranslate);
    // The title and button were created without text; this first call fills them in.
    retranslate();
}

void FrameTemplatePicker::setTemplates(const QList<FrameTemplate> &templates)
{
    // An equal list keeps the present cards, along with their hover and running fades.
    if (templates == m_templates)
        return;
    m_templates = templates;
    // Cards are made once per template list, which is fixed for the run.
    qDeleteAll(m_cards);
    m_cards.clear();
    // The hovered id belonged to a card that has just been deleted and would get no leave event.
    m_hovered.reset();
    for (int i = 0; i < m_templates.size(); ++i) {
        auto *card = new TemplateCard(*this, m_templates[i], m_gridHost);
        // The card remembers its index, not the template, and looks it up in the current list when
        // clicked.
        connect(card, &QAbstractButton::clicked, this, [this, i] {
            if (i < m_templates.size())
                emit templatePicked(m_templates[i]);
        });
        // Three cards to a row: index 4 goes to row 1, column 1.
        m_grid->addWidget(card, i / 3, i % 3);
        m_cards.append(card);
    }
}

QAbstractButton *FrameTemplatePicker::templateButton(int index) const
{
    // An index out of range gives null, so callers must check.
    return index >= 0 && index < m_cards.size() ? m_cards[index] : nullptr;
}

void FrameTemplatePicker::setHoveredTemplate(const std::optional<QString> &id)
{
    m_hovered = id;
    // Cards and templates run in parallel, index for index. No id turns all highlights off. The
    // cast holds because setTemplates puts only TemplateCards into the list.
    for (int i = 0; i < m_cards.size(); ++i)
        static_cast<TemplateCard *>(m_cards[i])->setHighlighted(id && m_templates[i].id == *id);
}

void FrameTemplatePicker::retranslate()
{
    if (m_title)
        m_title->setText(tv::tr(u"בחר תבנית מסגרת"_s));
    if (m_upload)
        m_upload->setText(u"⤒ "_s + tv::tr(u"העלאת מסגרת מהמחשב"_s));
    for (QAbstractButton *card : m_cards)
        card->update();
}

} // namespace tv
