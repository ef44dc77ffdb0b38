#pragma once

// The one holder of the frame PNG file and the three colour tweaks of each
// frame type, and of the designed frames. Print preparation and export read
// the files and tweaks; the edit panel sets the tweaks; the print sidebar
// and the cell view redraw on the revision. Nothing of it is saved: after a
// restart no frame file is set and every tweak is 0.

#include "app/core/notifiers.h"
#include "app/core/result.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tv {

enum class FrameTweak { temperature, saturation, brightness };

class FrameStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The types that can carry a frame file, in the order every list of
    // them uses.
    static const QList<FrameType> &frameFileTypes();

    // True when a frame image file is set for the type; never for none.
    bool hasFrameFile(FrameType type) const;
    std::optional<QString> frameFileFor(FrameType type) const;
    // The types with a frame file, in the order portrait, landscape,
    // polaroid, strips.
    QList<FrameType> typesWithFrameFile() const;

    // Checks that the file exists and decodes as an image (the content
    // decides, not the extension) and makes it the type's frame file. The
    // store is unchanged after a failure.
    QCoro::Task<Result<>> setFrameFile(FrameType type, QString path);
    // Forgets the type's frame file; the file itself is not touched.
    void clearFrameFile(FrameType type);

    // The first designed frame for the orientation: the portrait list for
    // portrait photos, the landscape list for landscape ones; none when that
    // list is empty.
    std::optional<AppliedFrame> firstAppliedFrameFor(ImageOrientation orientation) const;
    const QList<AppliedFrame> &landscapeFrames() const { return m_landscapeFrames; }
    const QList<AppliedFrame> &portraitFrames() const { return m_portraitFrames; }

    // Tweaks lie in -1..1, 0 leaves the frame as drawn; none reads 0.
    double temperatureFor(FrameType type) const { return tweakFor(FrameTweak::temperature, type); }
    double saturationFor(FrameType type) const { return tweakFor(FrameTweak::saturation, type); }
    double brightnessFor(FrameType type) const { return tweakFor(FrameTweak::brightness, type); }
    double tweakFor(FrameTweak tweak, FrameType type) const;
    // One setting for all frames: the clamped value goes to every type.
    void setTweak(FrameTweak tweak, double value);
    void setTemperature(double value) { setTweak(FrameTweak::temperature, value); }
    void setSaturation(double value) { setTweak(FrameTweak::saturation, value); }
    void setBrightness(double value) { setTweak(FrameTweak::brightness, value); }
    void resetTweaks();

    // Raised on every tweak change and every change of a frame file, so
    // prepared pages never keep an old frame.
    IntNotifier &revision() { return m_revision; }

private:
    QHash<FrameType, QString> m_frameFiles;
    QHash<FrameType, double> m_tweaks[3];
    QList<AppliedFrame> m_landscapeFrames;
    QList<AppliedFrame> m_portraitFrames;
    IntNotifier m_revision;
};

} // namespace tv
