/*
 * Runs the credit purchase from choosing a pack to seeing the credits arrive. startCheckout()
 * fetches a payment link, checks it, opens it in the browser and starts a repeating timer;
 * checkPayment() then compares fresh balances with the one noted beforehand, and a rise ends the
 * wait. State lives in m_phase, m_error and the service's status, and rebuild() derives every view
 * from them, so code that changes one of these calls rebuild() afterwards. The coroutines can
 * outlast the dialog and must test for that after each wait. showAiCreditsDialog() wraps it all
 * into one awaitable yes or no.
 */
#include "app/ai/studio/ai_credits_dialog.h"

#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/external_open.h"
#include "app/core/log.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// These stay the same in light and dark themes: green for finished steps, the best-value badge and
// the done tick, orange for the account notice, and the last for checkout errors.
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kOrange(0xe6, 0x7e, 0x22);
const QColor kError(0xc6, 0x28, 0x28);

// Word wrap is on by default, so callers turn it off for titles and numbers that must stay on one
// line. The name becomes the object name, which updateSteps() relies on to find its labels.
QLabel *plain(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // server texts among them
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QString stepText(int step)
{
    switch (step) {
    case 0:
        return tv::tr(u"לוחצים \"המשך לתשלום\" — נפתח דף תשלום באתר"_s);
    case 1:
        return tv::tr(u"משלמים ב-PayPal (אפשר גם בכרטיס אשראי)"_s);
    default:
        return tv::tr(u"חוזרים לתוכנה — הקרדיטים מופיעים לבד"_s);
    }
}

} // namespace

// Accepts a valid https address that has a host and carries no user name or password before it.
// Anything else, plain http included, makes startCheckout() stop with an error instead of opening
// the browser.
bool isSafeCheckoutUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty() && url.userInfo().isEmpty();
}

