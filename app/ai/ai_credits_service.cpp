/*
 * Holds the AI account status, loading flag and error as one state, and shows a notice dialog
 * where credits would be bought. fetchStatus() goes through setState(), which emits changed() only
 * for a real difference. showAiCreditsDialog() is independent of that state and suspends its
 * caller until the dialog closes.
 */
#include "app/ai/ai_credits_service.h"

#include "app/core/completion.h"
#include "app/core/result.h"
#include "app/core/texts.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

void AiCreditsService::fetchStatus()
{
    // No web client yet: the request fails at once, and says why.
    setState(std::nullopt, false, notAvailableFailure().message);
}

void AiCreditsService::setState(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error)
{
    // A second failed request with the same text leaves all three equal, so listeners are not told
    // again.
    if (status == m_status && loading == m_loading && error == m_error)
        return;
    m_status = std::move(status);
    m_loading = loading;
    m_error = std::move(error);
    emit changed();
}

QCoro::Task<> showAiCreditsDialog(QWidget *parent, std::optional<QString> message)
{
    Q_UNUSED(message);
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(u"aiCreditsDialog"_s);
    dialog->setModal(true);
    dialog->setLayoutDirection(appTextDirection());
    auto *column = new QVBoxLayout(dialog);
    auto *text = new QLabel(notAvailableFailure().message, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *close = new QPushButton(tv::tr(u"סגור"_s), dialog);
    close->setObjectName(u"aiCreditsClose"_s);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    Completion<int> closed;
    // Queued, so the waiting coroutine resumes from the event loop and not inside the dialog's own
    // finished() emission.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // A dialog destroyed along with its parent may never emit finished(); this ends the wait in
    // that case.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    // Becomes null if the dialog dies during the wait, so the cleanup below does not touch a
    // deleted object.
    QPointer<QDialog> guard(dialog);
    dialog->open();
    co_await closed;
    if (guard)
        guard->deleteLater();
}

} // namespace tv
