/*
 * Keeps one studio's data and turns user steps and job changes into field updates followed by
 * changed(). The lists are loaded at construction, and creations again when the job queue reports
 * a change. Long work begins with startBusy() and ends in showFailure() or with the caller
 * clearing busy itself; meanwhile tab and photo changes are ignored. Leaving goes through
 * finish(), which hands over a result at most once, and markClosed(), after which the callbacks
 * set up here return early.
 */
#include "app/ai/studio/ai_studio_state.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/clock.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "platform/plugins.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

AiOrientation aiOrientationFor(double width, double height)
{
    // Negated comparisons, so NaN counts as no size too; the division below never sees a zero
    // height.
    if (!(width > 0) || !(height > 0))
        return AiOrientation::portrait;
    const double r = width / height;
    if (r > 1.12)
        return AiOrientation::landscape;
    if (r >= 0.89)
        return AiOrientation::square;
    return AiOrientation::portrait;
}

WorkingPhotoSizes workingPhotoSizes(double availableWidth, QSizeF photoDimensions)
{
    WorkingPhotoSizes s;
    // Example: 800 available and a 3000 x 4000 photo give a column of 208, an inner width of 200
    // and a frame of about 200 x 267.
    s.columnWidth = std::clamp(0.26 * availableWidth, 150.0, 260.0);
    const double aspect = photoDimensions.width() > 0 && photoDimensions.height() > 0
        ? photoDimensions.width() / photoDimensions.height()
        : 0.75;
    const double inner = s.columnWidth - 8;
    // The height is clamped first and the width follows from it, so extreme shapes lose their
    // proportions: with inner 200, aspect 4 gives 200 x 80 rather than 200 x 50.
    s.frameHeight = std::clamp(inner / aspect, 80.0, 340.0);
    s.frameWidth = std::clamp(s.frameHeight * aspect, 80.0, inner);
    s.buttonWidth = inner;
    return s;
}

AiStudioState::AiStudioState(AiStudioServices services_, StudioTab tab_, std::optional<QString> imageId_,
                             std::function<void(std::optional<AiStudioResult>)> finish, QObject *parent)
    : QObject(parent)
    , services(std::move(services_))
    , imageStore(services.images)
    , credits(services.credits)
    , jobs(services.jobs)
    , tab(tab_)
    , imageId(std::move(imageId_))
    , m_finish(std::move(finish))
{
    if (services.userBackgrounds)
        userBackgrounds = services.userBackgrounds->load();
    if (services.aiBackgrounds)
        aiBackgrounds = services.aiBackgrounds->load();
    if (services.creations)
        creations = services.creations->load();
    // Finished jobs appear in the gallery and the in-progress chip follows
    // the queue.
    connect(&jobs, &AiJobsService::changed, this, [this] {
        if (!m_open)
            return;
        reloadCreations();
        rebuild();
    });
}

AiStudioState::~AiStudioState() = default;

std::optional<ImageItem> AiStudioState::selectedImage() const
{
    if (!imageId)
        return std::nullopt;
    return imageStore.findById(*imageId);
}

AiOrientation AiStudioState::orientation() const
{
    const std::optional<ImageItem> image = selectedImage();
    const QSizeF size = image ? image->dimensions() : QSizeF(0, 0);
    return aiOrientationFor(size.width(), size.height());
}

int AiStudioState::creditCost(const std::optional<StyleChoice> &choice) const
{
    const auto &status = credits.status();
    if (!status)
        return 1;
    // An effect and no choice at all, which is what fix mode passes, both cost costFx.
    return choice && choice->isBackground ? status->costBg : status->costFx;
}

int AiStudioState::creditCost() const
{
    return creditCost(fixMode ? std::nullopt : selectedStyle);
}

void AiStudioState::reloadCreations()
{
    if (services.creations)
        creations = services.creations->load();
}

void AiStudioState::cancelBusyTicker()
{
    if (m_busyTicker)
        m_busyTicker->stop();
}

void AiStudioState::startBusy(const QString &text, std::optional<double> progressValue)
{
    cancelBusyTicker();
    busy = true;
    busyText = text;
    busySubText.clear();
    progress = progressValue;
    elapsedSeconds = 0;
    errorText.reset();
    // One timer serves all busy spells; the previous spell's ticks were stopped above, so seconds
    // are not counted twice.
    if (!m_busyTicker)
        m_busyTicker = services.clock.createTimer();
    m_busyTicker->startRepeating(std::chrono::seconds(1), [this] {
        if (!m_open)
            return;
        ++elapsedSeconds;
        rebuild();
    });
    rebuild();
}

void AiStudioState::setProgress(double value, const QString &text)
{
    if (!m_open)
        return;
    progress = value;
    // The text goes through tv::tr() here, whereas startBusy() stores its text as given.
    busySubText = tv::tr(text);
    rebuild();
}

void AiStudioState::showFailure(const QString &text)
{
    // Comes before the open check, so the ticks end even when the failure arrives after closing.
    cancelBusyTicker();
    if (!m_open)
        return;
    busy = false;
    errorText = text;
    rebuild();
}

void AiStudioState::close()
{
    finish(changedPhotos ? std::optional<AiStudioResult>(AiStudioResult {}) : std::nullopt);
}

void AiStudioState::finish(std::optional<AiStudioResult> result)
{
    if (!m_open || !m_finish)
        return;
    // Moved out before the call: a nested finish() then returns at once, and a markClosed()
    // reached from the callback cannot destroy the function while it runs.
    auto finishNow = std::move(m_finish);
    m_finish = nullptr;
    finishNow(std::move(result));
}

void AiStudioState::markClosed()
{
    m_open = false;
    cancelBusyTicker();
    if (statusRecheckTimer)
        statusRecheckTimer->stop();
    m_finish = nullptr;
}

void AiStudioState::selectTab(StudioTab newTab)
{
    if (busy)
        return;
    tab = newTab;
    errorText.reset();
    rebuild();
}

void AiStudioState::choosePhoto(const QString &id)
{
    if (busy)
        return;
    imageId = id;
    pickingPhoto = false;
    errorText.reset();
    lastSentTitle.reset();
    rebuild();
}

QCoro::Task<> AiStudioState::addImageFromDisk()
{
    if (busy || !services.picker)
        co_return;
    QPointer<AiStudioState> self(this);
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחירת תמונה"_s);
    options.extensions = {u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s};
    const QStringList picked = services.picker->pickFiles(nullptr, options);
    // self is tested first, since m_open may be read only while the object lives; it can be gone
    // by the time the picker returns.
    if (!self || !m_open || picked.isEmpty())
        co_return;
    startBusy(tv::tr(u"מוסיף את התמונה…"_s));
    Result<ImageItem> added = co_await imageStore.addImageFile(picked.front());
    if (!self)
        co_return;
    cancelBusyTicker();
    if (!m_open)
        co_return;
    if (added.isSuccess()) {
        busy = false;
        // Makes a later close() hand over a result instead of none.
        changedPhotos = true;
        imageId = added.value().id();
        pickingPhoto = false;
        rebuild();
        co_return;
    }
    showFailure(tv::tr(u"לא הצלחתי לפתוח את התמונה."_s));
}

} // namespace tv
