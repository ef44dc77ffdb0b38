#pragma once

// The studio's tab gallery: every creation ever kept, with the jobs still
// queued or running, filtered by kind; each can be compared with its before
// photo, enlarged in the viewer, added to the event, saved elsewhere, shown
// in the file manager or deleted.

#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/studio/ai_studio_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLabel>

#include <memory>

class QWidget;

namespace tv {

class Clock;
class ClockTimer;

// "style", "fix", "background" in that order, those some creation has.
QStringList presentCreationKinds(const QList<AiCreation> &creations);
// The stored filter while its kind is present, else "all".
QString effectiveCreationFilter(const QString &filter, const QList<AiCreation> &creations);
QList<AiCreation> filteredCreations(const QString &effectiveFilter, const QList<AiCreation> &creations);

struct GalleryGeometry
{
    int columns = 2;
    double cellWidth = 0;
    double cellHeight = 0;
};
GalleryGeometry galleryGeometry(double panelWidth);

// The name offered when a creation is saved: its title without the
// characters file systems refuse ("AI" when nothing is left), with the
// extension of the file as it is.
QString suggestedCreationFileName(const AiCreation &creation);

// Whole seconds from the start to now, refreshed every second while shown.
class ElapsedSecondsLabel : public QLabel
{
    Q_OBJECT
public:
    ElapsedSecondsLabel(QDateTime start, Clock &clock, QWidget *parent = nullptr);
    ~ElapsedSecondsLabel() override;
    int seconds() const;

private:
    void refresh();

    QDateTime m_start;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_ticker;
};

QCoro::Task<> addCreationToSpread(AiStudioState &state, AiCreation creation);
QCoro::Task<> saveCreationAs(AiStudioState &state, AiCreation creation, QWidget *context);
QCoro::Task<> deleteCreation(AiStudioState &state, AiCreation creation, QWidget *context);
// The file selected in the desktop's file manager over D-Bus; without one,
// its folder through the URL launcher. Never reports anything.
void revealInFileManager(const QString &path);

QWidget *buildGalleryPanel(AiStudioState &state, QWidget *parent);

} // namespace tv
