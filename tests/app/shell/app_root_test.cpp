/*
 * Runs the app's root widget in a plain window and checks its page stack, its layout direction and
 * the waiting on a route. Direction is judged by pixels as well as by properties: the window is
 * grabbed into an image, and the columns where a label's text was drawn must lie at its leading
 * edge. The language is one shared setting that the tests switch while pages are open, and the
 * same widgets must follow it without being rebuilt. Layouts, translations and deletions may wait
 * in the event queue, so events are processed before a result is read.
 */
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/home/home_test_support.h"
#include "app/shell/app_root.h"
#include "app/startup/app_startup.h"
#include "test_paths.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Both columns are inclusive and counted in the image, not from the label's edge; -1 means that no
// text was found.
struct InkSpan
{
    int left = -1;
    int right = -1;
    bool found() const { return left >= 0; }
};

// The columns of rect that hold text: pixels that differ clearly from the
// rect's own background (its top-left pixel).
InkSpan inkSpan(const QImage &image, const QRect &rect)
{
    InkSpan span;
    const QRgb background = image.pixel(rect.topLeft());
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QRgb p = image.pixel(x, y);
            const int diff = qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                + qAbs(qBlue(p) - qBlue(background));
            // The difference is summed over three channels, so it can reach 765. On white, a grey
            // of 220 gives 3 * 35 = 105 and is ignored, while 210 gives 135 and counts; faint
            // smoothing at the edge of a letter does not widen the span.
            if (diff > 120) {
                if (span.left < 0)
                    span.left = x;
                // Columns are visited from left to right, so the last one with ink stays as the
                // right end. One pixel is enough, and the break moves on to the next column.
                span.right = x;
                break;
            }
        }
    }
    return span;
}

