#pragma once

// The fixed catalogue of camera-raw settings offered as sliders: range,
// neutral value, step, decimals, sign and track colours of each key, in the
// seven sections the camera-raw panel shows. It also decides the neutral
// value of every camera-raw key (a key outside the catalogue is neutral at
// 0) and how every value from the UI, the keyboard or the automatic
// enhancement is rounded.

#include <QHash>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tv {

struct LrSliderSpec
{
    QString key; // the camera-raw setting name as spelt in XMP
    QString label; // Hebrew; through tv::tr when shown; empty in the plain HSL list
    double min = -100;
    double max = 100;
    double defaultValue = 0;
    double step = 1;
    int decimals = 0;
    bool isSigned = true;
    std::optional<std::vector<QRgb>> gradient; // track colours from min to max

    // 0..100, neutral at 0, grey to soft red.
    static LrSliderSpec forAmount(const QString &key, const QString &label);
    // 0..360 along the hue wheel.
    static LrSliderSpec forHue(const QString &key, const QString &label);

    // The nearest value the slider can hold: whole steps (halves away from
    // zero), inside the range, with exactly `decimals` digits.
    double snap(double value) const;
    // The text beside the slider: fixed decimals, "+" before a positive
    // value of a signed slider.
    QString formatValue(double value) const;
    // Discrete positions of the track minus one.
    int divisions() const;
};

struct LrSliderGroup
{
    QString key;
    QString label; // Hebrew; through tv::tr when shown
    QList<LrSliderSpec> sliders;
    // Only the HSL section has tabs: (tab label, its sliders).
    std::optional<QList<std::pair<QString, QList<LrSliderSpec>>>> tabs;
};

// The seven sections in panel order: basic, curve, hsl, grade, detail,
// effects, calibration. Built once, on first use.
const QList<LrSliderGroup> &lrSliderSpecs();

// Key -> slider description, walking the sections in order (a section's tabs in place of
// its plain list), so the HSL keys come with their labels and track colours.
const QHash<QString, LrSliderSpec> &lrSliderSpecsByKey();

// The default of the key's slider, 0 for a key outside the catalogue.
double lrNeutralValue(const QString &key);

} // namespace tv
