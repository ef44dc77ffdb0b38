#pragma once

// An AiCreditsService wired to a test server of its own, with a fake clock
// for its time limits, its settings in a preferences file of the test, and
// the log lines it writes.

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/ai/service/device_info_service.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "support/await_task.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tv {

inline void PrintTo(const AiException &error, std::ostream *out)
{
    *out << error.toString().toStdString() << " balance "
         << (error.balance ? std::to_string(*error.balance) : std::string("none"));
}

// Runs the event loop until the condition holds (a bound, not a timing).
inline bool waitUntil(const std::function<bool()> &condition, int boundMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The service's requests go to the base address followed by this.
inline QByteArray apiPath(const char *path)
{
    return QByteArray("/wp-json/tessavora-ai/v1") + path;
}

inline AiJson bodyOf(const testing::RecordedRequest &request)
{
    return AiJson::parse(request.body.toStdString(), nullptr, false);
}

class AiClientFixture
{
public:
    explicit AiClientFixture(testing::TestHttpServer::Scheme scheme = testing::TestHttpServer::Scheme::Http,
                             QByteArray machineId = "4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60")
        : server(scheme)
        , folder(QString::fromStdString(testing::makeTempDir("ai")))
        , preferences(folder + QStringLiteral("/preferences.json"))
        , device(DeviceInfoService::Sources {.machineId = [machineId] { return machineId; },
                                             .hostName = [] { return QStringLiteral("photo-booth"); },
                                             .systemVersion = [] { return QStringLiteral("12"); },
                                             .systemName = [] { return QStringLiteral("Debian GNU/Linux 12"); }})
        , backgrounds(preferences, folder, clock)
        , service(AiCreditsService::Links {.preferences = &preferences,
                                           .deviceInfo = &device,
                                           .clock = &clock,
                                           .supportFolder = folder,
                                           .backgrounds = &backgrounds})
    {
        setAppLanguage(false);
        started = server.start();
        preferences.setString(QString::fromLatin1(kAiSiteAddressKey), server.baseUrl() + QStringLiteral("/"));
        preferences.setString(QString::fromLatin1(kAiAccountKeyKey), QStringLiteral("ACCT-7f3e-secret"));
        previousSink = setLogSink([this](const QString &line) { log << line; });
    }
    ~AiClientFixture() { setLogSink(std::move(previousSink)); }

    // None (and a test failure) when the task never ends.
    template<typename T> std::optional<T> run(QCoro::Task<T> task)
    {
        std::optional<T> out = testing::awaitTask(std::move(task));
        if (!out)
            ADD_FAILURE() << "the request never ended";
        return out;
    }

    // The first log line that contains the text; empty when none.
    QString logLineWith(const QString &text) const
    {
        for (const QString &line : log)
            if (line.contains(text))
                return line;
        return {};
    }

    testing::TestHttpServer server;
    QString folder;
    Preferences preferences;
    FakeClock clock;
    DeviceInfoService device;
    AiBackgroundsStore backgrounds;
    AiCreditsService service;
    bool started = false;
    QStringList log;

private:
    LogSink previousSink;
};

} // namespace tv
