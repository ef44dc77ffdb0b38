/*
 * Shows the print panel as one scrolling column and keeps it in step with a PrintSidebarState,
 * which holds the values the user sets. Input travels one way round: a control signals the state,
 * the state emits changed, and rebuild writes the state's values back into the controls. build
 * makes the widgets and their connections but leaves many texts and values blank, so rebuild has
 * to follow it. The widget pointers live in Parts and are valid only between one build and the
 * next buildAgain, which replaces the whole tree after a language switch. Photos and the
 * copies-only flag come from the owner through setLook.
 */
#include "app/printui/print_sidebar.h"

#include "app/printui/color_profile_section.h"

#include "app/core/result.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/printui/margin_presets_dialog.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_sidebar_sections.h"
#include "app/shell/app_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

// The square copies-only toggle beside Print, showing the state it is
// given; pressing it asks the owner, which hands the new state back with its
// next look.
class CopiesOnlySwitch : public QAbstractButton
{
public:
    explicit CopiesOnlySwitch(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(u"copiesOnlySwitch"_s);
        setCursor(Qt::PointingHandCursor);
        // With a fixed policy the size hint of 36 by 36 is the final size, which matches the 36
        // pixel height of the Print button in the same row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool isOn() const { return m_on; }
    // Emits nothing, so rebuild can set the state without the owner being asked for another
    // toggle. A click does not change m_on by itself either.
    void setOn(bool on)
    {
        m_on = on;
        update();
    }

    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the outline: a 1.5 wide pen is centred on the box edge and
        // reaches 0.75 outwards, which would be cut off at the widget's border without it.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(m_on ? Qt::NoPen : QPen(c.outline, 1.5));
        p.setBrush(m_on ? c.primary : c.surfaceVariant);
        p.drawRoundedRect(box, 8, 8);
        // A funnel: only the photos that pass.
        const QPointF m = box.center();
        QPolygonF funnel;
        // Offsets are from the centre of the box: a mouth 18 wide at the top narrows to a neck 4
        // wide, whose lower end is cut at a slant. drawPolygon closes the shape from the last
        // point to the first.
        funnel << QPointF(m.x() - 9, m.y() - 7) << QPointF(m.x() + 9, m.y() - 7) << QPointF(m.x() + 2, m.y() + 1)
               << QPointF(m.x() + 2, m.y() + 8) << QPointF(m.x() - 2, m.y() + 6) << QPointF(m.x() - 2, m.y() + 1);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? c.onPrimary : c.outline);
        p.drawPolygon(funnel);
    }

private:
    bool m_on = false;
};

PrintSidebarLook PrintSidebarLook::of(const QList<ImageItem> &photos, bool copiesOnly)
{
    return PrintSidebarLook {photos, copiesOnly, true};
}

