/*
 * Lets the user check counted photos page by page, with the numbered faces, the AI's groups and a
 * stepper for the copies. The constructor copies the results into m_results and the page order
 * into m_pages; showPage builds the group tiles for the page at m_index, and rebuild refreshes
 * whatever can change while that page is open. Hovering a tile goes through eventFilter to
 * selectGroup, which dims the faces outside the group. New copies go out through m_onSetCopies and
 * are read back from the store, and next confirms an unchanged count before moving on.
 */
#include "app/faces/smart_count_review_dialog.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/faces/smart_count_image_prep.h"
#include "app/faces/smart_count_requests.h"
#include "app/faces/smart_count_runner.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/photos/image_store.h"
#include "app/shell/app_dialogs.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tv {

namespace {

// Limits the width at which a photo is decoded; the dialog itself is at most 880 wide.
constexpr int kReviewWidth = 1100;
constexpr int kSidePanelWidth = 290;

// Some of these texts come from the AI or from rule titles. Under QLabel's automatic format, text
// that looks like HTML would be rendered as markup, so plain text is forced.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QString copiesText(int copies)
{
    if (copies == 0)
        return tv::tr(u"בלי עותק"_s);
    if (copies == 1)
        return tv::tr(u"עותק 1"_s);
    return tv::tr(u"{0} עותקים"_s, {QString::number(copies)});
}

// The chip of face number n, in that face's colour.
QLabel *faceChip(int number, QWidget *parent)
{
    auto *chip = new QLabel(QString::number(number), parent);
    chip->setObjectName(u"faceChip"_s);
    chip->setAlignment(Qt::AlignCenter);
    chip->setMinimumWidth(20);
    // Chips count from 1 and colours from 0: chip 1 takes index 0, and chip 9 takes index 8, which
    // wraps round to the first colour. That matches the box drawn around the same face.
    chip->setStyleSheet(u"color: white; border-radius: 4px; padding: 1px 4px; background: %1;"_s.arg(
        smartCountFaceColor(number - 1).name()));
    return chip;
}

} // namespace

SmartCountReviewImage::SmartCountReviewImage(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(300);
}

// Drops the old picture, failure and highlight at once, so the widget shows its placeholder until
// the new photo has been decoded.
void SmartCountReviewImage::setPhoto(const QString &path, std::vector<SmartCountFace> faces)
{
    m_path = path;
    m_faces = std::move(faces);
    m_image = QImage();
    m_failed = false;
    m_highlighted.reset();
    // Marks this request as the newest. If the user moves on while a photo is loading, the older
    // load comes back with, say, 1 against 2 and is thrown away instead of replacing the newer
    // picture.
    const int generation = ++m_generation;
    // The task is not awaited: a QCoro task starts right away and carries on by itself once the
    // worker is done.
    load(path, generation);
    update();
}

void SmartCountReviewImage::setHighlighted(std::optional<QSet<int>> highlighted)
{
    m_highlighted = std::move(highlighted);
    update();
}

QCoro::Task<> SmartCountReviewImage::load(QString path, int generation)
{
    QPointer<SmartCountReviewImage> guard(this);
    // The job captures the path alone, so the worker thread never touches the widget.
    auto job = [path]() -> Result<QImage> {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Only wider photos are reduced: 2000 x 1500 becomes 1100 x 825. The height is kept at 1
        // or more for very flat pictures, and a photo whose size is not known in advance is
        // decoded in full.
        if (size.isValid() && size.width() > kReviewWidth)
            reader.setScaledSize(QSize(kReviewWidth, std::max(1, size.height() * kReviewWidth / size.width())));
        QImage image = reader.read();
        if (image.isNull())
            return ResultFailure(GeneralFailure(reader.errorString()));
        return ResultSuccess(image);
    };
    Result<QImage> image = co_await runInWorker(job);
    // The guard has to be tested first, because m_generation may be read only while the widget
    // still exists. A dropped load changes nothing and emits no stateChanged.
    if (!guard || generation != m_generation)
        co_return;
    if (image.isSuccess())
        m_image = image.value();
    else
        m_failed = true;
    update();
    emit stateChanged();
}

