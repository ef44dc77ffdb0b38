#pragma once

// The question before a JPEG export: print size or original quality, and,
// when some photos have more than one copy, one file per photo or one per
// copy. The quality last chosen is preselected for the rest of the run.

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QPushButton;

namespace tv {

struct ExportOptions
{
    bool perCopy = false;
    bool originalQuality = false;

    friend bool operator==(const ExportOptions &, const ExportOptions &) = default;
};

class ExportOptionsDialog : public QDialog
{
    Q_OBJECT
public:
    ExportOptionsDialog(int photoCount, int totalCopies, QWidget *parent = nullptr);

    bool originalQuality() const { return m_original; }
    std::optional<ExportOptions> answer() const { return m_answer; }

private:
    void selectQuality(bool original);
    void choose(bool perCopy);

    bool m_original;
    std::optional<ExportOptions> m_answer;
    QPushButton *m_printSize = nullptr;
    QPushButton *m_originalSize = nullptr;
};

// None when the user cancelled or clicked beside the dialog.
QCoro::Task<std::optional<ExportOptions>> showExportOptionsDialog(QWidget *context, int photoCount, int totalCopies);

} // namespace tv
