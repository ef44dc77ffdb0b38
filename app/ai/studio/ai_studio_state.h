#pragma once

// The state of one open AI studio, shared by its frame and its three tab
// panels: the services, the working photo, the lists read from the stores,
// the busy and error state and the operations the panels call. Fields are
// plain members; whoever changes them calls rebuild(), which tells the
// frame and the panels to update their looks in place.

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace tv::platform {
class FilePicker;
}

namespace tv {

class AiJobsService;
class Clock;
class ClockTimer;
class ImageStore;
struct AiStudioResult;

// The index decides the panel.
enum class StudioTab { ready = 0, ai = 1, gallery = 2 };

// What the AI service is told about the picture's shape: portrait when
// either side is not above 0; else, with r = width / height, landscape above
// 1.12, square from 0.89, portrait below.
AiOrientation aiOrientationFor(double width, double height);

// The working-photo column for the width available to the panel row.
struct WorkingPhotoSizes
{
    double columnWidth = 0;
    double frameWidth = 0;
    double frameHeight = 0;
    double buttonWidth = 0;
};
WorkingPhotoSizes workingPhotoSizes(double availableWidth, QSizeF photoDimensions);

// A style the creation tab offers: an effect on the photo, or a new
// background in that style with the photo's people put on it. Two are the
// same by the style's id and the kind.
struct StyleChoice
{
    AiStyle style;
    bool isBackground = false;
    friend bool operator==(const StyleChoice &a, const StyleChoice &b)
    {
        return a.style.id == b.style.id && a.isBackground == b.isBackground;
    }
};

struct AiStudioServices
{
    ImageStore &images;
    AiCreditsService &credits;
    AiJobsService &jobs;
    std::shared_ptr<AiCreationsStore> creations;
    std::shared_ptr<AiBackgroundsStore> aiBackgrounds;
    std::shared_ptr<UserBackgroundsStore> userBackgrounds;
    platform::FilePicker *picker = nullptr; // none: uploads pick nothing
    Clock &clock;
};

class AiStudioState : public QObject
{
    Q_OBJECT
public:
    // finish closes the studio with that result (none: without one).
    AiStudioState(AiStudioServices services, StudioTab tab, std::optional<QString> imageId,
                  std::function<void(std::optional<AiStudioResult>)> finish, QObject *parent = nullptr);
    ~AiStudioState() override;

    AiStudioServices services;
    ImageStore &imageStore;
    AiCreditsService &credits;
    AiJobsService &jobs;

    StudioTab tab;
    std::optional<QString> imageId;
    QList<AiBackground> userBackgrounds;
    QList<AiBackground> aiBackgrounds;
    QList<AiCreation> creations;

    // The creation tab's.
    bool fixMode = false;
    std::optional<StyleChoice> selectedStyle;
    QString promptText;
    bool promptFocused = false;
    std::unique_ptr<ClockTimer> statusRecheckTimer;
    QRandomGenerator random {QRandomGenerator::securelySeeded()};
    // The gallery tab's.
    QString filter = QStringLiteral("all");

    bool busy = false;
    QString busyText;
    QString busySubText;
    std::optional<double> progress;
    int elapsedSeconds = 0;
    std::optional<QString> errorText;
    std::optional<QString> lastSentTitle;
    bool pickingPhoto = false;
    bool changedPhotos = false;

    // False once the studio has closed; every awaited step checks it.
    bool isOpen() const { return m_open; }

    std::optional<ImageItem> selectedImage() const;
    AiOrientation orientation() const;
    // Credits one creation of that choice costs (1 until a status came).
    int creditCost(const std::optional<StyleChoice> &choice) const;
    // ... of what the creation tab would send now.
    int creditCost() const;

    void startBusy(const QString &text, std::optional<double> progressValue = std::nullopt);
    void setProgress(double value, const QString &text);
    void showFailure(const QString &text);
    void cancelBusyTicker();
    void close();
    // Closes with exactly this result; the tab panels decide theirs.
    void finish(std::optional<AiStudioResult> result);

    void selectTab(StudioTab newTab);
    void choosePhoto(const QString &id);
    QCoro::Task<> addImageFromDisk();
    void reloadCreations();

    // Tells the frame and the panels to update.
    void rebuild() { emit changed(); }
    // The frame's teardown: no step after this touches anything.
    void markClosed();

signals:
    void changed();

private:
    std::function<void(std::optional<AiStudioResult>)> m_finish;
    std::unique_ptr<ClockTimer> m_busyTicker;
    bool m_open = true;
};

} // namespace tv