AiPackCard::AiPackCard(Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
{
    setObjectName(u"aiPackCard"_s);
    setCursor(m_look.selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// No updateGeometry() is needed here, because sizeHint() depends on the font alone. The cursor
// does depend on the look and has to be set again when the number of packs changes.
void AiPackCard::setLook(const Look &look)
{
    if (look == m_look)
        return;
    m_look = look;
    setCursor(m_look.selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize AiPackCard::sizeHint() const
{
    // Two text lines plus 40 for margins and spacing: a line height of 16 gives 72.
    return {400, fontMetrics().height() * 2 + 40};
}

void AiPackCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Highlight);
    QColor faint = palette().color(QPalette::Text);
    faint.setAlphaF(0.3);
    // The inset of 1 keeps the 2 wide highlight border, which is centred on this edge, completely
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(m_look.highlighted ? QPen(primary, 2) : QPen(faint, 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(box, 12, 12);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF inner = box.adjusted(14, 8, -14, -8);
    // Absolute: the sides are chosen here, the painter must not mirror them.
    const Qt::Alignment start = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    const Qt::Alignment end = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute;
    QFont bold = font();
    bold.setBold(true);
    const double lineHeight = QFontMetricsF(bold).height();
    p.setFont(bold);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), lineHeight), start | Qt::AlignVCenter,
               tv::tr(u"{0} קרדיטים"_s, {QString::number(m_look.pack.credits)}));
    p.setFont(font());
    QColor muted = palette().color(QPalette::Text);
    muted.setAlphaF(0.6);
    p.setPen(muted);
    p.drawText(QRectF(inner.left(), inner.top() + lineHeight + 4, inner.width(), lineHeight), start | Qt::AlignVCenter,
               tv::tr(u"{0}{1} לתמונה"_s, {m_look.pack.currencySymbol(), m_look.pack.pricePerCredit()}));

    // End side: a badge on top, the prices below.
    const bool sale = m_look.pack.originalPrice && *m_look.pack.originalPrice > m_look.pack.price;
    QString badge;
    QColor badgeGround;
    QColor badgeInk = Qt::white;
    // There is room for one badge, and best value wins over a sale label. A sale without a label
    // leaves the badge empty and nothing is drawn.
    if (m_look.isBest) {
        badge = tv::tr(u"הכי משתלם"_s);
        badgeGround = kGreen;
    } else if (sale && m_look.pack.saleLabel) {
        badge = *m_look.pack.saleLabel; // the server's text, drawn as text
        badgeGround = palette().color(QPalette::AlternateBase);
        badgeInk = palette().color(QPalette::Text);
    }
    if (!badge.isEmpty()) {
        QFont small = font();
        small.setPixelSize(10);
        small.setBold(true);
        const double w = QFontMetricsF(small).horizontalAdvance(badge) + 14;
        // The pill sits at the end side, which is the left edge when reading right to left.
        const QRectF pill(rtl ? inner.left() : inner.right() - w, inner.top(), w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(badgeGround);
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(badgeInk);
        p.setFont(small);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
    QFont big = font();
    big.setPixelSize(22);
    big.setBold(true);
    const QFontMetricsF bigMetrics(big);
    const QRectF priceLine(inner.left(), inner.bottom() - bigMetrics.height(), inner.width(), bigMetrics.height());
    const QString price = m_look.pack.formattedPrice();
    p.setFont(big);
    p.setPen(palette().color(QPalette::Highlight));
    p.drawText(priceLine, end | Qt::AlignVCenter, price);
    if (sale) {
        QFont struck = font();
        struck.setStrikeOut(true);
        p.setFont(struck);
        p.setPen(muted);
        const double used = bigMetrics.horizontalAdvance(price) + 8;
        // The current price holds the outer edge, and the old one is shifted inward by its width
        // plus 8: a price 50 wide moves it by 58.
        p.drawText(priceLine.adjusted(rtl ? used : 0, 0, rtl ? 0 : -used, 0), end | Qt::AlignVCenter,
                   m_look.pack.formattedOriginalPrice());
    }
}

// Builds the three views once and leaves their texts to rebuild(). The service is kept as a
// guarded pointer because it may go away while the dialog is open, whereas the clock is kept as a
// reference and has to outlive the dialog.
AiCreditsDialog::AiCreditsDialog(QWidget *context, AiCreditsService &service, Clock &clock,
                                 std::optional<QString> message, std::optional<QString> initialPackId)
    : AiVeilDialog(context, QColor(0, 0, 0, 110), true,
                   [](QSize window) {
                       const int width = std::min(480, std::max(0, window.width() - 32));
                       const int height = std::min(760, std::max(0, window.height() - 48));
                       return QRect((window.width() - width) / 2, (window.height() - height) / 2, width, height);
                   })
    , m_service(&service)
    , m_clock(clock)
    , m_message(std::move(message))
    , m_selectedId(initialPackId.value_or(QString()))
{
    setObjectName(u"aiCreditsDialog"_s);
    auto *outer = new QVBoxLayout(card());
    outer->setContentsMargins(18, 14, 18, 14);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(u"⛁"_s, card());
    auto *title = plain(tv::tr(u"קרדיטים ל-⁨AI⁩"_s), card(), u"aiCreditsTitle"_s);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    title->setFont(titleFont);
    title->setWordWrap(false);
    auto *close = new QPushButton(u"✕"_s, card());
    close->setObjectName(u"aiCreditsClose"_s);
    close->setFlat(true);
    close->setToolTip(tv::tr(u"סגור"_s));
    // Closing counts as a purchase only once the credits have been seen to arrive; from the other
    // phases the answer is no.
    connect(close, &QPushButton::clicked, this, [this] { closeWith(m_phase == AiCreditsPhase::done); });
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close);
    outer->addLayout(header);

    auto *scroll = new QScrollArea(card());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pages are added in the order choose, waiting, done, and rebuild() selects them by the
    // indexes 0, 1 and 2, so the order must not change.
    m_views = new QStackedWidget;
    scroll->setWidget(m_views);
    outer->addWidget(scroll, 1);

    // The choose view (also during opening).
    auto *choose = new QWidget;
    auto *chooseColumn = new QVBoxLayout(choose);
    chooseColumn->setContentsMargins(0, 0, 0, 0);
    m_noStatus = new QWidget(choose);
    auto *noStatus = new QVBoxLayout(m_noStatus);
    m_loading = new AiSpinner(24, 3, m_noStatus);
    noStatus->addWidget(m_loading, 0, Qt::AlignHCenter);
    m_connectError = plain(QString(), m_noStatus, u"aiCreditsConnectError"_s);
    m_connectError->setAlignment(Qt::AlignCenter);
    noStatus->addWidget(m_connectError);
    m_retry = new QPushButton(u"↻ "_s + tv::tr(u"נסה שוב"_s), m_noStatus);
    m_retry->setObjectName(u"aiCreditsRetry"_s);
    // The outcome is not read here; the dialog learns of new data through the service's changed
    // signal.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_service) {
            QCoro::Task<AiCreditsService::StatusOutcome> asked = m_service->fetchStatus();
            Q_UNUSED(asked);
        }
    });
    noStatus->addWidget(m_retry, 0, Qt::AlignHCenter);
    chooseColumn->addWidget(m_noStatus);

    m_withStatus = new QWidget(choose);
    auto *column = new QVBoxLayout(m_withStatus);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_messageNotice = buildNotice(u"aiCreditsMessage"_s, palette().color(QPalette::Highlight), m_withStatus);
    column->addWidget(m_messageNotice);
    auto *balanceBox = new QFrame(m_withStatus);
    balanceBox->setObjectName(u"aiCreditsBalanceBox"_s);
    // The rule names the box because labels are frames as well and would otherwise pick up the
    // same ground and corners.
    balanceBox->setStyleSheet(u"QFrame#aiCreditsBalanceBox { background: palette(alternate-base);"
                              " border-radius: 12px; }"_s);
    auto *balanceRow = new QHBoxLayout(balanceBox);
    m_balance = plain(QString(), balanceBox, u"aiCreditsBalance"_s);
    m_balance->setWordWrap(false);
    QFont digits = m_balance->font();
    digits.setPixelSize(34);
    digits.setBold(true);
    m_balance->setFont(digits);
    m_balance->setStyleSheet(u"color: palette(highlight);"_s);
    auto *balanceText = new QVBoxLayout;
    balanceText->addWidget(plain(tv::tr(u"קרדיטים יש לכם עכשיו"_s), balanceBox));
    m_accountLine = plain(QString(), balanceBox, u"aiCreditsAccountLine"_s);
    m_accountLine->setStyleSheet(u"font-size: 11px;"_s);
    balanceText->addWidget(m_accountLine);
    balanceRow->addWidget(m_balance);
    balanceRow->addLayout(balanceText, 1);
    column->addWidget(balanceBox);
    auto *whatTitle = plain(tv::tr(u"מה זה קרדיט?"_s), m_withStatus);
    QFont bold = whatTitle->font();
    bold.setBold(true);
    whatTitle->setFont(bold);
    column->addWidget(whatTitle);
    column->addWidget(plain(
        tv::tr(
            u"כל תמונה שה-⁨AI⁩ יוצר — רקע ⁨AI⁩ או תמונה מיוחדת — משתמשת בקרדיט. יצירה שנכשלה לא מחויבת. הרקעים המוכנים חינם תמיד."_s),
        m_withStatus));
    // Stays empty here; rebuildPackCards() adds the cards once a status is known.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(8);
    column->addLayout(m_cardsLayout);
    m_chooseSteps = buildSteps(0, m_withStatus);
    column->addWidget(m_chooseSteps);
    m_accountNotice = buildNotice(u"aiCreditsAccountNotice"_s, kOrange, m_withStatus);
    column->addWidget(m_accountNotice);
    m_errorNotice = buildNotice(u"aiCreditsError"_s, kError, m_withStatus);
    column->addWidget(m_errorNotice);
    m_main = new QPushButton(m_withStatus);
    m_main->setObjectName(u"aiCreditsContinue"_s);
    m_main->setDefault(true);
    m_main->setMinimumHeight(40);
    connect(m_main, &QPushButton::clicked, this, [this] {
        QCoro::Task<> started = startCheckout();
        Q_UNUSED(started);
    });
    column->addWidget(m_main);
    chooseColumn->addWidget(m_withStatus);
    chooseColumn->addStretch(1);
    m_views->addWidget(choose);

    // The waiting view.
    auto *waiting = new QWidget;
    auto *waitColumn = new QVBoxLayout(waiting);
    waitColumn->setSpacing(10);
    m_waitingSteps = buildSteps(1, waiting);
    waitColumn->addWidget(m_waitingSteps);
    auto *bar = new QProgressBar(waiting);
    // Equal minimum and maximum turn the bar into a busy indicator, since there is no progress to
    // measure while waiting for a payment.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    waitColumn->addWidget(bar);
    waitColumn->addWidget(plain(tv::tr(u"ממתינים לתשלום בדפדפן…"_s), waiting, u"aiCreditsWaiting"_s));
    waitColumn->addWidget(
        plain(tv::tr(u"אחרי התשלום הקרדיטים יופיעו כאן לבד. אפשר גם לסגור את החלון — הם מגיעים לחשבון בכל מקרה."_s),
              waiting));
    m_checkNow = new QPushButton(u"✓ "_s + tv::tr(u"שילמתי — בדוק עכשיו"_s), waiting);
    m_checkNow->setObjectName(u"aiCreditsCheckNow"_s);
    // This takes the same path as the timer's tick but has no time limit, so it still works after
    // pollPayment() has given up.
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        QCoro::Task<> checked = checkPayment();
        Q_UNUSED(checked);
    });
    waitColumn->addWidget(m_checkNow);
    m_reopen = new QPushButton(tv::tr(u"דף התשלום לא נפתח? לחצו כאן"_s), waiting);
    m_reopen->setObjectName(u"aiCreditsReopen"_s);
    m_reopen->setFlat(true);
    connect(m_reopen, &QPushButton::clicked, this, [this] {
        // Only the address that passed the check when the checkout began.
        // The result is not shown, and a launcher that fails in a way of
        // its own must not take the dialog down with it.
        if (!m_checkoutUrl)
            return;
        try {
            openExternalUrl(QUrl(*m_checkoutUrl));
        } catch (...) {
            logLine(u"AiCreditsDialog: the payment page could not be opened again"_s);
        }
    });
    waitColumn->addWidget(m_reopen);
    waitColumn->addStretch(1);
    m_views->addWidget(waiting);

    // The done view.
    auto *done = new QWidget;
    auto *doneColumn = new QVBoxLayout(done);
    doneColumn->setSpacing(10);
    m_doneSteps = buildSteps(3, done);
    doneColumn->addWidget(m_doneSteps);
    auto *check = new QLabel(u"✔"_s, done);
    QFont checkFont = check->font();
    checkFont.setPixelSize(52);
    check->setFont(checkFont);
    check->setStyleSheet(u"color: %1;"_s.arg(kGreen.name()));
    doneColumn->addWidget(check, 0, Qt::AlignHCenter);
    m_addedText = plain(QString(), done, u"aiCreditsAdded"_s);
    m_addedText->setAlignment(Qt::AlignCenter);
    m_addedText->setFont(bold);
    doneColumn->addWidget(m_addedText);
    m_balanceNow = plain(QString(), done, u"aiCreditsBalanceNow"_s);
    m_balanceNow->setAlignment(Qt::AlignCenter);
    doneColumn->addWidget(m_balanceNow);
    auto *proceed = new QPushButton(tv::tr(u"המשך"_s), done);
    proceed->setObjectName(u"aiCreditsDone"_s);
    connect(proceed, &QPushButton::clicked, this, [this] { closeWith(true); });
    doneColumn->addWidget(proceed);
    doneColumn->addStretch(1);
    m_views->addWidget(done);

    connect(&service, &AiCreditsService::changed, this, &AiCreditsDialog::rebuild);
    // The object lives on for a while after closing, so a QPointer alone would not tell a resumed
    // coroutine that the dialog is over. m_closed does, and stopping the timer ends the status
    // requests.
    connect(this, &QDialog::finished, this, [this] {
        m_closed = true;
        if (m_poll)
            m_poll->stop();
    });
    connect(this, &AiVeilDialog::outsideClicked, this, [this] { m_answer = false; });
    rebuild();
}

