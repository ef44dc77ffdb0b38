#pragma once

// The client of the host's "printing_channel": the page composition of
// print preparation, and the printer service and print queue monitor of
// the print screens, share one.

#include "app/core/result.h"
#include "channels/channel_args.h"
#include "channels/channel_client.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tv {

// What the host says of a page composition job. degraded: the host's
// built-in composer made the pages, without the colour effects, borders and
// cut lines the app asked for.
struct GridJobStatus
{
    bool completed = false;
    bool success = false;
    QString errorMessage;
    bool degraded = false;
};

class PrintingChannelClient
{
public:
    explicit PrintingChannelClient(channels::Messenger *messenger)
        : m_client(messenger, "printing_channel")
    {
    }

    const channels::ChannelClient &channel() const { return m_client; }

    // Printers, papers and the print job. A host error reaches the caller as
    // a failure whose code is the host's and whose message is "CODE: text";
    // a missing method or handler, or a reply of another kind than the one
    // named, fails without a code.

    // The printer maps, in the host's order.
    QCoro::Task<Result<channels::EncodableList>> getPrintersWindows() const
    {
        const Result<channels::EncodableValue> reply = co_await call("getPrintersWindows");
        co_return replyAs<channels::EncodableList>(reply, "getPrintersWindows", "a list");
    }

    // None when the system has no default printer.
    QCoro::Task<Result<std::optional<channels::EncodableMap>>> getDefaultPrinterWindows() const
    {
        const Result<channels::EncodableValue> reply = co_await call("getDefaultPrinterWindows");
        co_return optionalMapOf(reply, "getDefaultPrinterWindows");
    }

    // The system print dialog, in the app's language ("he" or "en"); none
    // when the user cancelled it.
    QCoro::Task<Result<std::optional<channels::EncodableMap>>>
    pickPrinterAndPaperWindows(const std::string &language) const
    {
        channels::EncodableMap arguments {{"language", language}};
        const Result<channels::EncodableValue> reply
            = co_await call("pickPrinterAndPaperWindows", channels::EncodableValue(std::move(arguments)));
        co_return optionalMapOf(reply, "pickPrinterAndPaperWindows");
    }

    // "paperName" is sent only when a paper is named; the host's answer map
    // is not read.
    QCoro::Task<Result<>> setDefaultPrinterAndPaper(const QString &printerName,
                                                    const std::optional<QString> &paperName) const
    {
        channels::EncodableMap arguments {{"printerName", printerName.toStdString()}};
        if (paperName)
            arguments.emplace("paperName", paperName->toStdString());
        const Result<channels::EncodableValue> reply
            = co_await call("setDefaultPrinterAndPaper", channels::EncodableValue(std::move(arguments)));
        if (!reply.isSuccess())
            co_return ResultFailure(reply.failure());
        co_return ResultSuccess();
    }

    // The raw reply; its reader decides what it must be.
    QCoro::Task<Result<channels::EncodableValue>> getPrinterCapabilitiesWindows(const QString &printerName) const
    {
        channels::EncodableMap arguments {{"printerName", printerName.toStdString()}};
        co_return co_await call("getPrinterCapabilitiesWindows", channels::EncodableValue(std::move(arguments)));
    }

    // True when printed, false when the job was cancelled. No answer at all
    // is a failure: it would otherwise count as printed.
    QCoro::Task<Result<bool>> printWithLayoutWindows(channels::EncodableMap arguments) const
    {
        const Result<channels::EncodableValue> reply
            = co_await call("printWithLayoutWindows", channels::EncodableValue(std::move(arguments)));
        co_return replyAs<bool>(reply, "printWithLayoutWindows", "a bool");
    }

    // The status map of the job the host sent last, or of the job the
    // arguments name ({jobId, documentName, totalPages}: one sent earlier,
    // or by an earlier run); none when it answers nothing.
    QCoro::Task<Result<std::optional<channels::EncodableMap>>>
    getActivePrintJobWindows(std::optional<channels::EncodableMap> job = std::nullopt) const
    {
        // GCC 12 miscompiles a co_await in either arm of a conditional.
        channels::EncodableValue arguments;
        if (job)
            arguments = channels::EncodableValue(std::move(*job));
        const Result<channels::EncodableValue> reply = co_await call("getActivePrintJobWindows", std::move(arguments));
        co_return optionalMapOf(reply, "getActivePrintJobWindows");
    }

