/*
 * Draws the AI job queue as a chip or a panel of tiles in the bottom left corner of its parent
 * page. A change in the queue or in the number of open studios runs onJobsChanged(), which starts
 * or drops the one-second ticker and then calls rebuild(). The ticker calls rebuild() directly.
 * rebuild() reads everything anew from the service, decides between hidden, chip and panel,
 * remakes the tiles when expanded and ends in place(). Clicks only call the service or open the
 * studio; the strip keeps no job state of its own.
 */
#include "app/ai/ai_jobs_indicator.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/clock.h"
#include "app/core/texts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kInset = 16;
constexpr int kPanelWidth = 270;
constexpr int kListMaxHeight = 220;
constexpr int kThumb = 34;
constexpr int kHeaderButton = 28;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // titles come from the server
    return label;
}

// Decodes large images at a reduced size, then scales smoothly to fit the thumbnail square. A 4000
// x 3000 file is read at 120 x 90 and ends as 34 x 25. An unreadable file gives a null pixmap, for
// which tileFor() shows a glyph.
QPixmap thumbnailOf(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The lower bound of 1 matters for very flat images: 20000 x 100 would otherwise get a height
    // of 0.
    if (size.isValid() && size.width() > 120)
        reader.setScaledSize(QSize(120, std::max(1, size.height() * 120 / size.width())));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// One line, cut with an ellipsis where it does not fit, so a long title
// never widens the panel.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // With no minimum width the layout may make the label narrower than its text; the height still
    // follows the font.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        // Cut at paint time, so the ellipsis follows the current width while text() keeps the full
        // title.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        // visualAlignment() turns "leading" into left or right by the layout direction, since the
        // painter is given a plain rectangle.
        painter.drawText(area, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)),
                         shown);
    }
};

// A tile that opens its creation when clicked anywhere.
class JobTile : public QFrame
{
public:
    // Empty on tiles that have nothing to open; a click on those does nothing.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick && event->button() == Qt::LeftButton)
            onClick();
        QFrame::mouseReleaseEvent(event);
    }
};

} // namespace

