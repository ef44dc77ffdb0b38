// The display mode and its store, the two themes, and the root following
// the mode and the desktop's colour scheme.

#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/system_color_scheme.h"
#include "app/shell/theme_settings_store.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCoroSignal>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QString tempPrefsPath()
{
    return QString::fromStdString(tv::testing::makeTempDir("theme")) + u"/preferences.json"_s;
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve, which is a straight line for very dark values and a power above
        // them, so that the weighted sum works on linear light.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21, the highest possible, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(ThemeSettingsStore, ReadsOnlyTheExactLowerCaseTexts)
{
    struct Row
    {
        const char *tag;
        // Empty means the key is not written at all, which differs from a text the store does not
        // know: that one is read as system.
        std::optional<QString> stored;
        ThemeModeSetting expected;
        bool told;
    };
    const Row rows[] = {
        {"light", u"light"_s, ThemeModeSetting::light, true},
        {"dark", u"dark"_s, ThemeModeSetting::dark, true},
        {"upper case", u"DARK"_s, ThemeModeSetting::system, true},
        {"capitalised", u"Dark"_s, ThemeModeSetting::system, true},
        {"system", u"system"_s, ThemeModeSetting::system, true},
        {"absent: unchanged", std::nullopt, ThemeModeSetting::light, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Preferences prefs(tempPrefsPath());
        ThemeSettingsStore store;
        // Start from light, so that reading system is a change too.
        QCoro::waitFor(store.setThemeMode(ThemeModeSetting::light));
        if (row.stored)
            prefs.setString(u"theme_mode"_s, *row.stored);
        // The spy is attached after the switch to light above, so it counts only what load()
        // announces.
        QSignalSpy told(&store, &ThemeSettingsStore::changed);
        QCoro::waitFor(store.load(&prefs));
        EXPECT_EQ(store.mode(), row.expected);
        EXPECT_EQ(told.count(), row.told ? 1 : 0);
    }
}

TEST(ThemeSettingsStore, StoresAChangedModeAndTellsOnce)
{
    Preferences prefs(tempPrefsPath());
    ThemeSettingsStore store;
    // Nothing is stored yet; the load is needed so that the store knows where to write the later
    // changes.
    QCoro::waitFor(store.load(&prefs));
    QSignalSpy told(&store, &ThemeSettingsStore::changed);

    QCoro::waitFor(store.setThemeMode(ThemeModeSetting::dark));
    EXPECT_EQ(prefs.getString(u"theme_mode"_s), u"dark"_s);
    EXPECT_EQ(store.themeMode(), ThemeMode::alwaysDark);
    QCoro::waitFor(store.setThemeMode(ThemeModeSetting::dark));
    EXPECT_EQ(told.count(), 1) << "the same mode again tells nobody";

    QCoro::waitFor(store.setThemeMode(ThemeModeSetting::system));
    EXPECT_EQ(store.themeMode(), ThemeMode::followSystem);
    // What is stored for system reads back as system.
    ThemeSettingsStore reread;
    QCoro::waitFor(reread.load(&prefs));
    EXPECT_EQ(reread.mode(), ThemeModeSetting::system);
    // Dark and system make two. Neither the repeated dark nor the other store's load adds to this
    // store's count.
    EXPECT_EQ(told.count(), 2);

    // Without preferences the mode still switches for the run.
    ThemeSettingsStore bare;
    QCoro::waitFor(bare.setThemeMode(ThemeModeSetting::light));
    EXPECT_EQ(bare.themeMode(), ThemeMode::alwaysLight);
}

TEST(Themes, BothBrightnessesFromOneSeed)
{
    const AppTheme light = buildLightTheme();
    const AppTheme dark = buildDarkTheme();
    EXPECT_FALSE(light.colors.dark);
    EXPECT_TRUE(dark.colors.dark);
    for (const AppTheme *theme : {&light, &dark}) {
        SCOPED_TRACE(theme->colors.dark ? "dark" : "light");
        const AppColorScheme &c = theme->colors;
        EXPECT_EQ(c.error, QColor(u"#B00020"_s));
        EXPECT_EQ(theme->palette.color(QPalette::Window), c.surface);
        EXPECT_EQ(theme->palette.color(QPalette::WindowText), c.onSurface);
        // Text on the page and on the primary colour stays readable.
        EXPECT_GE(contrast(c.onSurface, c.surface), 7.0);
        EXPECT_GE(contrast(c.onPrimary, c.primary), 4.5);
        // The seed is a blue: the primary colour is blue in both.
        EXPECT_GT(c.primary.blue(), c.primary.red());
        EXPECT_FALSE(theme->styleSheet.isEmpty());
    }
    // Lightness runs from 0 to 255, so these bounds keep the dark page close to black and the
    // light page close to white.
    EXPECT_LT(dark.colors.surface.lightness(), 40);
    EXPECT_GT(light.colors.surface.lightness(), 230);
}

TEST(Themes, TextStylesTable)
{
    const AppColorScheme colors = darkColorScheme();
    const TextTheme t = buildTextTheme(colors);
    struct Row
    {
        const char *tag;
        TextStyle style;
        int size;
        int weight;
        double opacity;
    };
    const Row rows[] = {
        {"displayLarge", t.displayLarge, 57, 400, 1},     {"displayMedium", t.displayMedium, 45, 400, 1},
        {"displaySmall", t.displaySmall, 36, 400, 1},     {"headlineLarge", t.headlineLarge, 32, 600, 1},
        {"headlineMedium", t.headlineMedium, 28, 600, 1}, {"headlineSmall", t.headlineSmall, 24, 600, 1},
        {"titleLarge", t.titleLarge, 22, 500, 1},         {"titleMedium", t.titleMedium, 16, 500, 1},
        {"titleSmall", t.titleSmall, 14, 500, 1},         {"bodyLarge", t.bodyLarge, 16, 400, 1},
        {"bodyMedium", t.bodyMedium, 14, 400, 1},         {"bodySmall", t.bodySmall, 12, 400, 0.8},
        {"labelLarge", t.labelLarge, 14, 500, 1},         {"labelMedium", t.labelMedium, 12, 500, 1},
        {"labelSmall", t.labelSmall, 11, 500, 0.8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QFont font = row.style.font();
        // The size must be set in pixels: a font sized in points would report -1 here.
        EXPECT_EQ(font.pixelSize(), row.size);
        EXPECT_EQ(int(font.weight()), row.weight);
        // rgb() leaves out the alpha, so this compares the plain colour, and the opacity of
        // bodySmall and labelSmall is checked separately below.
        EXPECT_EQ(row.style.color.rgb(), colors.onSurface.rgb());
        EXPECT_NEAR(row.style.color.alphaF(), row.opacity, 0.01);
    }
}

namespace {

// The desktop's answer, given by the test.
std::optional<bool> g_systemAnswer;
// This coroutine never suspends, so its answer is ready as soon as it is called. That is why the
// tests can check a root right after creating it, without running events.
QCoro::Task<std::optional<bool>> answerNow()
{
    co_return g_systemAnswer;
}

struct RootThemeFixture : ::testing::Test
{
    void SetUp() override
    {
        // The reader is shared by the whole process and has to be replaced before a root is
        // created, or the result would depend on the desktop running the tests.
        systemColorSchemeReader() = &answerNow;
        auto store = std::make_unique<ThemeSettingsStore>();
        // The locator takes ownership in the next step, so this pointer stays usable only until
        // TearDown resets the locator.
        theme = store.get();
        serviceLocator().registerSingleton(std::move(store));
    }
    void TearDown() override
    {
        // Puts back the real reader and clears the answer, so neither leaks into tests that run
        // later in the same process.
        systemColorSchemeReader() = &readPortalColorScheme;
        serviceLocator().resetForTesting();
        g_systemAnswer.reset();
    }
    ThemeSettingsStore *theme = nullptr;
};

} // namespace

TEST_F(RootThemeFixture, FollowsTheModeAndTheDesktop)
{
    struct Row
    {
        const char *tag;
        ThemeModeSetting mode;
        std::optional<bool> desktopDark;
        bool dark;
    };
    const Row rows[] = {
        {"system, desktop dark", ThemeModeSetting::system, true, true},
        {"system, desktop light", ThemeModeSetting::system, false, false},
        {"system, no answer: light", ThemeModeSetting::system, std::nullopt, false},
        {"dark whatever the desktop", ThemeModeSetting::dark, false, true},
        {"light whatever the desktop", ThemeModeSetting::light, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QCoro::waitFor(theme->setThemeMode(row.mode));
        // Mode and answer are both in place before the root is built, since the root takes its
        // first theme from them. Each row has its own root, gone before the next row starts.
        g_systemAnswer = row.desktopDark;
        AppRoot root {RouteTable {}};
        EXPECT_EQ(root.isDark(), row.dark);
        EXPECT_EQ(currentAppTheme().colors.dark, row.dark);
        const QColor window = QApplication::palette().color(QPalette::Window);
        // The application palette is checked as well as the root's own state, because widgets
        // outside the root take their colours from it.
        EXPECT_EQ(window, row.dark ? darkColorScheme().surface : lightColorScheme().surface);
    }

    // A change of mode while the root runs applies at once.
    QCoro::waitFor(theme->setThemeMode(ThemeModeSetting::light));
    AppRoot root {RouteTable {}};
    // Attached once the root exists, so the theme applied at startup is not counted and the one
    // signal belongs to the switch to dark.
    QSignalSpy applied(&root, &AppRoot::themeApplied);
    QCoro::waitFor(theme->setThemeMode(ThemeModeSetting::dark));
    EXPECT_TRUE(root.isDark());
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(root.palette().color(QPalette::Window), darkColorScheme().surface);
}

TEST(SystemColorScheme, PortalValues)
{
    // Only 1 and 2 state a preference. Any other number, such as 7, must give no answer rather
    // than an error, and the root then stays light in system mode.
    EXPECT_EQ(darkFromPortalValue(1), std::optional<bool>(true));
    EXPECT_EQ(darkFromPortalValue(2), std::optional<bool>(false));
    EXPECT_EQ(darkFromPortalValue(0), std::nullopt) << "no preference";
    EXPECT_EQ(darkFromPortalValue(7), std::nullopt);
}

namespace {

// Its signal lets a test choose the moment the desktop answers. As the class with Q_OBJECT is
// defined in a .cpp file, the generated moc code has to be included at the end of this file.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// The reader takes no arguments, so the gate reaches it through this pointer, which must be set
// before a root starts its wait.
Gate *g_gate = nullptr;
QCoro::Task<std::optional<bool>> answerWhenOpened()
{
    // Suspends here until the signal is emitted. Each call waits anew, so a root created after one
    // opening needs another.
    co_await qCoro(g_gate, &Gate::opened);
    co_return true;
}

} // namespace

TEST(ScreenWaits, AClosedScreenIgnoresTheAnswerOfItsWait)
{
    Gate gate;
    g_gate = &gate;
    systemColorSchemeReader() = &answerWhenOpened;
    auto root = std::make_unique<AppRoot>(RouteTable {});
    ASSERT_FALSE(root->isDark()) << "light until the desktop answers";
    const QColor before = QApplication::palette().color(QPalette::Window);

    // The screen goes while it still waits for the desktop; the answer
    // (dark) then arrives and must touch neither the gone screen nor the
    // application's theme.
    root.reset();
    emit gate.opened();
    // Lets queued work run, so that a late answer would have had its chance to change the theme
    // before the checks.
    QApplication::processEvents();
    EXPECT_FALSE(currentAppTheme().colors.dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);

    // The same wait on a screen that stays does apply.
    AppRoot staying {RouteTable {}};
    // Repeating the same steps with a living root proves that the gate does deliver dark, so the
    // unchanged theme above was due to the closed screen.
    emit gate.opened();
    QApplication::processEvents();
    EXPECT_TRUE(staying.isDark());
    systemColorSchemeReader() = &readPortalColorScheme;
    // The gate is local to this test, so the pointer must not outlive it.
    g_gate = nullptr;
}

#include "theme_test.moc"