QString screenshotPath(const QString &name)
{
    // Kept in the build tree (the test's own temporary folder is removed
    // when it ends), so the pictures can be looked at afterwards.
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QStringLiteral(TV_TEST_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

QImage grabAndSave(QWidget &window, const QString &name)
{
    // Lets pending layout and language changes take effect, so the picture shows the settled
    // window.
    QApplication::processEvents();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = screenshotPath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return image;
}

// The result is in the window's own coordinates and is used directly as pixel positions in the
// grabbed image, which holds at a device pixel ratio of 1.
QRect rectIn(QWidget &window, QWidget *child)
{
    return QRect(child->mapTo(&window, QPoint(0, 0)), child->size());
}

} // namespace

TEST(AppRoot, PagesFollowTheLanguageDirection)
{
    // The services the root's home page is made with.
    tv::testing::HomeServices services;
    // The starting language is set before the root is built, so the test does not depend on what
    // ran before it.
    isEnglishNotifier().setValue(false);
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new AppRoot(appRoutes(), {}, &window);
    layout->addWidget(root);

    ASSERT_EQ(root->pageCount(), 1) << "the home page";
    QWidget *home = root->currentPage();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->objectName(), u"homeScreen"_s);

    // A page with a Hebrew text that stays Hebrew in English (an event name
    // the user typed, say).
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *label = new TextLabel(u"חתונה 2026"_s);
    // Without AlignAbsolute, Qt mirrors AlignLeft in a right-to-left layout. The same flag
    // therefore means the right edge in Hebrew and the left edge in English, which is what the
    // pixels are checked for.
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPixelSize(32);
    label->setFont(font);
    label->setMinimumHeight(60);
    pageLayout->addWidget(label);
    pageLayout->addStretch(1);
    root->push(page);
    window.show();

    EXPECT_EQ(root->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft) << "dialogs follow too";
    const QImage hebrew = grabAndSave(window, u"app_root_hebrew.png"_s);
    const QRect labelRect = rectIn(window, label);
    const InkSpan inHebrew = inkSpan(hebrew, labelRect);
    ASSERT_TRUE(inHebrew.found()) << "the label drew nothing";
    // When even the first inked column is past the middle, the whole text lies in the right half;
    // the next check puts its end within 40 pixels of the edge.
    EXPECT_GT(inHebrew.left, labelRect.center().x()) << "right-aligned in Hebrew";
    EXPECT_GT(inHebrew.right, labelRect.right() - 40);

    // Switched while the page is open: the count and the pointer show that the page was kept, and
    // the home page beneath it must turn around too.
    isEnglishNotifier().setValue(true);
    EXPECT_EQ(root->pageCount(), 2) << "the page stack stays";
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(page->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(home->layoutDirection(), Qt::LeftToRight);
    const QImage english = grabAndSave(window, u"app_root_english.png"_s);
    const InkSpan inEnglish = inkSpan(english, rectIn(window, label));
    ASSERT_TRUE(inEnglish.found());
    EXPECT_LT(inEnglish.left, labelRect.left() + 40) << "left-aligned in English";
    EXPECT_LT(inEnglish.right, labelRect.center().x());

    // Back on the home page the print panel's title is translated and
    // leading-aligned (the panel's texts follow the language even though
    // the work area keeps its left-to-right layout).
    root->pop();
    QApplication::processEvents();
    // Only visible labels count, so a match on a hidden page or panel is passed over. The result
    // is null when no label has the text yet.
    auto labelWithText = [&](const QString &text) -> TextLabel * {
        for (TextLabel *label : home->findChildren<TextLabel *>()) {
            if (label->text() == text && label->isVisible())
                return label;
        }
        return nullptr;
    };
    TextLabel *title = labelWithText(u"Print settings"_s);
    ASSERT_NE(title, nullptr);
    const QImage homeEnglish = grabAndSave(window, u"app_root_home_english.png"_s);
    const QRect titleRect = rectIn(window, title);
    const InkSpan homeInk = inkSpan(homeEnglish, titleRect);
    ASSERT_TRUE(homeInk.found());
    EXPECT_LT(homeInk.left, titleRect.left() + 40);

    isEnglishNotifier().setValue(false);
    QApplication::processEvents();
    // Searched for again by its Hebrew text, which also proves that the title was translated back.
    title = labelWithText(u"הגדרות הדפסה"_s);
    ASSERT_NE(title, nullptr);
    const QImage homeHebrew = grabAndSave(window, u"app_root_home_hebrew.png"_s);
    const InkSpan homeHebrewInk = inkSpan(homeHebrew, rectIn(window, title));
    ASSERT_TRUE(homeHebrewInk.found());
    EXPECT_GT(homeHebrewInk.right, titleRect.right() - 40);
}

TEST(AppRoot, OpenRouteAndWaitEndsWhenThePageIsClosed)
{
    RouteTable routes;
    routes.add(routes::home, [] { return new QWidget; });
    routes.add(routes::statistics, [] { return new QWidget; });
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *root = new AppRoot(routes, {}, &window);
    layout->addWidget(root);
    window.show();

    bool done = false;
    // The route is taken by value and so lives in the coroutine frame across the wait, while done
    // is captured by reference and tells the test when the wait is over. The lambda itself has to
    // outlive the tasks it starts.
    auto waiter = [&](QString route) -> QCoro::Task<> {
        co_await AppRoot::openRouteAndWait(route);
        done = true;
    };
    // An unknown route opens no page, so the coroutine runs to its end within the call and done is
    // set before any event is processed.
    auto unknown = waiter(u"/no-such-page"_s);
    EXPECT_TRUE(done) << "nothing to wait for";

    done = false;
    // The task is kept in a variable while its page is open; it goes on only when that page is
    // gone.
    auto open = waiter(routes::statistics);
    EXPECT_EQ(root->pageCount(), 2);
    EXPECT_FALSE(done);
    root->pop();
    // The popped page goes with the deferred deletes.
    for (int i = 0; i < 100 && !done; ++i) {
        // processEvents alone does not deliver deferred deletes when no event loop is running, so
        // they are sent by hand. With at most 10 ms a round, the 100 rounds give up after about a
        // second.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(done);
}
