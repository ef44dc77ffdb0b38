/*
 * Drives PhotoThumbnails against a host harness through a relay that records thumbnail requests
 * and can hold them back. A request enters through the relay's `front` messenger, is logged by
 * path, and goes on with its original bytes to the harness; the response returns through the reply
 * kept beside it. The tests ask with `thumbnailFor` or `prefetch`, run the event loop until
 * `pendingCount` is zero, and then compare three records: the paths requested, the `ready` signals
 * and the peak of open requests. The fixture must hand `front` to PhotoThumbnails before the first
 * ask, or the relay sees nothing.
 */
#include "app/core/host_link.h"
#include "app/core/ui_image_cache.h"
#include "app/photos/photo_thumbnails.h"

#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace tv;
using namespace tv::channels;
using namespace Qt::StringLiterals;

namespace {

// Stands between the app and the real host's thumbnail channel: records
// every request, and while holding keeps them back until released.
struct ThumbnailHost
{
    // The reply sits in a shared_ptr so that it can wait in the queue and then be captured by the
    // response lambda in `pass`, long after the channel handler has returned.
    struct Held
    {
        Bytes message;
        std::shared_ptr<BinaryReply> reply;
    };

    tv::testing::HostHarness host;
    Messenger front;
    QStringList requested;
    bool holding = false;
    std::deque<Held> held;
    // Counts requests from their arrival to their response, held ones included. `mostOpen` keeps
    // the highest value reached, which is what the limit is tested against.
    int open = 0;
    int mostOpen = 0;

    ThumbnailHost()
    {
        front.setHandler("thumbnail_channel", [this](const Bytes &message, BinaryReply reply) {
            const std::optional<MethodCall> call = decodeMethodCall(message);
            EXPECT_TRUE(call && call->method == "getThumbnail");
            const auto *args = call ? call->arguments.getIf<EncodableMap>() : nullptr;
            const auto *path = args ? args->at(EncodableValue("path")).getIf<std::string>() : nullptr;
            // A call without a readable path is logged as an empty string, so it still counts as a
            // request and spoils the comparison with the expected paths.
            requested << (path ? QString::fromStdString(*path) : QString());
            mostOpen = std::max(mostOpen, ++open);
            Held one {message, std::make_shared<BinaryReply>(std::move(reply))};
            if (holding)
                held.push_back(std::move(one));
            else
                pass(std::move(one));
        });
    }

    void pass(Held one)
    {
        // The count drops before the reply goes out, so a further request sent in reaction to that
        // reply is not added on top of the one just finished.
        host.messenger()->send("thumbnail_channel", one.message, [this, reply = one.reply](BinaryResponse response) {
            --open;
            if (response.kind == BinaryResponse::Kind::Reply)
                reply->send(std::move(response.bytes));
        });
    }

    void releaseOne()
    {
        // `held` must not be empty here. The entry leaves the queue before it is passed on, so the
        // queue is already consistent if new requests arrive meanwhile.
        Held one = std::move(held.front());
        held.pop_front();
        pass(std::move(one));
    }
};

class PhotoThumbnailsTest : public ::testing::Test
{
protected:
    std::string dir = tv::testing::makeTempDir("thumbs");
    ThumbnailHost host;
    UiImageCache cache;
    // Declared after the host and the cache it uses, so it is destroyed before them.
    PhotoThumbnails thumbnails {cache};
    QList<std::pair<QString, bool>> readies;

    void SetUp() override
    {
        thumbnails.setMessenger(&host.front);
        QObject::connect(&thumbnails, &PhotoThumbnails::ready, [this](const QString &path, bool failed) {
            readies.append({path, failed});
        });
    }

    QString photo(const std::string &name, int width = 640, int height = 480)
    {
        tv::testing::JpegFixture recipe;
        recipe.width = width;
        recipe.height = height;
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(tv::testing::writeJpegFixture(path, recipe));
        return QString::fromStdString(path);
    }

    bool settle()
    {
        return tv::testing::spinUntil([this] { return thumbnails.pendingCount() == 0; });
    }
};

} // namespace

TEST_F(PhotoThumbnailsTest, AThumbnailArrivesFittedIntoTheBox)
{
    const QString path = photo("wide.jpg", 1280, 960);
    // The first ask returns nothing and only starts the request; the image can be had from a later
    // call, once `ready` has been emitted.
    EXPECT_EQ(thumbnails.thumbnailFor(path), std::nullopt);
    EXPECT_EQ(thumbnails.pendingCount(), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(readies, (QList<std::pair<QString, bool>> {{path, false}}));
    EXPECT_TRUE(thumbnails.isReady(path));

    const std::optional<QImage> image = thumbnails.thumbnailFor(path);
    ASSERT_TRUE(image.has_value());
    // 1280 x 960 is 4:3, so the width fills the box and the height becomes three quarters of it.
    EXPECT_EQ(image->size(), QSize(PhotoThumbnails::kBoxSize, PhotoThumbnails::kBoxSize * 3 / 4));
    // The stored top-left quadrant is red.
    const QColor corner = image->pixelColor(4, 4);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 60);
    EXPECT_EQ(host.requested.size(), 1);
}

