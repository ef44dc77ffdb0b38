#pragma once

// The host's header read of an image file ("getQuickMeta" on
// media_info_channel): the cheap way to a photo's size and capture time.

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tv::channels {
class Messenger;
}

namespace tv {

// The host's answer with text keys ("width", "height" and, when the file has
// an EXIF date, "capturedAtMillis"); none when the host gives no map, has no
// such method, or the call fails.
QCoro::Task<std::optional<QVariantMap>> fetchQuickMeta(QString path, channels::Messenger *messenger = nullptr);

} // namespace tv
