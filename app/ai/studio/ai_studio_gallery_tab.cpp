/*
 * Shows the saved creations and the jobs still queued or running as a grid of cards, and carries
 * out what a card's buttons ask for. The studio state is the shared source: its changed signal
 * leads to a sync that compares a key of what is shown and rebuilds the cards when it differs,
 * after which the cells are placed by hand from the viewport's width. The actions are coroutines
 * that may outlast the panel or the studio, so they hold guarded pointers and check them again
 * after waiting. Deleting also consults the event's photos, because a creation's file can be in
 * use there.
 */
#include "app/ai/studio/ai_studio_gallery_tab.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_store_files.h"
#include "app/ai/studio/ai_creations_viewer.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_studio_backgrounds_tab.h"
#include "app/ai/studio/ai_studio_flow.h"
#include "app/ai/studio/ai_studio_panels.h"
#include "app/ai/studio/before_after_slider.h"
#include "app/core/clock.h"
#include "app/core/durable_file.h"
#include "app/core/host_link.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "platform/plugins.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

// The result follows the fixed order style, fix, background, whatever the order of the creations,
// and names a kind once at most. A creation of another kind adds nothing here, so it is reachable
// through "all" alone.
QStringList presentCreationKinds(const QList<AiCreation> &creations)
{
    QStringList kinds;
    for (const QString &kind : {u"style"_s, u"fix"_s, u"background"_s}) {
        for (const AiCreation &creation : creations) {
            if (creation.kind == kind) {
                kinds << kind;
                break;
            }
        }
    }
    return kinds;
}

// A filter whose kind has no creation left, say "fix" after the last fix was deleted, turns into
// "all". The value "all" itself is not among the kinds and so takes the same fallback.
QString effectiveCreationFilter(const QString &filter, const QList<AiCreation> &creations)
{
    return presentCreationKinds(creations).contains(filter) ? filter : u"all"_s;
}

// Expects a filter that went through effectiveCreationFilter: an unknown one would give an empty
// list instead of everything. The order of the creations is kept.
QList<AiCreation> filteredCreations(const QString &effectiveFilter, const QList<AiCreation> &creations)
{
    if (effectiveFilter == u"all"_s)
        return creations;
    QList<AiCreation> out;
    for (const AiCreation &creation : creations) {
        if (creation.kind == effectiveFilter)
            out << creation;
    }
    return out;
}

GalleryGeometry galleryGeometry(double panelWidth)
{
    GalleryGeometry g;
    // The 40 is a margin of 20 on both sides and the 16 below is the gap; place() uses the same
    // numbers, so they must change together. A width of 1000 gives 960 / 290 = 3.31, so 3 columns,
    // each (960 - 32) / 3 = 309.33 wide and 1.2 * 309.33 + 96 = 467.2 high.
    g.columns = std::clamp(int(std::floor((panelWidth - 40) / 290)), 2, 5);
    // Two columns are kept even in a very narrow panel, where the gap and margins can exceed the
    // width; the lower bound stops the cell from becoming negative.
    g.cellWidth = std::max(0.0, (panelWidth - 40 - (g.columns - 1) * 16) / g.columns);
    g.cellHeight = 1.2 * g.cellWidth + 96;
    return g;
}

QString suggestedCreationFileName(const AiCreation &creation)
{
    QString name = creation.title;
    // Characters that file systems reject or treat as separators become spaces, so "a/b" turns
    // into "a b". A title made of nothing else is empty after trimming and gets the fallback name.
    for (QChar &c : name) {
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            c = u' ';
    }
    name = name.trimmed();
    if (name.isEmpty())
        name = u"AI"_s;
    // The bytes are copied as they are, so the name says what they are.
    QString suffix = QFileInfo(creation.path).suffix().toLower();
    if (suffix == u"jpeg"_s || suffix.isEmpty())
        suffix = u"jpg"_s;
    return name + u'.' + suffix;
}

