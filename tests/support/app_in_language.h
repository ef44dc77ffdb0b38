#pragma once

// The whole app in the test process as a new user starts it in one
// language (the test's parameter: true for English, false for Hebrew):
// nothing kept from an earlier run in this process's HOME, the language
// setting written where the settings page writes it, and a file picker
// that picks nothing unless the test hands in its own plug-ins first
// (beforeStart); and the way back to the home screen after a click. For
// the tests that also include the home tests' home/app_run_support.h.

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "home/app_run_support.h"
#include "platform/app_folders.h"
#include "support/host_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace tv::testing {

class AppInLanguage : public ::testing::TestWithParam<bool>
{
public:
    static std::string languageName(const ::testing::TestParamInfo<bool> &info)
    {
        return info.param ? "English" : "Hebrew";
    }

    // What a click opened, closed again: dialogs and pop-ups first, then
    // pages, until the home screen is shown alone.
    static void backToHome()
    {
        for (int i = 0; i < 20; ++i) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                modal = QApplication::activePopupWidget();
            if (!modal)
                break;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            QApplication::processEvents();
        }
        while (AppRoot *root = appRoot()) {
            if (root->pageCount() <= 1)
                break;
            root->pop();
            QApplication::processEvents();
        }
        AppRun::waitForHome(5000);
    }

protected:
    void SetUp() override
    {
        QDir(platform::appFolderPath(platform::AppFolder::Support)).removeRecursively();
        if (english()) {
            const QString path = Preferences::defaultFilePath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"app_language": "en"})");
        }
        app.plugins.setFilePicker(std::make_unique<NoPicker>());
        beforeStart();
        ASSERT_TRUE(app.start(host.messenger()));
        ASSERT_EQ(isEnglishNotifier().value(), english());
    }
    void TearDown() override { QFile::remove(Preferences::defaultFilePath()); }

    // The plug-ins the test plays, set before the start-up reads them.
    virtual void beforeStart() { }
    bool english() const { return GetParam(); }

    HostHarness host;
    AppRun app;

private:
    class NoPicker : public platform::FilePicker
    {
    public:
        QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
        QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
        QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }
    };
};

} // namespace tv::testing
