#pragma once

// The dialog of a running smart count: faces scanned, photos the AI has
// decided, and the stop button. It closes only when the run returns.

#include "app/faces/smart_count_runner.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tv {

class SmartCountDialog : public QDialog
{
    Q_OBJECT
public:
    SmartCountDialog(SmartCountRunner &runner, QWidget *parent = nullptr);

    bool stopping() const { return m_stopping; }
    // The run returned: the dialog may go.
    void finish();
    // Escape and the window's close do nothing until the run returned.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild();

    SmartCountRunner &m_runner;
    bool m_stopping = false;
    bool m_finished = false;
    QLabel *m_facesCount = nullptr;
    QProgressBar *m_facesBar = nullptr;
    QLabel *m_aiCount = nullptr;
    QProgressBar *m_aiBar = nullptr;
    QPushButton *m_stop = nullptr;
};

// Opens the dialog over parent, runs the count and gives its summary once
// the run has returned and the dialog has closed.
QCoro::Task<SmartCountSummary> showSmartCountDialog(QWidget *parent, SmartCountRunner &runner, QList<ImageItem> photos);

} // namespace tv
