#pragma once

// The views of the print sidebar's column. None keeps state of its own: each
// takes a look from PrintSidebarState and tells every change through a
// signal that the state turns into a stored, saved setting. The rules the
// views follow (the summary's arithmetic, the cut mark strengths, the margin
// field's text, the quick paper list) are plain functions beside them, so
// they are tested without widgets.

#include "app/model/image_item.h"
#include "app/model/paper_size.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QStyleOptionComboBox;
class QLabel;
class QLineEdit;
class QBoxLayout;
class QToolButton;
class QPushButton;

namespace tv {

// --- Rules ---

struct PrintSummary
{
    int total = 0; // copies to print
    int capacity = 0; // cells per page
    int pages = 0;
    int freePlaces = 0; // on the last page
};
// None when there is nothing to print (no copies, or no cell).
std::optional<PrintSummary> printSummary(int rows, int columns, const QList<ImageItem> &photos);

enum class CutMarkStrength { weak, medium, strong };
CutMarkStrength cutMarkStrengthOf(const QString &colorName);
struct CutMarkStroke
{
    double widthMm;
    QString colorName;
};
CutMarkStroke cutMarkStrokeOf(CutMarkStrength strength);

// The margin field: what the input filter keeps of a typed text (digits, at
// most one point, at most two decimals), the value a text reads as (the
// current value when it is not a number), and the step buttons (to the next
// multiple of 0.5), all within 0..30 mm.
QString marginInputFilter(const QString &typed);
double marginValueOf(const QString &text, double current);
double clampMargin(double mm);
// Clamped and brought to one decimal through its written form.
double marginToTenth(double mm);
QString marginText(double mm);
double marginStep(double mm, bool up);

// At most 12 papers: A6, A5, A4, 4x6, 10x15, 5x7, 6x8, 8x10, letter first (in
// that order), then the printer's default, then the smaller paper.
std::vector<PaperSize> quickPaperList(const std::vector<PaperSize> &papers);
// "10x15 cm" and the other photo sizes within 8 mm, else "21×29 cm".
QString paperSizeLabel(const PaperSize &paper);
// A paper as the panel shows it, "98 x 191 mm (9×19 cm)": its name in its
// own direction and its size as one left-to-right run, so neither is
// scrambled in a Hebrew line.
QString paperEntryText(const PaperSize &paper);
// The drop-down's entries: the quick list, the selected paper first when it
// is not among them; index of the current one (-1: none).
struct QuickPaperEntries
{
    std::vector<PaperSize> papers;
    int current = -1;
};
QuickPaperEntries quickPaperEntries(const std::vector<PaperSize> &papers, const std::optional<PaperSize> &selected);

enum class PrintQualityChoice { standard, pro, ultra };
PrintQualityChoice printQualityOf(int dpi);
struct PrintQualityValues
{
    int dpi;
    int jpegQuality;
};
PrintQualityValues printQualityValues(PrintQualityChoice choice);

// --- Views ---

// A drop-down whose current entry is cut with an ellipsis to the width of
// its field; Qt's styles would cut it off mid-letter.
class ElidingComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // The current entry as it is drawn.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect fieldRect(const QStyleOptionComboBox &option) const;
};

class PrintSummarySection : public QWidget
{
    Q_OBJECT
public:
    explicit PrintSummarySection(QWidget *parent = nullptr);
    void setValues(int rows, int columns, const QList<ImageItem> &photos);
    // The four lines, empty when nothing is shown.
    QStringList lines() const;

private:
    QList<QLabel *> m_lines;
};

// A section whose arrangement follows the width of its own box, whatever
// width the sidebar gives it.
class WidthAdaptiveSection : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The arrangement for the box's own width; called on every resize.
    virtual void arrange(int width) = 0;
};

class CutMarksSection : public WidthAdaptiveSection
{
    Q_OBJECT
public:
    explicit CutMarksSection(QWidget *parent = nullptr);
    void setValues(bool show, double widthMm, const QString &colorName);
    QCheckBox *checkBox() const { return m_check; }
    QComboBox *strength() const { return m_strength; }

signals:
    void showChanged(bool show);
    void widthChanged(double widthMm);
    void colorChanged(const QString &colorName);

protected:
    void arrange(int width) override;

private:
    QBoxLayout *m_layout;
    QCheckBox *m_check;
    QLabel *m_label;
    QToolButton *m_narrow;
    QComboBox *m_strength;
    bool m_show = false;
};

