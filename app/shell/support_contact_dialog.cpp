/*
 * Implements the link widget and its card, which is a child of the link's window, built on first
 * showing and then hidden and reused. Pointer events of both end in pointerEntered and
 * pointerLeft, which share one hide timer. Copying a number, by its button or because a chat link
 * did not open, records it in m_copiedPhone, and applyCopiedMark derives the look of the copy
 * buttons from that value. The clock, the URL opener and the clipboard come through
 * SupportContactLinks.
 */
#include "app/shell/support_contact_dialog.h"

#include "app/core/external_open.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr char32_t kHelpGlyph = 0xE621;
constexpr char32_t kCopyGlyph = 0xF66C;
constexpr char32_t kCopyFallbackGlyph = 0xE14D; // content_copy, where the font lacks the first
constexpr char32_t kCheckGlyph = 0xE156;
constexpr char32_t kChatGlyph = 0xE0B7; // a neutral chat bubble stands in for the service's logo
const QColor kCopiedGreen(0x43, 0xA0, 0x47);

QFont sized(const QFont &base, int pixels, int weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(qtWeight(weight));
    return f;
}

// The card: a raised rounded surface with a thin outline.
class SupportCard : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp
        // and is not cut off at the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(box, c.surface);
        p.setPen(QPen(withOpacity(c.outline, 0.2), 1));
        p.drawPath(box);
    }
};

} // namespace

QList<SupportContact> defaultSupportContacts()
{
    return {{u"Dana"_s, u"050-000-0001"_s}, {u"Noa"_s, u"050-000-0002"_s}};
}

QString supportChatDigits(const QString &phone)
{
    QString digits;
    for (QChar ch : phone) {
        if (ch >= u'0' && ch <= u'9')
            digits += ch;
    }
    // The zero goes before the prefix is tested: "050-1234567" is 0501234567 here, then 501234567,
    // and ends as 972501234567. Only one leading zero is dropped.
    if (digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (!digits.startsWith(u"972"_s))
        digits.prepend(u"972"_s);
    return digits;
}

SupportContactDialog::SupportContactDialog(QList<SupportContact> contacts, SupportContactLinks links, QWidget *parent)
    : QWidget(parent)
    , m_contacts(std::move(contacts))
    , m_links(std::move(links))
{
    setObjectName(u"supportContactLink"_s);
    // Callers may leave any of these three empty. The clock must be settled before the timers are
    // made from it, and the two functions are later called without a check.
    if (!m_links.clock)
        m_links.clock = &systemClock();
    if (!m_links.openUrl)
        m_links.openUrl = [](const QUrl &url) { return openExternalUrl(url); };
    if (!m_links.copyText)
        m_links.copyText = [](const QString &text) { QApplication::clipboard()->setText(text); };
    m_hideTimer = m_links.clock->createTimer();
    m_copiedTimer = m_links.clock->createTimer();
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);

    const QColor primary = currentAppTheme().colors.primary;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(5);
    auto *icon = new TextLabel(materialIcon(kHelpGlyph), this);
    icon->setFont(materialIconFont(15));
    auto *text = new TextLabel(this);
    m_linkText = text;
    text->setObjectName(u"supportLinkText"_s);
    text->setFont(sized(font(), 11, 500));
    for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(text)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, primary);
        w->setPalette(p);
        row->addWidget(w);
    }
    // Needs m_linkText, which is set above and used unchecked. No card exists yet, so the header
    // and the copy buttons are passed over.
    applyTexts();
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &SupportContactDialog::applyTexts);
}

void SupportContactDialog::applyTexts()
{
    m_linkText->setText(tv::tr(u"צור קשר לעזרה"_s));
    if (m_header)
        m_header->setText(tv::tr(u"צריך עזרה? נשמח לעזור"_s));
    // The copy buttons' tooltips are translated there, so a language switch has to go through it
    // too. A visible card is then placed again because the new header may change its width; a
    // hidden one is placed when it is next shown.
    applyCopiedMark();
    if (isPopupShown())
        placeCard();
}

