#pragma once

// What the AI studio's screen tests share: the AI client against its test
// server, a page to open dialogs over, a URL launcher in the plug-in
// registry that records what it is asked to open, and status replies.

#include "ai_client_fixture.h"

#include "app/ai/studio/ai_look_blend.h"
#include "app/core/host_link.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <stdexcept>

namespace tv {

struct RecordingLauncher : platform::UrlLauncher
{
    enum class Answer { opens, fails, throws };
    QList<QUrl> opened;
    Answer answer = Answer::opens;

    bool openExternal(const QUrl &url) override
    {
        opened << url;
        if (answer == Answer::throws)
            throw std::runtime_error("the desktop portal went away");
        return answer == Answer::opens;
    }
};

// One pack as the server writes it.
inline QByteArray packJson(const char *id, int credits, double price, const char *extra = "")
{
    return QByteArray("{\"id\": \"") + id + "\", \"credits\": " + QByteArray::number(credits)
        + ", \"price\": " + QByteArray::number(price) + extra + "}";
}

// The four packs where 50 for 80 is the best value (it ties 100 for 160 and
// comes first).
inline QByteArray fourPacks()
{
    return "[" + packJson("p10", 10, 20) + "," + packJson("p25", 25, 45) + ","
        + packJson("p50", 50, 80, ", \"original_price\": 100, \"sale_label\": \"<b>Sale</b>\"") + ","
        + packJson("p100", 100, 160) + "]";
}

inline QByteArray statusJson(int balance, const QByteArray &packs = fourPacks(), const QByteArray &extra = {})
{
    return "{\"ok\": true, \"available\": true, \"balance\": " + QByteArray::number(balance)
        + ", \"account_hint\": \"7F3E\", \"packs\": " + packs + extra + "}";
}

// The language as the app's root sets it: the texts and the application's
// layout direction, which Qt's painters (push-button labels among them) take
// for the paragraph direction of what they draw.
inline void useLanguage(bool english)
{
    setAppLanguage(english);
    QApplication::setLayoutDirection(appTextDirection());
}

struct StudioScreenFixture : AiClientFixture
{
    StudioScreenFixture()
    {
        // Looks land at once, so a screen read or grabbed after a change is
        // final.
        setAiLookMotion(false);
        launcher = new RecordingLauncher;
        plugins.setUrlLauncher(std::unique_ptr<platform::UrlLauncher>(launcher));
        previousLink = hostLink();
        setHostLink({nullptr, &plugins, nullptr});
        page.resize(1280, 900);
        page.show();
    }
    ~StudioScreenFixture()
    {
        setAiLookMotion(true);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(w))
                delete w;
        }
        setHostLink(previousLink);
        useLanguage(false);
        // The screens ask for the status as they open; the service must not
        // go with a refresh still on its way (its resumption outlives it).
        QCoreApplication::processEvents();
        waitUntil([this] { return !service.isLoading(); }, 10000);
        QCoreApplication::processEvents();
    }

    // Fetches the status the server is scripted with and waits for it.
    void loadStatus() { run(service.fetchStatus()); }

    void scriptStatus(const QByteArray &json)
    {
        server.script(apiPath("/status"), testing::ScriptedReply::json(200, json));
    }

    platform::PluginRegistry plugins;
    RecordingLauncher *launcher = nullptr;
    HostLink previousLink;
    QWidget page;
};

template<typename T> T *shownTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

template<typename T> T *child(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

inline QString textOf(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Shown as the user would see it: the widget and every parent up to root.
inline bool shown(QWidget *widget, QWidget *root)
{
    return widget && widget->isVisibleTo(root);
}

// Where the studio's screenshot tests save: TV_SCREENSHOT_DIR, else
// "screenshots" in the temporary folder.
inline QString studioScreenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR")
        ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
        : QDir::tempPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// Lets layouts, paints and animations started by the last step run
// before a grab.
inline void settleForScreenshot()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

} // namespace tv