class GammaPromptToggle : public WidthAdaptiveSection
{
    Q_OBJECT
public:
    explicit GammaPromptToggle(QWidget *parent = nullptr);
    void setValue(bool ask);
    QCheckBox *checkBox() const { return m_check; }

signals:
    void changed(bool ask);

protected:
    void arrange(int width) override;

private:
    QCheckBox *m_check;
    QLabel *m_label;
    QToolButton *m_narrow;
    bool m_value = false;
};

class RowsColumnsSection : public WidthAdaptiveSection
{
    Q_OBJECT
public:
    explicit RowsColumnsSection(QWidget *parent = nullptr);
    void setValues(int rows, int columns);
    QComboBox *rows() const { return m_rows; }
    QComboBox *columns() const { return m_columns; }

signals:
    void rowsChanged(int rows);
    void columnsChanged(int columns);

protected:
    void arrange(int width) override;

private:
    QBoxLayout *m_layout;
    QComboBox *m_rows;
    QComboBox *m_columns;
};

// One margin's text field with its suffix and step buttons.
class MarginField : public QWidget
{
    Q_OBJECT
public:
    MarginField(const QString &label, QWidget *parent = nullptr);
    void setValue(double mm, const QString &text);
    QLineEdit *edit() const { return m_edit; }
    QToolButton *stepUp() const { return m_up; }
    QToolButton *stepDown() const { return m_down; }

signals:
    // The value and the text the field now shows.
    void valueChanged(double mm, const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void typed(const QString &text);
    void finished();
    void step(bool up);

    QLineEdit *m_edit;
    QToolButton *m_up;
    QToolButton *m_down;
    double m_value = 0;
};

class MarginFieldsSection : public WidthAdaptiveSection
{
    Q_OBJECT
public:
    enum Side { top, right, bottom, left };
    explicit MarginFieldsSection(QWidget *parent = nullptr);
    // Values and the texts of the sidebar's four fields, by Side.
    void setValues(const std::array<double, 4> &mm, const std::array<QString, 4> &texts);
    MarginField *field(Side side) const { return m_fields[side]; }

signals:
    void marginChanged(int side, double mm, const QString &text);

protected:
    void arrange(int width) override;

private:
    std::array<MarginField *, 4> m_fields {};
};

struct PaperPickerLook
{
    std::optional<PaperSize> selected;
    QString printerName; // display name, else name; may be empty
    std::vector<PaperSize> papers;
    bool loading = false;
    // Why there is no printer to choose (no print service, none set up);
    // empty: nothing to say.
    QString printerNotice;

    friend bool operator==(const PaperPickerLook &, const PaperPickerLook &) = default;
};

class PaperPickerSection : public QWidget
{
    Q_OBJECT
public:
    explicit PaperPickerSection(QWidget *parent = nullptr);
    void setLook(const PaperPickerLook &look);
    QComboBox *quickList() const { return m_quick; }
    QPushButton *printerButton() const { return m_pick; }
    QLabel *printerNotice() const { return m_printerNotice; }
    QLabel *noPapers() const { return m_noPapers; }
    QWidget *loadingIndicator() const { return m_loading; }
    const std::vector<PaperSize> &entries() const { return m_entries.papers; }

signals:
    void openPrinterDialog();
    void quickPick(const PaperSize &paper);

private:
    PaperPickerLook m_look;
    QuickPaperEntries m_entries;
    QWidget *m_printerBox;
    QLabel *m_printerName;
    QWidget *m_paperBox;
    QLabel *m_paperName;
    QPushButton *m_pick;
    QLabel *m_printerNotice;
    QWidget *m_loading;
    QComboBox *m_quick;
    QLabel *m_noPapers;
};

class PrintQualitySection : public QWidget
{
    Q_OBJECT
public:
    explicit PrintQualitySection(QWidget *parent = nullptr);
    void setDpi(int dpi);
    QComboBox *choices() const { return m_choices; }

signals:
    void qualityChanged(int dpi, int jpegQuality);

private:
    QComboBox *m_choices;
};

class SidebarSectionHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarSectionHeader(const QString &title, QWidget *parent = nullptr);
    QString title() const;

private:
    QLabel *m_title;
};

// Where the colour profile choice goes until it is built.
QWidget *colorProfilePlaceholder(QWidget *parent = nullptr);

} // namespace tv