SupportContactDialog::~SupportContactDialog()
{
    m_hideTimer->stop();
    m_copiedTimer->stop();
    // The card belongs to the window, which may outlive this link, so it is deleted here. If the
    // window has already destroyed it, the QPointer is null and the delete does nothing.
    delete m_card.data();
}

bool SupportContactDialog::isPopupShown() const
{
    return m_card && m_card->isVisible();
}

// Builds the card as a child of the window, not of the link, since a child widget is clipped to
// its parent and the card lies above the link. It is left unplaced and hidden; showPopup does the
// rest.
void SupportContactDialog::buildCard()
{
    QWidget *host = window();
    auto *card = new SupportCard(host);
    card->setObjectName(u"supportContactCard"_s);
    card->setAttribute(Qt::WA_Hover);
    card->installEventFilter(this);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);

    const AppColorScheme &c = currentAppTheme().colors;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(0);
    auto *header = new TextLabel(tv::tr(u"צריך עזרה? נשמח לעזור"_s), card);
    m_header = header;
    header->setFont(sized(font(), 11, 400));
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::WindowText, withOpacity(c.onSurface, 0.6));
    header->setPalette(headerPalette);
    column->addWidget(header);
    column->addSpacing(8);

    // The position in this list must match the position in m_contacts, because applyCopiedMark
    // pairs the two by index.
    m_copyButtons.clear();
    for (int i = 0; i < m_contacts.size(); ++i) {
        const SupportContact &contact = m_contacts[i];
        auto *contactRow = new QToolButton(card);
        contactRow->setObjectName(u"supportContactRow%1"_s.arg(i));
        contactRow->setAutoRaise(true);
        contactRow->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(contactRow);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(0);
        auto *logo = new TextLabel(materialIcon(kChatGlyph), contactRow);
        logo->setFont(materialIconFont(15));
        logo->setFixedSize(15, 15);
        line->addWidget(logo);
        line->addSpacing(8);
        auto *name = new TextLabel(contact.name, contactRow);
        name->setFont(sized(font(), 13, 600));
        line->addWidget(name);
        line->addSpacing(10);
        auto *phone = new TextLabel(contact.phone, contactRow);
        phone->setObjectName(u"supportPhone"_s);
        // The UI fonts' digits are already of one width (Qt 6.4 cannot ask
        // for tabular figures).
        phone->setFont(sized(font(), 13, 400));
        phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(phone);
        line->addSpacing(10);
        auto *copy = new QToolButton(contactRow);
        copy->setObjectName(u"supportCopy%1"_s.arg(i));
        copy->setAutoRaise(true);
        copy->setFont(materialIconFont(13));
        copy->setCursor(Qt::PointingHandCursor);
        line->addWidget(copy);
        m_copyButtons << copy;
        // A tool button computes its size hint from its own text and icon and ignores a layout
        // placed inside it; without this minimum the row would be too small for its labels.
        contactRow->setMinimumSize(line->sizeHint());
        connect(contactRow, &QToolButton::clicked, this, [this, i] { openChat(i); });
        // The copy button lies inside the row's button but takes its own click, so copying does
        // not open the chat as well.
        connect(copy, &QToolButton::clicked, this, [this, i] { copyNumber(i); });
        column->addWidget(contactRow);
    }
    m_card = card;
    // Gives the copy buttons their first glyph, colour and tooltip, so it comes before the card is
    // sized. It also shows a mark that is still running from a copy made before the card existed.
    applyCopiedMark();
    card->adjustSize();
}

void SupportContactDialog::placeCard()
{
    if (!m_card)
        return;
    m_card->adjustSize();
    // The card's bottom centre sits 6 units above the link's top centre.
    const QPoint linkTop = mapTo(window(), QPoint(width() / 2, 0));
    // Both points are in window coordinates, which are the card's parent coordinates. With the
    // link's top centre at (360, 500) and a card of 200 by 90, the card moves to (260, 404), and
    // its bottom edge is at 494.
    m_card->move(linkTop.x() - m_card->width() / 2, linkTop.y() - 6 - m_card->height());
}

void SupportContactDialog::showPopup()
{
    if (!m_card)
        buildCard();
    // Placing before showing keeps the card from appearing at an old position; raising puts it
    // above sibling widgets of the window.
    placeCard();
    m_card->show();
    m_card->raise();
}

