/*
 * Stands in for the browser and the save dialog, so a test can drive the site view without an
 * engine. Calls such as loads and scripts are stored in lists or counted, and the queries answer
 * from public fields that the test fills in. The callbacks given to setEvents stay in a public
 * field, where the test calls them to play the engine's part. The factory gives out the browser
 * and keeps a plain pointer to it, which is how a test reaches the one its view is using.
 */
#pragma once

// A browser that does only what the test tells it, for the site view's
// rules: it records loads and scripts and lets the test raise its events.

#include "platform/plugins.h"

#include <QWidget>

namespace tv::testing {

class FakeWebBrowser : public platform::WebBrowser
{
public:
    explicit FakeWebBrowser(QWidget *parent)
        : m_widget(new QWidget(parent))
    {
    }
    // Deleting a child widget also takes it out of its parent's list, so the parent does not
    // delete it a second time.
    ~FakeWebBrowser() override { delete m_widget; }

    QWidget *widget() override { return m_widget; }
    void setEvents(platform::WebBrowserEvents events) override { this->events = std::move(events); }
    void addUserScript(const platform::WebUserScript &script) override { scripts.append(script); }
    void setTransparentBackground() override { }
    void load(const QUrl &url) override { loads.append(url); }
    void stop() override { ++stops; }
    void reload() override { ++reloads; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    bool canGoBack() const override { return history; }
    bool canGoForward() const override { return future; }
    QUrl url() const override { return current; }
    void runScript(const QString &source) override { ran.append(source); }
    void fetch(const QUrl &url, const QString &folder, const platform::WebFetchLimits &,
               std::function<void(const platform::WebFetchResult &)> done) override
    {
        // Nothing is fetched and the limits are dropped. The request stays open until the test
        // calls the stored callback with a result of its choice.
        fetches.append({url, folder, std::move(done)});
    }

    struct Fetch
    {
        QUrl url;
        QString folder;
        std::function<void(const platform::WebFetchResult &)> done;
    };

    platform::WebBrowserEvents events;
    QList<platform::WebUserScript> scripts;
    QList<QUrl> loads;
    QStringList ran;
    QList<Fetch> fetches;
    QUrl current;
    // goBack and goForward leave these two flags alone, so a test that needs a new state must set
    // it itself.
    bool history = false;
    bool future = false;
    int stops = 0;
    int reloads = 0;
    int backs = 0;
    int forwards = 0;

private:
    QWidget *m_widget;
};

class FakeWebViewFactory : public platform::WebViewFactory
{
public:
    std::unique_ptr<platform::WebBrowser> createBrowser(QWidget *parent) override
    {
        auto browser = std::make_unique<FakeWebBrowser>(parent);
        // Ownership leaves with the returned pointer, so an entry here is valid just as long as
        // the caller keeps that browser.
        made.append(browser.get());
        return browser;
    }
    QList<FakeWebBrowser *> made;
};

// Answers every save dialog with the path the test set (empty: cancelled).
class FakeSavePicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &name) override
    {
        // Recorded before the answer is worked out, so a cancelled dialog is counted too.
        titles.append(options.title);
        proposed.append(name);
        return intoFolder.isEmpty() ? answer : intoFolder + u'/' + name;
    }
    QString answer;
    // When set, every dialog answers with the proposed name in this folder.
    QString intoFolder;
    QStringList titles;
    QStringList proposed;
};

} // namespace tv::testing
