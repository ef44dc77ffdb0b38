// The jobs strip over a page, driven by the real queue against a test
// server whose transforms hang until their time limit, with a fake clock
// for the ticker and the elapsed seconds.

#include "ai_client_fixture.h"

#include "app/ai/ai_jobs_indicator.h"
#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/photos/image_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

struct StripFixture : AiClientFixture
{
    StripFixture()
        : jobs(AiJobsService::Links {.credits = &service,
                                     .refiner = {},
                                     .compositor = nullptr,
                                     .creations = std::make_shared<AiCreationsStore>(preferences, folder, clock),
                                     .images = &images,
                                     .clock = &clock})
        , strip(new AiJobsIndicator(
              jobs, clock, [this] { return &page; }, &page))
    {
        page.resize(800, 600);
        page.show();
    }

    QString chipText() const { return strip->findChild<QPushButton *>(u"aiJobsChip"_s)->text(); }
    QString titleText() const { return strip->findChild<QLabel *>(u"aiJobsTitle"_s)->text(); }
    bool chipShown() const { return strip->findChild<QPushButton *>(u"aiJobsChip"_s)->isVisibleTo(strip); }
    // The visible tiles' status lines, top to bottom.
    // New tiles show on the next turn of the event loop.
    QStringList statuses() const
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (QLabel *label : strip->findChildren<QLabel *>(u"aiJobStatus"_s)) {
            if (label->isVisibleTo(strip))
                out << label->text();
        }
        return out;
    }

    ImageStore images {clock};
    AiJobsService jobs;
    QWidget page;
    AiJobsIndicator *strip;
};

AiJobRequest request(const QString &title)
{
    AiJobRequest r;
    r.title = title;
    r.prompt = u"ים"_s;
    r.sourcePath = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;
    r.thumbPath = u"/nowhere/beach_thumb.jpg"_s;
    r.cost = 1;
    return r;
}

TEST(AiJobsStrip, ShowsTheQueueTicksWhileActiveAndHidesUnderTheStudio)
{
    StripFixture f;
    ASSERT_TRUE(f.started);
    EXPECT_TRUE(f.strip->isHidden()) << "no jobs";
    EXPECT_FALSE(f.strip->isTicking());

    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    f.jobs.submit(request(u"one"_s));
    f.jobs.submit(request(u"two"_s));
    ASSERT_TRUE(f.server.waitForRequests(2));
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_EQ(f.strip->geometry().left(), 16);
    EXPECT_EQ(f.strip->geometry().bottom() + 1, f.page.height() - 16);
    EXPECT_EQ(f.titleText(), tv::tr(u"יצירות AI · {0} בתהליך"_s, {u"2"_s}));
    EXPECT_TRUE(f.strip->isTicking());
    ASSERT_EQ(f.statuses().size(), 2);
    EXPECT_TRUE(f.statuses()[0].endsWith(u" · 0 "_s + tv::tr(u"שנ׳"_s))) << f.statuses()[0].toStdString();
    f.clock.advance(3s);
    ASSERT_EQ(f.statuses().size(), 2);
    EXPECT_TRUE(f.statuses()[0].endsWith(u" · 3 "_s + tv::tr(u"שנ׳"_s))) << f.statuses()[0].toStdString();

    f.strip->findChild<QPushButton *>(u"aiJobsCollapse"_s)->click();
    EXPECT_TRUE(f.chipShown());
    EXPECT_TRUE(f.chipText().endsWith(tv::tr(u"AI · {0} בתהליך"_s, {u"2"_s}))) << f.chipText().toStdString();

    AiStudioDialog::openCount().increment();
    EXPECT_TRUE(f.strip->isHidden()) << "a studio is open";
    AiStudioDialog::openCount().setValue(0);
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_TRUE(f.chipShown()) << "back as it was";

    f.clock.advance(201s);
    ASSERT_TRUE(waitUntil([&] { return f.jobs.activeCount() == 0; }));
    EXPECT_FALSE(f.strip->isTicking());
    EXPECT_TRUE(f.chipText().endsWith(tv::tr(u"AI · {0} מוכנות"_s, {u"0"_s}))) << f.chipText().toStdString();

    // Retry from the failed tile: a new queued tile on top.
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    f.jobs.setExpanded(true);
    const QString oldTop = f.jobs.jobs().front().id;
    f.strip->findChildren<QPushButton *>(u"aiJobRetry"_s).front()->click();
    QCoreApplication::processEvents();
    const QList<AiJob> jobs = f.jobs.jobs();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_NE(jobs.front().id, oldTop);
    EXPECT_NE(jobs.front().status, AiJobStatus::failed);
    EXPECT_EQ(f.titleText(), tv::tr(u"יצירות AI · {0} בתהליך"_s, {u"1"_s}));
}

} // namespace
} // namespace tv
