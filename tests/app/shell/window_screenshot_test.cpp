// The whole window in each language and brightness: the title bar runs left
// to right in both languages while the page below follows the language.

#include "app/core/fake_clock.h"
#include "app/core/service_locator.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/home/home_test_support.h"
#include "app/shell/app_root.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/progress_ring.h"
#include "app/shell/system_color_scheme.h"
#include "app/shell/theme_settings_store.h"
#include "app/shell/window_buttons.h"
#include "app/startup/app_startup.h"
#include "shell_test_support.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::optional<bool>> noAnswer()
{
    co_return std::nullopt;
}

// Columns of rect that hold ink different from its first pixel.
std::pair<int, int> inkColumns(const QImage &image, const QRect &rect)
{
    const QRgb background = image.pixel(rect.topLeft());
    int left = -1;
    int right = -1;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60) {
                left = left < 0 ? x : left;
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

// A page as the home screen lays it out: the top bar, then content.
QWidget *homeLikePage(TextLabel *&label, Clock &clock)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    MainTopBarLook in;
    in.title = u"Tessavora"_s;
    in.pagesPrinted = 12;
    in.currencySymbol = u"₪"_s;
    in.costText = u"12.50"_s;
    in.showPagesPrinted = in.showCost = in.showResetEvent = true;
    in.showCreateCollage = true;
    in.showRecentPrints = true;
    in.recentPrintsCount = 2;
    in.showStatistics = true;
    in.zoomValue = 5;
    column->addWidget(new MainTopBar(in));
    label = new TextLabel(tv::tr(u"מסך הבית"_s));
    QFont font = label->font();
    font.setPixelSize(32);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(24, 0, 24, 0);
    label->setMinimumHeight(80);
    column->addWidget(label);
    auto *ring = new ProgressRing(nullptr, clock);
    ring->setProgress(0.42);
    ring->setSubtitle(tv::tr(u"מסך הבית"_s));
    column->addWidget(ring, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

TEST(Window, TitleBarLeftToRightPageInTheLanguage)
{
    systemColorSchemeReader() = &noAnswer;
    // The services the root's home page is made with; first, as they start
    // from an empty registry.
    tv::testing::HomeServices services;
    tv::testing::FakeHost host;
    auto store = std::make_unique<ThemeSettingsStore>();
    ThemeSettingsStore *theme = store.get();
    serviceLocator().registerSingleton(std::move(store));

    struct Row
    {
        bool english;
        bool dark;
        const char *file;
    };
    const Row rows[] = {
        {false, false, "window_hebrew_light.png"},
        {false, true, "window_hebrew_dark.png"},
        {true, false, "window_english_light.png"},
        {true, true, "window_english_dark.png"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        isEnglishNotifier().setValue(row.english);
        QCoro::waitFor(theme->setThemeMode(row.dark ? ThemeModeSetting::dark : ThemeModeSetting::light));
        QWidget window;
        window.resize(1200, 800);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *root = new AppRoot(appRoutes(), {}, &window);
        layout->addWidget(root);
        TextLabel *label = nullptr;
        FakeClock clock;
        // The root's own home page has a bar too; look in the pushed page.
        QWidget *page = homeLikePage(label, clock);
        root->push(page);
        window.show();
        // Two seconds of frames, so the ring shows its arc.
        clock.advance(std::chrono::seconds(2));
        QApplication::processEvents();
        auto *bar = page->findChild<MainTopBar *>();
        ASSERT_NE(bar, nullptr);
        const QImage shot = tv::testing::grabToPng(window, QString::fromLatin1(row.file));

        // The bar: window buttons at the right edge, counters from the left.
        auto *close = bar->findChild<WindowButton *>(u"closeButton"_s);
        const QRect closeRect(close->mapTo(&window, QPoint(0, 0)), close->size());
        EXPECT_EQ(closeRect.right(), window.width() - 1 - 4);
        const QRect headerRect(bar->header()->mapTo(&window, QPoint(0, 0)), bar->header()->size());
        EXPECT_LT(headerRect.left(), 20);
        const auto [closeInk, closeInkRight] = inkColumns(shot, closeRect);
        EXPECT_GE(closeInk, 0) << "the close glyph is drawn";

        // The page content: leading side of the language.
        const QRect labelRect(label->mapTo(&window, QPoint(0, 0)), label->size());
        const auto [left, right] = inkColumns(shot, labelRect);
        ASSERT_GE(left, 0) << "the label drew nothing";
        if (row.english)
            EXPECT_LT(right, labelRect.center().x());
        else
            EXPECT_GT(left, labelRect.center().x());

        // The brightness of the page.
        const int background = qGray(shot.pixel(window.width() / 2, window.height() - 10));
        if (row.dark)
            EXPECT_LT(background, 60);
        else
            EXPECT_GT(background, 200);
    }
    isEnglishNotifier().setValue(false);
    serviceLocator().resetForTesting();
    systemColorSchemeReader() = &readPortalColorScheme;
}