// Draws one of three states: a message after a failed load, an ellipsis while the photo is
// loading, or the photo with its boxes.
void SmartCountReviewImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_failed) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, tv::tr(u"לא הצלחתי לפתוח את התמונה"_s));
        return;
    }
    if (m_image.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, u"…"_s);
        return;
    }
    // Fits the whole picture in and centres it: 1100 x 825 in a widget of 600 x 400 becomes about
    // 533 x 400, with 33 left free on either side.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF area(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainterPath rounded;
    rounded.addRoundedRect(area, 12, 12);
    // The clip stays on for the overlay too, so boxes and labels are cut at the rounded corners
    // like the photo.
    painter.setClipPath(rounded);
    painter.drawImage(area, m_image);
    // The overlay draws from the origin, so the origin is moved to the photo's corner; otherwise
    // the boxes would be off by the free margin.
    painter.translate(area.topLeft());
    faceBoxOverlayPainter(painter, area.size(), m_faces, m_highlighted);
}

// store, and settings when given, are used for as long as the dialog lives and have to outlive it.
// settings may be null; the groups then show their rule ids. onSetCopies has to hold a function,
// since the stepper calls it directly.
SmartCountReviewDialog::SmartCountReviewDialog(ImageStore &store, const SmartCountSettingsStore *settings,
                                               QStringList photoIds, SetCopies onSetCopies, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_settings(settings)
    , m_onSetCopies(std::move(onSetCopies))
{
    setObjectName(u"SmartCountReviewDialog"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    setMaximumSize(880, 640);
    // Taken once: later changes of the photos do not change what is reviewed.
    for (const QString &id : photoIds) {
        const std::optional<ImageItem> photo = m_store.findById(id);
        // Ids that are not in the store, photos without a count and repeated ids get no page. Each
        // id in m_pages therefore has its entry in m_results, which the later lookups rely on.
        if (photo && photo->smartCount() && !m_results.contains(id)) {
            m_results.insert(id, *photo->smartCount());
            m_pages << id;
        }
    }

    auto *layout = new QVBoxLayout(this);
    auto *titleRow = new QHBoxLayout;
    m_title = plainLabel(QString(), this);
    m_title->setObjectName(u"reviewTitle"_s);
    QFont heavy = m_title->font();
    heavy.setWeight(QFont::DemiBold);
    m_title->setFont(heavy);
    auto *close = new QPushButton(tv::tr(u"סגירה"_s), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    auto *body = new QHBoxLayout;
    auto *photoArea = new QWidget(this);
    auto *photoLayout = new QVBoxLayout(photoArea);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    m_image = new SmartCountReviewImage(photoArea);
    // Takes the photo's place once it has left the store; showPage shows one of the two and hides
    // the other.
    m_imageText = plainLabel(tv::tr(u"התמונה הוסרה מהנגלה"_s), photoArea);
    m_imageText->setObjectName(u"reviewImageText"_s);
    m_imageText->setAlignment(Qt::AlignCenter);
    photoLayout->addWidget(m_image, 1);
    photoLayout->addWidget(m_imageText, 1);
    body->addWidget(photoArea, 1);

    auto *side = new QWidget(this);
    side->setFixedWidth(kSidePanelWidth);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    m_warning = new QFrame(side);
    m_warning->setObjectName(u"reviewWarning"_s);
    // The selector names the frame itself, so the labels inside do not take on its background and
    // rounding.
    m_warning->setStyleSheet(u"#reviewWarning { background: #FFF3E0; border-radius: 6px; }"_s);
    auto *warningLayout = new QHBoxLayout(m_warning);
    warningLayout->addWidget(new QLabel(u"⚠"_s, m_warning));
    warningLayout->addWidget(plainLabel(tv::tr(u"ה-AI לא היה בטוח בתמונה הזו — כדאי לבדוק."_s), m_warning), 1);
    sideLayout->addWidget(m_warning);
    m_heading = plainLabel(QString(), side);
    m_heading->setObjectName(u"reviewHeading"_s);
    sideLayout->addWidget(m_heading);
    auto *scroll = new QScrollArea(side);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_groups = new QWidget(scroll);
    m_groupsLayout = new QVBoxLayout(m_groups);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item and keeps the tiles together at the top.
    m_groupsLayout->addStretch(1);
    scroll->setWidget(m_groups);
    sideLayout->addWidget(scroll, 1);
    auto *divider = new QFrame(side);
    divider->setFrameShape(QFrame::HLine);
    sideLayout->addWidget(divider);

    auto *copiesRow = new QHBoxLayout;
    auto *copiesTexts = new QVBoxLayout;
    copiesTexts->addWidget(plainLabel(tv::tr(u"עותקים"_s), side));
    m_copiesNote = plainLabel(QString(), side);
    m_copiesNote->setObjectName(u"reviewCopiesNote"_s);
    copiesTexts->addWidget(m_copiesNote);
    copiesRow->addLayout(copiesTexts, 1);
    m_minus = new QPushButton(u"−"_s, side);
    m_minus->setObjectName(u"reviewMinus"_s);
    m_copies = new QLabel(side);
    m_copies->setObjectName(u"reviewCopies"_s);
    m_copies->setAlignment(Qt::AlignCenter);
    m_plus = new QPushButton(u"+"_s, side);
    m_plus->setObjectName(u"reviewPlus"_s);
    // Not auto-default, like the other buttons of this dialog, so Enter does not change the copies
    // or leave the page by accident.
    for (QPushButton *button : {m_minus, m_plus})
        button->setAutoDefault(false);
    copiesRow->addWidget(m_minus);
    copiesRow->addWidget(m_copies);
    copiesRow->addWidget(m_plus);
    sideLayout->addLayout(copiesRow);
    m_main = new QPushButton(side);
    m_main->setObjectName(u"reviewNext"_s);
    m_main->setAutoDefault(false);
    sideLayout->addWidget(m_main);
    body->addWidget(side);
    layout->addLayout(body, 1);

    // Neither handler checks the range: rebuild disables the button at its limit, and a disabled
    // button sends no click. The call to rebuild afterwards reads the store again, so the number
    // shown is the one that was really set.
    connect(m_minus, &QPushButton::clicked, this, [this] {
        m_onSetCopies(m_pages[m_index], currentCopies() - 1);
        rebuild();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        m_onSetCopies(m_pages[m_index], currentCopies() + 1);
        rebuild();
    });
    connect(m_main, &QPushButton::clicked, this, &SmartCountReviewDialog::next);

    // showPage and rebuild index m_pages directly, so they must not run without a page. The zero
    // timer puts the reject off until the event loop runs, after the constructor has returned.
    if (m_pages.isEmpty()) {
        // Nothing to review: gone right after it was first drawn.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    showPage();
}

// The QWidget base deletes the child tiles only after m_tiles and the other members are gone, so
// the filter has to come off here, while they still exist.
SmartCountReviewDialog::~SmartCountReviewDialog()
{
    // The tiles go after this object: their last pointer events must not
    // reach a page that is being taken down.
    for (QWidget *tile : std::as_const(m_tiles))
        tile->removeEventFilter(this);
    m_tiles.clear();
}

QString SmartCountReviewDialog::groupLabel(const SmartCountGroup &group) const
{
    // "other" and "unboxed" are fixed ids with texts of their own; the remaining ids are looked up
    // among the user's rules.
    if (group.rule == u"other"_s)
        return tv::tr(u"אחר"_s);
    if (group.rule == u"unboxed"_s)
        return tv::tr(u"אנשים שלא זוהו להם פנים"_s);
    QString title;
    if (m_settings) {
        for (const SmartCountRule &rule : m_settings->settings().rules) {
            if (rule.id == group.rule) {
                title = rule.title;
                break;
            }
        }
    }
    // The title is empty without settings, when no rule has this id any more, or when the rule has
    // no title. The id itself is shown then, so the tile is never left without a name for a known
    // rule.
    return title.isEmpty() ? group.rule : translateRuleText(title);
}

// The store has the last word, as the copies may have changed since the dialog opened. Only for a
// photo that has been removed does the result taken at the start stand in.
int SmartCountReviewDialog::currentCopies() const
{
    const QString &id = m_pages[m_index];
    const std::optional<ImageItem> photo = m_store.findById(id);
    return photo ? photo->duplicateCount() : m_results.value(id).copies;
}

void SmartCountReviewDialog::showPage()
{
    const QString &id = m_pages[m_index];
    const SmartCountResult &result = m_results[id];
    // The selection is an index into the old page's groups, so it must not carry over to the new
    // ones.
    m_selectedGroup.reset();
    const std::optional<ImageItem> photo = m_store.findById(id);
    m_image->setVisible(photo.has_value());
    m_imageText->setVisible(!photo);
    if (photo)
        m_image->setPhoto(photo->path(), result.faces);

    // The tiles can be deleted on the spot, since showPage is called from the constructor and next
    // and not while a tile is handling an event. Deleting a tile also takes it out of
    // m_groupsLayout, which leaves the stretch in place.
    for (QWidget *tile : std::as_const(m_tiles))
        delete tile;
    m_tiles.clear();
    for (const SmartCountGroup &group : result.groups) {
        auto *tile = new QFrame(m_groups);
        tile->setObjectName(u"reviewGroup"_s);
        tile->setFrameShape(QFrame::StyledPanel);
        auto *row = new QHBoxLayout(tile);
        auto *texts = new QVBoxLayout;
        auto *chips = new QHBoxLayout;
        // A group can stand for people without a detected face; a figure then takes the place of
        // the numbered chips.
        if (group.faces.empty())
            chips->addWidget(new QLabel(u"👤"_s, tile));
        for (int number : group.faces)
            chips->addWidget(faceChip(number, tile));
        chips->addStretch(1);
        texts->addLayout(chips);
        QLabel *label = plainLabel(groupLabel(group), tile);
        label->setObjectName(u"reviewGroupLabel"_s);
        texts->addWidget(label);
        if (!group.why.isEmpty()) {
            QLabel *why = plainLabel(group.why, tile);
            why->setObjectName(u"reviewGroupWhy"_s);
            why->setStyleSheet(u"color: palette(mid);"_s);
            texts->addWidget(why);
        }
        row->addLayout(texts, 1);
        QLabel *copies = plainLabel(copiesText(group.copies), tile);
        copies->setObjectName(u"reviewGroupCopies"_s);
        copies->setWordWrap(false);
        if (group.copies == 0)
            copies->setStyleSheet(u"color: palette(mid);"_s);
        row->addWidget(copies);
        tile->installEventFilter(this);
        // Inserts before the closing stretch: with two tiles the count is 3, so the third tile
        // goes in at position 2.
        m_groupsLayout->insertWidget(m_groupsLayout->count() - 1, tile);
        // Tiles are added in the order of result.groups, so a tile's index here is also its
        // group's index. eventFilter and rebuild depend on that.
        m_tiles << tile;
    }
    rebuild();
}

// Refreshes the texts, buttons and highlight of the current page without touching the tiles. It
// can therefore run during a hover or after a step, while the tile under the pointer stays alive.
void SmartCountReviewDialog::rebuild()
{
    const QString &id = m_pages[m_index];
    const SmartCountResult &result = m_results[id];
    // A photo that has been removed can still be read about, but both stepper buttons are disabled
    // for it.
    const bool inStore = m_store.findById(id).has_value();
    m_title->setText(m_pages.size() == 1 ? tv::tr(u"איך ה-AI ספר את התמונה"_s)
                                         : tv::tr(u"בדיקת ספירה חכמה — {0} מתוך {1}"_s,
                                                  {QString::number(m_index + 1), QString::number(m_pages.size())}));
    m_warning->setVisible(result.confidence == u"low"_s);
    // A photo counted as single was not split into groups, so its heading gives the reason for the
    // one copy: one face, or none found.
    if (!result.single)
        m_heading->setText(tv::tr(u"{0} פרצופים, {1} קבוצות:"_s,
                                  {QString::number(result.faces.size()), QString::number(result.groups.size())}));
    else if (!result.faces.empty())
        m_heading->setText(tv::tr(u"אדם אחד בתמונה — עותק 1. תמונה כזו לא נשלחת ל-AI."_s));
    else
        m_heading->setText(tv::tr(u"לא זוהו פנים בתמונה — עותק 1. תמונה כזו לא נשלחת ל-AI."_s));
    const int current = currentCopies();
    // Compares with the count taken at the start. If the AI gave 4 and the user steps to 5, the
    // note keeps naming the 4.
    m_copiesNote->setText(current == result.copies ? tv::tr(u"לפי ה-AI"_s)
                                                   : tv::tr(u"ה-AI הציע {0}"_s, {QString::number(result.copies)}));
    m_copies->setText(QString::number(current));
    m_minus->setEnabled(inStore && current > 0);
    m_plus->setEnabled(inStore && current < kSmartCountMaxCopies);
    m_main->setText(m_index < m_pages.size() - 1 ? tv::tr(u"תקין, לתמונה הבאה"_s) : tv::tr(u"סיום"_s));
    std::optional<QSet<int>> highlighted;
    // The index is checked against the groups before use. A selected group without faces gives an
    // empty set rather than none, so all the boxes are dimmed while it is hovered.
    if (m_selectedGroup && *m_selectedGroup < int(result.groups.size())) {
        const std::vector<int> &faces = result.groups[size_t(*m_selectedGroup)].faces;
        highlighted = QSet<int>(faces.begin(), faces.end());
    }
    m_image->setHighlighted(highlighted);
}

void SmartCountReviewDialog::selectGroup(std::optional<int> group)
{
    // Ends early when nothing changes, which saves a needless refresh and repaint.
    if (group == m_selectedGroup)
        return;
    m_selectedGroup = group;
    rebuild();
}

bool SmartCountReviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // An object that is not one of the tiles gives -1 and falls through to the base class.
    const int tile = int(m_tiles.indexOf(qobject_cast<QWidget *>(watched)));
    if (tile >= 0 && event->type() == QEvent::Enter)
        selectGroup(tile);
    else if (tile >= 0 && event->type() == QEvent::Leave && m_selectedGroup == tile)
        selectGroup(std::nullopt);
    return QDialog::eventFilter(watched, event);
}

void SmartCountReviewDialog::next()
{
    const QString &id = m_pages[m_index];
    // Only a count left as the AI gave it is confirmed; a changed one
    // already dropped the result in the store.
    if (m_store.findById(id) && m_results[id].copies == currentCopies())
        markSmartCountReviewed(m_store, id);
    if (m_index < m_pages.size() - 1) {
        m_index += 1;
        showPage();
    } else {
        // The last page ends with accept. The close button rejects instead and confirms nothing,
        // so the page it is pressed on and those after it stay unconfirmed.
        accept();
    }
}

// The ids and the callback are moved into the dialog before the await. store and settings are only
// referred to, so they have to stay alive until the dialog is done.
QCoro::Task<> showSmartCountReviewDialog(QWidget *parent, ImageStore &store, const SmartCountSettingsStore *settings,
                                         QStringList photoIds, SmartCountReviewDialog::SetCopies onSetCopies)
{
    auto *dialog = new SmartCountReviewDialog(store, settings, std::move(photoIds), std::move(onSetCopies), parent);
    co_await runDialog(dialog);
}

} // namespace tv
