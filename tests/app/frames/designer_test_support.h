#pragma once

// What the designer's page tests share: a file picker that answers from a
// script, and running a task to its end on the event loop.

#include "platform/plugins.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QStringList>

namespace tv::testing {

class ScriptedPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        lastOptions = options;
        return openAnswer.isEmpty() ? QStringList() : QStringList {openAnswer};
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &suggested) override
    {
        lastOptions = options;
        lastSuggested = suggested;
        return saveAnswer;
    }

    QString openAnswer;
    QString saveAnswer;
    platform::FilePickerOptions lastOptions;
    QString lastSuggested;
};

// Runs a task without a value to its end on the event loop.
inline void run(QCoro::Task<> task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    EXPECT_TRUE(tv::testing::awaitTask(wrapped(std::move(task))));
}

} // namespace tv::testing
