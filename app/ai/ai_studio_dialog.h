#pragma once

// The AI studio's entry and its two counters. The studio itself is not
// built yet: showAiStudio shows the NOT_AVAILABLE text and comes back with
// no result; the counters are real, so the jobs strip hides while it is
// open and the home screen rebuilds when a studio closes with a change.

#include "app/core/notifiers.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tv {

enum class StudioTab { ai, backgrounds, gallery };

struct AiStudioResult
{
    std::optional<QString> title = {}; // a creation was submitted under this title
    std::optional<QString> addedName = {}; // a photo was added to the event
};

class AiStudioDialog
{
public:
    // Studios open now; the jobs strip hides while it is above 0.
    static IntNotifier &openCount();
    // Raised by one when a studio closes with a result that added a photo
    // or carries no creation title.
    static IntNotifier &changeCount();
    static void onClosed(const std::optional<AiStudioResult> &result);
};

QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, StudioTab tab,
                                                        std::optional<QString> imageId = std::nullopt,
                                                        std::optional<QString> creationPath = std::nullopt,
                                                        bool closeAfterSubmit = false);

} // namespace tv
