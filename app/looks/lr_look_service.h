#pragma once

// Stand-in until the look engine is built: the app-wide look service with
// its revision counter and before/after flag, and the wait for running
// looks, which completes at once because no look runs yet.

#include "app/core/notifiers.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class QWidget;

namespace tv {

class LrLookService : public QObject
{
    Q_OBJECT
public:
    // One for the run, made by the composition root.
    LrLookService() = default;

    // Raised when a photo's look is baked, removed or rolled back.
    qint64 revision() const { return m_revision; }
    // True shows the photos without their looks.
    BoolNotifier &showOriginal() { return m_showOriginal; }
    void toggleShowOriginal() { m_showOriginal.setValue(!m_showOriginal.value()); }

signals:
    void changed();

private:
    qint64 m_revision = 0;
    BoolNotifier m_showOriginal {false};
};

// True when the looks are done (at once while none runs); false when the
// user cancelled or the calling screen is gone.
QCoro::Task<bool> awaitLookProcessing(QWidget *callingScreen, QString title);

} // namespace tv