AiCreditsDialog::~AiCreditsDialog() = default;

// Returns a copy of the chosen pack. If the chosen id is not in the current list, because nothing
// was chosen yet or the server dropped that pack, the first pack counts as selected. Without a
// service, a status or packs there is none.
std::optional<AiCreditPack> AiCreditsDialog::selectedPack() const
{
    if (!m_service || !m_service->status() || m_service->status()->packs.isEmpty())
        return std::nullopt;
    const QList<AiCreditPack> &packs = m_service->status()->packs;
    for (const AiCreditPack &pack : packs) {
        if (pack.id == m_selectedId)
            return pack;
    }
    return packs.front();
}

bool AiCreditsDialog::isPolling() const
{
    return m_poll && m_poll->isActive();
}

void AiCreditsDialog::selectPack(const QString &id)
{
    // The two arms differ in type, so the conditional yields a temporary optional; binding it to a
    // const reference keeps it alive until the function ends.
    const auto &status = m_service ? m_service->status() : std::nullopt;
    // With a single pack there is nothing to choose, as selectedPack() falls back to it anyway.
    if (!status || status->packs.size() < 2)
        return;
    m_selectedId = id;
    rebuild();
}

void AiCreditsDialog::closeWith(bool answer)
{
    // The answer has to be stored before done(), which emits finished: whoever reacts to that
    // signal may read the answer straight away.
    m_answer = answer;
    done(answer ? QDialog::Accepted : QDialog::Rejected);
}

