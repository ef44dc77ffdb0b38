#pragma once

// The studio's tabs with the real services: the AI client against its test
// server, the jobs queue, the compositor on a tiny matting model written as
// the test starts, a scripted file picker, and helpers to open the studio
// over a page and find what it shows.

#include "ondevice_test_support.h"
#include "studio_test_support.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/ondevice/person_matting_service.h"
#include "app/photos/image_store.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace tv {

class ScriptedTabPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        lastOptions = options;
        ++opened;
        return answer.isEmpty() ? QStringList() : QStringList {answer};
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &suggested) override
    {
        lastOptions = options;
        lastSuggested = suggested;
        ++opened;
        return saveAnswer;
    }

    QString answer;
    QString saveAnswer;
    QString lastSuggested;
    int opened = 0;
    platform::FilePickerOptions lastOptions;
};

inline QByteArray encodedPicture(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 92);
    return bytes;
}

inline QByteArray pictureReply(const QByteArray &picture)
{
    return R"({"ok": true, "image_base64": ")" + picture.toBase64() + "\"}";
}

// A bright person on a dark ground: what the tiny matting model cuts out.
inline QImage personPicture(QSize size = {300, 200})
{
    const QRect person(size.width() / 3, size.height() / 5, size.width() / 3, size.height() * 3 / 5);
    return testing::drawn(size.width(), size.height(), [person](int x, int y) {
        return person.contains(x, y) ? qRgb(240, 235, 230) : qRgb(25, 30, 35);
    });
}

// The text of the snack bar showing over the widget's window; empty when
// none shows.
inline QString shownSnackText(QWidget *context)
{
    if (!context)
        return {};
    for (QWidget *bar : context->window()->findChildren<QWidget *>(QStringLiteral("appSnackBar"))) {
        if (!bar->isVisible())
            continue;
        for (QLabel *label : bar->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                return label->text();
    }
    return {};
}

struct TabsFixture : StudioScreenFixture
{
    explicit TabsFixture(bool withMattingModel = true)
        : creations(std::make_shared<AiCreationsStore>(preferences, folder, clock))
        , jobs(AiJobsService::Links {.credits = &service,
                                     .refiner = {},
                                     .compositor = &compositor,
                                     .creations = creations,
                                     .images = &images,
                                     .clock = &clock})
    {
        if (withMattingModel)
            testing::writeModel(models.path(), QString::fromLatin1(PersonMattingService::kMainModelFile),
                                QStringLiteral("matte"));
        plugins.setFilePicker(std::unique_ptr<platform::FilePicker>(new ScriptedTabPicker));
        picker = static_cast<ScriptedTabPicker *>(plugins.filePicker());
    }
    ~TabsFixture()
    {
        delete studio;
        // Held requests reach their time limit, so no job outlives its queue.
        for (int i = 0; i < 10 && jobs.activeCount() > 0; ++i) {
            clock.advance(std::chrono::seconds(400));
            waitUntil([this] { return jobs.activeCount() == 0; }, 2000);
        }
        QCoreApplication::processEvents();
    }

    // A photo of the event, written into the test's folder.
    ImageItem addPhoto(const QString &name, const QImage &image = personPicture())
    {
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(testing::writeFile(path, encodedPicture(image, "JPEG")));
        auto added = run(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    AiStudioServices services()
    {
        return {.images = images,
                .credits = service,
                .jobs = jobs,
                .creations = creations,
                .aiBackgrounds = std::make_shared<AiBackgroundsStore>(preferences, folder, clock),
                .userBackgrounds = std::make_shared<UserBackgroundsStore>(preferences),
                .picker = picker,
                .clock = clock};
    }
    AiStudioDialog *open(AiStudioDialog::Options options)
    {
        delete studio;
        studio = new AiStudioDialog(&page, services(), std::move(options));
        studio->open();
        QCoreApplication::processEvents();
        return studio;
    }
    AiStudioState &state() { return studio->state(); }
    template<typename W> W *find(const QString &name) { return studio->findChild<W *>(name); }
    bool closed() const { return !studio || !studio->isVisible(); }

    QTemporaryDir models;
    PersonMattingService matting {models.path()};
    BackgroundCompositeService compositor {matting};
    ImageStore images {clock};
    std::shared_ptr<AiCreationsStore> creations;
    AiJobsService jobs;
    ScriptedTabPicker *picker = nullptr;
    AiStudioDialog *studio = nullptr;
};

} // namespace tv
