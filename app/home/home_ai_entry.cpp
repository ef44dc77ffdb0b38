// The home screen's ways into the AI studio: the AI button, and the AI tour
// that is offered when the screen starts.

#include "app/home/home_screen_state.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/new_style_dialog.h"
#include "app/core/completion.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/home/ai_intro_tour.h"
#include "app/photos/image_store.h"
#include "app/shell/app_root.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Suspends the calling coroutine until the delay has run on the given clock, so a clock that is
// stepped by hand drives the wait too. The timer is a local of the coroutine frame and therefore
// lives until the wait is over.
QCoro::Task<> waitOn(Clock &clock, std::chrono::milliseconds delay)
{
    std::unique_ptr<ClockTimer> timer = clock.createTimer();
    Completion<int> done;
    timer->startSingleShot(delay, [done]() mutable { done.complete(0); });
    co_await done;
}

// Nothing lies over the home screen: no dialog, no other page.
bool homeOnTop(QWidget *home)
{
    if (!home || !home->isVisible())
        return false;
    // Hidden dialogs can stay among the top-level widgets until they are deleted, so only visible
    // ones count.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w) && w->isVisible())
            return false;
    }
    if (home->window()->findChild<AiIntroTour *>())
        return false;
    if (AppRoot *root = AppRoot::navigator()) {
        QWidget *page = root->currentPage();
        // A current page that is the home widget, or contains it, still counts as home.
        if (page && page != home && !page->isAncestorOf(home))
            return false;
    }
    return true;
}

} // namespace

// Starts the studio without waiting for it. A QCoro task runs at once and goes on after its Task
// object is gone, so dropping it here cancels nothing.
void HomeScreenState::openAiStudioFromHome()
{
    QCoro::Task<> opening = runAiStudioFromHome();
    Q_UNUSED(opening);
}

QCoro::Task<> HomeScreenState::runAiStudioFromHome()
{
    QWidget *context = dialogParent();
    if (!m_aiJobs || !m_aiCredits || !context) {
        showSnack(notAvailableFailure().message);
        co_return;
    }
    // This object may be destroyed while the studio is open; the guard is checked before a member
    // is used again.
    QPointer<HomeScreenState> guard(this);
    const QString support = platform::appFolderPath(platform::AppFolder::Support);
    platform::PluginRegistry *plugins = hostLink().plugins;
    // The three stores are made anew for each opening, over the same preferences. The picker is
    // null when the host has no plugins.
    AiStudioServices services {
        .images = m_imageStore,
        .credits = *m_aiCredits,
        .jobs = *m_aiJobs,
        .creations = std::make_shared<AiCreationsStore>(m_prefs, support, m_clock),
        .aiBackgrounds = std::make_shared<AiBackgroundsStore>(m_prefs, support, m_clock),
        .userBackgrounds = std::make_shared<UserBackgroundsStore>(m_prefs),
        .picker = plugins ? plugins->filePicker() : nullptr,
        .clock = m_clock,
    };
    AiStudioDialog::Options options {StudioTab::ai, selectedImageId, std::nullopt, true};
    const std::optional<AiStudioResult> result
        = co_await showAiStudio(context, std::move(services), std::move(options));
    if (!guard || !result)
        co_return;
    // Comes before the text check, so a result without a message still refreshes the screen.
    rebuild();
    const QString text = NewStyleDialog::snackTextFor(*result);
    if (text.isEmpty())
        co_return;
    // Recorded before a parent widget is looked for, so the message is kept even when there is
    // nothing to show it on.
    m_lastSnack = text;
    m_snacks << text;
    // The sent title and photo names are Hebrew sentences whatever the
    // language: always right to left.
    if (QWidget *where = dialogParent()) {
        if (QWidget *bar = showAppSnackBar(where, text, SnackStyle::normal, m_clock))
            bar->setLayoutDirection(Qt::RightToLeft);
    }
}

// Polls until the home screen is uncovered and its AI button has a size to point at. It tries 120
// times, first after 1.2 s and then every second, so it gives up after about 1.2 + 119 = 120.2 s
// of waiting.
QCoro::Task<> HomeScreenState::maybeShowAiTour()
{
    if (!shouldShowAiTour(m_prefs))
        co_return;
    QPointer<HomeScreenState> guard(this);
    Clock &clock = m_clock;
    for (int attempt = 0; attempt < 120; ++attempt) {
        co_await waitOn(clock, attempt == 0 ? std::chrono::milliseconds(1200) : std::chrono::milliseconds(1000));
        if (!guard)
            co_return;
        // Looked up again on every round, since the widget may have changed during the wait.
        QWidget *home = dialogParent();
        if (!homeOnTop(home) || routeOpen)
            continue;
        QWidget *button = home->findChild<QWidget *>(u"aiButton"_s);
        if (!button || !button->isVisible() || button->size().isEmpty())
            continue;
        const bool start = co_await showAiTour(button, m_prefs, m_aiCredits);
        if (start && guard)
            openAiStudioFromHome();
        // One tour ends the polling, whether or not it led on to the studio.
        co_return;
    }
}

} // namespace tv