// Moves from choose through opening to waiting, or back to choose with an error. Failures are
// collected in a local variable and applied in one place at the end, after the check that the
// dialog still exists.
QCoro::Task<> AiCreditsDialog::startCheckout()
{
    const std::optional<AiCreditPack> pack = selectedPack();
    // A second click while a link is already being fetched is ignored, so one press cannot open
    // two payment pages.
    if (!pack || m_phase == AiCreditsPhase::opening || !m_service)
        co_return;
    // Kept in the coroutine's frame, so it can still be asked after the dialog has been deleted.
    // After the wait no member may be touched until self has been tested.
    QPointer<AiCreditsDialog> self(this);
    QPointer<AiCreditsService> service = m_service;
    m_phase = AiCreditsPhase::opening;
    m_error.reset();
    // The payment is recognised by comparison with this number, so it has to be noted before the
    // payment page opens.
    m_balanceBefore = service->status() ? service->status()->balance : 0;
    // Shows the opening state before the wait begins; this disables the main button while the
    // request runs.
    rebuild();

    std::optional<QString> failure;
    try {
        AiResult<QString> link = co_await service->requestCheckoutLink(pack->id);
        if (!link.isSuccess()) {
            failure = link.error().message;
        } else if (const QUrl url(link.value(), QUrl::StrictMode); !isSafeCheckoutUrl(url)) {
            logLine(u"AiCreditsDialog: refused a payment page that is not https"_s);
            failure = tv::tr(u"לא הצלחנו לפתוח את דף התשלום. נסו שוב."_s);
        } else if (!self || m_closed) {
            // Closed while the link was on its way: no payment page the
            // photographer no longer asked for.
            co_return;
        } else {
            // Stored before the browser is started, so the reopen button has the checked address
            // available in the waiting view.
            self->m_checkoutUrl = link.value();
            if (!openExternalUrl(url))
                failure = tv::tr(u"לא הצלחנו לפתוח את הדפדפן."_s);
        }
    } catch (const std::exception &error) {
        // The launcher or the request failed in a way of its own: still a
        // notice in the choose view, never a dialog stuck in opening.
        logLine(u"AiCreditsDialog: the checkout failed: "_s + QString::fromUtf8(error.what()));
        failure = tv::tr(u"משהו השתבש. נסו שוב."_s);
    } catch (...) {
        logLine(u"AiCreditsDialog: the checkout failed"_s);
        failure = tv::tr(u"משהו השתבש. נסו שוב."_s);
    }
    // Covers the failures too: with the dialog closed there is no view left to show them in, and
    // they are dropped.
    if (!self || m_closed)
        co_return;
    if (failure) {
        m_phase = AiCreditsPhase::choose;
        m_error = failure;
        rebuild();
        co_return;
    }
    m_phase = AiCreditsPhase::waiting;
    m_checkoutStarted = m_clock.steadyNow();
    // A timer left from an earlier checkout is stopped before it is replaced, so only one drives
    // the polling.
    if (m_poll)
        m_poll->stop();
    m_poll = m_clock.createTimer();
    m_poll->startRepeating(kPollInterval, [this] { pollPayment(); });
    rebuild();
}

