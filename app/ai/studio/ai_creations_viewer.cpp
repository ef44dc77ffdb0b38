/*
 * Shows one creation at a time in a dialog and hands the chosen action back to a waiting
 * coroutine. AiCreationsGalleryState holds the list, index, mode and aspect ratios; buttons and
 * keys change that state and then call rebuild, which refreshes the texts and passes on to
 * rebuildImage and placeImage. Pictures are loaded again only when the creation or the displayed
 * mode changes, while a resize merely places them anew. showCreationViewer opens the dialog, waits
 * until it closes or is destroyed, and copies out the choice before the dialog is deleted.
 */
#include "app/ai/studio/ai_creations_viewer.h"

#include "app/ai/studio/before_after_slider.h"
#include "app/core/completion.h"
#include "app/core/texts.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Compared with the card width less the two 16 px side margins, so a card of 932 px gets text
// buttons and one of 931 px gets icons.
constexpr int kFooterWideEnough = 900;

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, which QImageReader ignores by default. A file
    // that cannot be read gives a null image.
    reader.setAutoTransform(true);
    return reader.read();
}

// One picture fitted whole inside the widget.
class FittedImage : public QWidget
{
public:
    FittedImage(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setObjectName(u"creationViewerImage"_s);
    }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull() || width() <= 0 || height() <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 400 × 300 picture in an 800 × 400 widget becomes 533 × 400 and starts 133 px from the
        // left. Small pictures are enlarged too.
        const QSize shown = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        p.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The image area places its picture again whenever it changes size.
class ImageArea : public QWidget
{
public:
    using QWidget::QWidget;
    // Tested before each call because the widget can be resized while no callback is set.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (onResize)
            onResize();
    }
};

