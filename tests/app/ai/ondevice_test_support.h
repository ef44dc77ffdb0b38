/*
 * Supplies the inputs of the on-device model tests: a Python script writes small models into a
 * folder, and pictures are drawn pixel by pixel, encoded in memory and saved as files.
 */
#pragma once

// Tiny models written as the tests run, and photos drawn for them.

#include "app/ai/ondevice/rgba_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tv::testing {

// Writes the model of the given kind (see make_ondevice_model.py) into
// folder under fileName.
inline void writeModel(const QString &folder, const QString &fileName, const QString &kind,
                       const QStringList &args = {})
{
    // A failed ASSERT here leaves just this helper; the calling test goes on without its model.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList {QStringLiteral(TV_ONDEVICE_MODEL_SCRIPT), kind, folder + u'/' + fileName} + args);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

inline QImage drawn(int width, int height, const std::function<QRgb(int x, int y)> &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    }
    return image;
}

// Quality -1 leaves the choice to the format's own default. PNG is lossless, so tests that need
// exact colours can use it as it stands.
inline QByteArray encoded(const QImage &image, const char *format = "PNG", int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
}

// An existing file is replaced. A short write gives false, and the file closes when the function
// returns.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace tv::testing
