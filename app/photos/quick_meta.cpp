/*
 * Asks the host for an image's header data over a method channel and copies the reply map into Qt
 * values, answering none for every outcome other than a map.
 */
#include "app/photos/quick_meta.h"

#include "app/core/host_link.h"
#include "channels/channel_args.h"
#include "channels/channel_client.h"

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

QVariant toVariant(const EncodableValue &value)
{
    if (auto *b = value.getIf<bool>())
        return *b;
    // Whatever integer width the host sent, the variant holds a qint64, so callers read sizes and
    // millisecond times alike.
    if (value.isInteger())
        return QVariant::fromValue<qint64>(value.longValue());
    if (auto *d = value.getIf<double>())
        return *d;
    if (auto *s = value.getIf<std::string>())
        return QString::fromStdString(*s);
    // Null, lists and maps end here as an invalid QVariant. Their key still enters the result, so
    // a present key does not prove a usable value.
    return QVariant();
}

} // namespace

QCoro::Task<std::optional<QVariantMap>> fetchQuickMeta(QString path, channels::Messenger *messenger)
{
    if (!messenger)
        messenger = hostLink().messenger;
    if (!messenger)
        co_return std::nullopt;
    const channels::ChannelClient client(messenger, "media_info_channel");
    EncodableMap arguments {{EncodableValue("path"), EncodableValue(path.toStdString())}};
    const channels::ChannelReply reply = co_await client.invoke("getQuickMeta", EncodableValue(std::move(arguments)));
    if (!reply.isValue())
        co_return std::nullopt;
    const auto map = channels::argumentAs<EncodableMap>(reply.value);
    if (!map)
        co_return std::nullopt;
    QVariantMap out;
    for (const auto &[key, value] : *map) {
        if (const auto *text = key.getIf<std::string>())
            out.insert(QString::fromStdString(*text), toVariant(value));
    }
    co_return out;
}

} // namespace tv
