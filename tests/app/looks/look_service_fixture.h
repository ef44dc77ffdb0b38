#pragma once

// A look service on the real ImageStore, the fake clock, two develop
// workers with the built-in model and the real host's lr_codec behind a
// counting front. The workers' strip renders ("first") can be held at a
// gate, so a test decides what finishes first.

#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/workers/lr_worker.h"
#include "app/photos/image_store.h"
#include "built_in_model.h"
#include "lr_codec_front.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tv::testing {

inline Result<std::shared_ptr<const develop::DevelopModel>> realLookModel()
{
    return ResultSuccess(develop::builtInModel());
}

// Holds the workers' strip renders while closed; opened by the test (and
// always at the end, so no worker thread stays blocked).
struct StripGate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;
    int waiting = 0;

    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex);
            closed = false;
        }
        opened.notify_all();
    }
    int waitingCount()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        opened.wait(lock, [this] { return !closed; });
        --waiting;
    }
};

struct LookServiceFixture
{
    QTemporaryDir dir;
    FakeClock clock;
    LrCodecFront codec;
    std::mutex opsMutex;
    std::vector<QString> ops;
    StripGate gate;
    LrWorkerPool pool {{.messenger = &codec.front,
                        .workerCount = 2,
                        .loadModel = &realLookModel,
                        .handler = [this](LrWorkerState &state, LrMessage request) {
                            const QString op = std::get<QString>(request[0]);
                            {
                                std::lock_guard lock(opsMutex);
                                ops.push_back(op);
                            }
                            if (op == u"first")
                                gate.pass();
                            return lrWorkerOnMessage(state, std::move(request));
                        }}};
    ImageStore images {clock};
    QStringList logLines;
    LogSink previousSink = setLogSink([this](const QString &line) { logLines << line; });
    std::unique_ptr<LrLookService> service;

    explicit LookServiceFixture(bool lowResource = false, LrLookService::Links extra = {})
    {
        extra.images = &images;
        extra.workers = &pool;
        extra.clock = &clock;
        extra.lowResource = lowResource;
        // A key with a default other than 0, as the slider catalogue has.
        extra.neutralValue = [](const QString &key) { return key == QStringLiteral("Sharpness") ? 25.0 : 0.0; };
        if (extra.supportFolder.isEmpty())
            extra.supportFolder = dir.filePath(QStringLiteral("support"));
        service = std::make_unique<LrLookService>(std::move(extra));
    }
    ~LookServiceFixture()
    {
        gate.open();
        // A bake or preview still on a worker would come back to a service
        // and a pool that are gone.
        spinUntil([this] { return service->bakesRunning() == 0 && !service->previewRunning(); }, 60000);
        service.reset();
        setLogSink(previousSink);
    }

    ImageItem addPhoto(const QString &name, int width = 64, int height = 48)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), width, height));
        auto added = awaitTask(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    ImageItem current(const ImageItem &photo) const { return images.findById(photo.id()).value_or(ImageItem()); }
    QString looksFolder() const { return dir.filePath(QStringLiteral("support/lightroom_looks")); }
    QStringList bakedFiles() const { return QDir(looksFolder()).entryList(QDir::Files | QDir::Hidden); }
    bool bake(const ImageItem &photo)
    {
        const auto done = awaitTask(service->ensureBaked(photo.id()), 60000);
        EXPECT_TRUE(done);
        return done.value_or(false);
    }
    int opCount(const QString &op)
    {
        std::lock_guard lock(opsMutex);
        return int(std::count(ops.begin(), ops.end(), op));
    }
};

} // namespace tv::testing