// Builds the chip and the panel once; rebuild() later only switches between them and refills the
// list. The clock is held by reference and must outlive the strip, while the service is held by a
// guarded pointer and may go first. The context function is kept and asked again at each opening,
// so it can name a different page each time.
AiJobsIndicator::AiJobsIndicator(AiJobsService &jobs, Clock &clock, std::function<QWidget *()> context, QWidget *parent)
    : QFrame(parent)
    , m_jobs(&jobs)
    , m_clock(clock)
    , m_context(std::move(context))
{
    setObjectName(u"aiJobsIndicator"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_chip = new QPushButton(this);
    m_chip->setObjectName(u"aiJobsChip"_s);
    QFont bold = m_chip->font();
    bold.setBold(true);
    m_chip->setFont(bold);
    // Sets only the service's flag; rebuild() reads it back to choose chip or panel.
    connect(m_chip, &QPushButton::clicked, this, [this] {
        if (m_jobs)
            m_jobs->setExpanded(true);
    });
    column->addWidget(m_chip, 0, Qt::AlignLeft);

    m_panel = new QFrame(this);
    m_panel->setObjectName(u"aiJobsPanel"_s);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setFixedWidth(kPanelWidth);
    auto *panel = new QVBoxLayout(m_panel);
    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(u"✦"_s, m_panel));
    m_title = plainLabel({}, m_panel);
    m_title->setObjectName(u"aiJobsTitle"_s);
    m_title->setFont(bold);
    header->addWidget(m_title, 1);
    auto *collapse = new QPushButton(u"⌄"_s, m_panel);
    collapse->setObjectName(u"aiJobsCollapse"_s);
    collapse->setAccessibleName(tv::tr(u"כווץ"_s));
    connect(collapse, &QPushButton::clicked, this, [this] {
        if (m_jobs)
            m_jobs->setExpanded(false);
    });
    // Narrow, so the title keeps its room in the 270 px panel.
    collapse->setFixedWidth(kHeaderButton);
    header->addWidget(collapse);
    auto *clear = new QPushButton(u"✕"_s, m_panel);
    clear->setObjectName(u"aiJobsClear"_s);
    clear->setAccessibleName(tv::tr(u"נקה"_s));
    connect(clear, &QPushButton::clicked, this, [this] {
        if (!m_jobs)
            return;
        m_jobs->clearFinished();
        // Counted after the clearing: jobs still under way remain, and the panel folds to the chip
        // to show their number.
        if (m_jobs->activeCount() > 0)
            m_jobs->setExpanded(false);
    });
    clear->setFixedWidth(kHeaderButton);
    header->addWidget(clear);
    panel->addLayout(header);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setObjectName(u"aiJobsList"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    // The list already has its layout here, which QScrollArea needs to size it properly; the
    // scroll area now owns the list.
    m_scroll->setWidget(m_list);
    panel->addWidget(m_scroll);

    auto *another = new QPushButton(u"+ "_s + tv::tr(u"יצירה נוספת"_s), m_panel);
    another->setObjectName(u"aiJobsAnother"_s);
    another->setFlat(true);
    // An empty path opens the studio with no creation selected.
    connect(another, &QPushButton::clicked, this, [this] { openStudio(int(StudioTab::ai), {}); });
    panel->addWidget(another, 0, Qt::AlignLeft);
    column->addWidget(m_panel);

    connect(&jobs, &AiJobsService::changed, this, &AiJobsIndicator::onJobsChanged);
    connect(&AiStudioDialog::openCount(), &IntNotifier::changed, this, &AiJobsIndicator::onJobsChanged);
    // The queue may already hold jobs when a page makes its strip, and no signal would come for
    // those.
    onJobsChanged();
}

AiJobsIndicator::~AiJobsIndicator()
{
    // The tick callback captures this object, so it is stopped before the members go.
    if (m_ticker)
        m_ticker->stop();
}

bool AiJobsIndicator::isTicking() const
{
    return m_ticker && m_ticker->isActive();
}

QSize AiJobsIndicator::sizeHint() const
{
    // Zero while hidden, so place() leaves no empty area over the page. isHidden() is used because
    // it does not depend on whether the page itself is on screen.
    return isHidden() ? QSize(0, 0) : QFrame::sizeHint();
}

// Keeps one rule: a ticker exists exactly while at least one job is active. A running ticker is
// left alone, so frequent changes do not keep restarting its second.
void AiJobsIndicator::onJobsChanged()
{
    if (!m_jobs || m_jobs->activeCount() < 1) {
        if (m_ticker)
            m_ticker->stop();
        m_ticker.reset();
    } else if (!m_ticker) {
        m_ticker = m_clock.createTimer();
        // The tick goes to rebuild() and not back here, so the timer is never destroyed from
        // within its own callback.
        m_ticker->startRepeating(std::chrono::seconds(1), [this] { rebuild(); });
    }
    rebuild();
}

void AiJobsIndicator::openStudio(int tab, const QString &creationPath)
{
    QWidget *context = m_context ? m_context() : nullptr;
    if (!context)
        return;
    std::optional<QString> path = creationPath.isEmpty() ? std::nullopt : std::optional(creationPath);
    QCoro::Task<std::optional<AiStudioResult>> shown
        = showAiStudio(context, StudioTab(tab), std::nullopt, std::move(path));
    // The studio's result is not used here; the strip learns of new work through the queue's
    // signal.
    Q_UNUSED(shown);
}

void AiJobsIndicator::rebuild()
{
    // A service that is gone counts as an empty queue, so the code past the early return can use
    // m_jobs unchecked.
    const QList<AiJob> jobs = m_jobs ? m_jobs->jobs() : QList<AiJob>();
    const bool shown = !jobs.isEmpty() && AiStudioDialog::openCount().value() <= 0;
    // Set before place(), because sizeHint() depends on the hidden state.
    setVisible(shown);
    if (!shown) {
        place();
        return;
    }
    const int active = m_jobs->activeCount();
    const bool expanded = m_jobs->expanded();
    m_chip->setVisible(!expanded);
    m_panel->setVisible(expanded);
    if (!expanded) {
        // Failed jobs are left out: with none active, two done and one failed, the chip shows 2.
        const int done = int(
            std::count_if(jobs.begin(), jobs.end(), [](const AiJob &job) { return job.status == AiJobStatus::done; }));
        m_chip->setText(active > 0 ? u"◌ "_s + tv::tr(u"AI · {0} בתהליך"_s, {QString::number(active)})
                                   : u"✓ "_s + tv::tr(u"AI · {0} מוכנות"_s, {QString::number(done)}));
    } else {
        m_title->setText(active > 0 ? tv::tr(u"יצירות AI · {0} בתהליך"_s, {QString::number(active)})
                                    : tv::tr(u"יצירות AI"_s));
        // Done only when expanded, so a collapsed strip decodes no thumbnails on its ticks.
        rebuildTiles();
    }
    place();
}

void AiJobsIndicator::rebuildTiles()
{
    // Old tiles go on a later turn: this may run inside a tile's own click.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once, since deletion waits for the event loop and the old tile would still
            // be drawn among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget and must be
        // deleted too.
        delete item;
    }
    for (const AiJob &job : m_jobs->jobs()) {
        QWidget *tile = tileFor(job.id);
        m_listLayout->addWidget(tile);
        // Shown now, not on the layout's later turn: a tile not shown yet
        // counts for nothing in the list's height below, which left the
        // panel without its list.
        tile->show();
    }
    // The tiles wrap to the panel's width; the list scrolls up and down
    // only, so its height is the one at that width.
    m_listLayout->activate();
    const int width = m_scroll->viewport()->width();
    const int height = m_list->hasHeightForWidth() ? m_list->heightForWidth(width) : m_list->sizeHint().height();
    // A list 130 px high gets 130 px and no scrolling; one of 400 px gets 220 px and scrolls.
    m_scroll->setFixedHeight(std::min(kListMaxHeight, height));
}