// The timer stops once more than kPollFor has passed since the checkout began; a tick exactly at
// the limit still checks. The phase remains waiting, so a late payment can still be found with the
// check button.
void AiCreditsDialog::pollPayment()
{
    if (!m_checkoutStarted || m_clock.steadyNow() - *m_checkoutStarted > kPollFor) {
        if (m_poll)
            m_poll->stop();
        return;
    }
    // The tick does not wait for the answer, so a slow request may overlap with the next one.
    // checkPayment() is written to cope with that.
    QCoro::Task<> checked = checkPayment();
    Q_UNUSED(checked);
}

// Asks for a fresh status and finishes the purchase if the balance has grown. Both the timer and
// the check button come here.
QCoro::Task<> AiCreditsDialog::checkPayment()
{
    if (!m_service)
        co_return;
    QPointer<AiCreditsDialog> self(this);
    AiCreditsService::StatusOutcome outcome = co_await m_service->fetchStatus();
    // The order matters: self is tested before the member m_closed, and success before the value,
    // which can itself be empty.
    if (!self || m_closed || !outcome.isSuccess() || !outcome.value())
        co_return; // a failed check is silent; the next tick tries again
    const AiAccountStatus &status = *outcome.value();
    // With 5 credits before, an answer of 5 keeps waiting, while 25 sets m_added to 20 and moves
    // to done. The phase test lets only the first of several overlapping checks do this; a later
    // one would otherwise count and rebuild again.
    if (status.balance > m_balanceBefore && m_phase == AiCreditsPhase::waiting) {
        if (m_poll)
            m_poll->stop();
        m_added = status.balance - m_balanceBefore;
        m_phase = AiCreditsPhase::done;
        rebuild();
    }
}

