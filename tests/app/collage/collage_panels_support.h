#pragma once

// What the side panels' tests share: a real controller over real JPEG
// files in the test's folder, the preferences store the starred photos
// and magnet sizes live in, the messages the panels show, and the
// synthetic drags of a slider's thumb.

#include "app/collage/collage_controller.h"
#include "app/collage/collage_messages.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tv::testing {

class CollagePanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isEnglishNotifier().setValue(false);
        dir = QString::fromStdString(makeTempDir("panels"));
        auto owned = std::make_unique<Preferences>(dir + QStringLiteral("/prefs.json"));
        prefs = owned.get();
        serviceLocator().registerSingleton(std::move(owned));
        controller = makeController();
    }
    void TearDown() override
    {
        controller.reset();
        serviceLocator().resetForTesting();
        isEnglishNotifier().setValue(false);
    }

    std::unique_ptr<CollageController> makeController(std::uint64_t seed = 7)
    {
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = dir + QStringLiteral("/collage/current_collage.json");
        links.seed = seed;
        return std::make_unique<CollageController>(std::move(links));
    }

    // A blank 10x15 collage of four cells (or the given size).
    CollageController &ready(MagnetSize size = {QStringLiteral("size_10x15"), QStringLiteral("10x15"), 10, 15, false})
    {
        auto restore = [](CollageController &c, MagnetSize s) -> QCoro::Task<bool> {
            QCoro::Task<> running = c.restoreOrCreate(s);
            co_await running;
            co_return true;
        };
        EXPECT_TRUE(awaitTask(restore(*controller, size)));
        return *controller;
    }

    QString jpeg(const QString &name, int width = 60, int height = 40)
    {
        const QString path = dir + u'/' + name;
        JpegFixture recipe;
        recipe.width = width;
        recipe.height = height;
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), recipe));
        return path;
    }

    // Puts the files into the cells from the first, waiting for the decodes.
    void fill(const QStringList &paths, std::optional<int> start = std::nullopt)
    {
        ASSERT_TRUE(awaitTask(controller->addPhotos(paths, start)));
    }

    CollageShowMessage showMessage()
    {
        return [this](const QString &text, std::optional<SnackAction> action) {
            messages << text;
            actions.push_back(std::move(action));
        };
    }

    const CollageProject &project() const { return *controller->project(); }

    FakeClock clock;
    QString dir;
    Preferences *prefs = nullptr;
    std::unique_ptr<CollageController> controller;
    QStringList messages;
    std::vector<std::optional<SnackAction>> actions;
};

inline QPoint handleCentre(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->orientation() == Qt::Horizontal
        ? (slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft))
        : !slider->invertedAppearance();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// A drag of the thumb with the mouse: pressed on the thumb, moved by
// pixels, then, still held, brought to the exact value (pixels alone cannot
// reach every value), and released.
inline void dragSlider(ContinuousSlider *slider, std::optional<double> to, int pixels = 40)
{
    const QPoint start = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    if (to) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(pixels, 0)),
                         slider->mapToGlobal(QPointF(start + QPoint(pixels, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        const double t = (*to - slider->minimumF()) / (slider->maximumF() - slider->minimumF());
        slider->setSliderPosition(int(std::lround(t * ContinuousSlider::kSteps)));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to ? handleCentre(slider) : start);
}

inline void click(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    ASSERT_TRUE(widget->isEnabled());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace tv::testing