// A one-line label that keeps its whole text and cuts what it paints with
// an ellipsis at whatever width it is given.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout squeeze the label below its text width; QLabel's own
    // hint would keep the row as wide as the text. The height is kept so the line is not cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's painting altogether. The shortened text is worked out at paint time and
    // not stored, so text() stays whole and the words return when the label widens.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        // Absolute: a painter mirrors left and right by itself in a
        // right-to-left application, and this side is already the reading one.
        const Qt::Alignment lead
            = (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        p.drawText(contentsRect(), lead | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

} // namespace

// Looks at the disk on each call, so a photo deleted while the viewer is open drops out at the
// next rebuild. A directory at that path does not count.
bool hasBeforePhoto(const AiCreation &creation)
{
    return creation.before && !creation.before->isEmpty() && QFileInfo(*creation.before).isFile();
}

// Compares calendar days, not elapsed hours: a creation from 23:50 viewed at 00:10 already belongs
// to yesterday. A day later than today gets the plain date.
QString formatCreationDate(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString clock = local.toString(u"HH:mm"_s);
    if (local.date() == today)
        return tv::tr(u"היום · {0}"_s, {clock});
    if (local.date() == today.addDays(-1))
        return tv::tr(u"אתמול · {0}"_s, {clock});
    return local.toString(u"dd/MM/yyyy"_s);
}

// Any kind other than the two tested here gets the style label, including an empty or unknown one.
QString creationKindLabel(const QString &kind)
{
    if (kind == u"fix"_s)
        return tv::tr(u"תיקון"_s);
    if (kind == u"background"_s)
        return tv::tr(u"רקע"_s);
    return tv::tr(u"סגנון"_s);
}

// A 1000 × 700 window gives 944 × 644, and one 40 px wide gives width 0. From 2856 px on, the
// width stays at 2800.
QSize creationViewerSize(QSize window)
{
    return {std::min(std::max(window.width() - 56, 0), 2800), std::min(std::max(window.height() - 56, 0), 2000)};
}

// Null for an empty list, where index is 0 but there is no element. The pointer refers into the
// list and is valid only until the list changes.
const AiCreation *AiCreationsGalleryState::current() const
{
    return index >= 0 && index < creations.size() ? &creations[index] : nullptr;
}

bool AiCreationsGalleryState::canMove(int delta) const
{
    const int next = index + delta;
    return next >= 0 && next < creations.size();
}

// The index must change before the aspect ratio is loaded, because loadSourceAspect works on
// current(). Each successful move also goes back to comparing, whatever mode was picked for the
// previous creation.
bool AiCreationsGalleryState::navigate(int delta)
{
    if (!canMove(delta))
        return false;
    index += delta;
    mode = Mode::compare;
    loadSourceAspect();
    return true;
}

std::optional<int> AiCreationsGalleryState::keyDelta(int key, bool autoRepeat, Qt::LayoutDirection direction)
{
    if (autoRepeat)
        return std::nullopt;
    // This is the step for the left arrow; the right arrow takes its negation. Left to right, Left
    // gives -1 and Right +1; right to left, Left gives +1 and Right -1.
    const int forward = direction == Qt::RightToLeft ? 1 : -1;
    if (key == Qt::Key_Left)
        return forward;
    if (key == Qt::Key_Right)
        return -forward;
    return std::nullopt;
}

void AiCreationsGalleryState::loadSourceAspect()
{
    const AiCreation *creation = current();
    // A ratio already stored under this id is reused, so going back and forth does not open the
    // file again.
    if (!creation || aspectRatios.contains(creation->id))
        return;
    // The header is enough for the size; nothing is decoded here.
    QImageReader reader(creation->path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A failure stores nothing. The next visit tries again, and rebuildImage builds no slider
    // while the ratio is absent.
    if (!size.isValid() || size.isEmpty() || !reader.canRead())
        return;
    aspectRatios.insert(creation->id, double(size.width()) / size.height());
}

// Builds all widgets once and later only updates them; only the picture widgets are created and
// deleted as the user moves. The function passed to the base class centres the card, so a 1000 ×
// 700 window puts its corner at (28, 28).
AiCreationsGallery::AiCreationsGallery(QWidget *context, QList<AiCreation> creations, int initialIndex)
    : AiVeilDialog(context, QColor(0, 0, 0, 221), true, [](QSize window) {
        const QSize size = creationViewerSize(window);
        return QRect(QPoint((window.width() - size.width()) / 2, (window.height() - size.height()) / 2), size);
    })
{
    setObjectName(u"aiCreationsViewer"_s);
    m_state.creations = std::move(creations);
    // An index outside the list moves to the nearest end. For an empty list the upper bound is
    // raised from -1 to 0, since std::clamp needs bounds in order.
    m_state.index = std::clamp(initialIndex, 0, int(std::max<qsizetype>(0, m_state.creations.size() - 1)));
    // Needed before the rebuild at the end, which compares by default and needs the ratio for its
    // slider. Later moves load theirs in navigate.
    m_state.loadSourceAspect();
    setFocusPolicy(Qt::StrongFocus);

    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(16, 12, 16, 12);

    auto *header = new QHBoxLayout;
    m_title = new ElidedLabel(card());
    m_title->setObjectName(u"creationViewerTitle"_s);
    m_title->setTextFormat(Qt::PlainText); // the server's title
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setMinimumWidth(40);
    // Ignoring the size hint keeps a long title from widening the row; the stretch factor given
    // below hands it the space left over.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_kind = new QLabel(card());
    m_kind->setObjectName(u"creationViewerKind"_s);
    m_kind->setStyleSheet(u"QLabel { background: palette(alternate-base); border-radius: 8px; padding: 1px 8px; }"_s);
    m_date = new QLabel(card());
    m_date->setObjectName(u"creationViewerDate"_s);
    m_date->setStyleSheet(u"color: palette(placeholder-text);"_s);
    header->addWidget(m_title, 1);
    header->addWidget(m_kind);
    header->addWidget(m_date);

    m_modeSwitch = new QWidget(card());
    m_modeSwitch->setObjectName(u"creationViewerModes"_s);
    auto *modes = new QHBoxLayout(m_modeSwitch);
    modes->setContentsMargins(8, 0, 8, 0);
    modes->setSpacing(0);
    m_modes = new QButtonGroup(this);
    // The enum values serve as button ids: clicks convert the id back to a mode, and rebuild looks
    // up the button to check by the same number.
    const std::pair<AiCreationsGalleryState::Mode, QString> modeButtons[] = {
        {AiCreationsGalleryState::Mode::compare, u"⇆ "_s + tv::tr(u"השוואה"_s)},
        {AiCreationsGalleryState::Mode::before, tv::tr(u"לפני"_s)},
        {AiCreationsGalleryState::Mode::after, tv::tr(u"אחרי"_s)},
    };
    for (const auto &[mode, label] : modeButtons) {
        auto *button = new QToolButton(m_modeSwitch);
        button->setText(label);
        button->setCheckable(true);
        button->setObjectName(u"creationViewerMode"_s + QString::number(int(mode)));
        m_modes->addButton(button, int(mode));
        modes->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked, so rebuild can check a button without
    // calling setMode again.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setMode(AiCreationsGalleryState::Mode(id)); });
    header->addWidget(m_modeSwitch);

    auto *close = new QToolButton(card());
    close->setObjectName(u"creationViewerClose"_s);
    close->setText(u"✕"_s);
    close->setToolTip(tv::tr(u"סגור"_s));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto *band = new QFrame(card());
    band->setObjectName(u"creationViewerBand"_s);
    band->setStyleSheet(u"QFrame#creationViewerBand { background: palette(alternate-base); border-radius: 8px; }"_s);
    auto *bandRow = new QHBoxLayout(band);
    auto roundButton = [this, band](const QString &name, const QString &arrow) {
        auto *button = new QPushButton(arrow, band);
        button->setObjectName(name);
        // The radius of 13 in the style sheet is half this side, which makes the button a circle;
        // change both together.
        button->setFixedSize(26, 26);
        button->setStyleSheet(u"QPushButton { border-radius: 13px; background: palette(highlight);"
                              " color: palette(highlighted-text); }"
                              " QPushButton:disabled { background: palette(mid); }"_s);
        return button;
    };
    // The arrows point along the reading direction: previous at its start.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_previous = roundButton(u"creationViewerPrevious"_s, rtl ? u"→"_s : u"←"_s);
    m_next = roundButton(u"creationViewerNext"_s, rtl ? u"←"_s : u"→"_s);
    connect(m_previous, &QPushButton::clicked, this, [this] { navigate(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { navigate(1); });
    auto *area = new ImageArea(band);
    area->setObjectName(u"creationViewerArea"_s);
    // A resize of the area only places the existing picture widget, without reading files.
    area->onResize = [this] { placeImage(); };
    m_imageArea = area;
    bandRow->addWidget(m_previous);
    bandRow->addWidget(m_imageArea, 1);
    bandRow->addWidget(m_next);
    column->addWidget(band, 1);

    m_footer = new QWidget(card());
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    m_footerText = new ElidedLabel(m_footer);
    m_footerText->setObjectName(u"creationViewerFooterText"_s);
    m_footerText->setStyleSheet(u"color: palette(placeholder-text);"_s);
    m_footerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_footerText, 1);
    const std::tuple<AiCreationAction, QString, QString, QString> actions[] = {
        {AiCreationAction::remove, u"creationViewerDelete"_s, u"🗑"_s, tv::tr(u"מחיקה"_s)},
        {AiCreationAction::reveal, u"creationViewerReveal"_s, u"🗁"_s, tv::tr(u"הצגה בתיקייה"_s)},
        {AiCreationAction::save, u"creationViewerSave"_s, u"🖫"_s, tv::tr(u"שמירה…"_s)},
    };
    for (const auto &[action, name, icon, label] : actions) {
        auto *button = new QToolButton(m_footer);
        button->setObjectName(name);
        // Both texts are kept as properties because the visible text switches between icon alone
        // and icon with label in placeFooterActions.
        button->setProperty("icon-text", icon);
        button->setProperty("label-text", label);
        button->setToolTip(label);
        if (action == AiCreationAction::remove)
            button->setStyleSheet(u"color: #c62828;"_s);
        connect(button, &QToolButton::clicked, this, [this, action] { choose(action); });
        footer->addWidget(button);
        m_actions << button;
    }
    m_add = new QPushButton(u"✚ "_s + tv::tr(u"הוסף לנגלה הנוכחית"_s), m_footer);
    m_add->setObjectName(u"creationViewerAdd"_s);
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, [this] { choose(AiCreationAction::add); });
    footer->addWidget(m_add);
    column->addWidget(m_footer);

    // These calls come last because they use the action list and the widgets created above.
    placeFooterActions();
    rebuild();
}

AiCreationsGallery::~AiCreationsGallery() = default;

void AiCreationsGallery::showEvent(QShowEvent *event)
{
    AiVeilDialog::showEvent(event);
    setFocus(Qt::OtherFocusReason); // for the arrow keys
}

// Keys that give no step go to the base class, held arrow repeats among them. An arrow that does
// give a step is accepted even at the end of the list, where navigate changes nothing.
void AiCreationsGallery::keyPressEvent(QKeyEvent *event)
{
    const std::optional<int> delta
        = AiCreationsGalleryState::keyDelta(event->key(), event->isAutoRepeat(), layoutDirection());
    if (!delta) {
        AiVeilDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    navigate(*delta);
}

// The footer depends on the card width, so it is laid out after the base class has handled the new
// size. The rebuild that follows finds its picture key unchanged unless the before photo appeared
// or vanished, and so usually reads no picture.
void AiCreationsGallery::resizeEvent(QResizeEvent *event)
{
    AiVeilDialog::resizeEvent(event);
    placeFooterActions();
    rebuild();
}

void AiCreationsGallery::setMode(AiCreationsGalleryState::Mode mode)
{
    m_state.mode = mode;
    rebuild();
}

void AiCreationsGallery::navigate(int delta)
{
    if (m_state.navigate(delta))
        rebuild();
}

// The choice is stored before accept() so that it is there when the dialog reports that it
// finished. It holds a copy of the creation and so outlives the viewer. With no current creation
// the dialog stays open.
void AiCreationsGallery::choose(AiCreationAction action)
{
    if (const AiCreation *creation = m_state.current()) {
        m_choice = CreationViewerChoice {action, *creation};
        accept();
    }
}

void AiCreationsGallery::placeFooterActions()
{
    // Text buttons when the footer is wide enough, icons with tooltips when not.
    const bool wide = card()->width() - 32 >= kFooterWideEnough;
    for (QToolButton *button : m_actions) {
        const QString icon = button->property("icon-text").toString();
        const QString label = button->property("label-text").toString();
        button->setText(wide ? icon + u' ' + label : icon);
        button->setAutoRaise(true);
    }
}

// Brings every widget in line with m_state and may be called at any time; with an empty list it
// leaves them untouched.
void AiCreationsGallery::rebuild()
{
    const AiCreation *creation = m_state.current();
    if (!creation)
        return;
    m_title->setText(creation->title);
    m_title->setToolTip(creation->title);
    m_kind->setText(creationKindLabel(creation->kind));
    m_date->setText(creation->created.isValid() ? formatCreationDate(creation->created) : QString());
    const bool before = hasBeforePhoto(*creation);
    // Without a before photo there is nothing to switch between, and rebuildImage then shows the
    // creation itself whatever the mode says.
    m_modeSwitch->setVisible(before);
    if (QAbstractButton *checked = m_modes->button(int(m_state.mode)))
        checked->setChecked(true);
    m_previous->setEnabled(m_state.canMove(-1));
    m_next->setEnabled(m_state.canMove(1));
    // Shown counting from 1, so index 2 of 7 creations reads as 3 of 7.
    const QString position = QString::number(m_state.index + 1);
    const QString count = QString::number(m_state.creations.size());
    const QString footer = before ? tv::tr(u"גררו את החץ כדי להשוות · {0} מתוך {1}"_s, {position, count})
                                  : tv::tr(u"תמונת המקור לא נשמרה ליצירה הזו · {0} מתוך {1}"_s, {position, count});
    m_footerText->setText(footer);
    m_footerText->setToolTip(footer);
    rebuildImage();
}

// Requires a current creation, which rebuild checks before calling; the pointer is used here
// without a test.
void AiCreationsGallery::rebuildImage()
{
    const AiCreation *creation = m_state.current();
    const bool before = hasBeforePhoto(*creation);
    const bool compare = before && m_state.mode == AiCreationsGalleryState::Mode::compare;
    // The number tells what is displayed: 2 for the comparison, 0 for the before photo, 1 for the
    // creation. Without a before photo it is 1 in every mode, so a mode change then reloads
    // nothing.
    const QString key = creation->id + u'/' + QString::number(compare ? 2 : (before ? int(m_state.mode) : 1));
    if (key != m_shownKey) {
        m_shownKey = key;
        // Rebuilt from scratch for each creation, so a slider starts at the
        // middle again.
        delete m_slider;
        // Cleared at once because placeImage tests both pointers, and in the next step at most one
        // of the two widgets is created.
        m_slider = nullptr;
        delete m_single;
        m_single = nullptr;
        if (compare) {
            // When the picture's size could not be read there is no slider, and the area stays
            // empty in this mode.
            if (m_state.aspectRatios.contains(creation->id)) {
                BeforeAfterSlider::Look look {readImage(*creation->before), readImage(creation->path), false, false, 8};
                m_slider = new BeforeAfterSlider(std::move(look), m_imageArea);
                m_slider->show();
            }
        } else {
            const bool showBefore = before && m_state.mode == AiCreationsGalleryState::Mode::before;
            // A picture that fails to load still gives a widget, which then paints nothing.
            m_single = new FittedImage(readImage(showBefore ? *creation->before : creation->path), m_imageArea);
            m_single->show();
        }
    }
    // Runs for an unchanged key as well, and gives a newly created widget its geometry, since no
    // layout manages it.
    placeImage();
}

// Also called from the area's resize callback, possibly before a picture widget exists, hence the
// two tests.
void AiCreationsGallery::placeImage()
{
    const QRect area = m_imageArea->rect();
    if (m_single)
        m_single->setGeometry(area);
    if (m_slider) {
        // Centred in a box of exactly the creation's aspect ratio.
        const double aspect = m_state.aspectRatios.value(m_state.current()->id, 1.0);
        // Tries the full width first and falls back to the full height. With an aspect of 1.5 in
        // an 800 × 400 area, 800 × 533 is too tall, so the box becomes 600 × 400.
        QSize box(area.width(), int(area.width() / aspect));
        if (box.height() > area.height())
            box = QSize(int(area.height() * aspect), area.height());
        m_slider->setGeometry(QRect(area.center() - QPoint(box.width() / 2, box.height() / 2), box));
    }
}

// Takes the list by value because the coroutine outlives the call that started it. The gallery's
// constructor brings an index outside the list into range.
QCoro::Task<std::optional<CreationViewerChoice>> showCreationViewer(QWidget *context, int index,
                                                                    QList<AiCreation> creations)
{
    if (creations.isEmpty())
        co_return std::nullopt;
    auto *viewer = new AiCreationsGallery(context, std::move(creations), index);
    // The viewer can be destroyed during the wait, for example along with a parent widget; the
    // guard then turns null and no choice is read.
    QPointer<AiCreationsGallery> guard(viewer);
    Completion<int> closed;
    // The queued connection resumes the coroutine from the event loop, after the dialog's own
    // closing code has returned, and not from inside it.
    QObject::connect(
        viewer, &QDialog::finished, viewer, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // Ends the wait if the viewer goes away without finishing. After a normal close it fires too,
    // once deleteLater takes effect, so complete() is then called a second time.
    QObject::connect(viewer, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    viewer->open();
    co_await closed;
    // Copied out of the dialog before its deletion is scheduled.
    std::optional<CreationViewerChoice> choice = guard ? guard->choice() : std::nullopt;
    if (guard)
        guard->deleteLater();
    co_return choice;
}

} // namespace tv
