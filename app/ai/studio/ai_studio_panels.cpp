#include "app/ai/studio/ai_studio_panels.h"

#include "app/core/result.h"
#include "app/core/texts.h"

#include <QLabel>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

QWidget *placeholder(const QString &name, const QString &label, QWidget *parent)
{
    auto *widget = new QLabel(label + u"\n"_s + notAvailableFailure().message, parent);
    widget->setObjectName(name);
    widget->setTextFormat(Qt::PlainText);
    widget->setAlignment(Qt::AlignCenter);
    widget->setWordWrap(true);
    widget->setFrameShape(QFrame::StyledPanel);
    return widget;
}

} // namespace

QWidget *buildStudioPanel(StudioTab tab, AiStudioState &, QWidget *parent)
{
    switch (tab) {
    case StudioTab::ready:
        return placeholder(u"studioReadyPanel"_s, tv::tr(u"רקעים מוכנים"_s), parent);
    case StudioTab::ai:
        return placeholder(u"studioAiPanel"_s, tv::tr(u"יצירה ב-⁨AI⁩"_s), parent);
    case StudioTab::gallery:
        break;
    }
    return placeholder(u"studioGalleryPanel"_s, tv::tr(u"התמונות שיצרתי"_s), parent);
}

QWidget *buildStudioCreateBar(AiStudioState &, QWidget *parent)
{
    auto *bar = placeholder(u"studioCreateBar"_s, QString(), parent);
    bar->setFixedHeight(56);
    return bar;
}

QWidget *buildStudioHeaderAction(AiStudioState &, QWidget *)
{
    return nullptr;
}

QCoro::Task<> openStudioCreationViewer(AiStudioState &state, QWidget *context, int index)
{
    QPointer<AiStudioState> self(&state);
    const QList<AiCreation> creations = state.creations;
    std::optional<CreationViewerChoice> chosen = co_await showCreationViewer(context, index, creations);
    if (!self || !self->isOpen() || !chosen)
        co_return;
    co_await handleCreationAction(*self, chosen->action, chosen->creation);
}

QCoro::Task<> handleCreationAction(AiStudioState &state, AiCreationAction, AiCreation)
{
    state.errorText = notAvailableFailure().message;
    state.rebuild();
    co_return;
}

} // namespace tv
