#pragma once

// The application's light and dark themes, both generated from one seed
// colour (#2196F3, error #B00020) as a Material 3 tonal-spot scheme, turned
// into what Qt Widgets understand: a palette, a style sheet for the
// component shapes, and the table of text styles. Widgets that paint
// themselves read the scheme through currentAppTheme() and repaint on
// QEvent::PaletteChange, which the root sends whenever the theme changes.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace tv {

struct AppColorScheme
{
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor outline;
    QColor outlineVariant;
    QColor inverseSurface;
    QColor inverseOnSurface;
};

AppColorScheme lightColorScheme();
AppColorScheme darkColorScheme();

// colour with its alpha replaced by opacity (0..1).
QColor withOpacity(const QColor &colour, double opacity);

struct TextStyle
{
    int pixelSize = 14;
    int weight = 400; // CSS-style weight, 100..900
    QColor color;
    // Pixel-sized, so the desktop's text scaling never changes the layout.
    QFont font(const QFont &base = QFont()) const;
};

struct TextTheme
{
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

TextTheme buildTextTheme(const AppColorScheme &colors);

struct AppTheme
{
    AppColorScheme colors;
    TextTheme text;
    QPalette palette;
    QString styleSheet;
};

AppTheme buildLightTheme();
AppTheme buildDarkTheme();

// The theme the root applied last; the light theme before it ran.
const AppTheme &currentAppTheme();
void setCurrentAppTheme(const AppTheme &theme);

// QFont::Weight from a CSS-style weight.
QFont::Weight qtWeight(int weight);

} // namespace tv