// Creates a coloured box that starts hidden, until setNotice() gives it a text. The same colour
// serves for the text at full strength and for the ground at 8 percent.
QLabel *AiCreditsDialog::buildNotice(const QString &name, QColor colour, QWidget *parent)
{
    QLabel *notice = plain(QString(), parent, name);
    QColor ground = colour;
    ground.setAlphaF(0.08);
    notice->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 8px; padding: 8px; }"_s.arg(
        ground.name(QColor::HexArgb), colour.name()));
    notice->hide();
    return notice;
}

// No text hides the notice and clears the old words, so a past error cannot show up again with the
// box.
void AiCreditsDialog::setNotice(QLabel *notice, const std::optional<QString> &text)
{
    notice->setVisible(text.has_value());
    notice->setText(text ? u"ⓘ "_s + *text : QString());
}

// finished counts the completed steps, and the step with that index is the current one: 0 marks
// the first as current, 1 the second, and 3 leaves none current because all are done.
QWidget *AiCreditsDialog::buildSteps(int finished, QWidget *parent)
{
    auto *steps = new QWidget(parent);
    steps->setObjectName(u"aiCreditsSteps"_s);
    auto *column = new QVBoxLayout(steps);
    column->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        auto *marker = new QLabel(steps);
        marker->setFixedSize(22, 22);
        marker->setAlignment(Qt::AlignCenter);
        // All three rows share these object names on purpose: updateSteps() collects markers and
        // texts by name and pairs them by position, which works because each row creates one of
        // both in order.
        marker->setObjectName(u"aiCreditsStepMarker"_s);
        auto *text = plain(stepText(i), steps, u"aiCreditsStepText"_s);
        row->addWidget(marker);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    updateSteps(steps, finished);
    return steps;
}

void AiCreditsDialog::updateSteps(QWidget *steps, int finished)
{
    const QList<QLabel *> markers = steps->findChildren<QLabel *>(u"aiCreditsStepMarker"_s);
    const QList<QLabel *> texts = steps->findChildren<QLabel *>(u"aiCreditsStepText"_s);
    // With finished = 1, row 0 gets a green tick, row 1 a bold "2" on the highlight colour and row
    // 2 a paler "3". Checking both lengths keeps the index valid in either list.
    for (int i = 0; i < markers.size() && i < texts.size(); ++i) {
        const QColor ground = i < finished ? kGreen
            : i == finished                ? palette().color(QPalette::Highlight)
                                           : palette().color(QPalette::Mid);
        markers[i]->setText(i < finished ? u"✓"_s : QString::number(i + 1));
        // The radius of 11 is half of the marker's fixed size of 22, which makes it a circle; the
        // two numbers have to change together.
        markers[i]->setStyleSheet(
            u"QLabel { background: %1; color: white; border-radius: 11px; font-weight: bold; }"_s.arg(ground.name()));
        QColor ink = palette().color(QPalette::Text);
        ink.setAlphaF(i > finished ? 0.55 : 0.9);
        texts[i]->setStyleSheet(u"QLabel { color: %1; font-weight: %2; }"_s.arg(ink.name(QColor::HexArgb))
                                    .arg(i == finished ? u"bold"_s : u"normal"_s));
    }
}