namespace {

// Gamma moves in steps of 0.05 from the gamma dialog's lower bound to 2.0.
constexpr double kGammaStep = 0.05;

// The button is made without a parent; the layout it is added to gives it one. Print and Download
// pass an empty text because theirs changes with the run and is set in rebuild.
QPushButton *wideButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFixedHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// These pointers own nothing. All the widgets sit under the scroll area, so deleting that one
// deletes them all and leaves every pointer here dangling until the struct is reset.
struct PrintSidebar::Parts
{
    QScrollArea *scroll = nullptr;
    QWidget *title = nullptr;
    QLabel *titleText = nullptr;
    QLabel *photoCount = nullptr;
    PaperPickerSection *paper = nullptr;
    RowsColumnsSection *rowsColumns = nullptr;
    CutMarksSection *cutMarks = nullptr;
    PrintQualitySection *quality = nullptr;
    QToolButton *marginsArrow = nullptr;
    QLabel *marginsTitle = nullptr;
    QToolButton *marginPresets = nullptr;
    MarginFieldsSection *margins = nullptr;
    QToolButton *colorFold = nullptr;
    QWidget *colorProfile = nullptr;
    QLabel *gammaValue = nullptr;
    QSlider *gammaSlider = nullptr;
    QPushButton *gammaReset = nullptr;
    GammaPromptToggle *gammaPrompt = nullptr;
    PrintSummarySection *summary = nullptr;
    QPushButton *print = nullptr;
    QLabel *earlierJob = nullptr;
    CopiesOnlySwitch *copiesOnly = nullptr;
    QPushButton *download = nullptr;
};

PrintSidebar::PrintSidebar(PrintSidebarLook look, QWidget *parent, PrintSidebarServices services)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_parts(std::make_unique<Parts>())
{
    setObjectName(u"printSidebar"_s);
    // The state must exist before build, which connects the controls to it and asks it for the
    // services.
    m_state = std::make_unique<PrintSidebarState>(services, [this]() -> QWidget * { return this; });
    build();
    // The first photos are handed over before changed is connected, so nothing emitted here
    // reaches rebuild; the call at the end of the constructor shows them.
    m_state->setPhotos(m_look.photos);
    connect(m_state.get(), &PrintSidebarState::changed, this, &PrintSidebar::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &PrintSidebar::buildAgain);
    // A job can start or stop waiting on a queue without any change in the sidebar state, so the
    // note about an earlier job needs this second trigger. The monitor is optional, as is the road
    // itself.
    if (services.road && services.road->monitor)
        connect(services.road->monitor, &PrintQueueMonitor::waitingChanged, this, &PrintSidebar::rebuild);
    m_state->start();
    // Fills in what build left blank, whether or not start has already caused a rebuild.
    rebuild();
}

PrintSidebar::~PrintSidebar()
{
    // The state is closed while the panel, its members and its child widgets still exist; they are
    // destroyed only after this body has run.
    m_state->close();
}

// The sections read their fixed texts once, when they are made; the state
// holds everything the user set, so after a language switch the panel is
// simply made again.
void PrintSidebar::buildAgain()
{
    // This object is made with the panel as its parent, not the scroll area, so it would outlive
    // the section it is connected to and build would add a second one beside it. The pointer is
    // cleared because build sets it only when there is a printer service.
    delete m_colorProfile;
    m_colorProfile = nullptr;
    delete m_parts->scroll;
    // A widget keeps the layout it has and does not accept another, so the old one must go before
    // build makes its own.
    delete layout();
    *m_parts = Parts {};
    build();
    rebuild();
    // The new widgets start out visible and a language switch need not resize the panel, so the
    // narrow rule has to be applied by hand.
    followWidth();
}

void PrintSidebar::build()
{
    Parts &p = *m_parts;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    p.scroll = new QScrollArea;
    p.scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, and with the horizontal bar off the column can
    // only scroll vertically.
    p.scroll->setWidgetResizable(true);
    p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(p.scroll);
    auto *body = new QWidget;
    p.scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    // 1, 2: title and the photo count
    p.title = new QWidget;
    auto *titleRow = new QHBoxLayout(p.title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    p.titleText = new TextLabel;
    QFont titleFont = currentAppTheme().text.titleMedium.font(font());
    titleFont.setWeight(QFont::Bold);
    p.titleText->setFont(titleFont);
    // The text starts at the panel's leading edge; the icon follows it.
    titleRow->addWidget(p.titleText, 1);
    titleRow->addWidget(new TextLabel(u"🖨"_s));
    column->addWidget(p.title);
    p.photoCount = new TextLabel;
    p.photoCount->setObjectName(u"printPhotoCount"_s);
    column->addWidget(p.photoCount);

    // 3: paper
    p.paper = new PaperPickerSection;
    column->addWidget(p.paper);
    connect(p.paper, &PaperPickerSection::openPrinterDialog, this, [this] {
        // The coroutine starts at once and goes on after the local task object is gone. Nobody
        // waits for its end here; what it changes comes back through the state.
        QCoro::Task<> pick = m_state->onPickNativePaper();
        Q_UNUSED(pick);
    });
    connect(p.paper, &PaperPickerSection::quickPick, this, [this](const PaperSize &paper) {
        QCoro::Task<> pick = m_state->onQuickPickPaper(paper);
        Q_UNUSED(pick);
    });

    // 4: rows and columns
    p.rowsColumns = new RowsColumnsSection;
    column->addWidget(p.rowsColumns);
    connect(p.rowsColumns, &RowsColumnsSection::rowsChanged, m_state.get(), &PrintSidebarState::setRows);
    connect(p.rowsColumns, &RowsColumnsSection::columnsChanged, m_state.get(), &PrintSidebarState::setColumns);

    // 5: cut marks
    column->addWidget(new SidebarSectionHeader(tv::tr(u"סימוני חיתוך"_s)));
    p.cutMarks = new CutMarksSection;
    column->addWidget(p.cutMarks);
    connect(p.cutMarks, &CutMarksSection::showChanged, m_state.get(), &PrintSidebarState::onShowCutGridChanged);
    connect(p.cutMarks, &CutMarksSection::widthChanged, m_state.get(), &PrintSidebarState::onCutGridWidthChanged);
    connect(p.cutMarks, &CutMarksSection::colorChanged, m_state.get(), &PrintSidebarState::onCutGridColorChanged);

    // 6: quality
    column->addWidget(new SidebarSectionHeader(tv::tr(u"איכות"_s)));
    p.quality = new PrintQualitySection;
    column->addWidget(p.quality);
    connect(p.quality, &PrintQualitySection::qualityChanged, m_state.get(), &PrintSidebarState::onQualityChanged);

    // 7, 8: margins
    auto *marginsHeader = new QHBoxLayout;
    p.marginsArrow = new QToolButton;
    p.marginsArrow->setAutoRaise(true);
    p.marginsTitle = new TextLabel(tv::tr(u"שוליים (מ״מ)"_s));
    p.marginPresets = new QToolButton;
    p.marginPresets->setObjectName(u"marginPresetsButton"_s);
    p.marginPresets->setAutoRaise(true);
    p.marginPresets->setText(u"☰"_s);
    p.marginPresets->setToolTip(tv::tr(u"בחר פריסט שוליים"_s));
    marginsHeader->addWidget(p.marginsArrow);
    marginsHeader->addWidget(p.marginsTitle, 1);
    marginsHeader->addWidget(p.marginPresets);
    column->addLayout(marginsHeader);
    connect(p.marginsArrow, &QToolButton::clicked, m_state.get(), &PrintSidebarState::toggleMarginsExpanded);
    // The dialog is opened from the event loop, after the button has finished handling its click.
    // With the panel as context the call is dropped if the panel is destroyed before then.
    connect(p.marginPresets, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, &PrintSidebar::openMarginPresetsDialog); });
    p.margins = new MarginFieldsSection;
    column->addWidget(p.margins);
    // The side arrives as a plain number and must match the values of MarginSide. The typed text
    // travels with the millimetres because rebuild hands both back to the fields.
    connect(p.margins, &MarginFieldsSection::marginChanged, this,
            [this](int side, double mm, const QString &text) { m_state->setMargin(MarginSide(side), mm, text); });