void SupportContactDialog::hidePopup()
{
    if (m_card)
        m_card->hide();
}

void SupportContactDialog::pointerEntered()
{
    // Stopped even when the card is already open: this is what cancels the pending hide when the
    // pointer crosses the gap between link and card.
    m_hideTimer->stop();
    if (!isPopupShown())
        showPopup();
}

void SupportContactDialog::pointerLeft()
{
    // A new leave restarts the full delay. Leaving at 0 ms and entering the card at 100 ms cancels
    // the hide; leaving again at 300 ms closes it at 480 ms. The callback checks the state afresh,
    // as a click may have closed the card meanwhile.
    m_hideTimer->stop();
    QPointer<SupportContactDialog> self(this);
    m_hideTimer->startSingleShot(kHideDelay, [self] {
        if (self && self->isVisible() && self->isPopupShown())
            self->hidePopup();
    });
}

void SupportContactDialog::linkClicked()
{
    // Hovering has usually opened the card before the click, so that click closes it and the next
    // one opens it again without the pointer leaving the link.
    if (!isPopupShown())
        pointerEntered();
    else
        hidePopup();
}

void SupportContactDialog::openChat(int index)
{
    if (index < 0 || index >= m_contacts.size())
        return;
    // The base and the digits are joined as they are, so the base must bring its own separator at
    // the end.
    const QUrl url(m_links.chatLinkBase + supportChatDigits(m_contacts[index].phone));
    // The launcher here answers with a result, not an error: a launcher that
    // could not open the link leaves the number on the clipboard instead.
    if (!m_links.openUrl(url))
        copyNumber(index);
}

void SupportContactDialog::copyNumber(int index)
{
    if (index < 0 || index >= m_contacts.size())
        return;
    const QString phone = m_contacts[index].phone;
    m_links.copyText(phone);
    // The mark is kept as a number, not an index, so contacts that share a number are marked
    // together.
    m_copiedPhone = phone;
    applyCopiedMark();
    // Copying again restarts the time: copies at 0 and 1500 ms leave the mark until 3500 ms, and a
    // different number takes the mark over at once.
    m_copiedTimer->stop();
    QPointer<SupportContactDialog> self(this);
    m_copiedTimer->startSingleShot(kCopiedMarkTime, [self] {
        if (!self)
            return;
        self->m_copiedPhone.reset();
        self->applyCopiedMark();
    });
}

// Sets the buttons entirely from m_copiedPhone, the theme and the language, so it can be called
// after a change to any of them. Before the card is built the list is empty and nothing happens.
void SupportContactDialog::applyCopiedMark()
{
    const AppColorScheme &c = currentAppTheme().colors;
    const bool copyGlyphExists = QFontMetrics(materialIconFont(13)).inFontUcs4(kCopyGlyph);
    for (int i = 0; i < m_copyButtons.size(); ++i) {
        QToolButton *button = m_copyButtons[i];
        const bool copied = m_copiedPhone && *m_copiedPhone == m_contacts[i].phone;
        button->setText(materialIcon(copied ? kCheckGlyph : copyGlyphExists ? kCopyGlyph : kCopyFallbackGlyph));
        button->setToolTip(copied ? tv::tr(u"הועתק"_s) : tv::tr(u"העתק מספר"_s));
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, copied ? kCopiedGreen : withOpacity(c.onSurface, 0.35));
        button->setPalette(p);
    }
}

void SupportContactDialog::enterEvent(QEnterEvent *event)
{
    pointerEntered();
    QWidget::enterEvent(event);
}

void SupportContactDialog::leaveEvent(QEvent *event)
{
    pointerLeft();
    QWidget::leaveEvent(event);
}

void SupportContactDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        linkClicked();
    QWidget::mouseReleaseEvent(event);
}

bool SupportContactDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Moving from the card onto one of its rows sends the card no Leave, so the hide delay starts
    // when the pointer leaves the card as a whole. The events are observed, not consumed, and the
    // card still handles them.
    if (watched == m_card) {
        if (event->type() == QEvent::Enter)
            pointerEntered();
        else if (event->type() == QEvent::Leave)
            pointerLeft();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tv
