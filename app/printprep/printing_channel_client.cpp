/*
 * Starts a page composition job on the host and asks how it stands. createGridImagesFastAsync
 * gives the job id that checkGridJobStatus needs, so a caller starts the job first and then asks
 * with that id. Both go through call, which turns a host error, a missing method or an absent host
 * into a failure.
 */
#include "app/printprep/printing_channel_client.h"

#include "channels/channel_args.h"

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;
using channels::optional;

QCoro::Task<Result<int32_t>> PrintingChannelClient::createGridImagesFastAsync(EncodableMap arguments) const
{
    const Result<EncodableValue> reply
        = co_await call("createGridImagesFastAsync", EncodableValue(std::move(arguments)));
    co_return replyAs<int32_t>(reply, "createGridImagesFastAsync", "a job id");
}

QCoro::Task<Result<GridJobStatus>> PrintingChannelClient::checkGridJobStatus(int32_t jobId) const
{
    const Result<EncodableValue> reply = co_await call("checkGridJobStatus", EncodableValue(jobId));
    if (!reply.isSuccess())
        co_return ResultFailure(reply.failure());
    GridJobStatus status;
    // A successful reply that is no map, null included, leaves the defaults, which read as a job
    // not yet completed.
    if (reply.value().is<EncodableMap>()) {
        const EncodableValue &map = reply.value();
        // Missing fields fall back one by one: a map holding only "completed" as true reads as
        // completed without success.
        status.completed = optional<bool>(map, "completed", IfNull::Absent).valueOr(false);
        status.success = optional<bool>(map, "success", IfNull::Absent).valueOr(false);
        status.errorMessage
            = QString::fromStdString(optional<std::string>(map, "errorMessage", IfNull::Absent).valueOr(std::string()));
        status.degraded = optional<bool>(map, "degraded", IfNull::Absent).valueOr(false);
    }
    co_return ResultSuccess(status);
}

} // namespace tv