    // 9: colour management
    p.colorFold = new QToolButton;
    p.colorFold->setObjectName(u"colorManagementFold"_s);
    p.colorFold->setToolButtonStyle(Qt::ToolButtonTextOnly);
    p.colorFold->setAutoRaise(true);
    column->addWidget(p.colorFold);
    // The colour profile needs the printer service (the host keeps the
    // choice); without one the section stays a labelled placeholder.
    if (PrinterService *printers = m_state->services().printers) {
        auto *section = new ColorProfileSection;
        m_colorProfile = new ColorProfileChoice(*printers, m_state->services().filePicker, this);
        m_colorProfile->setView(this);
        // Connected before the load starts, so that the section does not miss what the load
        // reports.
        connectColorProfileSection(section, m_colorProfile);
        QCoro::Task<> load = m_colorProfile->loadColorProfile();
        Q_UNUSED(load);
        p.colorProfile = section;
    } else {
        p.colorProfile = colorProfilePlaceholder();
    }
    column->addWidget(p.colorProfile);
    connect(p.colorFold, &QToolButton::clicked, this,
            [this] { m_state->setColorManagementExpanded(!m_state->values().colorManagementExpanded); });

    // 10: gamma
    auto *gammaRow = new QHBoxLayout;
    gammaRow->addWidget(new TextLabel(tv::tr(u"תיקון Gamma"_s)), 1);
    p.gammaValue = new TextLabel;
    p.gammaValue->setObjectName(u"gammaValue"_s);
    gammaRow->addWidget(p.gammaValue);
    p.gammaReset = new QPushButton(tv::tr(u"איפוס"_s));
    p.gammaReset->setObjectName(u"gammaReset"_s);
    p.gammaReset->setFlat(true);
    gammaRow->addWidget(p.gammaReset);
    column->addLayout(gammaRow);
    p.gammaSlider = new QSlider(Qt::Horizontal);
    p.gammaSlider->setObjectName(u"gammaSlider"_s);
    // The slider counts whole steps, so position 23 stands for 23 × 0.05 = 1.15 and the upper end
    // is 2.0 / 0.05 = 40. Rounding is needed because a quotient that lands just under a whole
    // number would otherwise lose a step.
    p.gammaSlider->setRange(int(std::lround(PrintSidebarState::kMinGamma / kGammaStep)),
                            int(std::lround(2.0 / kGammaStep)));
    // Left to right in both languages, as the effect sliders run: one drag
    // gives the same change on every slider of the program.
    p.gammaSlider->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(p.gammaSlider);
    // Connected after setRange, which can move the handle to the lower bound and would then write
    // that bound into the state. The tolerance lets a step that equals the state's gamma, apart
    // from floating point error, pass without a call.
    connect(p.gammaSlider, &QSlider::valueChanged, this, [this](int step) {
        const double gamma = step * kGammaStep;
        if (std::abs(gamma - m_state->values().gamma) > 1e-9)
            m_state->setGamma(gamma);
    });
    connect(p.gammaReset, &QPushButton::clicked, m_state.get(), &PrintSidebarState::resetGamma);
    p.gammaPrompt = new GammaPromptToggle;
    column->addWidget(p.gammaPrompt);
    connect(p.gammaPrompt, &GammaPromptToggle::changed, m_state.get(), &PrintSidebarState::setPromptGammaBeforePrint);