ElapsedSecondsLabel::ElapsedSecondsLabel(QDateTime start, Clock &clock, QWidget *parent)
    : QLabel(parent)
    , m_start(std::move(start))
    , m_clock(clock)
    , m_ticker(clock.createTimer())
{
    setObjectName(u"aiElapsedSeconds"_s);
    setTextFormat(Qt::PlainText);
    setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
    // The callback holds a bare this, which is why the destructor stops the ticker. The refresh
    // after it fills in the text at once instead of a second later.
    m_ticker->startRepeating(std::chrono::seconds(1), [this] { refresh(); });
    refresh();
}

ElapsedSecondsLabel::~ElapsedSecondsLabel()
{
    m_ticker->stop();
}

int ElapsedSecondsLabel::seconds() const
{
    const qint64 nowMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch()).count();
    // Whole seconds, rounded down: 1999 ms shows 1. Wall time can be set back while a job runs,
    // and the bound then shows 0 rather than a negative count.
    return int(std::max<qint64>(0, (nowMs - m_start.toMSecsSinceEpoch()) / 1000));
}

void ElapsedSecondsLabel::refresh()
{
    setText(tv::tr(u"{0} שנ׳"_s, {QString::number(seconds())}));
}

namespace {

// Shrinks during decoding, which saves holding the full picture in memory, and never enlarges. A
// file that cannot be read gives a null image, which CoverPicture tolerates.
QImage decodeAtWidth(const QString &path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // 4000 x 3000 at width 480 becomes 480 x 360. The product is taken in 64 bits so large
    // pictures do not overflow, and the height stays at least 1 for very flat ones. The size is
    // the stored one, before the orientation is applied, so a photo turned by 90 degrees comes out
    // 360 x 480.
    if (size.isValid() && size.width() > width)
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
    return reader.read();
}

// An image filling its box (cover), with an optional veil over it.
class CoverPicture : public QWidget
{
public:
    CoverPicture(QImage image, QColor veil, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
        , m_veil(veil)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_image.isNull()) {
            // The picture is scaled until it covers the box, and its middle is cut out. A 480 x
            // 360 image in a 300 x 300 box is scaled to 400 x 300, and drawing starts 50 pixels in
            // from its left edge.
            const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QImage scaled = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            p.drawImage(QPoint(0, 0), scaled,
                        QRect((target.width() - width()) / 2, (target.height() - height()) / 2, width(), height()));
        }
        if (m_veil.alpha() > 0)
            p.fillRect(rect(), m_veil);
    }

private:
    QImage m_image;
    QColor m_veil;
};