// Existing cards get new looks in place, and cards are added or removed only when the number of
// packs differs. A click on a card leads back here through selectPack(), so the clicked card has
// to survive the call.
void AiCreditsDialog::rebuildPackCards(const AiAccountStatus &status)
{
    const std::optional<AiCreditPack> selected = selectedPack();
    while (m_cards.size() > status.packs.size()) {
        AiPackCard *card = m_cards.takeLast();
        card->hide();
        card->deleteLater(); // it may be the card whose click led here
    }
    // A lone pack is shown highlighted but not selectable; from two packs on, the highlight
    // follows selectedPack().
    const bool selectable = status.packs.size() > 1;
    for (qsizetype i = 0; i < status.packs.size(); ++i) {
        const AiCreditPack &pack = status.packs[i];
        const AiPackCard::Look look {pack, !selectable || (selected && selected->id == pack.id), selectable,
                                     isBestValuePack(status.packs, pack)};
        if (i < m_cards.size()) {
            m_cards[i]->setLook(look);
            continue;
        }
        auto *card = new AiPackCard(look, m_withStatus);
        card->setMinimumHeight(card->sizeHint().height());
        // The look is read when the click happens, since the same card may show another pack by
        // then.
        connect(card, &QAbstractButton::clicked, this, [this, card] {
            if (card->look().selectable)
                selectPack(card->look().pack.id);
        });
        m_cardsLayout->addWidget(card);
        m_cards << card;
    }
}

// Can be called at any time and in any phase. It fills the hidden views too, so that a page is
// already correct when it becomes the current one.
void AiCreditsDialog::rebuild()
{
    const std::optional<AiAccountStatus> status = m_service ? m_service->status() : std::nullopt;
    switch (m_phase) {
    case AiCreditsPhase::choose:
    // Opening has no page of its own: it is the choose view with a different sign on the main
    // button and the button disabled.
    case AiCreditsPhase::opening:
        m_views->setCurrentIndex(0);
        break;
    case AiCreditsPhase::waiting:
        m_views->setCurrentIndex(1);
        break;
    case AiCreditsPhase::done:
        m_views->setCurrentIndex(2);
        break;
    }

    const bool loading = m_service && m_service->isLoading();
    m_noStatus->setVisible(!status);
    m_withStatus->setVisible(status.has_value());
    m_loading->setVisible(!status && loading);
    m_connectError->setVisible(!status && !loading);
    m_retry->setVisible(!status && !loading);
    // The part that needs a status is left untouched without one; it is hidden then, so its old
    // texts do not show.
    if (!status) {
        const std::optional<QString> &last = m_service ? m_service->lastError() : std::nullopt;
        m_connectError->setText(last ? *last : tv::tr(u"לא הצלחנו להתחבר לשרת."_s));
    } else {
        setNotice(m_messageNotice, m_message);
        m_balance->setText(QString::number(status->balance));
        // The masked account reads left to right inside the Hebrew line
        // (isolated), else it would show as "7F3E-••••".
        m_accountLine->setText(tv::tr(
            u"שייכים לחשבון ⁦••••-{0}⁩ · לא פגים ונשארים מחודש לחודש"_s,
            {status->accountHint}));
        rebuildPackCards(*status);
        // The account notice appears only while the account cannot spend, even if the server sends
        // a text at other times.
        setNotice(m_accountNotice, !status->canSpend ? status->accountNotice : std::nullopt);
        setNotice(m_errorNotice, m_error);
        const std::optional<AiCreditPack> pack = selectedPack();
        const QString spinner = m_phase == AiCreditsPhase::opening ? u"◌ "_s : u"🔒 "_s;
        m_main->setText(spinner
                        + (pack ? tv::tr(u"המשך לתשלום {0} ב-PayPal"_s, {pack->formattedPrice()})
                                : tv::tr(u"המשך לתשלום ב-PayPal"_s)));
        // Paying needs a pack, an account that may spend and no link request under way. Dropping
        // the last condition would leave a button that looks active but does nothing.
        m_main->setEnabled(m_phase != AiCreditsPhase::opening && status->canSpend && pack.has_value());
    }
    // Blocked during any running status request, the timer's included, so clicks do not pile up
    // further requests.
    m_checkNow->setEnabled(!loading);
    m_reopen->setEnabled(m_checkoutUrl.has_value());
    m_addedText->setText(tv::tr(u"נוספו {0} קרדיטים!"_s, {QString::number(m_added)}));
    m_balanceNow->setText(tv::tr(u"היתרה עכשיו: {0} קרדיטים"_s, {QString::number(status ? status->balance : 0)}));
}