    // 11: summary
    p.summary = new PrintSummarySection;
    column->addWidget(p.summary);

    // 12, 13: Print with the copies-only toggle, Download
    auto *printRow = new QHBoxLayout;
    p.print = wideButton(QString(), u"printButton"_s);
    printRow->addWidget(p.print, 1);
    p.copiesOnly = new CopiesOnlySwitch;
    printRow->addWidget(p.copiesOnly);
    column->addLayout(printRow);
    // An earlier job still waiting on the chosen queue: a second press
    // would put the same pages in line behind it.
    p.earlierJob = new TextLabel;
    p.earlierJob->setObjectName(u"printEarlierJobNote"_s);
    p.earlierJob->setWordWrap(true);
    p.earlierJob->setVisible(false);
    column->addWidget(p.earlierJob);
    connect(p.print, &QPushButton::clicked, m_state.get(), &PrintSidebarState::onPrintPressed);
    connect(p.copiesOnly, &QAbstractButton::clicked, this, &PrintSidebar::copiesOnlyToggled);
    p.download = wideButton(QString(), u"downloadButton"_s);
    column->addWidget(p.download);
    connect(p.download, &QPushButton::clicked, m_state.get(), &PrintSidebarState::onExportJpgPressed);
    // Takes the spare height, so the sections stay together at the top of a tall panel.
    column->addStretch(1);
}

void PrintSidebar::setLook(const PrintSidebarLook &look)
{
    if (look == m_look)
        return;
    // Stored before the photos are handed on, because a changed signal from setPhotos runs
    // rebuild, which reads the copies-only flag from m_look. The rebuild below is still needed
    // when only that flag differs, as the state does not get it.
    m_look = look;
    m_state->setPhotos(m_look.photos);
    rebuild();
}