// Makes the tile of one job from a copy of its current state. The id must be in the service's
// list, as the lookup is dereferenced unchecked; rebuildTiles() takes its ids from that list. The
// tile has no parent until the caller adds it to the layout.
QWidget *AiJobsIndicator::tileFor(const QString &jobId)
{
    const AiJob job = *m_jobs->job(jobId);
    auto *tile = new JobTile;
    tile->setObjectName(u"aiJobTile"_s);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(2, 4, 2, 4);

    auto *thumb = new QLabel(tile);
    thumb->setObjectName(u"aiJobThumb"_s);
    thumb->setFixedSize(kThumb, kThumb);
    thumb->setAlignment(Qt::AlignCenter);
    // The finished creation is preferred; until there is one, the request's own picture stands for
    // the job.
    const QString thumbPath = job.creationPath ? *job.creationPath : job.request.thumbPath;
    thumb->setProperty("thumbPath", thumbPath);
    const QPixmap pixmap = thumbnailOf(thumbPath);
    if (pixmap.isNull())
        thumb->setText(u"▨"_s);
    else
        thumb->setPixmap(pixmap);
    row->addWidget(thumb);

    auto *column = new QVBoxLayout;
    auto *title = new ElidedLabel(job.request.title, tile);
    title->setTextFormat(Qt::PlainText);
    // The text's width is ignored by the layout, so the title takes what the thumbnail and buttons
    // leave.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(u"aiJobTitle"_s);
    column->addWidget(title);
    QLabel *status = plainLabel({}, tile);
    status->setObjectName(u"aiJobStatus"_s);
    // The panel's width decides; longer lines wrap within it.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    switch (job.status) {
    case AiJobStatus::queued:
        status->setText(tv::tr(u"ממתין בתור…"_s));
        status->setEnabled(false);
        break;
    case AiJobStatus::running: {
        const qint64 startedMs = job.startedAt ? job.startedAt->toMSecsSinceEpoch() : 0;
        const qint64 nowMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch()).count();
        // Whole seconds, rounded down: 4700 ms after the start shows 4. A wall clock set back
        // would give a negative time, hence the floor at 0; a job without a start time also shows
        // 0.
        const qint64 seconds = job.startedAt ? std::max<qint64>(0, (nowMs - startedMs) / 1000) : 0;
        status->setText(u"◌ "_s + job.statusText + u" · "_s + QString::number(seconds) + u' ' + tv::tr(u"שנ׳"_s));
        // The longer English texts wrap inside the panel's width.
        status->setWordWrap(true);
        break;
    }
    case AiJobStatus::done:
        status->setText(u"✓ "_s + tv::tr(u"מוכנה · לחצו לצפייה"_s));
        status->setStyleSheet(u"color: #2e7d32;"_s);
        break;
    case AiJobStatus::failed:
        status->setText(job.error ? *job.error : tv::tr(u"היצירה נכשלה"_s));
        status->setStyleSheet(u"color: #c62828;"_s);
        status->setWordWrap(true);
        // Room for two lines, so a long error text cannot make the tile grow without limit.
        status->setMaximumHeight(status->fontMetrics().lineSpacing() * 2);
        break;
    }
    column->addWidget(status);
    row->addLayout(column, 1);

    if (job.status == AiJobStatus::failed) {
        auto *retry = new QPushButton(tv::tr(u"נסו שוב"_s), tile);
        retry->setObjectName(u"aiJobRetry"_s);
        retry->setFlat(true);
        // As wide as its text: a text button is otherwise at least 80 px,
        // which leaves the title and status little of the 270 px.
        retry->setFixedWidth(retry->fontMetrics().horizontalAdvance(retry->text()) + 12);
        // Captures the id and not the job, so the click acts on the service's state at that
        // moment.
        connect(retry, &QPushButton::clicked, this, [this, jobId] {
            if (m_jobs)
                m_jobs->retry(jobId);
        });
        row->addWidget(retry);
    }
    if (job.status == AiJobStatus::done && job.creationPath) {
        // A mirrored character: right to left it is drawn pointing left.
        row->addWidget(plainLabel(u"›"_s, tile));
        tile->setCursor(Qt::PointingHandCursor);
        // The path is copied into the handler, which outlives the local job.
        tile->onClick = [this, path = *job.creationPath] { openStudio(int(StudioTab::gallery), path); };
    }
    // Queued and running jobs get no dismiss button.
    if (job.status == AiJobStatus::done || job.status == AiJobStatus::failed) {
        auto *close = new QPushButton(u"✕"_s, tile);
        close->setObjectName(u"aiJobDismiss"_s);
        close->setFlat(true);
        close->setFixedWidth(kHeaderButton);
        connect(close, &QPushButton::clicked, this, [this, jobId] {
            if (m_jobs)
                m_jobs->dismiss(jobId);
        });
        row->addWidget(close);
    }
    return tile;
}

// The root places the strip when the page resizes; between resizes the
// strip keeps its own corner as it grows and shrinks.
void AiJobsIndicator::place()
{
    QWidget *page = parentWidget();
    if (!page)
        return;
    const QSize hint = sizeHint();
    // Measured from the page's bottom edge, so the strip grows upwards: on a page 800 px high, a
    // 40 px chip starts at 744.
    setGeometry(kInset, page->height() - kInset - hint.height(), hint.width(), hint.height());
    // Keeps the strip above sibling widgets added or raised since.
    raise();
}

} // namespace tv
