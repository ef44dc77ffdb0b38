/*
 * Builds the frame designer page: an app bar above a stack that shows a template chooser while no
 * design is open and the editing view once one is. User actions from the canvas, side panels and
 * toolbars go to the controller, whose change signal brings control back to rebuild, which copies
 * the whole controller state into the widgets. The page itself keeps only short-lived view state,
 * such as the active tab and the flags for exporting, capturing and template switching; code that
 * flips a flag calls rebuild to make it visible. Longer jobs are coroutines that hold a QPointer
 * to the page and test it after waiting, before they touch a member again.
 */
#include "app/frames/frame_designer_page.h"

#include "app/core/durable_file.h"
#include "app/core/external_open.h"
#include "app/core/log.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/frames/designer/color_sample_dialog.h"
#include "app/frames/designer/element_library_panel.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_design_export.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/designer/frame_painter.h"
#include "app/frames/designer/frame_template_picker.h"
#include "app/frames/designer/text_tool_panel.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "platform/plugins.h"

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include <QCoroTimer>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the template size when an element or text has to be centred and no design is open.
constexpr QSizeF kDefaultTemplateSize {1875, 2500};

// The small turning arc the export action shows in place of its icon.
class BusyRing : public QWidget
{
public:
    // Each tick adds 12 degrees, so 30 ticks of 40 ms make one full turn in 1.2 seconds. The
    // modulo keeps the angle in 0 to 348, however long the ring stays up.
    explicit BusyRing(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"exportProgressRing"_s);
        setFixedSize(20, 20);
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer is tied to visibility, so a hidden ring causes no wakeups or repaints. Whoever
    // owns the ring only has to show or hide it.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 3 pixel inset leaves a 14 by 14 box in the 20 pixel widget, and half the pen width,
        // 1.25, still fits outside it without being cut off.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive. The negated
        // start angle therefore makes the 270 degree arc turn clockwise as m_angle grows.
        painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// Makes a flat, text-only button without a label. Fixed labels are set by the caller or by
// retranslate, and the grid button gets its label from rebuild because it depends on state.
QToolButton *actionButton(const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Gives hours and minutes on a 24-hour clock with leading zeros, so five past nine in the morning
// reads 09:05. The time is shown in whatever zone the QDateTime carries.
QString formatClockTime(const QDateTime &time)
{
    return time.toString(u"HH:mm"_s);
}

// An empty assetRoot selects the default folder. filePicker may be null: uploading a template then
// does nothing, and an export ends as if the user had cancelled. The controller and clock are held
// for the life of the page and are not owned by it.
FrameDesignerPage::FrameDesignerPage(FrameDesignerController &controller, platform::FilePicker *filePicker,
                                     QString assetRoot, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_filePicker(filePicker)
    , m_assetRoot(assetRoot.isEmpty() ? defaultDesignerAssetRoot() : std::move(assetRoot))
    , m_clock(clock)
{
    setObjectName(u"frameDesignerPage"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The outer layout has to be installed by now, since buildAppBar fetches it through layout().
    // Calling it before the body is added puts the bar on top.
    buildAppBar();

    // Must exist before the two builders run, because they use it as parent. The order of the
    // pages is fixed too: rebuild picks index 0 for the chooser and 1 for the project view.
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    m_body->addWidget(buildTemplateChooser());
    m_body->addWidget(buildProjectView());

    // The canvas reports a click that selects nothing as an empty id, while the controller expects
    // no value at all for a cleared selection, so the one is turned into the other here.
    connect(m_canvas, &FrameCanvas::selectRequested, this, [this](const QString &id) {
        m_controller.selectElement(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    connect(m_canvas, &FrameCanvas::updateRequested, this,
            [this](const DesignerElement &e) { m_controller.updateElement(e); });
    connect(m_canvas, &FrameCanvas::moveRequested, this,
            [this](const QString &id, QPointF p) { m_controller.moveElement(id, p); });
    connect(m_canvas, &FrameCanvas::removeRequested, this,
            [this](const QString &id) { m_controller.removeElement(id); });
    connect(m_canvas, &FrameCanvas::zoomRequested, this, [this](double z) { m_controller.setZoom(z); });
    connect(m_canvas, &FrameCanvas::panRequested, this, [this](QPointF p) { m_controller.setPanOffset(p); });
    connect(m_canvas, &FrameCanvas::dropRequested, this, &FrameDesignerPage::addLibraryElementAt);
    // The accepted flag is the answer to the canvas: it tells whether the key was used as a
    // designer command. The event pointer is only good during the signal, so this connection has
    // to stay a direct call.
    connect(m_canvas, &FrameCanvas::keyPressed, this,
            [this](QKeyEvent *event) { event->setAccepted(handleFrameDesignerKey(m_controller, *event)); });

    // Connected only after all widgets are built, because rebuild and retranslate use them without
    // null checks. The retranslate call below gives the page its first texts and, through rebuild,
    // its first state. Loading the custom elements comes last so that a change it reports already
    // finds a listener.
    connect(&m_controller, &FrameDesignerController::changed, this, &FrameDesignerPage::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &FrameDesignerPage::retranslate);
    retranslate();
    m_controller.loadCustomElements();
}

FrameDesignerPage::~FrameDesignerPage() = default;

void FrameDesignerPage::buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"frameDesignerAppBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    auto *back = actionButton("frameDesignerBack", bar);
    back->setText(u"←"_s);
    // The page does not close itself; it asks the navigator to pop it. Without a navigator the
    // button does nothing.
    connect(back, &QToolButton::clicked, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    row->addWidget(back);
    m_title = new TextLabel(bar);
    m_title->setObjectName(u"frameDesignerTitle"_s);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    row->addWidget(m_title, 1);
    m_changeTemplate = actionButton("changeTemplateAction", bar);
    m_grid = actionButton("gridAction", bar);
    m_divider = new QWidget(bar);
    m_divider->setFixedSize(1, 24);
    m_divider->setStyleSheet(u"background: rgba(0,0,0,60);"_s);
    m_export = actionButton("exportAction", bar);
    m_exportRing = new BusyRing(bar);
    m_exportRing->hide();
    m_closeProject = actionButton("closeProjectAction", bar);
    for (QWidget *w :
         std::initializer_list<QWidget *> {m_changeTemplate, m_grid, m_divider, m_exportRing, m_export, m_closeProject})
        row->addWidget(w);
    connect(m_changeTemplate, &QToolButton::clicked, this, &FrameDesignerPage::showChangeTemplateDialog);
    connect(m_grid, &QToolButton::clicked, this, [this] { m_controller.toggleGrid(); });
    connect(m_export, &QToolButton::clicked, this, &FrameDesignerPage::exportDesignPng);
    connect(m_closeProject, &QToolButton::clicked, this, &FrameDesignerPage::confirmCloseProject);
    // The cast is unchecked and relies on the constructor having installed a QVBoxLayout on the
    // page.
    static_cast<QVBoxLayout *>(layout())->addWidget(bar);
}

// Builds the page shown while no design is open: banner, site panel slot and template picker in
// one scrolling column. The labels stay blank here and get their words in retranslate, and the
// picker gets its templates in rebuild.
QWidget *FrameDesignerPage::buildTemplateChooser()
{
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(u"templateChooser"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(buildPromoBanner(content));

    // The site view is another module's widget; until it is mounted here
    // the place says what will be there.
    m_sitePanelSlot = new QWidget(content);
    m_sitePanelSlot->setObjectName(u"frameDesignSitePanelSlot"_s);
    m_sitePanelSlot->setMaximumWidth(1000);
    auto *siteLayout = new QVBoxLayout(m_sitePanelSlot);
    m_sitePlaceholder = new TextLabel(m_sitePanelSlot);
    m_sitePlaceholder->setObjectName(u"frameDesignSitePlaceholder"_s);
    m_sitePlaceholder->setAlignment(Qt::AlignCenter);
    m_sitePlaceholder->setStyleSheet(u"color: #9E9E9E; border: 1px dashed #BDBDBD; padding: 16px;"_s);
    siteLayout->addWidget(m_sitePlaceholder);
    column->addWidget(m_sitePanelSlot, 0, Qt::AlignHCenter);

    auto *centre = new QWidget(content);
    centre->setMaximumWidth(800);
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(24, 24, 24, 24);
    centreColumn->setSpacing(0);
    m_chooserTitle = new TextLabel(centre);
    m_chooserTitle->setObjectName(u"chooserTitle"_s);
    QFont titleFont = m_chooserTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(22);
    m_chooserTitle->setFont(titleFont);
    m_chooserSubtitle = new TextLabel(centre);
    m_chooserSubtitle->setStyleSheet(u"color: #757575;"_s);
    for (TextLabel *label : {m_chooserTitle, m_chooserSubtitle})
        label->setAlignment(Qt::AlignCenter);
    centreColumn->addWidget(m_chooserTitle);
    centreColumn->addSpacing(12);
    centreColumn->addWidget(m_chooserSubtitle);
    centreColumn->addSpacing(40);
    m_chooser = new FrameTemplatePicker(true, centre);
    centreColumn->addWidget(m_chooser);
    centreColumn->addStretch(1);
    column->addWidget(centre, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Picking a template here starts a new design, unlike the picker in the change dialog, which
    // keeps the open design and swaps its template.
    connect(m_chooser, &FrameTemplatePicker::templatePicked, this,
            [this](const FrameTemplate &t) { m_controller.newDesign(t); });
    connect(m_chooser, &FrameTemplatePicker::uploadRequested, this, &FrameDesignerPage::uploadFrameTemplate);
    // Set once the content has its layout, as QScrollArea requires; a layout added afterwards
    // could leave the content invisible. The scroll area takes ownership of the content.
    scroll->setWidget(content);
    return scroll;
}

namespace {

// The banner picture at 512:127 in a box at most 800 wide, with curved
// corners; a click goes to the page.
class PromoBanner : public QWidget
{
public:
    PromoBanner(QImage picture, std::function<void()> clicked, QWidget *parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
        , m_clicked(std::move(clicked))
    {
        setObjectName(u"promoBanner"_s);
        setCursor(Qt::PointingHandCursor);
        setMaximumWidth(800);
        setMinimumSize(240, 60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // False when the image file could not be loaded. The page then shows its fallback label, and
    // paintEvent draws nothing.
    bool hasPicture() const { return !m_picture.isNull(); }
    bool hasHeightForWidth() const override { return true; }
    // Lets the layout derive the height from the width: at the full 800 pixels, 800 * 127 / 512
    // gives 198.4, rounded to 198.
    int heightForWidth(int width) const override { return qRound(width / kBannerAspect); }
    QSize sizeHint() const override { return QSize(800, qRound(800 / kBannerAspect)); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The click counts on release and only inside the widget, so the user can press, drag off
        // the banner and let go without opening anything.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_clicked)
            m_clicked();
    }

    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the picture into the widget when the layout gave it a height that does not match
        // the ratio. In a widget of 800 by 100 the box starts as 800 by 198.4, shrinks to 403.1 by
        // 100, and is centred with about 198.4 pixels free on either side.
        QSizeF box(width(), width() / kBannerAspect);
        box.scale(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
        QPainterPath clip;
        clip.addRoundedRect(target, 12, 12);
        painter.setClipPath(clip);
        painter.drawImage(target, m_picture);
    }

private:
    static constexpr double kBannerAspect = 512.0 / 127.0;
    QImage m_picture;
    std::function<void()> m_clicked;
};

} // namespace

// Loads the picture once, while the page is being built, and decides then whether the fallback
// text is shown. A picture that appears on disk later is not picked up by an existing page.
QWidget *FrameDesignerPage::buildPromoBanner(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(u"promoBannerStrip"_s);
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(u"#promoBannerStrip { border-bottom: 1px solid #E0E0E0; background: white; }"_s);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 12, 16, 12);
    QImage picture(m_assetRoot + u"/assets/images/promo_banner.png"_s);
    auto *banner = new PromoBanner(
        picture, [this] { openMakerSite(); }, strip);
    auto *bannerLayout = new QVBoxLayout(banner);
    m_bannerFallback = new TextLabel(banner);
    m_bannerFallback->setObjectName(u"promoBannerFallback"_s);
    m_bannerFallback->setAlignment(Qt::AlignCenter);
    m_bannerFallback->setStyleSheet(u"color: #9E9E9E; background: #F5F5F5; border-radius: 12px;"_s);
    // The fallback label covers the banner, so without this it would swallow the mouse release and
    // a banner without its picture could not be clicked.
    m_bannerFallback->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bannerFallback->setVisible(!banner->hasPicture());
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->addWidget(m_bannerFallback);
    row->addWidget(banner);
    return strip;
}

// Builds the editing view: side panel with two tabs, then toolbar, canvas and status bar in a
// column. The panels reach the controller only through the action callbacks filled in here, so a
// new panel command needs an entry in the struct and a lambda in this method.
QWidget *FrameDesignerPage::buildProjectView()
{
    auto *project = new QWidget(m_body);
    auto *projectRow = new QHBoxLayout(project);
    projectRow->setContentsMargins(0, 0, 0, 0);
    projectRow->setSpacing(0);
    auto *side = new QWidget(project);
    side->setObjectName(u"designerSidePanel"_s);
    side->setFixedWidth(280);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    auto *tabs = new QHBoxLayout;
    m_elementsTab = actionButton("elementsTab", side);
    m_textTab = actionButton("textTab", side);
    for (QToolButton *tab : {m_elementsTab, m_textTab}) {
        tab->setCheckable(true);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabs->addWidget(tab, 1);
    }
    // A click on a checkable button flips its own state, so clicking the active tab would uncheck
    // it. setTab ends in rebuild, which sets both check marks again from m_elementsTabActive.
    connect(m_elementsTab, &QToolButton::clicked, this, [this] { setTab(true); });
    connect(m_textTab, &QToolButton::clicked, this, [this] { setTab(false); });
    sideColumn->addLayout(tabs);
    m_tabBody = new QStackedWidget(side);

    ElementLibraryActions library;
    // A click in the library carries no position, so the element is centred on the template. A
    // drop on the canvas goes straight to addLibraryElementAt with its own point.
    library.add = [this](const CatalogElement &e) { addLibraryElementCentered(e); };
    library.upload = [this](QString path, QString name, QSizeF size) {
        return addCustomElement(std::move(path), std::move(name), size);
    };
    library.remove = [this](QString id) { return removeCustomElement(std::move(id)); };
    m_library = new ElementLibraryPanel(std::move(library), m_filePicker, m_assetRoot, m_clock, m_tabBody);
    m_library->setSidePanel(side);
    // Added first, so the library is index 0 and the text tool below is index 1, as rebuild
    // expects.
    m_tabBody->addWidget(m_library);

    TextToolActions text;
    text.addText = [this](const QString &t, QPointF p, const std::optional<DesignerTextStyle> &style, double width,
                          Argb color) { addTextAtCenter(t, p, style, width, color); };
    text.updateText = [this](const QString &id, const QString &t) { m_controller.updateText(id, t); };
    text.updateStyle
        = [this](const QString &id, const DesignerTextStyle &style) { m_controller.updateTextStyle(id, style); };
    text.updateStroke
        = [this](const QString &id, double width, Argb color) { m_controller.updateStroke(id, width, color); };
    text.sampleColor = [this] { return sampleCanvasColor(); };
    // Starts with an empty set of fonts; setInstalledFonts supplies the real ones later.
    m_textTool = new TextToolPanel(std::move(text), InstalledFontLinks {}, m_tabBody);
    m_tabBody->addWidget(m_textTool);
    sideColumn->addWidget(m_tabBody, 1);
    projectRow->addWidget(side);
    auto *sideRule = new QFrame(project);
    sideRule->setFrameShape(QFrame::VLine);
    sideRule->setStyleSheet(u"color: #E0E0E0;"_s);
    projectRow->addWidget(sideRule);

    auto *canvasColumn = new QWidget(project);
    auto *canvasLayout = new QVBoxLayout(canvasColumn);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);
    canvasLayout->addWidget(buildSelectionToolbar(canvasColumn));
    m_canvasSlot = new QWidget(canvasColumn);
    auto *slotLayout = new QVBoxLayout(m_canvasSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new FrameCanvas(m_assetRoot, m_clock, m_canvasSlot);
    slotLayout->addWidget(m_canvas);
    canvasLayout->addWidget(m_canvasSlot, 1);
    canvasLayout->addWidget(buildStatusBar(canvasColumn));
    projectRow->addWidget(canvasColumn, 1);
    return project;
}

// Builds the row of selection commands and the zoom label above the canvas. The buttons carry
// glyphs that need no translation; only their tooltips change with the language.
QWidget *FrameDesignerPage::buildSelectionToolbar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(u"selectionToolbar"_s);
    bar->setFixedHeight(50);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#selectionToolbar { border-bottom: 1px solid #E0E0E0; }"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto iconButton = [bar](const char *name, const QString &glyph) {
        auto *button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(glyph);
        button->setAutoRaise(true);
        return button;
    };
    auto verticalRule = [bar] {
        auto *rule = new QFrame(bar);
        rule->setFrameShape(QFrame::VLine);
        rule->setStyleSheet(u"color: #E0E0E0;"_s);
        return rule;
    };
    m_selectTool = iconButton("selectToolButton", u"⬉"_s);
    row->addWidget(m_selectTool);
    row->addWidget(verticalRule());
    QToolButton *duplicate = iconButton("duplicateButton", u"⧉"_s);
    QToolButton *remove = iconButton("deleteButton", u"🗑"_s);
    QToolButton *front = iconButton("bringToFrontButton", u"⬆"_s);
    QToolButton *back = iconButton("sendToBackButton", u"⬇"_s);
    row->addWidget(duplicate);
    row->addWidget(remove);
    row->addWidget(verticalRule());
    row->addWidget(front);
    row->addWidget(back);
    row->addStretch(1);
    // The order matters: retranslate pairs these buttons with its tooltip array by index. The
    // select tool is left out because rebuild disables everything in this list while nothing is
    // selected.
    m_selectionCommands = {duplicate, remove, front, back};
    connect(duplicate, &QToolButton::clicked, this, [this] { m_controller.duplicateSelected(); });
    connect(remove, &QToolButton::clicked, this, [this] { m_controller.deleteSelected(); });
    connect(front, &QToolButton::clicked, this, [this] {
        // The id is optional and dereferenced on the next line, so it is tested even though
        // rebuild disables the button without a selection.
        if (m_controller.selectedElementId())
            m_controller.bringToFront(*m_controller.selectedElementId());
    });
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_controller.selectedElementId())
            m_controller.sendToBack(*m_controller.selectedElementId());
    });
    m_zoomLabel = new TextLabel(bar);
    m_zoomLabel->setObjectName(u"zoomLabel"_s);
    QFont small = m_zoomLabel->font();
    small.setPixelSize(11);
    small.setBold(true);
    m_zoomLabel->setFont(small);
    m_zoomLabel->setStyleSheet(u"background: #EEEEEE; border-radius: 4px; padding: 2px 6px;"_s);
    row->addWidget(m_zoomLabel);
    return bar;
}

// Creates the four status labels empty. rebuild fills in the counts, which fall back to 0 without
// a design, and the time of the last change.
QWidget *FrameDesignerPage::buildStatusBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(u"designerStatusBar"_s);
    bar->setFixedHeight(30);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#designerStatusBar { border-top: 1px solid #E0E0E0; }"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(16);
    m_elementCount = new TextLabel(bar);
    m_elementCount->setObjectName(u"statusElements"_s);
    m_textCount = new TextLabel(bar);
    m_textCount->setObjectName(u"statusTexts"_s);
    m_iconCount = new TextLabel(bar);
    m_iconCount->setObjectName(u"statusIcons"_s);
    m_updatedAt = new TextLabel(bar);
    m_updatedAt->setObjectName(u"statusUpdated"_s);
    m_updatedAt->setStyleSheet(u"color: #757575;"_s);
    for (TextLabel *label : {m_elementCount, m_textCount, m_iconCount, m_updatedAt}) {
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
    }
    row->addWidget(m_elementCount);
    row->addWidget(m_textCount);
    row->addWidget(m_iconCount);
    row->addStretch(1);
    row->addWidget(m_updatedAt);
    return bar;
}

// Puts the real panel in place of the placeholder text. The slot becomes its parent and so deletes
// it along with the page. A null panel leaves the placeholder showing.
void FrameDesignerPage::setSitePanel(QWidget *panel)
{
    if (!panel)
        return;
    m_sitePlaceholder->hide();
    panel->setParent(m_sitePanelSlot);
    m_sitePanelSlot->layout()->addWidget(panel);
}

void FrameDesignerPage::setInstalledFonts(const InstalledFontLinks &fonts)
{
    m_textTool->setInstalledFonts(fonts);
}

// Only stores the value, which is read at the next click. An empty string brings back the built-in
// default address.
void FrameDesignerPage::setPromoBannerAddress(const QString &address)
{
    m_bannerAddress = address;
}

// Strict parsing refuses a malformed address where the tolerant mode would try to repair it. QUrl
// lowercases the scheme, so an address written with capital letters in its scheme still passes the
// comparison.
void FrameDesignerPage::openMakerSite()
{
    // The address is a setting: anything but an https address opens nothing.
    const QUrl url(m_bannerAddress.isEmpty() ? QString::fromLatin1(kDefaultPromoBannerAddress) : m_bannerAddress,
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
        return;
    openExternalUrl(url);
}

// Sets the texts that depend on the language alone. Those that also depend on state, such as the
// title, the grid button and the counts, are written in rebuild, which is why this ends by calling
// it. It runs at construction and at each language switch.
void FrameDesignerPage::retranslate()
{
    m_changeTemplate->setText(tv::tr(u"החלף תבנית"_s));
    m_export->setText(tv::tr(u"ייצוא PNG"_s));
    m_closeProject->setText(tv::tr(u"סגור פרוייקט"_s));
    m_elementsTab->setText(tv::tr(u"אלמנטים"_s));
    m_textTab->setText(tv::tr(u"טקסט"_s));
    m_bannerFallback->setText(tv::tr(u"שטח פרסומי"_s));
    m_sitePlaceholder->setText(tv::tr(u"אתר עיצוב המסגרות עדיין לא זמין"_s));
    m_chooserTitle->setText(tv::tr(u"בחר תבנית מסגרת"_s));
    m_chooserSubtitle->setText(tv::tr(u"בחר את סוג המסגרת שתרצה לעצב ולהתאים אישית"_s));
    m_selectTool->setToolTip(tv::tr(u"כלי בחירה"_s));
    // One tip for each entry of m_selectionCommands, in the same order: duplicate, delete, front,
    // back. A button added to the list needs a tip here as well, or the loop reads past the end of
    // the array.
    const QString commandTips[] = {tv::tr(u"שכפל"_s), tv::tr(u"מחק"_s), tv::tr(u"הבא לחזית"_s), tv::tr(u"שלח לרקע"_s)};
    for (int i = 0; i < m_selectionCommands.size(); ++i)
        m_selectionCommands[i]->setToolTip(commandTips[i]);
    setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    rebuild();
}

// Brings all widgets in line with the controller and the page's own flags. It works from the full
// state and not from what changed, so it can be called at any time after construction, and
// repeated calls give the same result.
void FrameDesignerPage::rebuild()
{
    const std::optional<FrameDesign> &design = m_controller.design();
    m_title->setText(design ? tv::tr(u"מעצב מסגרות - {0}"_s, {design->name()}) : tv::tr(u"מעצב מסגרות"_s));
    for (QWidget *w : {static_cast<QWidget *>(m_changeTemplate), static_cast<QWidget *>(m_grid), m_divider,
                       static_cast<QWidget *>(m_closeProject)})
        w->setVisible(design.has_value());
    m_export->setVisible(design.has_value());
    // The button stays in place but is disabled during an export, while the ring appears next to
    // it.
    m_export->setEnabled(!m_exporting);
    m_exportRing->setVisible(design.has_value() && m_exporting);
    m_grid->setText(m_controller.showGrid() ? tv::tr(u"הסתר רשת"_s) : tv::tr(u"הצג רשת"_s));
    m_chooser->setTemplates(m_controller.templates());
    m_body->setCurrentIndex(design ? 1 : 0);
    m_elementsTab->setChecked(m_elementsTabActive);
    m_textTab->setChecked(!m_elementsTabActive);
    for (QToolButton *tab : {m_elementsTab, m_textTab}) {
        QFont font = tab->font();
        font.setBold(tab->isChecked());
        tab->setFont(font);
    }
    m_tabBody->setCurrentIndex(m_elementsTabActive ? 0 : 1);

    // The library also receives the size of the open template, or no value while no design is
    // open.
    m_library->setElements(m_controller.customElements(),
                           design ? std::optional<QSizeF>(design->frameTemplate().size) : std::nullopt);
    // Looks the selected id up in the design and hands over a copy of the element. If the id is
    // not found there, the text tool is told that nothing is selected.
    std::optional<DesignerElement> selected;
    if (design && m_controller.selectedElementId()) {
        for (const DesignerElement &e : design->elements()) {
            if (e.id == *m_controller.selectedElementId())
                selected = e;
        }
    }
    m_textTool->setSelectedElement(selected);
    for (QToolButton *command : m_selectionCommands)
        command->setEnabled(m_controller.selectedElementId().has_value());
    // Zoom is a factor where 1.0 means full size, so 1.25 shows as 125% and 0.333 is rounded to
    // 33%.
    m_zoomLabel->setText(QString::number(std::lround(m_controller.zoom() * 100)) + u"%"_s);
    m_elementCount->setText(tv::tr(u"אלמנטים: {0}"_s, {QString::number(design ? design->elements().size() : 0)}));
    m_textCount->setText(
        tv::tr(u"טקסטים: {0}"_s, {QString::number(design ? design->countOfType(DesignerElementType::text) : 0)}));
    m_iconCount->setText(
        tv::tr(u"אייקונים: {0}"_s, {QString::number(design ? design->countOfType(DesignerElementType::svg) : 0)}));
    m_updatedAt->setVisible(design.has_value());
    if (design)
        m_updatedAt->setText(tv::tr(u"עודכן: {0}"_s, {formatClockTime(design->modifiedAt())}));

    // While a colour is being sampled the canvas drops its grid, handles and background and
    // ignores the pointer, so that the capture holds the design alone. The controller's grid
    // setting is left as it is, and the grid returns when m_capturing is cleared.
    FrameCanvasLook look;
    look.design = design;
    look.showGrid = m_controller.showGrid() && !m_capturing;
    look.zoom = m_controller.zoom();
    look.pan = m_controller.panOffset();
    look.showHandles = !m_capturing;
    look.paintBackground = !m_capturing;
    look.ignoresPointer = m_capturing;
    // The canvas leaves the layout while the template is replaced and
    // comes back to fit the new one.
    m_canvas->setVisible(!m_templateSwitching);
    m_canvas->setLook(look);
}

void FrameDesignerPage::setTab(bool elements)
{
    m_elementsTabActive = elements;
    rebuild();
}

// Returns the size in template units, the same space in which element positions are given, not in
// screen pixels.
QSizeF FrameDesignerPage::templateSizeOrDefault() const
{
    const std::optional<FrameDesign> &design = m_controller.design();
    return design ? design->frameTemplate().size : kDefaultTemplateSize;
}

void FrameDesignerPage::showMessage(const QString &text)
{
    showAppSnackBar(this, text, SnackStyle::normal, m_clock);
}

// Lets the user pick a PNG, checks it on a worker and opens a new design on it. Cancelling ends
// silently, while a file that cannot be read as a picture gives a message and leaves the current
// design alone.
QCoro::Task<> FrameDesignerPage::uploadFrameTemplate()
{
    QPointer<FrameDesignerPage> guard(this);
    if (!m_filePicker)
        co_return;
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחר קובץ PNG למסגרת"_s);
    options.extensions = {u"png"_s};
    const QStringList chosen = m_filePicker->pickFiles(this, options);
    // The page may have been destroyed while the picker was open, so the guard is tested before
    // anything else.
    if (!guard || chosen.isEmpty() || chosen.front().isEmpty())
        co_return;
    const QString path = chosen.front();
    // The size comes from the header, checked against the cap before any
    // pixel is decoded; the decode proves the file is a picture.
    auto check = [path]() -> Result<QSizeF> {
        const std::optional<QSizeF> size = rasterImageSize(path);
        if (!size)
            return ResultFailure(ImageDecodeFailure(path));
        Result<QImage> decoded = decodeFrameImage(path);
        if (!decoded.isSuccess())
            return ResultFailure(decoded.failure());
        return ResultSuccess(*size);
    };
    const Result<QSizeF> size = co_await runInWorker(check);
    if (!guard)
        co_return;
    if (!size.isSuccess()) {
        showMessage(tv::tr(u"שגיאה בטעינת קובץ התמונה"_s));
        co_return;
    }
    FrameTemplate custom;
    // The current time in milliseconds keeps the ids of templates uploaded at different moments
    // apart.
    custom.id = u"custom_"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    custom.type = FrameTemplateType::custom;
    custom.name = QFileInfo(path).fileName();
    custom.size = size.value();
    // All four channels are zero, alpha included, so the template adds no colour of its own behind
    // the picture.
    custom.backgroundColor = 0x00000000u;
    // The template refers to the file where the user picked it; no copy is made in this method.
    custom.customImagePath = path;
    m_controller.newDesign(custom);
}

QCoro::Task<> FrameDesignerPage::confirmCloseProject()
{
    QPointer<FrameDesignerPage> guard(this);
    const bool close = co_await showConfirmDialog(this, tv::tr(u"סגור פרוייקט"_s),
                                                  tv::tr(u"האם ברצונך לסגור את הפרוייקט? שינויים שלא נשמרו יאבדו."_s),
                                                  tv::tr(u"ביטול"_s), tv::tr(u"סגור"_s));
    if (guard && close)
        m_controller.closeProject();
}

// Shows the picker in a dialog and passes the choice on once the dialog has closed. The templates
// are read when it opens, so later changes to the list do not show in an open dialog.
QCoro::Task<> FrameDesignerPage::showChangeTemplateDialog()
{
    QPointer<FrameDesignerPage> guard(this);
    QDialog *dialog = newAppDialog(this);
    dialog->setObjectName(u"changeTemplateDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    QLabel *title = plainDialogLabel(tv::tr(u"החלף תבנית"_s), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *picker = new FrameTemplatePicker(false, dialog);
    picker->setFixedSize(600, 420);
    picker->setTemplates(m_controller.templates());
    layout->addWidget(picker);
    // Lives in the coroutine's frame, which stays alive during the wait below, so the lambda may
    // write to it by reference. The choice has to be stored before accept, because accept ends
    // that wait.
    std::optional<FrameTemplate> picked;
    connect(picker, &FrameTemplatePicker::templatePicked, dialog, [dialog, &picked](const FrameTemplate &t) {
        picked = t;
        dialog->accept();
    });
    const int code = co_await runDialog(dialog);
    if (guard && code == QDialog::Accepted && picked)
        onTemplatePicked(*picked);
}

// Swaps the template in three steps: hide the canvas, change the template about 16 ms later, and
// show the canvas after another 16 ms. The pauses let the event loop process each layout change. A
// rebuild caused by the change itself still finds m_templateSwitching set and keeps the canvas
// hidden.
void FrameDesignerPage::onTemplatePicked(const FrameTemplate &frameTemplate)
{
    m_templateSwitching = true;
    rebuild();
    // The page is the timers' context: they do not fire once it is gone.
    QTimer::singleShot(16, this, [this, frameTemplate] {
        m_controller.changeTemplate(frameTemplate);
        QTimer::singleShot(16, this, [this] {
            m_templateSwitching = false;
            rebuild();
        });
    });
}

// Asks for a target, then renders and writes the PNG on a worker while the page shows its ring. A
// call without a design, or during a running export, returns at once.
QCoro::Task<> FrameDesignerPage::exportDesignPng()
{
    QPointer<FrameDesignerPage> guard(this);
    if (!m_controller.design() || m_exporting)
        co_return;
    // A copy taken before the picker opens. Edits made later, or even closing the project, do not
    // alter what is written.
    const FrameDesign design = *m_controller.design();
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחר מיקום לשמירת הקובץ"_s);
    options.extensions = {u"png"_s};
    options.defaultSuffix = u"png"_s;
    const QString chosen
        = m_filePicker ? m_filePicker->pickSaveFile(this, options, suggestedExportName(design.name())) : QString();
    if (!guard)
        co_return;
    if (chosen.isEmpty()) {
        showMessage(tv::tr(u"הייצוא בוטל"_s));
        co_return;
    }
    // Set only after a path was chosen, so a cancelled picker needs no cleanup. From here on, each
    // path on which the page survives must reach the reset at the end, or the export button stays
    // disabled.
    m_exporting = true;
    rebuild();
    // Returns to the event loop for a moment so that the disabled button and the ring can appear
    // before the work starts.
    co_await QCoro::sleepFor(1ms);
    if (!guard)
        co_return;
    const QString path = withPngSuffix(chosen);
    const QString assetRoot = m_assetRoot;
    // Read here on the window's thread and passed in by value, so the worker does not have to
    // consult the language setting.
    const Qt::LayoutDirection direction = isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft;
    // Painted and encoded on a worker: the window keeps drawing, and the
    // file is written under a temporary name beside the target, then
    // renamed over it.
    auto job = [design, assetRoot, direction, path]() -> Result<QByteArray> {
        Result<QByteArray> png = exportDesignPngBytes(design, assetRoot, direction);
        if (!png.isSuccess())
            return png;
        QString error;
        if (!writeFileDurably(path, png.value(), &error))
            return ResultFailure(ExportFailure(error));
        return png;
    };
    const Result<QByteArray> written = co_await runInWorker(job);
    if (!guard)
        co_return;
    if (written.isSuccess())
        showMessage(tv::tr(u"הקובץ נשמר בהצלחה: {0}"_s, {pathRun(path)}));
    else if (written.failure().code == QString::fromLatin1(kExportEncodeFailed))
        showMessage(tv::tr(u"שגיאה ביצירת תמונה מהקנבס"_s));
    else
        showMessage(tv::tr(u"שגיאה בייצוא: {0}"_s, {written.failure().message}));
    // The flags are cleared and the widgets refreshed before the signal, so a listener finds the
    // page ready for another export. The signal follows success and failure alike, but not a
    // cancelled picker, which returned earlier.
    m_exporting = false;
    m_capturing = false;
    rebuild();
    emit exportFinished();
}

// Takes a picture of the bare canvas and lets the user pick a colour from it. The result is empty
// when there is no design, when the canvas is hidden, as during a template switch, or has no area,
// when the capture fails, or when the page goes away.
QCoro::Task<std::optional<QColor>> FrameDesignerPage::sampleCanvasColor()
{
    QPointer<FrameDesignerPage> guard(this);
    if (!m_controller.design() || !m_canvas->isVisible() || m_canvas->size().isEmpty())
        co_return std::nullopt;
    m_capturing = true;
    rebuild();
    // Gives the canvas time to repaint without grid, handles and background; capturing right after
    // rebuild could still catch the old look.
    co_await QCoro::sleepFor(80ms);
    if (!guard)
        co_return std::nullopt;
    const QImage capture = m_canvas->captureImage(2);
    // Restored before the dialog opens, so the canvas looks and reacts as usual however long the
    // user takes, and even if the capture turned out null.
    m_capturing = false;
    rebuild();
    if (capture.isNull())
        co_return std::nullopt;
    const std::optional<QColor> color = co_await colorSampleDialog(this, capture);
    if (!guard)
        co_return std::nullopt;
    co_return color;
}

// Places the text by the template size and not by the point passed in. The fixed offsets of 200
// and 50 move the top left corner back from the middle: on the default 1875 by 2500 template the
// text lands at 737.5, 1200.
void FrameDesignerPage::addTextAtCenter(const QString &text, QPointF, const std::optional<DesignerTextStyle> &style,
                                        double strokeWidth, Argb strokeColor)
{
    const QSizeF t = templateSizeOrDefault();
    m_controller.addTextElement(text, QPointF(t.width() / 2 - 200, t.height() / 2 - 50), strokeColor, style,
                                strokeWidth);
}

// Positions are top left corners, so half the element is taken off the centre. An element of 300
// by 200 on a template of 1875 by 2500 goes to 787.5, 1150.
void FrameDesignerPage::addLibraryElementCentered(const CatalogElement &element)
{
    const QSizeF t = templateSizeOrDefault();
    addLibraryElementAt(
        element,
        QPointF(t.width() / 2 - element.defaultSize.width() / 2, t.height() / 2 - element.defaultSize.height() / 2));
}

// Shared by clicks in the library and drops on the canvas. The file ending alone decides the kind,
// in any letter case, so Star.SVG becomes an SVG element; other paths, an empty one included, are
// added as images.
void FrameDesignerPage::addLibraryElementAt(const CatalogElement &element, QPointF position)
{
    if (element.assetPath.toLower().endsWith(u".svg"_s))
        m_controller.addSvgElement(element, position);
    else
        m_controller.addImageElement(element, position);
}

// The strings are taken by value because a coroutine can outlive the caller's arguments. The
// library panel receives the stored element, or no value on failure.
QCoro::Task<std::optional<CatalogElement>> FrameDesignerPage::addCustomElement(QString sourcePath, QString fileName,
                                                                               QSizeF size)
{
    QPointer<FrameDesignerPage> guard(this);
    Result<CatalogElement> added = co_await m_controller.addCustomElement(sourcePath, fileName, size);
    // Success is returned without testing the guard, since the result is local to the coroutine.
    // Only the error message needs a living page.
    if (added.isSuccess())
        co_return added.value();
    if (guard)
        showMessage(tv::tr(u"שגיאה בהעלאת האלמנט"_s));
    co_return std::nullopt;
}

// No guard is needed, as nothing after the wait touches the page. A failure goes to the log and is
// not shown to the user.
QCoro::Task<> FrameDesignerPage::removeCustomElement(QString id)
{
    Result<> removed = co_await m_controller.removeCustomElement(id);
    logIfFailed(removed);
}

} // namespace tv