// Writes the whole state into the existing widgets and creates none, so it may run at any time
// after build. It runs on every change, so a control that answers a programmatic value with a
// signal must be kept quiet here, as the gamma slider is.
void PrintSidebar::rebuild()
{
    Parts &p = *m_parts;
    const PrintSidebarState::Values &v = m_state->values();
    const PrintSidebarState::PrintRun &run = m_state->printRun();
    // Child widgets inherit this direction unless they set their own, as the gamma slider does.
    setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    p.titleText->setText(tv::tr(u"הגדרות הדפסה"_s));
    const QList<ImageItem> photos = m_state->currentPhotos();
    p.photoCount->setText(tv::tr(u"{0} תמונות"_s, {QString::number(photos.size())}));

    PaperPickerLook paper;
    paper.selected = v.selectedPaper;
    if (v.selectedPrinter) {
        const QString &name
            = v.selectedPrinter->displayName.isEmpty() ? v.selectedPrinter->name : v.selectedPrinter->displayName;
        if (!name.isEmpty())
            paper.printerName = nameRun(name);
    }
    // A queue that is stopped takes jobs but prints none of them.
    if (v.selectedPrinter) {
        // Whether the queue is running is read from the listed printer of the same name, not from
        // the selected one. A selected printer that is not in the list gets no note.
        const auto listed = std::find_if(v.printers.begin(), v.printers.end(),
                                         [&](const PrinterModel &p) { return p.name == v.selectedPrinter->name; });
        if (listed != v.printers.end() && !listed->isOnline)
            paper.printerName += u" • "_s + tv::tr(u"המדפסת עצורה"_s);
    }
    paper.printerNotice = v.printerNotice();
    paper.papers = v.papers;
    paper.loading = v.papersLoading;
    p.paper->setLook(paper);
    p.rowsColumns->setValues(v.rows, v.columns);
    p.cutMarks->setValues(v.showCutGrid, v.cutGridWidthMm, v.cutGridColor);
    p.quality->setDpi(v.printDpi);

    p.marginsArrow->setText(v.marginsExpanded ? u"▾"_s : u"◂"_s);
    p.margins->setVisible(v.marginsExpanded);
    p.margins->setValues(v.marginsMm, v.marginTexts);

    p.colorFold->setText((v.colorManagementExpanded ? u"▾ "_s : u"◂ "_s) + tv::tr(u"ניהול צבע"_s));
    p.colorProfile->setVisible(v.colorManagementExpanded);

    p.gammaValue->setText(QString::number(v.gamma, 'f', 2));
    QPalette palette = p.gammaValue->palette();
    // The value is coloured from a deviation of 0.01 on, with 1e-9 of slack for floating point:
    // 1.01 and 0.99 are coloured, 1.00 is not. The explicit this is needed because the local
    // palette hides the function.
    palette.setColor(QPalette::WindowText,
                     std::abs(v.gamma - 1.0) >= 0.01 - 1e-9 ? currentAppTheme().colors.primary
                                                            : this->palette().color(QPalette::WindowText));
    p.gammaValue->setPalette(palette);
    // Here the deviation must exceed 0.01, so 1.01 is coloured but has no reset button, while
    // 1.05, one slider step away, has both.
    p.gammaReset->setVisible(std::abs(v.gamma - 1.0) > 0.01 + 1e-9);
    {
        // A gamma between two steps is shown at the nearest one: 1.12 / 0.05 = 22.4 puts the
        // handle at 22, which means 1.10. Unblocked, valueChanged would write that 1.10 back over
        // the user's 1.12.
        const QSignalBlocker quiet(p.gammaSlider);
        p.gammaSlider->setValue(int(std::lround(v.gamma / kGammaStep)));
    }
    p.gammaPrompt->setValue(v.promptGammaBeforePrint);
    p.summary->setValues(v.rows, v.columns, photos);

    // Stays empty without a monitor or a selected printer, and then the note is hidden.
    std::optional<PrintJobWaiting> waiting;
    const PrintSidebarServices &services = m_state->services();
    if (services.road && services.road->monitor && v.selectedPrinter)
        waiting = services.road->monitor->waitingOn(v.selectedPrinter->name);
    // During a run the note is hidden even if a job is waiting; it is meant for the moment before
    // a press, and Print is disabled then anyway.
    p.earlierJob->setVisible(waiting && !run.isPrinting);
    if (waiting) {
        p.earlierJob->setText(tv::tr(u"עבודה קודמת עדיין ממתינה במדפסת זו: {0}"_s,
                                     {jobConditionText(waiting->condition, waiting->reason)}));
    }
    // Only a run in progress disables Print. A waiting earlier job brings up the note but leaves
    // the decision to the user.
    p.print->setEnabled(!run.isPrinting);
    p.print->setText(run.isPrinting ? tv::tr(u"מדפיס..."_s) : u"🖨 "_s + tv::tr(u"הדפסה"_s));
    p.copiesOnly->setVisible(m_look.canToggleCopiesOnly);
    p.copiesOnly->setOn(m_look.copiesOnly);
    p.copiesOnly->setToolTip(m_look.copiesOnly ? tv::tr(u"הצג את כל התמונות"_s)
                                               : tv::tr(u"הצג רק תמונות להדפסה (עותקים מעל 0)"_s));
    // Export and print each look at their own flag, so a running export leaves Print enabled and
    // the other way round.
    p.download->setEnabled(!run.isExporting);
    p.download->setText(run.isExporting ? tv::tr(u"מייצא..."_s) : u"⬇ "_s + tv::tr(u"הורדה (JPEG)"_s));
}

void PrintSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followWidth();
}

void PrintSidebar::followWidth()
{
    // While the parent animates the panel's width it may be very narrow.
    const bool narrow = width() - 20 < 56;
    // rebuild does not touch the visibility of these four, so what is set here holds until the
    // next resize or buildAgain.
    m_parts->title->setVisible(!narrow);
    m_parts->photoCount->setVisible(!narrow);
    m_parts->marginsArrow->setVisible(!narrow);
    m_parts->marginsTitle->setVisible(!narrow);
}

void PrintSidebar::openMarginPresetsDialog()
{
    // The dialog is given the live state object, so whatever it changes there reaches the panel
    // through the same changed signal.
    showMarginPresetsDialog(*m_state, this);
}

} // namespace tv