// Opens the dialog and resumes the caller when it closes. The service reference is used before the
// first wait only, so it need not stay valid afterwards; message and pack id are taken by value
// for the same reason.
QCoro::Task<bool> showAiCreditsDialog(QWidget *context, AiCreditsService &service, std::optional<QString> message,
                                      std::optional<QString> initialPackId)
{
    auto *dialog = new AiCreditsDialog(context, service, service.clock(), std::move(message), std::move(initialPackId));
    QPointer<AiCreditsDialog> guard(dialog);
    Completion<int> closed;
    // The queued connection lets the closing code in the dialog finish before the waiting caller
    // goes on. If the dialog is deleted first, Qt discards the queued call.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // Covers a dialog deleted without finishing, for example along with its parent; the caller
    // would otherwise wait forever. After a normal close it runs as well, when deleteLater() takes
    // effect, so complete() is called a second time.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    dialog->open();
    co_await closed;
    // A dialog that is already gone counts as no.
    const bool answer = guard && guard->answer();
    if (guard)
        guard->deleteLater();
    co_return answer;
}

// For callers that have no service at hand. Without a registered service it logs and answers no,
// without showing a window.
QCoro::Task<bool> showAiCreditsDialog(QWidget *context, std::optional<QString> message,
                                      std::optional<QString> initialPackId)
{
    AiCreditsService *service = serviceLocator().find<AiCreditsService>();
    if (!service) {
        logLine(u"AiCreditsDialog: no AI service registered"_s);
        co_return false;
    }
    co_return co_await showAiCreditsDialog(context, *service, std::move(message), std::move(initialPackId));
}

// For plain slots that cannot await: the task runs on after it is dropped, and the answer is lost.
void openAiCreditsDialog(QWidget *context)
{
    QCoro::Task<bool> shown = showAiCreditsDialog(context);
    Q_UNUSED(shown);
}

void openAiCreditsDialog(QWidget *context, AiCreditsService &service)
{
    QCoro::Task<bool> shown = showAiCreditsDialog(context, service);
    Q_UNUSED(shown);
}

AiCreditsBadge::AiCreditsBadge(AiCreditsService &service, QWidget *parent)
    : QFrame(parent)
    , m_service(&service)
{
    setObjectName(u"aiCreditsBadge"_s);
    setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(u"⛁"_s, this));
    auto *title = plain(tv::tr(u"קרדיטים ל-⁨AI⁩"_s), this);
    title->setWordWrap(false);
    header->addWidget(title, 1);
    m_spinner = new AiSpinner(16, 2, this);
    header->addWidget(m_spinner);
    m_balance = plain(QString(), this, u"aiCreditsBadgeBalance"_s);
    m_balance->setWordWrap(false);
    QFont bold = m_balance->font();
    bold.setBold(true);
    m_balance->setFont(bold);
    m_balance->setStyleSheet(u"color: palette(highlight);"_s);
    header->addWidget(m_balance);
    column->addLayout(header);
    m_line = plain(QString(), this, u"aiCreditsBadgeLine"_s);
    column->addWidget(m_line);
    auto *buy = new QPushButton(u"⊕ "_s + tv::tr(u"קניית קרדיטים"_s), this);
    buy->setObjectName(u"aiCreditsBadgeBuy"_s);
    connect(buy, &QPushButton::clicked, this, [this] {
        if (m_service)
            openAiCreditsDialog(this, *m_service);
    });
    column->addWidget(buy);
    connect(&service, &AiCreditsService::changed, this, &AiCreditsBadge::rebuild);
    rebuild();
}

// The status is requested when the badge is first shown, not when it is built, so a badge that
// stays hidden costs no request. The flag is set before the call and never cleared here, so
// showing it again does not ask again, even after a failure.
void AiCreditsBadge::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_askedForStatus || !m_service)
        return;
    m_askedForStatus = true;
    QCoro::Task<AiCreditsService::StatusOutcome> asked = m_service->fetchStatus();
    Q_UNUSED(asked);
}

// With a status, the balance and the account text are shown. Without one, the line carries the
// service's last error, or nothing if there is none, and the spinner appears only while loading.
void AiCreditsBadge::rebuild()
{
    const std::optional<AiAccountStatus> status = m_service ? m_service->status() : std::nullopt;
    const bool loading = m_service && m_service->isLoading();
    m_balance->setVisible(status.has_value());
    m_spinner->setVisible(!status && loading);
    if (status) {
        m_balance->setText(creditsText(status->balance));
        m_line->setText(tv::tr(
            u"הקרדיטים שייכים לחשבון ⁦••••-{0}⁩, לא פגים, וכל תמונה שה-⁨AI⁩ יוצר (רקע ⁨AI⁩ או תמונה מיוחדת) משתמשת בקרדיט."_s,
            {status->accountHint}));
    } else {
        const std::optional<QString> &last = m_service ? m_service->lastError() : std::nullopt;
        m_line->setText(last.value_or(QString()));
    }
}

} // namespace tv
