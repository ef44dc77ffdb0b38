#include "app/ai/ai_studio_dialog.h"

#include "app/ai/not_available_dialog.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace tv {

IntNotifier &AiStudioDialog::openCount()
{
    static IntNotifier *count = new IntNotifier(0);
    return *count;
}

IntNotifier &AiStudioDialog::changeCount()
{
    static IntNotifier *count = new IntNotifier(0);
    return *count;
}

void AiStudioDialog::onClosed(const std::optional<AiStudioResult> &result)
{
    if (result && (result->addedName || !result->title))
        changeCount().increment();
}

QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, StudioTab tab, std::optional<QString> imageId,
                                                        std::optional<QString> creationPath, bool closeAfterSubmit)
{
    Q_UNUSED(tab);
    Q_UNUSED(imageId);
    Q_UNUSED(creationPath);
    Q_UNUSED(closeAfterSubmit);
    AiStudioDialog::openCount().increment();
    co_await showNotAvailableDialog(context, u"aiStudioDialog"_s, u"aiStudioClose"_s);
    // After the dialog's teardown, not during it.
    QTimer::singleShot(0, [] { AiStudioDialog::openCount().setValue(AiStudioDialog::openCount().value() - 1); });
    const std::optional<AiStudioResult> none;
    AiStudioDialog::onClosed(none);
    co_return none;
}

} // namespace tv
