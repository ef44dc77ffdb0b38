#include "app/printprep/printing_channel_client.h"

#include "channels/channel_args.h"

namespace tv {

using channels::ChannelReply;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;
using channels::optional;

namespace {

// The host's code beside its text, so a failure shown to the user still
// says which of the host's errors it was.
AppFailure replyFailure(const std::string &method, const ChannelReply &reply)
{
    if (reply.isError()) {
        QString text = QString::fromStdString(reply.error.code);
        if (!reply.error.message.empty())
            text += QStringLiteral(": ") + QString::fromStdString(reply.error.message);
        return GeneralFailure(text, QString::fromStdString(reply.error.code));
    }
    if (reply.isNotImplemented())
        return GeneralFailure(QString::fromStdString(method) + QStringLiteral(" is not implemented by the host"));
    return GeneralFailure(QString::fromStdString(method) + QStringLiteral(" got no answer from the host"));
}

} // namespace

QCoro::Task<Result<int32_t>> PrintingChannelClient::createGridImagesFastAsync(EncodableMap arguments) const
{
    static const std::string method = "createGridImagesFastAsync";
    const ChannelReply reply = co_await m_client.invoke(method, EncodableValue(std::move(arguments)));
    if (!reply.isValue())
        co_return ResultFailure(replyFailure(method, reply));
    if (const auto *id = reply.value.getIf<int32_t>())
        co_return ResultSuccess(*id);
    co_return ResultFailure(GeneralFailure(QStringLiteral("createGridImagesFastAsync answered no job id")));
}

QCoro::Task<Result<GridJobStatus>> PrintingChannelClient::checkGridJobStatus(int32_t jobId) const
{
    static const std::string method = "checkGridJobStatus";
    const ChannelReply reply = co_await m_client.invoke(method, EncodableValue(jobId));
    if (!reply.isValue())
        co_return ResultFailure(replyFailure(method, reply));
    GridJobStatus status;
    if (reply.value.is<EncodableMap>()) {
        status.completed = optional<bool>(reply.value, "completed", IfNull::Absent).valueOr(false);
        status.success = optional<bool>(reply.value, "success", IfNull::Absent).valueOr(false);
        status.errorMessage = QString::fromStdString(
            optional<std::string>(reply.value, "errorMessage", IfNull::Absent).valueOr(std::string()));
        status.degraded = optional<bool>(reply.value, "degraded", IfNull::Absent).valueOr(false);
    }
    co_return ResultSuccess(status);
}

} // namespace tv
