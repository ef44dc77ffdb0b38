#pragma once

// The wait before export, print and the collage: while looks are still
// being worked on, a modal dialog shows the running batch and then the
// bakes of what is still stale; the action goes on only once they are done.

#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;

namespace tv {

class LrLookService;

struct AwaitLookOptions
{
    // With photo ids: only the looks print sources cannot render count
    // (stale preset looks on developed RAW copies).
    bool rawOnly = false;
    // None: every look counts.
    std::optional<QStringList> photoIds {};
};

// True: nothing was pending, or everything pending is baked. False: the
// user cancelled (the bakes go on), or the calling screen was gone when a
// dialog was needed. Looks whose bake failed are named in a notice first;
// their photos go on without their edits.
QCoro::Task<bool> awaitLookProcessing(LrLookService &service, QWidget *context, QString title,
                                      AwaitLookOptions options = {});

struct LookWaitProgress
{
    QString label;
    int done = 0;
    int total = 0;
    bool operator==(const LookWaitProgress &) const = default;
};

class LookWaitBar;
class LookWaitLabel;
class LookWaitSpinner;

class LookWaitDialog : public QDialog
{
    Q_OBJECT
public:
    LookWaitDialog(const QString &title, QWidget *parent);

    void setProgress(const LookWaitProgress &progress);
    const LookWaitProgress &progress() const { return m_progress; }
    // What the row shows: the label as it stands (the elision is drawn)
    // and the count, empty while the total is unknown.
    QString countText() const;
    QPushButton *cancelButton() const { return m_cancel; }
    // The bar's fraction, none while it moves without a value.
    std::optional<double> barValue() const;

    // Escape counts as the cancel button; a click outside does nothing.
    void reject() override;

signals:
    void cancelRequested();
    void progressShown();

private:
    LookWaitProgress m_progress;
    LookWaitSpinner *m_spinner = nullptr;
    LookWaitLabel *m_label = nullptr;
    QLabel *m_count = nullptr;
    LookWaitBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tv
