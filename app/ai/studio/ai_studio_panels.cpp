/*
 * Routes the frame's requests to the tab builders and carries out what is chosen in the creation
 * viewer. Building is plain delegation; the viewer path is a coroutine that waits for a choice,
 * makes sure the studio still exists and is open, then lets handleCreationAction() pass the choice
 * on to one gallery operation.
 */
#include "app/ai/studio/ai_studio_panels.h"

#include "app/ai/studio/ai_studio_backgrounds_tab.h"
#include "app/ai/studio/ai_studio_creation_tab.h"
#include "app/ai/studio/ai_studio_gallery_tab.h"

#include <QPointer>
#include <QWidget>

namespace tv {

QWidget *buildStudioPanel(StudioTab tab, AiStudioState &state, QWidget *parent)
{
    switch (tab) {
    case StudioTab::ready:
        return buildBackgroundsPanel(state, parent);
    case StudioTab::ai:
        return buildCreationPanel(state, parent);
    // Gallery shares the return after the switch, so a value outside the enum gets a panel too.
    case StudioTab::gallery:
        break;
    }
    return buildGalleryPanel(state, parent);
}

QWidget *buildStudioCreateBar(AiStudioState &state, QWidget *parent)
{
    return buildCreateBar(state, parent);
}

QWidget *buildStudioHeaderAction(AiStudioState &state, QWidget *parent)
{
    return buildRestoreBackgroundAction(state, parent);
}

QCoro::Task<> openStudioCreationViewer(AiStudioState &state, QWidget *context, int index)
{
    QPointer<AiStudioState> self(&state);
    // A copy, because reloadCreations() can replace the state's list while the viewer is open.
    const QList<AiCreation> creations = state.creations;
    std::optional<CreationViewerChoice> chosen = co_await showCreationViewer(context, index, creations);
    if (!self || !self->isOpen() || !chosen)
        co_return;
    co_await handleCreationAction(*self, chosen->action, chosen->creation);
}

QCoro::Task<> handleCreationAction(AiStudioState &state, AiCreationAction action, AiCreation creation)
{
    // Null when the state's parent is not a widget.
    auto *context = qobject_cast<QWidget *>(state.parent());
    switch (action) {
    case AiCreationAction::add:
        co_await addCreationToSpread(state, creation);
        break;
    case AiCreationAction::save:
        co_await saveCreationAs(state, creation, context);
        break;
    case AiCreationAction::reveal:
        revealInFileManager(creation.path);
        break;
    case AiCreationAction::remove:
        co_await deleteCreation(state, creation, context);
        break;
    }
}

} // namespace tv
