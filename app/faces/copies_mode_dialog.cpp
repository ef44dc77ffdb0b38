/*
 * Asks how copies should be counted and returns the choice to an awaiting caller. A pure function
 * turns the credit service's state and the photo count into a look; rebuild stores that look and
 * paints it, and choose checks the same stored look, so what is clickable matches what is shown.
 * Changes in the service or the settings store run rebuild again. The constructor paints the state
 * already known before it asks both for fresh data.
 */
#include "app/faces/copies_mode_dialog.h"

#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_rules_page.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "app/shell/settings_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr char32_t kTitleIcon = 0xE8EF; // list numbered
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr char32_t kFacesIcon = 0xE87C; // face
constexpr char32_t kSmartIcon = 0xE65F; // auto awesome
constexpr int kMaxWidth = 440;

// A small rounded badge in the theme's primary colour; the caller sets its text.
QLabel *chip(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    // The colours are read once here, so a badge keeps the theme it was built with. HexArgb is
    // needed because the plain colour name would drop the background's opacity.
    const AppColorScheme &c = currentAppTheme().colors;
    label->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 8px; padding: 1px 8px; }"_s.arg(
        withOpacity(c.primary, 0.14).name(QColor::HexArgb), c.primary.name()));
    return label;
}
} // namespace

// Works out the smart option without touching widgets. The option is enabled only when a status is
// present and none of the checks leaves a message.
SmartCountOptionLook smartCountOptionLook(const std::optional<AiAccountStatus> &status, bool loading,
                                          const std::optional<QString> &error, int photoCount)
{
    // Without a status the defaults of AiAccountStatus fill the badge and description, so the row
    // has its full text while the first answer is pending.
    const AiAccountStatus shown = status.value_or(AiAccountStatus {});
    SmartCountOptionLook look;
    look.badge
        = shown.countCost == 1 ? tv::tr(u"קרדיט 1"_s) : tv::tr(u"{0} קרדיטים"_s, {QString::number(shown.countCost)});
    look.description = tv::tr(u"עותק אחד לכל בית — זוג או משפחה מקבלים 1, חברים מקבלים כל אחד. עד {0} תמונות."_s,
                              {QString::number(shown.countMax)});
    if (!status) {
        // Loading comes before the error, so a retry shows the bar and not the last failure. Both
        // returns leave enabled false.
        if (loading) {
            look.loading = true;
            return look;
        }
        look.message = error.value_or(tv::tr(u"אין חיבור לשרת"_s));
        return look;
    }
    // The first obstacle found is the only one shown, and the order matters: buying is offered
    // only when credits are all that is lacking. With a limit of 100 and 250 photos the limit
    // message appears and canBuy stays false, even at a balance of 0.
    if (!status->countAvailable) {
        look.message = tv::tr(u"הספירה החכמה אינה זמינה כרגע."_s);
    } else if (status->countMax < photoCount) {
        // The comparison is strict, so an event with exactly countMax photos is allowed.
        look.message = tv::tr(u"עובד עד {0} תמונות בנגלה — בנגלה הזו יש {1}."_s,
                              {QString::number(status->countMax), QString::number(photoCount)});
    } else if (status->balance < status->countCost) {
        // A balance equal to the cost is enough: 5 credits pay for a cost of 5, 4 do not.
        look.message = tv::tr(u"אין מספיק קרדיטים."_s);
        look.canBuy = true;
    }
    if (look.message.isEmpty())
        look.balanceLine = tv::tr(u"יתרה: {0} קרדיטים"_s, {QString::number(status->balance)});
    look.enabled = look.message.isEmpty();
    return look;
}

