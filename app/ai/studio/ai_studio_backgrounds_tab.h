#pragma once

// The studio's tab ready: the working photo's people put on a built-in
// background, one the AI service made earlier, or one of the user's own
// pictures, on this computer and without credits; uploads and deletions of
// backgrounds; and putting the photo's first background back.

#include "app/ai/studio/ai_studio_state.h"

#include <QCoroTask>

class QWidget;

namespace tv {

QList<AiBackground> studioBackgrounds();
QList<AiBackground> sceneBackgrounds();
// The file a background's picture lies in (built-ins in the application's
// data folder).
QString backgroundFilePath(const AiBackground &background, const QString &dataFolder = QString());

QCoro::Task<> applyBackground(AiStudioState &state, AiBackground background);
QCoro::Task<> deleteBackground(AiStudioState &state, AiBackground background, QWidget *context);
QCoro::Task<> pickUserBackground(AiStudioState &state, QWidget *context);
// The photo back on the background it was imported with; none when the
// store has no such photo.
std::optional<ImageItem> restoreOriginalBackground(ImageStore &images, const QString &id);
void restoreOriginalBackground(AiStudioState &state);

// A yes/no question over the context's window (a click outside is no).
QCoro::Task<bool> askStudioConfirmation(QWidget *context, QString title, QString text);

QWidget *buildBackgroundsPanel(AiStudioState &state, QWidget *parent);
QWidget *buildRestoreBackgroundAction(AiStudioState &state, QWidget *parent);

} // namespace tv