    // True when the host stopped a job; no answer counts as false.
    QCoro::Task<Result<bool>> cancelPrintJobWindows() const
    {
        const Result<channels::EncodableValue> reply = co_await call("cancelPrintJobWindows");
        if (reply.isSuccess() && reply.value().isNull())
            co_return ResultSuccess(false);
        co_return replyAs<bool>(reply, "cancelPrintJobWindows", "a bool");
    }

    // The print colour profile the host keeps. An answer of another kind is
    // a failure.
    QCoro::Task<Result<QString>> getSelectedColorProfile() const
    {
        const Result<channels::EncodableValue> reply = co_await call("getSelectedColorProfile");
        const Result<std::string> id = replyAs<std::string>(reply, "getSelectedColorProfile", "a string");
        if (!id.isSuccess())
            co_return ResultFailure(id.failure());
        co_return ResultSuccess(QString::fromStdString(id.value()));
    }

    // True once the host stored the id.
    QCoro::Task<Result<bool>> setSelectedColorProfile(const QString &id) const
    {
        channels::EncodableMap arguments;
        arguments[channels::EncodableValue("profileId")] = channels::EncodableValue(id.toStdString());
        const Result<channels::EncodableValue> reply
            = co_await call("setSelectedColorProfile", channels::EncodableValue(std::move(arguments)));
        co_return replyAs<bool>(reply, "setSelectedColorProfile", "a bool");
    }

    // Page composition. A host error reaches the caller as above.

    // Starts composing pages on the host; the job's id. A reply without a
    // value or of another kind is a failure.
    QCoro::Task<Result<int32_t>> createGridImagesFastAsync(channels::EncodableMap arguments) const;

    // The job's status now. The host answers at once; a job id it does not
    // know is a failure (JOB_NOT_FOUND). No value reads as an empty status.
    QCoro::Task<Result<GridJobStatus>> checkGridJobStatus(int32_t jobId) const;

private:
    QCoro::Task<Result<channels::EncodableValue>> call(std::string method,
                                                       channels::EncodableValue arguments = {}) const
    {
        // Named before the wait: the client may be gone when the answer
        // comes (the app torn down while a call was out), and a host that
        // stopped answers every call it dropped as closed.
        const std::string channel = m_client.channel();
        const channels::ChannelReply reply = co_await m_client.invoke(method, std::move(arguments));
        if (reply.isValue())
            co_return ResultSuccess(reply.value);
        if (reply.isError()) {
            co_return ResultFailure(
                GeneralFailure(QString::fromStdString(reply.error.code + ": " + reply.error.message),
                               QString::fromStdString(reply.error.code)));
        }
        const std::string why = reply.isNotImplemented() ? " is not implemented by the host" : ": no host answers";
        co_return ResultFailure(GeneralFailure(QString::fromStdString(channel + "." + method + why)));
    }

    template<typename T>
    static Result<T> replyAs(const Result<channels::EncodableValue> &reply, const char *method, const char *kind)
    {
        if (!reply.isSuccess())
            return ResultFailure(reply.failure());
        if (const T *value = reply.value().getIf<T>())
            return ResultSuccess(*value);
        return ResultFailure(GeneralFailure(QString::fromLatin1(method) + QStringLiteral(" answered ")
                                            + QString::fromStdString(channels::debugString(reply.value()))
                                            + QStringLiteral(", not ") + QString::fromLatin1(kind)));
    }

    static Result<std::optional<channels::EncodableMap>> optionalMapOf(const Result<channels::EncodableValue> &reply,
                                                                       const char *method)
    {
        if (reply.isSuccess() && reply.value().isNull())
            return ResultSuccess(std::optional<channels::EncodableMap>());
        Result<channels::EncodableMap> map = replyAs<channels::EncodableMap>(reply, method, "a map");
        if (!map.isSuccess())
            return ResultFailure(map.failure());
        return ResultSuccess(std::optional<channels::EncodableMap>(std::move(map.value())));
    }

    channels::ChannelClient m_client;
};

} // namespace tv
