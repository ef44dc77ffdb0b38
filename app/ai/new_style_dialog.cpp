/*
 * Shows a button for one photo, opens the AI studio on a click and reports the studio's result to
 * the owner and then in a snack bar. A new photo, another store or a change of interface language
 * leads to the same refresh, which sets the texts and collapses the button when the store does not
 * know the photo. The studio is awaited in a coroutine that can outlive the button, so it checks
 * that the button still exists after each step that may have destroyed it.
 */
#include "app/ai/new_style_dialog.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/core/service_locator.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tv {

using namespace Qt::StringLiterals;

NewStyleDialog::NewStyleDialog(QString photoId, std::function<void()> onDone, std::optional<QColor> color,
                               bool prominent, QWidget *parent)
    : QPushButton(parent)
    , m_onDone(std::move(onDone))
    , m_color(std::move(color))
    , m_prominent(prominent)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, prominent ? 9 : 4, 10, prominent ? 9 : 4);
    row->setSpacing(6);
    m_icon = new QLabel(u"🎨"_s, this);
    m_icon->setObjectName(u"newStyleIcon"_s);
    m_text = new QLabel(this);
    m_text->setObjectName(u"newStyleText"_s);
    m_text->setTextFormat(Qt::PlainText);
    // The ignored width hint lets a long translation be squeezed instead of forcing the panel
    // wider; in the prominent form the stretch below gives the label the space left over.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = m_text->font();
    font.setWeight(QFont::DemiBold);
    // Pixel sizes turned into points at 96 dpi: 12.5 pixels become 9.375 points.
    font.setPointSizeF(prominent ? 12.5 * 0.75 : 13 * 0.75);
    m_text->setFont(font);
    QFont iconFont = m_icon->font();
    iconFont.setPixelSize(prominent ? 17 : 18);
    m_icon->setFont(iconFont);
    m_chip = new AiLabelChip(u"AI"_s, this);
    // Clicks on the labels and the chip must fall through to the button beneath them, or only the
    // gaps between them would react.
    for (QWidget *w : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_chip)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);
    row->addWidget(m_text, prominent ? 1 : 0);
    row->addWidget(m_chip);
    if (!prominent)
        row->addStretch(0);
    setSizePolicy(prominent ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (m_color) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, *m_color);
        m_icon->setPalette(colours);
        m_text->setPalette(colours);
    }
    connect(this, &QPushButton::clicked, this, [this] {
        // The coroutine starts at once and goes on after this task object is destroyed at the end
        // of the lambda, so nothing has to hold it.
        QCoro::Task<> opening = openAiStudioForImage();
        Q_UNUSED(opening);
    });
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &NewStyleDialog::sync);
    setPhotoId(photoId);
}

void NewStyleDialog::setPhotoId(const QString &photoId)
{
    m_photoId = photoId;
    // Keyed per photo, as the panels that show it find it.
    setObjectName(u"fx_"_s + photoId);
    sync();
}

void NewStyleDialog::setImageStore(ImageStore *store)
{
    m_store = store;
    sync();
}

ImageStore *NewStyleDialog::store() const
{
    if (m_store)
        return m_store;
    // Looked up on each call, so a store registered after this button was made is found at the
    // next refresh.
    return serviceLocator().find<ImageStore>();
}

void NewStyleDialog::sync()
{
    m_text->setText(tv::tr(u"תמונה בסגנון חדש"_s));
    setToolTip(
        tv::tr(u"בוחרים סגנון או כותבים — ה-AI יוצר גרסה חדשה של התמונה (קרדיטים). התוצאה נוספת כתמונה חדשה."_s));
    ImageStore *images = store();
    // Without a store or an id the photo counts as unknown and the button collapses.
    const bool known = images && !m_photoId.isEmpty() && images->findById(m_photoId).has_value();
    // Takes no space at all, whatever the owner's layout asks.
    setMaximumHeight(known ? QWIDGETSIZE_MAX : 0);
    setEnabled(known);
    // Shown again once the owner names a photo the event has: a widget
    // hidden by hand stays hidden in its layout otherwise.
    setVisible(known);
}

void NewStyleDialog::paintEvent(QPaintEvent *)
{
    // The base class is not called, so the plain form paints no ground or frame and only its child
    // labels show.
    if (!m_prominent)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ground = m_color ? QColor(255, 255, 255) : palette().color(QPalette::Highlight);
    ground.setAlphaF(m_color ? 0.10 : 0.09);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

QString NewStyleDialog::snackTextFor(const AiStudioResult &result)
{
    // A title wins over an added name; a result with neither gives an empty text, and then no
    // snack bar is shown.
    if (result.title)
        return tv::tr(u"\"{0}\" נשלח ליצירה — התוצאה תתווסף ליד התמונה המקורית. ההתקדמות בחלונית בפינה."_s,
                      {*result.title});
    if (result.addedName) {
        return result.addedToSpread ? tv::tr(u"התמונה \"{0}\" נוספה לנגלה הנוכחית"_s, {*result.addedName})
                                    : tv::tr(u"התמונה \"{0}\" נוספה ליד התמונה המקורית"_s, {*result.addedName});
    }
    return {};
}

QCoro::Task<> NewStyleDialog::openAiStudioForImage()
{
    QPointer<NewStyleDialog> self(this);
    // A copy, because the owner may point the button at another photo while the studio is open.
    const QString id = m_photoId;
    std::optional<AiStudioResult> result = co_await showAiStudio(this, StudioTab::ai, id, std::nullopt, true);
    if (!self || !result)
        co_return;
    if (self->m_onDone)
        self->m_onDone();
    // The callback may have deleted or hidden the button, so the guard is tested again before the
    // snack bar uses it.
    if (!self || !self->isVisible())
        co_return;
    const QString text = snackTextFor(*result);
    if (!text.isEmpty())
        showAppSnackBar(self, text, SnackStyle::normal);
}

} // namespace tv
