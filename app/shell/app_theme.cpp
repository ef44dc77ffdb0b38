/*
 * Turns a light-or-dark flag into a complete AppTheme and keeps the one in use. buildTheme fills
 * the colour table first and derives the text styles, palette and style sheet from it, so all
 * parts of one theme agree. The public builders return fresh values and leave the theme in use
 * alone. That one lives in a single shared object, which currentAppTheme hands out by reference
 * and setCurrentAppTheme overwrites. Overwriting it notifies no widget, so repainting has to be
 * set off by the caller.
 */
#include "app/shell/app_theme.h"

#include <QtGlobal>

namespace tv {

namespace {

// Generated offline with the Material colour utilities (tonal spot, contrast
// 0) from the seed #2196F3; the error colour is the app's own #B00020 in
// both brightnesses.
AppColorScheme makeScheme(bool dark)
{
    // A mistyped hex string still compiles and yields an invalid QColor at run time, so check the
    // result on screen after editing a value.
    auto c = [](const char *hex) { return QColor(QLatin1String(hex)); };
    AppColorScheme s;
    s.dark = dark;
    if (!dark) {
        s.primary = c("#36618e");
        s.onPrimary = c("#ffffff");
        s.primaryContainer = c("#d1e4ff");
        s.onPrimaryContainer = c("#194975");
        s.secondary = c("#535f70");
        s.onSecondary = c("#ffffff");
        s.secondaryContainer = c("#d7e3f7");
        s.onSecondaryContainer = c("#3b4858");
        s.tertiary = c("#6b5778");
        s.onTertiary = c("#ffffff");
        s.tertiaryContainer = c("#f2daff");
        s.onTertiaryContainer = c("#523f5f");
        s.onError = c("#ffffff");
        s.surface = c("#f8f9ff");
        s.onSurface = c("#191c20");
        s.surfaceVariant = c("#dfe2eb");
        s.onSurfaceVariant = c("#43474e");
        s.surfaceContainerLow = c("#f2f3fa");
        s.surfaceContainer = c("#eceef4");
        s.surfaceContainerHigh = c("#e6e8ee");
        s.outline = c("#73777f");
        s.outlineVariant = c("#c3c7cf");
        s.inverseSurface = c("#2e3135");
        s.inverseOnSurface = c("#eff0f7");
    } else {
        s.primary = c("#a0cafd");
        s.onPrimary = c("#003258");
        s.primaryContainer = c("#194975");
        s.onPrimaryContainer = c("#d1e4ff");
        s.secondary = c("#bbc7db");
        s.onSecondary = c("#253140");
        s.secondaryContainer = c("#3b4858");
        s.onSecondaryContainer = c("#d7e3f7");
        s.tertiary = c("#d6bee4");
        s.onTertiary = c("#3b2948");
        s.tertiaryContainer = c("#523f5f");
        s.onTertiaryContainer = c("#f2daff");
        s.onError = c("#ffffff");
        s.surface = c("#111418");
        s.onSurface = c("#e1e2e8");
        s.surfaceVariant = c("#43474e");
        s.onSurfaceVariant = c("#c3c7cf");
        s.surfaceContainerLow = c("#191c20");
        s.surfaceContainer = c("#1d2024");
        s.surfaceContainerHigh = c("#272a2f");
        s.outline = c("#8d9199");
        s.outlineVariant = c("#43474e");
        s.inverseSurface = c("#e1e2e8");
        s.inverseOnSurface = c("#2e3135");
    }
    // Set after the branches because both brightnesses share it; a value assigned inside a branch
    // would be overwritten here.
    s.error = c("#b00020");
    return s;
}

// Writes a colour in style sheet syntax. HexRgb drops the alpha, so it serves opaque colours only.
// A translucent one goes out as rgba with an integer alpha from 0 to 255: #73777f at half opacity
// becomes rgba(115, 119, 127, 128).
QString css(const QColor &colour)
{
    return colour.alpha() == 255 ? colour.name(QColor::HexRgb)
                                 : QStringLiteral("rgba(%1, %2, %3, %4)")
                                       .arg(colour.red())
                                       .arg(colour.green())
                                       .arg(colour.blue())
                                       .arg(colour.alpha());
}

// Maps the scheme onto palette roles for widgets and styles that draw from the palette rather than
// from the style sheet.
QPalette buildPalette(const AppColorScheme &s)
{
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLow);
    p.setColor(QPalette::AlternateBase, s.surfaceContainer);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.primary);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.inverseOnSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Light, s.surfaceContainerHigh);
    p.setColor(QPalette::Midlight, s.surfaceContainer);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // setColor without a group writes the active, inactive and disabled groups together. The
    // disabled text therefore has to be set after the roles above, or they would replace it with
    // the full-strength colour.
    const QColor disabledText = withOpacity(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// The component shapes of the theme. Selectors name classes and object
// names, so a screen opts in by what it is, not by a style it sets.
QString buildStyleSheet(const AppColorScheme &s)
{
    // Rules of equal specificity are settled by position, the later one winning, so moving a line
    // here can change how widgets look.
    QString sheet;
    sheet += QStringLiteral(
                 "QPushButton { border-radius: 8px; padding: 12px 24px; background: %1; color: %2; border: none; }\n")
                 .arg(css(s.primary), css(s.onPrimary));
    sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }\n")
                 .arg(css(withOpacity(s.onSurface, 0.12)), css(withOpacity(s.onSurface, 0.38)));
    // Overrides the background, text colour and padding of the plain QPushButton rule; the 8px
    // radius and the missing border still come from that rule.
    sheet += QStringLiteral("QPushButton[flat=\"true\"] { background: transparent; color: %1; padding: 8px 16px; }\n")
                 .arg(css(s.primary));
    sheet += QStringLiteral("QPushButton[flat=\"true\"]:hover { background: %1; }\n")
                 .arg(css(withOpacity(s.primary, 0.08)));
    sheet += QStringLiteral("QLineEdit { background: %1; color: %2; padding: 12px 16px; border-radius: 8px; "
                            "border: 1px solid %3; }\n")
                 .arg(css(s.surfaceContainerHigh), css(s.onSurface), css(withOpacity(s.outline, 0.5)));
    sheet += QStringLiteral("QLineEdit:focus { border: 2px solid %1; }\n").arg(css(s.primary));
    // Has the same specificity as the :focus rule and follows it, so a focused field whose error
    // property is true keeps the error border. The property is matched when the widget is
    // polished, so changing it later needs a re-polish to show.
    sheet += QStringLiteral("QLineEdit[error=\"true\"] { border: 1px solid %1; }\n").arg(css(s.error));
    sheet += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; max-height: 1px; }\n")
                 .arg(css(withOpacity(s.outline, 0.2)));
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
                 .arg(css(s.inverseSurface), css(s.inverseOnSurface));
    sheet += QStringLiteral("QDialog { background: %1; }\n").arg(css(s.surfaceContainerHigh));
    return sheet;
}

