#pragma once

// The print preview: every composed page as a thumbnail, the pages to print
// chosen by clicking them or by a page range, and the settings that made
// them. It returns the chosen pages' paths in page order, or none when the
// user closes it; it prints nothing and stores nothing.

#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QVariantAnimation;
class QWidget;

namespace tv {

struct PrintPreviewLook
{
    QStringList pagePaths; // page number = index + 1
    QString printerName;
    QString paperName; // may be empty
    double paperWidthMm = 210; // as the page lies in the images
    double paperHeightMm = 297;
    int rows = 1;
    int columns = 1;
    int copies = 1;
    int dpi = 300;

    friend bool operator==(const PrintPreviewLook &, const PrintPreviewLook &) = default;
};

// The choice of pages, apart from the widgets. The selection is never
// empty (a preview has at least one page).
class PrintPreviewDialogState
{
public:
    explicit PrintPreviewDialogState(int pageCount);

    int pageCount() const { return m_pageCount; }
    const std::set<int> &selection() const { return m_selection; }
    bool allSelected() const { return int(m_selection.size()) == m_pageCount; }
    bool rangeMode() const { return m_rangeMode; }
    int rangeFrom() const { return m_rangeFrom; }
    int rangeTo() const { return m_rangeTo; }
    const QString &fromText() const { return m_fromText; }
    const QString &toText() const { return m_toText; }

    // Only in all-pages mode; the last selected page stays selected.
    void togglePage(int index);
    void selectAllPages();
    void setRangeMode(bool on);
    // While typing: the selection follows the fields, their texts stay.
    void setFromText(const QString &text);
    void setToText(const QString &text);
    void applyRangeFields();
    // On Enter or leaving a field: the texts become the bounds used.
    void commitRange();

    // The chosen pages' paths, by page index ascending.
    QStringList chosenPaths(const QStringList &pagePaths) const;

private:
    int m_pageCount;
    std::set<int> m_selection;
    bool m_rangeMode = false;
    int m_rangeFrom = 1;
    int m_rangeTo;
    QString m_fromText = QStringLiteral("1");
    QString m_toText;
};

class PrintPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 3.0;
    static constexpr int kFrameHeight = 400;

    explicit PrintPreviewDialog(PrintPreviewLook look, QWidget *parent = nullptr);
    ~PrintPreviewDialog() override;

    const PrintPreviewLook &look() const { return m_look; }
    const PrintPreviewDialogState &state() const { return m_state; }
    double zoom() const { return m_zoom; }
    // Set when the print button closed the dialog.
    const std::optional<QStringList> &chosenPages() const { return m_result; }

    void togglePage(int index);
    void selectAllPages();
    void setRangeMode(bool on);
    void setZoom(double zoom);
    // Control and the wheel over the pages: delta in logical pixels.
    void wheelZoom(double deltaY);
    void confirmSelection();

    // Pages whose thumbnail has been decoded (or failed to).
    int thumbnailsShown() const { return m_thumbnailsShown; }

    QPushButton *printButton() const { return m_print; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QLabel *counterPill() const { return m_counter; }
    QLabel *unprintedPill() const { return m_unprinted; }
    QRadioButton *allPagesChoice() const { return m_allPages; }
    QRadioButton *rangeChoice() const { return m_rangeChoice; }
    QLineEdit *fromField() const { return m_from; }
    QLineEdit *toField() const { return m_to; }
    QLabel *paperCard() const { return m_paperValue; }
    QLabel *zoomLabel() const { return m_zoomLabel; }
    QWidget *pagesColumn() const { return m_pagesColumn; }
    QWidget *pageFrame(int index) const;

signals:
    void thumbnailsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class PageView;
    void buildHeader(QVBoxLayout *outer);
    QWidget *buildSettingsPanel();
    QWidget *buildPagesArea();
    void buildFooter(QVBoxLayout *outer);
    void refresh();
    void loadThumbnails();
    // Width over height of a page as it lies in the images.
    double pageAspect() const;

    PrintPreviewLook m_look;
    PrintPreviewDialogState m_state;
    double m_zoom = 1.0;
    double m_shownZoom = 1.0; // the frames' zoom while they follow m_zoom
    QVariantAnimation *m_zoomAnimation = nullptr;
    std::optional<QStringList> m_result;
    std::optional<double> m_lastPixelRatio;
    int m_thumbnailsShown = 0;
    quint64 m_thumbnailRound = 0;

    QLabel *m_counter = nullptr;
    QPushButton *m_selectAll = nullptr;
    QRadioButton *m_allPages = nullptr;
    QRadioButton *m_rangeChoice = nullptr;
    QWidget *m_rangeRow = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    bool m_justFocused = false;
    QLabel *m_paperValue = nullptr;
    QLabel *m_selectedValue = nullptr;
    QLabel *m_totalPrints = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_pagesColumn = nullptr;
    std::vector<PageView *> m_pages;
    QLabel *m_unprinted = nullptr;
    QPushButton *m_print = nullptr;
};

// Opens the preview over the calling screen as a modal dialog that a click
// outside does not close: the chosen pages' paths, or none when closed.
QCoro::Task<std::optional<QStringList>> showPrintPreviewDialog(QWidget *context, PrintPreviewLook look);

} // namespace tv
