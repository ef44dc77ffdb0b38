#pragma once

// The print side panel's progress overlay: what is being done, how many
// photos' edits are processed, the progress ring and an optional cancel
// button. It holds no state; the side panel sets new inputs as the job runs.

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QProgressBar;
class QPushButton;

namespace tv {

class ProgressRing;

// The line counting the photos whose edits are processed: a check when all
// are, else a spinner; the count; a bar below.
class EditsProgressLine : public QWidget
{
    Q_OBJECT
public:
    EditsProgressLine(int done, int total, QWidget *parent = nullptr);

    bool isComplete() const { return m_total >= 1 && m_done >= m_total; }
    // "3/10", done clamped to 0..total.
    QString countText() const;
    QProgressBar *bar() const { return m_bar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_done;
    int m_total;
    QWidget *m_spinner = nullptr;
    QProgressBar *m_bar;
};

struct PrintProgressInputs
{
    QString message;
    std::optional<double> progress;
    std::optional<QString> detail;
    std::optional<std::pair<int, int>> editsCount; // done, total
    std::function<void()> onCancel;
    std::optional<QString> cancelLabel; // already translated
};

class PrintProgressPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMessageMaxLines = 4;

    explicit PrintProgressPanel(PrintProgressInputs inputs, QWidget *parent = nullptr);

    void setInputs(PrintProgressInputs inputs);

    // The message as shown: at most four lines, the last cut with an
    // ellipsis.
    QStringList messageLines() const;
    ProgressRing *ring() const { return m_ring; }
    EditsProgressLine *editsLine() const { return m_edits; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    PrintProgressInputs m_inputs;
    class MessageLabel;
    MessageLabel *m_message = nullptr;
    EditsProgressLine *m_edits = nullptr;
    ProgressRing *m_ring = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tv