TEST_F(PhotoThumbnailsTest, AFileThatGivesNothingFailsOnceForTheRun)
{
    const QString missing = QString::fromStdString(dir + "/gone.jpg");
    thumbnails.thumbnailFor(missing);
    ASSERT_TRUE(settle());
    EXPECT_EQ(readies, (QList<std::pair<QString, bool>> {{missing, true}}));

    // Once a path has failed, neither way of asking starts a new request. The events are processed
    // before the counts are checked, so that a late second signal would show up.
    EXPECT_EQ(thumbnails.thumbnailFor(missing), std::nullopt);
    thumbnails.prefetch({missing});
    EXPECT_EQ(thumbnails.pendingCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.requested, QStringList {missing});
    EXPECT_EQ(readies.size(), 1);
}

TEST_F(PhotoThumbnailsTest, OnePathIsAskedForOnceAtATime)
{
    const QString path = photo("once.jpg");
    // While the host holds back, the path is asked for five times, twice in one list, and still
    // counts as one pending request.
    host.holding = true;
    thumbnails.prefetch({path, path});
    thumbnails.thumbnailFor(path);
    thumbnails.thumbnailFor(path);
    thumbnails.prefetch({path});
    EXPECT_EQ(thumbnails.pendingCount(), 1);
    // Holding ends before the queue is emptied, so a request that reaches the relay only now
    // passes straight through and cannot get stuck.
    host.holding = false;
    while (!host.held.empty())
        host.releaseOne();
    ASSERT_TRUE(settle());
    EXPECT_EQ(host.requested, QStringList {path});
    EXPECT_EQ(readies, (QList<std::pair<QString, bool>> {{path, false}}));
}

TEST_F(PhotoThumbnailsTest, CardsGoBeforeWarmUpsAndTheHostIsNeverFlooded)
{
    const int limit = PhotoThumbnails::maxRequestsInFlight();
    QStringList warmUps;
    // Four more warm-ups than may be open at once: the first `limit` go out and four stay queued,
    // which leaves an order for the card to change.
    for (int i = 0; i < limit + 4; ++i)
        warmUps << photo("warm" + std::to_string(i) + ".jpg", 64, 48);
    const QString card = photo("card.jpg", 64, 48);
    host.holding = true;
    thumbnails.prefetch(warmUps);
    // A warm-up a card now shows moves up with it.
    const QString shownWarmUp = warmUps.last();
    thumbnails.thumbnailFor(card);
    thumbnails.thumbnailFor(shownWarmUp);
    ASSERT_TRUE(tv::testing::spinUntil([&] { return host.requested.size() >= limit; }));
    // One more round of events gives a request beyond the limit the chance to appear before the
    // exact comparison.
    QCoreApplication::processEvents();
    ASSERT_EQ(host.requested, warmUps.mid(0, limit));

    // Frees one slot at a time, so that the order of the queued requests can be seen. Each round
    // waits for a held request or for the end of all work.
    for (;;) {
        ASSERT_TRUE(tv::testing::spinUntil([this] { return !host.held.empty() || thumbnails.pendingCount() == 0; }));
        if (host.held.empty())
            break;
        host.releaseOne();
    }
    ASSERT_TRUE(settle());
    EXPECT_LE(host.mostOpen, limit);
    ASSERT_EQ(host.requested.size(), warmUps.size() + 1);
    // The first slot to come free goes to the card and the next to the warm-up that was asked for
    // again, ahead of the three others still queued.
    EXPECT_EQ(host.requested[limit], card);
    EXPECT_EQ(host.requested[limit + 1], shownWarmUp);
    EXPECT_EQ(readies.size(), warmUps.size() + 1);
    for (const QString &path : warmUps)
        EXPECT_TRUE(thumbnails.isReady(path)) << path.toStdString();
}

TEST_F(PhotoThumbnailsTest, WithoutAHostEveryPathFailsAtOnce)
{
    thumbnails.setMessenger(nullptr);
    setHostLink({});
    const QString path = photo("alone.jpg");
    EXPECT_EQ(thumbnails.thumbnailFor(path), std::nullopt);
    // Not from inside the card's own call.
    EXPECT_TRUE(readies.isEmpty());
    EXPECT_EQ(thumbnails.pendingCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(readies, (QList<std::pair<QString, bool>> {{path, true}}));
    EXPECT_TRUE(host.requested.isEmpty());
}