// The colours must be filled in first: the other three parts read theme.colors, which holds
// invalid colours until then.
AppTheme buildTheme(bool dark)
{
    AppTheme theme;
    theme.colors = makeScheme(dark);
    theme.text = buildTextTheme(theme.colors);
    theme.palette = buildPalette(theme.colors);
    theme.styleSheet = buildStyleSheet(theme.colors);
    return theme;
}

// Built on the first call, so currentAppTheme has a usable light theme even before one has been
// set. Construction of the static is synchronised by the language, but later assignments are not,
// so reads and writes belong on the GUI thread.
AppTheme &currentThemeStorage()
{
    static AppTheme theme = buildTheme(false);
    return theme;
}

} // namespace

AppColorScheme lightColorScheme()
{
    return makeScheme(false);
}

AppColorScheme darkColorScheme()
{
    return makeScheme(true);
}

// Replaces the alpha instead of multiplying it, so a colour that was already translucent does not
// get fainter still. Opacity is clamped, 1.4 giving a fully opaque colour, and the argument itself
// stays unchanged.
QColor withOpacity(const QColor &colour, double opacity)
{
    QColor c = colour;
    c.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return c;
}

// Qt 6 uses the CSS scale for its weights, so a clamped cast is enough: 600 is QFont::DemiBold,
// and 0 is raised to 1, the lowest weight Qt accepts.
QFont::Weight qtWeight(int weight)
{
    return QFont::Weight(qBound(1, weight, 1000));
}

// Keeps the family and other attributes of base and replaces just size and weight. pixelSize must
// be positive, as setPixelSize ignores other values.
QFont TextStyle::font(const QFont &base) const
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(qtWeight(weight));
    return f;
}

// Each style stores its own copy of the colour, so a table built for one scheme does not follow a
// switch to another and has to be built again.
TextTheme buildTextTheme(const AppColorScheme &colors)
{
    const QColor on = colors.onSurface;
    // Used for the two smallest secondary styles, bodySmall and labelSmall, to set them back from
    // the rest.
    const QColor faint = withOpacity(on, 0.8);
    auto style = [](int size, int weight, const QColor &colour) { return TextStyle {size, weight, colour}; };
    TextTheme t;
    t.displayLarge = style(57, 400, on);
    t.displayMedium = style(45, 400, on);
    t.displaySmall = style(36, 400, on);
    t.headlineLarge = style(32, 600, on);
    t.headlineMedium = style(28, 600, on);
    t.headlineSmall = style(24, 600, on);
    t.titleLarge = style(22, 500, on);
    t.titleMedium = style(16, 500, on);
    t.titleSmall = style(14, 500, on);
    t.bodyLarge = style(16, 400, on);
    t.bodyMedium = style(14, 400, on);
    t.bodySmall = style(12, 400, faint);
    t.labelLarge = style(14, 500, on);
    t.labelMedium = style(12, 500, on);
    t.labelSmall = style(11, 500, faint);
    return t;
}

AppTheme buildLightTheme()
{
    return buildTheme(false);
}

AppTheme buildDarkTheme()
{
    return buildTheme(true);
}

// The reference stays valid, but its contents change with the next setCurrentAppTheme; copy the
// theme if the old values are still needed after a switch.
const AppTheme &currentAppTheme()
{
    return currentThemeStorage();
}

void setCurrentAppTheme(const AppTheme &theme)
{
    currentThemeStorage() = theme;
}

} // namespace tv