// The service and the store are kept as references, so both must outlive the dialog. The dialog
// attaches to the parent's top-level window, or to none when parent is null.
CopiesModeDialog::CopiesModeDialog(int photoCount, AiCreditsService &ai, SmartCountSettingsStore &settings,
                                   QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_photoCount(photoCount)
    , m_ai(ai)
    , m_settings(settings)
{
    setObjectName(u"copiesModeDialog"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    // Fixed, so the wrapped descriptions get the height they need.
    setFixedWidth(kMaxWidth);
    const AppColorScheme &c = currentAppTheme().colors;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(materialIcon(kTitleIcon), this);
    icon->setFont(materialIconFont(24));
    QPalette iconPalette = icon->palette();
    iconPalette.setColor(QPalette::WindowText, c.primary);
    icon->setPalette(iconPalette);
    header->addWidget(icon);
    auto *title = new TextLabel(tv::tr(u"כמה עותקים מכל תמונה?"_s), this);
    title->setObjectName(u"copiesModeTitle"_s);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto *close = new QPushButton(materialIcon(kCloseIcon), this);
    close->setObjectName(u"copiesModeClose"_s);
    close->setFont(materialIconFont(20));
    close->setFlat(true);
    close->setToolTip(tv::tr(u"סגירה"_s));
    header->addWidget(close);
    column->addLayout(header);

    // The badge is built in a lambda called on the spot, because the row takes it as a finished
    // widget.
    m_facesRow = new SettingsRow(
        SettingsRowLook {kFacesIcon, tv::tr(u"לפי פרצופים"_s),
                         tv::tr(u"עותק לכל פרצוף שמזוהה בתמונה. מהיר, בלי אינטרנט."_s), false, true},
        [this] {
            QLabel *free = chip(this, "facesBadge");
            free->setText(tv::tr(u"חינם"_s));
            return free;
        }(),
        nullptr, this);
    m_facesRow->setObjectName(u"facesOption"_s);
    column->addWidget(m_facesRow);

    m_smartBadge = chip(this, "smartBadge");
    auto *status = new QWidget(this);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 2, 0, 0);
    m_progress = new QProgressBar(status);
    m_progress->setObjectName(u"smartProgress"_s);
    // An empty range makes the bar a busy indicator, since the service's progress is not known as
    // a fraction.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    // The bar and the status line have the same stretch, and rebuild shows just one of them, so
    // the visible one takes the free width.
    statusRow->addWidget(m_progress, 1);
    m_statusLine = new TextLabel(status);
    m_statusLine->setObjectName(u"smartStatus"_s);
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    statusRow->addWidget(m_statusLine, 1);
    m_buy = new QPushButton(tv::tr(u"קניית קרדיטים"_s), status);
    m_buy->setObjectName(u"buyCredits"_s);
    statusRow->addWidget(m_buy);
    // Starts disabled and without a description; the rebuild at the end of the constructor fills
    // it in.
    m_smartRow = new SettingsRow(SettingsRowLook {kSmartIcon, tv::tr(u"ספירה חכמה עם AI"_s), QString(), false, false},
                                 m_smartBadge, status, this);
    m_smartRow->setObjectName(u"smartOption"_s);
    column->addWidget(m_smartRow);

    m_rules = new QPushButton(tv::tr(u"הגדרות ספירת עותקים לפי סוגי התמונות"_s), this);
    m_rules->setObjectName(u"copiesModeRules"_s);
    m_rules->setFlat(true);
    column->addWidget(m_rules, 0, Qt::AlignHCenter);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_facesRow, &SettingsRow::tapped, this, [this] { choose(FaceCountMode::faces); });
    connect(m_smartRow, &SettingsRow::tapped, this, [this] {
        if (m_smartLook.enabled)
            choose(FaceCountMode::ai);
    });
    connect(m_buy, &QPushButton::clicked, this, [this] { openAiCreditsDialog(this, m_ai); });
    connect(m_rules, &QPushButton::clicked, this, [this] { openRules(); });
    connect(&m_ai, &AiCreditsService::changed, this, &CopiesModeDialog::rebuild);
    connect(&m_settings, &SmartCountSettingsStore::changed, this, &CopiesModeDialog::rebuild);

    // Needs all the widgets above, as it writes to them. It also sets m_smartLook, on which the
    // smart option's click depends.
    rebuild();
    // Neither is waited for: the option follows the service as it answers.
    m_ai.fetchStatus();
    m_settings.load();
}

void CopiesModeDialog::choose(FaceCountMode mode)
{
    // Repeated here because choose is public and can be called without a tap on the row. Counting
    // by faces has no such condition.
    if (mode == FaceCountMode::ai && !m_smartLook.enabled)
        return;
    // Set before accept, so code that runs as the dialog closes already finds the choice.
    m_choice = mode;
    accept();
}

QCoro::Task<> CopiesModeDialog::openRules()
{
    // The dialog may be destroyed while the page is open; after the await, members are reached
    // only through this pointer, which is then null.
    QPointer<CopiesModeDialog> self(this);
    // The page opens in the window under the dialog: the dialog steps
    // aside while the page is open and comes back when it closes.
    hide();
    co_await openSmartCountRulesPage();
    // A dialog that received its choice while hidden is finished and must not reappear.
    if (self && !self->m_choice)
        self->open();
}

// Repaints everything that depends on the service; safe to repeat, as it only overwrites what the
// widgets show.
void CopiesModeDialog::rebuild()
{
    m_smartLook = smartCountOptionLook(m_ai.status(), m_ai.isLoading(), m_ai.lastError(), m_photoCount);
    const SmartCountOptionLook &look = m_smartLook;
    m_smartRow->setLook(
        SettingsRowLook {kSmartIcon, tv::tr(u"ספירה חכמה עם AI"_s), look.description, false, look.enabled});
    m_smartBadge->setText(look.badge);
    m_progress->setVisible(look.loading);
    m_statusLine->setVisible(!look.loading);
    const AppColorScheme &c = currentAppTheme().colors;
    const bool error = !look.message.isEmpty();
    // One label serves both texts: an obstacle in the error colour, otherwise the balance in a
    // muted one. While loading both are empty and the label is hidden.
    m_statusLine->setText(error ? look.message : look.balanceLine);
    QPalette p = m_statusLine->palette();
    p.setColor(QPalette::WindowText, error ? c.error : withOpacity(c.onSurface, 0.6));
    m_statusLine->setPalette(p);
    m_buy->setVisible(look.canBuy);
    // The width is fixed, so this adapts the height to a longer or shorter description and status
    // line.
    adjustSize();
}

QCoro::Task<std::optional<FaceCountMode>> showCopiesModeDialog(QWidget *parent, int photoCount, AiCreditsService &ai,
                                                               SmartCountSettingsStore &settings)
{
    auto *dialog = new CopiesModeDialog(photoCount, ai, settings, parent);
    // The dialog may be gone by the time runDialog completes. The guard is then null and the
    // caller gets no choice, the same as when the dialog is closed without one.
    QPointer<CopiesModeDialog> guard(dialog);
    co_await runDialog(dialog);
    std::optional<FaceCountMode> choice;
    if (guard)
        choice = guard->choice();
    co_return choice;
}

} // namespace tv
