#pragma once

// The parts of the AI studio that its tabs fill: the three tab panels, the
// creation tab's create bar, the ready tab's header action, and what the
// gallery does with a creation chosen in the viewer. The frame asks for
// each once and keeps it; a panel follows AiStudioState::changed and
// updates itself in place. Until the tabs are built they are labelled
// placeholders and the viewer's actions answer NOT_AVAILABLE.

#include "app/ai/studio/ai_creations_viewer.h"
#include "app/ai/studio/ai_studio_state.h"

#include <QCoroTask>

class QWidget;

namespace tv {

// The panel of a tab: for ready and ai the part beside the working-photo
// column, for gallery the whole body.
QWidget *buildStudioPanel(StudioTab tab, AiStudioState &state, QWidget *parent);
// Under the panel on tab ai while a photo is being worked on; null: none.
QWidget *buildStudioCreateBar(AiStudioState &state, QWidget *parent);
// In the header on tab ready (putting the earlier background back); null:
// none.
QWidget *buildStudioHeaderAction(AiStudioState &state, QWidget *parent);

// The viewer on the studio's creations at that index, then the chosen
// action.
QCoro::Task<> openStudioCreationViewer(AiStudioState &state, QWidget *context, int index);
QCoro::Task<> handleCreationAction(AiStudioState &state, AiCreationAction action, AiCreation creation);

} // namespace tv
