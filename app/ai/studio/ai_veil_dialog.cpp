/*
 * Covers the context's top-level window with a frameless modal window, fills it with the veil
 * colour and places one rounded card on it. Geometry flows one way: a move or resize of the
 * context window, seen through an event filter, sets the dialog's geometry, and the dialog's own
 * resize event then asks the caller's function where the card goes. A press outside the card is
 * announced by a signal and, if the caller allowed it, rejects the dialog.
 */
#include "app/ai/studio/ai_veil_dialog.h"

#include "app/core/texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Paints its rounded ground and clips its children to it.
class RoundedCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Window));
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        // Painting round corners does not stop child widgets from drawing over them, so the same
        // shape is also set as the mask. It has to be rebuilt at each new size.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

AiVeilDialog::AiVeilDialog(QWidget *context, QColor veil, bool closesOnOutsideClick,
                           std::function<QRect(QSize)> cardRect)
    : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_veil(veil)
    , m_closesOnOutside(closesOnOutsideClick)
    , m_cardRect(std::move(cardRect))
    , m_context(context ? context->window() : nullptr)
{
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setLayoutDirection(appTextDirection());
    m_card = new RoundedCard(this);
    m_card->setObjectName(u"aiDialogCard"_s);
    m_card->setAutoFillBackground(false);
    if (m_context)
        m_context->installEventFilter(this);
    // Comes after the card exists, because the resize event that this geometry leads to uses
    // m_card and m_cardRect.
    placeOverContext();
}

void AiVeilDialog::placeOverContext()
{
    if (m_context)
        setGeometry(m_context->geometry());
    else if (size().isEmpty())
        resize(1200, 900);
}

bool AiVeilDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_context && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverContext();
    return QDialog::eventFilter(watched, event);
}

void AiVeilDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_card->setGeometry(m_cardRect(size()));
}

void AiVeilDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_veil);
}

void AiVeilDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        emit outsideClicked();
        if (m_closesOnOutside) {
            // Set before reject(), so a slot that runs on the close already reads the right answer
            // from closedByOutsideClick().
            m_outside = true;
            reject();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace tv