QLabel *boldLabel(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = aiPlainLabel(text, parent, name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    // Room for two lines and 2 spare pixels; a longer title is cut off, so it cannot push the rest
    // of the card out of its fixed cell.
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
    return label;
}

QWidget *pendingCard(const AiJob &job, Clock &clock, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(u"aiPendingCard"_s);
    card->setProperty("jobId", job.id);
    QColor border = card->palette().color(QPalette::Highlight);
    border.setAlphaF(0.5);
    // The selector names this frame, so the border is not inherited by the labels and other
    // widgets inside the card.
    card->setStyleSheet(
        u"QFrame#aiPendingCard { border: 1.5px solid %1; border-radius: 14px; }"_s.arg(border.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 8);
    QColor veil = card->palette().color(QPalette::Window);
    veil.setAlphaF(0.72);
    // The window colour at 72 percent dims the source photo, which keeps the spinner and the
    // status text on top of it readable.
    auto *picture = new CoverPicture(decodeAtWidth(job.request.thumbPath, 480), veil, card);
    auto *inside = new QVBoxLayout(picture);
    inside->addStretch(1);
    inside->addWidget(new AiSpinner(34, 3, picture), 0, Qt::AlignHCenter);
    // A queued job gets a fixed waiting text; a running one shows its own status text, which is
    // also part of the key in sync(), so a new text rebuilds the card.
    QLabel *status = aiPlainLabel(job.status == AiJobStatus::queued ? tv::tr(u"ממתין בתור…"_s) : job.statusText,
                                  picture, u"aiPendingStatus"_s);
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    inside->addWidget(status);
    // Without a start time there is nothing to count from, so the seconds are left out. A rebuilt
    // card goes on counting correctly, since the label works from the start time and not from its
    // own age.
    if (job.startedAt)
        inside->addWidget(new ElapsedSecondsLabel(*job.startedAt, clock, picture), 0, Qt::AlignHCenter);
    inside->addStretch(1);
    column->addWidget(picture, 1);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(10, 0, 10, 0);
    text->addWidget(boldLabel(job.request.title, card, u"aiPendingTitle"_s));
    QLabel *note = aiPlainLabel(tv::tr(u"בדרך כלל 20–60 שניות · אפשר להמשיך לעבוד"_s), card);
    note->setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
    note->setWordWrap(true);
    text->addWidget(note);
    column->addLayout(text);
    return card;
}

QToolButton *iconButton(const QString &icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(icon);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// sync() decides what is shown and builds the cells, place() gives them their geometry. The panel
// keeps a reference to the state, which therefore has to outlive it, and leaves the texts that
// depend on the language to sync().
class GalleryPanel : public QWidget
{
public:
    GalleryPanel(AiStudioState &state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"studioGalleryPanel"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);

        m_top = new QWidget(this);
        auto *top = new QHBoxLayout(m_top);
        top->setContentsMargins(20, 0, 20, 0);
        m_chips = new QWidget(m_top);
        m_chips->setObjectName(u"aiGalleryFilters"_s);
        m_chipRow = new QHBoxLayout(m_chips);
        m_chipRow->setContentsMargins(0, 0, 0, 0);
        m_chipRow->setSpacing(6);
        top->addWidget(m_chips);
        top->addStretch(1);
        top->addWidget(aiPlainLabel(u"⇔"_s, m_top));
        m_hint = aiPlainLabel(QString(), m_top, u"aiGalleryCompareHint"_s);
        m_hint->setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
        top->addWidget(m_hint);
        column->addWidget(m_top);

        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // place() sizes the grid itself; a resizable scroll area would override that size.
        m_scroll->setWidgetResizable(false);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent because the scroll area takes ownership in setWidget().
        m_grid = new QWidget;
        m_grid->setObjectName(u"aiGalleryGrid"_s);
        m_scroll->setWidget(m_grid);
        // The columns follow the width the cards really get.
        m_scroll->viewport()->installEventFilter(this);
        column->addWidget(m_scroll, 1);

        m_empty = new QWidget(this);
        m_empty->setObjectName(u"aiGalleryEmpty"_s);
        auto *emptyColumn = new QVBoxLayout(m_empty);
        emptyColumn->addStretch(1);
        QLabel *mark = aiPlainLabel(u"▦"_s, m_empty);
        QFont big = mark->font();
        big.setPixelSize(64);
        mark->setFont(big);
        mark->setStyleSheet(u"color: palette(mid);"_s);
        mark->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(mark);
        m_emptyTitle = boldLabel(QString(), m_empty, u"aiGalleryEmptyTitle"_s);
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(m_emptyTitle);
        m_emptyText = aiPlainLabel(QString(), m_empty, u"aiGalleryEmptyText"_s);
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setWordWrap(true);
        emptyColumn->addWidget(m_emptyText);
        m_toCreate = new QPushButton(m_empty);
        m_toCreate->setObjectName(u"aiGalleryToCreate"_s);
        connect(m_toCreate, &QPushButton::clicked, this, [this] { m_state.selectTab(StudioTab::ai); });
        emptyColumn->addWidget(m_toCreate, 0, Qt::AlignHCenter);
        emptyColumn->addStretch(1);
        column->addWidget(m_empty, 1);

        connect(&state, &AiStudioState::changed, this, &GalleryPanel::sync);
        // The key holds none of the cards' translated labels, so a language switch alone would
        // look like no change. A cleared key never equals a new one, which has at least the filter
        // and the busy flag, and so the cards are rebuilt.
        connect(&isEnglishNotifier(), &BoolNotifier::changed, this, [this] {
            m_shownKey.clear();
            sync();
        });
        sync();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    // The viewport can change width while the panel does not, for example when the vertical scroll
    // bar appears after place() made the grid taller. The cells are then placed again for the
    // narrower width.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }

private:
    // The index is the creation's position in shown, not in the full list of the state; the viewer
    // is opened with the same pair.
    QWidget *creationCard(const AiCreation &creation, const QList<AiCreation> &shown, int index)
    {
        auto *card = new QFrame(m_grid);
        card->setObjectName(u"aiCreationCard"_s);
        card->setProperty("creationId", creation.id);
        card->setStyleSheet(
            u"QFrame#aiCreationCard { border: 1px solid rgba(128,128,128,70); border-radius: 14px; }"_s);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 6);
        column->setSpacing(4);
        QWidget *picture = nullptr;
        const QImage after = decodeAtWidth(creation.path, 720);
        // This check must come first, as the branch dereferences creation.before. Without a source
        // photo the card shows the result alone, with a badge that says why there is no
        // comparison.
        if (hasBeforePhoto(creation)) {
            BeforeAfterSlider::Look look;
            look.before = decodeAtWidth(*creation.before, 720);
            look.after = after;
            look.compact = true;
            auto *slider = new BeforeAfterSlider(look, m_state.services.clock, card);
            slider->setObjectName(u"aiCreationCompare"_s);
            picture = slider;
        } else {
            picture = new CoverPicture(after, QColor(0, 0, 0, 0), card);
            picture->setObjectName(u"aiCreationPicture"_s);
            auto *inside = new QVBoxLayout(picture);
            inside->addStretch(1);
            QLabel *badge = aiPlainLabel(tv::tr(u"ללא תמונת מקור להשוואה"_s), picture, u"aiNoBeforeBadge"_s);
            badge->setToolTip(tv::tr(
                u"היצירה הזו נעשתה לפני שהתוכנה התחילה לשמור את התמונה המקורית. ביצירות חדשות תופיע השוואת לפני ואחרי."_s));
            badge->setStyleSheet(u"QLabel { background: rgba(0,0,0,150); color: white; border-radius: 8px;"
                                 " padding: 2px 8px; font-size: 10px; }"_s);
            inside->addWidget(badge, 0, Qt::AlignHCenter);
        }
        auto *overlay = new QHBoxLayout;
        overlay->setContentsMargins(8, 8, 8, 0);
        overlay->addWidget(new AiLabelChip(creationKindLabel(creation.kind), card));
        overlay->addStretch(1);
        QToolButton *enlarge = iconButton(u"⤢"_s, tv::tr(u"הגדלה"_s), u"aiCreationEnlarge"_s, card);
        enlarge->setStyleSheet(u"QToolButton { background: rgba(0,0,0,140); color: white; border-radius: 12px;"
                               " min-width: 24px; min-height: 24px; }"_s);
        overlay->addWidget(enlarge);
        column->addLayout(overlay);
        column->addWidget(picture, 1);
        // The lambda holds its own copy of the list, so the index still fits it if the state's
        // creations change meanwhile. QList shares its data, so a copy in each card costs little.
        auto open = [this, shown, index] { m_viewing = openViewer(shown, index); };
        connect(enlarge, &QToolButton::clicked, this, open);
        auto *caption = new QPushButton(card);
        caption->setObjectName(u"aiCreationCaption"_s);
        caption->setFlat(true);
        caption->setCursor(Qt::PointingHandCursor);
        auto *captionColumn = new QVBoxLayout(caption);
        captionColumn->setContentsMargins(10, 0, 10, 0);
        QLabel *title = boldLabel(creation.title, caption, u"aiCreationTitle"_s);
        // The labels lie on top of the button and would otherwise take the mouse events; this lets
        // a click on the title or date reach the caption.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        captionColumn->addWidget(title);
        QLabel *date = aiPlainLabel(formatCreationDate(creation.created), caption, u"aiCreationDate"_s);
        date->setAttribute(Qt::WA_TransparentForMouseEvents);
        date->setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
        captionColumn->addWidget(date);
        // A push button takes its size hint from its own text, empty here, and not from the layout
        // inside it. The height is therefore set by hand.
        caption->setMinimumHeight(2 * title->fontMetrics().lineSpacing() + 20);
        connect(caption, &QPushButton::clicked, this, open);
        column->addWidget(caption);
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(8, 0, 8, 0);
        auto *add = new QPushButton(u"＋ "_s + tv::tr(u"הוסף לנגלה הנוכחית"_s), card);
        add->setObjectName(u"aiCreationAdd"_s);
        add->setFlat(true);
        QToolButton *save = iconButton(u"⭳"_s, tv::tr(u"שמירה בתיקייה…"_s), u"aiCreationSave"_s, card);
        QToolButton *remove = iconButton(u"🗑"_s, tv::tr(u"מחיקה"_s), u"aiCreationDelete"_s, card);
        remove->setStyleSheet(u"color: #c62828;"_s);
        // Set once, when the card is built. It stays right because the busy flag is part of the
        // key in sync(), so a change of it builds new cards.
        for (QWidget *w : {static_cast<QWidget *>(add), static_cast<QWidget *>(save), static_cast<QWidget *>(remove)})
            w->setEnabled(!m_state.busy);
        // The creation is captured by value in these three handlers, since the state's list may be
        // replaced while the card is still on screen.
        connect(add, &QPushButton::clicked, this,
                [this, creation] { m_acting = addCreationToSpread(m_state, creation); });
        connect(save, &QToolButton::clicked, this,
                [this, creation] { m_acting = saveCreationAs(m_state, creation, this); });
        connect(remove, &QToolButton::clicked, this,
                [this, creation] { m_acting = deleteCreation(m_state, creation, this); });
        actions->addWidget(add);
        actions->addStretch(1);
        actions->addWidget(save);
        actions->addWidget(remove);
        column->addLayout(actions);
        return card;
    }

    // The arguments are taken by value because the coroutine goes on after its caller has
    // returned, when references to the caller's objects could dangle.
    QCoro::Task<> openViewer(QList<AiCreation> shown, int index)
    {
        QPointer<AiStudioState> self(&m_state);
        std::optional<CreationViewerChoice> chosen = co_await showCreationViewer(this, index, shown);
        // Both the panel and the state may be gone once the viewer closes, so from here on only
        // the guarded pointer is used and no member. No choice means there is nothing left to do.
        if (!self || !self->isOpen() || !chosen)
            co_return;
        co_await handleCreationAction(*self, chosen->action, chosen->creation);
    }

    void sync()
    {
        AiStudioState &s = m_state;
        m_hint->setText(tv::tr(u"גררו את החץ שעל התמונה כדי להשוות לפני ואחרי"_s));
        m_emptyTitle->setText(tv::tr(u"עוד לא יצרתם תמונות ב-⁨AI⁩"_s));
        m_emptyText->setText(tv::tr(u"כל תמונה שתיצרו תישמר כאן — גם אחרי שתסגרו את התוכנה."_s));
        m_toCreate->setText(tv::tr(u"ליצירה ב-⁨AI⁩"_s));

        QList<AiJob> pending;
        for (const AiJob &job : s.jobs.jobs()) {
            if (job.status == AiJobStatus::queued || job.status == AiJobStatus::running)
                pending << job;
        }
        // The state's own filter is left as it is; the fallback applies to this display alone. If
        // a creation of the chosen kind appears again, that filter takes effect again.
        const QString filter = effectiveCreationFilter(s.filter, s.creations);
        const QList<AiCreation> shown = filteredCreations(filter, s.creations);
        // Looks at all creations rather than the filtered ones. A filter cannot empty the grid by
        // itself, because one without matches has already become "all".
        const bool empty = s.creations.isEmpty() && pending.isEmpty();
        m_empty->setVisible(empty);
        m_top->setVisible(!empty);
        m_scroll->setVisible(!empty);

        // The key stands for everything that should cause a rebuild: filter, busy flag, the
        // pending jobs with status and text, and the creations' ids in order. Something new that a
        // card shows and that can change under the same id has to be added here, or the card stays
        // outdated.
        QStringList key {filter, QString::number(s.busy)};
        for (const AiJob &job : pending)
            key << job.id + u'|' + QString::number(int(job.status)) + u'|' + job.statusText;
        for (const AiCreation &creation : s.creations)
            key << creation.id;
        // Avoids decoding all the pictures again, and losing slider positions, at each change
        // signal that does not concern the gallery.
        if (key == m_shownKey)
            return;
        m_shownKey = key;

        // Chips only when there is more than one kind to tell apart.
        while (QLayoutItem *item = m_chipRow->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const QStringList kinds = presentCreationKinds(s.creations);
        m_chips->setVisible(kinds.size() >= 2);
        if (kinds.size() >= 2) {
            auto chip = [this, &s, &filter](const QString &kindKey, const QString &label, qsizetype count) {
                auto *button = new QPushButton(label + u"  "_s + QString::number(count), m_chips);
                button->setObjectName(u"aiFilter_"_s + kindKey);
                button->setCheckable(true);
                button->setChecked(filter == kindKey);
                connect(button, &QPushButton::clicked, this, [this, kindKey] {
                    // The filter is set before rebuild(), so whoever reacts to the rebuild already
                    // reads the new value.
                    m_state.filter = kindKey;
                    m_state.rebuild();
                });
                m_chipRow->addWidget(button);
                button->show();
                Q_UNUSED(s);
            };
            chip(u"all"_s, tv::tr(u"הכל"_s), s.creations.size());
            for (const QString &kind : kinds) {
                const QString plural = kind == u"fix"_s ? tv::tr(u"תיקונים"_s)
                    : kind == u"background"_s           ? tv::tr(u"רקעים"_s)
                                                        : tv::tr(u"סגנונות"_s);
                // Counted over all creations, so the numbers on the chips do not depend on the
                // filter now chosen.
                chip(kind, plural, filteredCreations(kind, s.creations).size());
            }
        }

        for (QWidget *cell : m_cells) {
            cell->hide();
            cell->deleteLater();
        }
        m_cells.clear();
        // place() follows the order of m_cells, so pending jobs come before the creations. They
        // are shown under every filter.
        for (const AiJob &job : pending)
            m_cells << pendingCard(job, s.services.clock, m_grid);
        for (int i = 0; i < shown.size(); ++i)
            m_cells << creationCard(shown[i], shown, i);
        // The cells are in no layout, and a child added to a parent that is already visible stays
        // hidden until it is shown explicitly.
        for (QWidget *cell : m_cells)
            cell->show();
        place();
    }

    void place()
    {
        const int width = m_scroll->viewport()->width();
        const GalleryGeometry g = galleryGeometry(width);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < m_cells.size(); ++i) {
            const int row = i / g.columns;
            const int col = i % g.columns;
            const double x = 20 + col * (g.cellWidth + 16);
            const double y = row * (g.cellHeight + 16);
            // In a right-to-left layout the columns are mirrored. At width 1000 with cells 309.33
            // wide, column 0 has x = 20 and lands at 1000 - 20 - 309.33, rounded to 671.
            const int left = rtl ? int(std::lround(width - x - g.cellWidth)) : int(std::lround(x));
            m_cells[i]->setGeometry(left, int(std::lround(y)), int(g.cellWidth), int(g.cellHeight));
        }
        const int rows = (int(m_cells.size()) + g.columns - 1) / g.columns;
        // Four cells in 3 columns make (4 + 2) / 3 = 2 rows; with cells 467.2 high that is 934.4 +
        // 16 + 20 = 970.4, so 971. Zero rows are handled apart, as the formula would still give a
        // height of 4.
        const int height = rows == 0 ? 0 : int(std::ceil(rows * g.cellHeight + (rows - 1) * 16 + 20));
        m_grid->resize(width, height);
    }

    AiStudioState &m_state;
    QWidget *m_top = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QLabel *m_hint = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    QList<QWidget *> m_cells;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_toCreate = nullptr;
    QStringList m_shownKey;
    // Keep the task of the last opened viewer and of the last started card action, separately, so
    // starting one does not replace the other.
    std::optional<QCoro::Task<>> m_viewing;
    std::optional<QCoro::Task<>> m_acting;
};

// Falls back to the state's parent when no widget is given. The result is null if that parent is
// not a widget either.
QWidget *contextOf(AiStudioState &state, QWidget *context)
{
    return context ? context : qobject_cast<QWidget *>(state.parent());
}

} // namespace

// Hands the creation's own file path to the image store and, on success, ends the studio with a
// result that names the added title. The creation is passed by value so that it survives the wait.
QCoro::Task<> addCreationToSpread(AiStudioState &state, AiCreation creation)
{
    if (state.busy)
        co_return;
    QPointer<AiStudioState> self(&state);
    state.startBusy(tv::tr(u"מוסיף לנגלה הנוכחית…"_s));
    Result<ImageItem> added = co_await state.imageStore.addImageFile(creation.path);
    if (!self)
        co_return;
    // The ticker started with the busy state is cancelled before the check for a closed studio, so
    // it is stopped on that path as well.
    self->cancelBusyTicker();
    if (!self->isOpen())
        co_return;
    if (!added.isSuccess()) {
        self->showFailure(tv::tr(u"לא הצלחתי להוסיף את התמונה."_s));
        co_return;
    }
    self->busy = false;
    self->finish(AiStudioResult {.title = std::nullopt, .addedName = creation.title, .addedToSpread = true});
}

QCoro::Task<> saveCreationAs(AiStudioState &state, AiCreation creation, QWidget *context)
{
    if (!state.services.picker)
        co_return;
    QPointer<AiStudioState> self(&state);
    QPointer<QWidget> where(contextOf(state, context));
    const QString suggested = suggestedCreationFileName(creation);
    platform::FilePickerOptions options;
    options.title = tv::tr(u"שמירת התמונה"_s);
    options.extensions = {QFileInfo(suggested).suffix()};
    const QString chosen = state.services.picker->pickSaveFile(where ? where->window() : nullptr, options, suggested);
    // An empty path means no target was chosen. The studio may have been closed or destroyed while
    // the picker was up, so the guarded pointer is tested before anything is read from it.
    if (chosen.isEmpty() || !self || !self->isOpen())
        co_return;
    QFile in(creation.path);
    QString error;
    // The target is written only if the source could be opened, so an unreadable creation does not
    // replace an existing file with an empty one. The bytes go over unchanged, without encoding
    // the picture again.
    const bool copied = in.open(QIODevice::ReadOnly) && writeFileDurably(chosen, in.readAll(), &error);
    if (!self->isOpen())
        co_return;
    if (!copied) {
        self->errorText = tv::tr(u"לא הצלחתי לשמור את הקובץ במיקום שנבחר."_s);
        self->rebuild();
        co_return;
    }
    // The widget is guarded separately from the state, as it can disappear on its own; the file is
    // saved either way and just the message is dropped.
    if (where)
        showAppSnackBar(where, tv::tr(u"התמונה נשמרה"_s), SnackStyle::normal, self->services.clock);
}

QCoro::Task<> deleteCreation(AiStudioState &state, AiCreation creation, QWidget *context)
{
    QPointer<AiStudioState> self(&state);
    const bool yes = co_await askStudioConfirmation(
        contextOf(state, context), tv::tr(u"למחוק את התמונה מהגלריה?"_s),
        tv::tr(
            u"הקובץ יימחק מהמחשב ולא יהיה אפשר לשחזר אותו. תמונות שכבר נמצאות ברשימת ההדפסה לא יושפעו עד סגירת האירוע."_s));
    if (!yes || !self || !self->isOpen() || !self->services.creations)
        co_return;
    // A shared pointer of its own keeps the store alive for the rest of the work, whatever happens
    // to the state's services.
    const std::shared_ptr<AiCreationsStore> store = self->services.creations;
    // A creation added to the event is that photo's file: the entry leaves
    // the gallery, the file stays while a photo uses it.
    QSet<QString> inUse;
    for (const ImageItem &photo : self->imageStore.images()) {
        // Paths are made absolute on both sides of the comparison, so a relative and an absolute
        // spelling of the same file match. A photo's original background counts as use too.
        inUse << QFileInfo(photo.path()).absoluteFilePath();
        if (photo.originalBackgroundPath())
            inUse << QFileInfo(*photo.originalBackgroundPath()).absoluteFilePath();
    }
    const auto used = [&inUse](const std::optional<QString> &path) {
        return path && inUse.contains(QFileInfo(*path).absoluteFilePath());
    };
    // With neither file in use the store removes the entry by its id. Otherwise the list is
    // written again without this entry, and each of its two files is judged alone: if the result
    // is in the event but the source photo is not, the result stays and the source photo is
    // removed.
    if (!used(creation.path) && !used(creation.before)) {
        store->remove(creation.id);
    } else {
        QList<AiCreation> kept;
        for (const AiCreation &entry : store->load()) {
            if (entry.id != creation.id) {
                kept << entry;
                continue;
            }
            for (const std::optional<QString> &file : {std::optional<QString>(entry.path), entry.before}) {
                if (file && !used(file))
                    removeFileInsideFolder(*file, store->directory());
            }
        }
        store->save(kept);
    }
    // The state's list has to be reloaded before the rebuild; otherwise the gallery would compare
    // against the old ids and keep the deleted card.
    self->reloadCreations();
    self->rebuild();
}

namespace {

// The fallback of revealInFileManager(): opens the containing folder without marking the file.
// Without a plugin registry or launcher it does nothing.
void openFolderOf(const QString &absolute)
{
    platform::PluginRegistry *plugins = hostLink().plugins;
    platform::UrlLauncher *launcher = plugins ? plugins->urlLauncher() : nullptr;
    if (!launcher)
        return;
    try {
        launcher->openExternal(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
    } catch (...) {
        // Nothing is reported: the file is where the gallery says it is.
    }
}

} // namespace

void revealInFileManager(const QString &path)
{
    // The path goes to another process with its own working directory, so a relative one would not
    // be usable there.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(absolute);
        return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                         u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList {QUrl::fromLocalFile(absolute).toString()} << QString();
    // The call is asynchronous, so the window does not freeze while the file manager starts. An
    // error, including no answer within 5 seconds, leads to the folder fallback. The watcher has
    // no parent and disposes of itself once finished.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            openFolderOf(absolute);
    });
}

// The parent owns the returned panel.
QWidget *buildGalleryPanel(AiStudioState &state, QWidget *parent)
{
    return new GalleryPanel(state, parent);
}

} // namespace tv
