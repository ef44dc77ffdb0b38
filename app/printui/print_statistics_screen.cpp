/*
 * Shows the statistics page: summary cards, a date filter, rows for days and jobs, and a CSV
 * export. printStatisticsLook() works out all the figures and row texts as plain data, and
 * rebuild() passes them to the widgets only when they differ from the look shown last. The filter
 * and "more" buttons change m_view and then call rebuild(); a change in the statistics or the
 * language leads there too. The export picks a folder, writes the file in a worker and then
 * reports the outcome. The page may be closed while a coroutine waits, so each one holds a
 * QPointer to it and tests that before going on.
 */
#include "app/printui/print_statistics_screen.h"

#include "app/core/host_link.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/printui/billing.h"
#include "app/printui/date_range_dialog.h"
#include "app/printui/print_statistics.h"
#include "app/printui/print_statistics_csv.h"
#include "app/shell/app_root.h"
#include "app/shell/material_icons.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kCardWidth = 220;
constexpr int kCardSpacing = 12;

// QString::number() ignores the locale, so the amount has a decimal point and two digits after it
// in either language.
QString money(double value)
{
    return QString::number(value, 'f', 2);
}

StatisticsCardLook cardLook(const QString &title, const DailyPrintStats &stats, const QString &currency)
{
    return {title, tv::tr(u"דפים: {0}"_s, {QString::number(stats.pages)}),
            tv::tr(u"עבודות: {0}"_s, {QString::number(stats.jobs)}),
            tv::tr(u"עלות: {0}{1}"_s, {currency, money(stats.cost)})};
}

bool passes(const std::optional<DateRange> &filter, const QDate &day)
{
    return !filter || filter->contains(day);
}

// A name in the other script (a Hebrew printer on an English page) keeps
// its own order and leaves the digits and bullets around it in theirs.
QString bidiIsolated(const QString &name)
{
    // U+2068 opens a run that takes its direction from its own first strong letter, and U+2069
    // closes it. The two must stay paired, or the isolation would run on over the text that
    // follows.
    return QChar(0x2068) + name + QChar(0x2069);
}

QString jobTitle(const PrintHistoryEntry &entry)
{
    const PrintJobMeta &meta = entry.meta;
    const QString printer = meta.printerName.value_or(tv::tr(u"מדפסת לא ידועה"_s));
    // The paper's name is preferred, then its id, and only then the placeholder text.
    const QString paper = meta.paperName ? *meta.paperName : meta.paperId.value_or(tv::tr(u"נייר לא ידוע"_s));
    return entry.ts.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) + u" • "_s + bidiIsolated(printer) + u" • "_s
        + bidiIsolated(paper);
}

// The button's text is a single glyph of the icon font, so the font has to be set along with it.
// The meaning in words comes from the tooltip that retranslate() sets.
QPushButton *iconButton(char32_t icon, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(materialIcon(icon), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(materialIconFont(22));
    button->setFlat(true);
    button->setFixedSize(40, 40);
    return button;
}

TextLabel *heading(const QString &name, QWidget *parent)
{
    auto *label = new TextLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

// Both ends count, so 7 days up to 2025-03-07 start at 2025-03-01, the same span as
// statsForLastDays(7). A count below 1 is taken as 1, which keeps first from falling after last.
DateRange lastDaysRange(const QDate &today, int days)
{
    return {today.addDays(-(std::max(days, 1) - 1)), today};
}

PrintStatisticsLook printStatisticsLook(const PrintStatistics &statistics, const PrintStatisticsView &view,
                                        const QDate &today)
{
    PrintStatisticsLook look;
    const QString &currency = view.currency;
    // The cards ignore the filter, which applies only to the rows below. The last card takes the
    // event's counters rather than a sum over the days, and the other three follow the clock of
    // the statistics object, not the today passed in.
    look.cards = {
        cardLook(tv::tr(u"היום"_s), statistics.todayStats(), currency),
        cardLook(tv::tr(u"7 ימים"_s), statistics.last7Days(), currency),
        cardLook(tv::tr(u"30 ימים"_s), statistics.last30Days(), currency),
        cardLook(tv::tr(u"סה״כ"_s),
                 DailyPrintStats {statistics.pagesPrinted(), statistics.jobsCount(), statistics.totalCost()}, currency),
    };
    if (view.filter) {
        look.filterLine
            = tv::tr(u"מ-{0} עד {1}"_s,
                     {view.filter->first.toString(u"dd.MM.yyyy"_s), view.filter->last.toString(u"dd.MM.yyyy"_s)});
        look.canClearFilter = true;
    } else {
        look.filterLine = tv::tr(u"ללא סינון"_s);
    }

    struct Day
    {
        QDate date;
        DailyPrintStats stats;
    };
    std::vector<Day> days;
    const QMap<QString, DailyPrintStats> &daily = statistics.dailyStats();
    for (auto it = daily.begin(); it != daily.end(); ++it) {
        // A key that is no date counts as today rather than vanishing.
        const QDate date = parseDateKey(it.key()).value_or(today);
        if (passes(view.filter, date))
            days.push_back({date, it.value()});
    }
    // Newest first. Several entries can share a date, since keys that are no date count as today;
    // the stable sort keeps those in the order of their keys.
    std::stable_sort(days.begin(), days.end(), [](const Day &a, const Day &b) { return a.date > b.date; });
    // Cut only after filtering and sorting, so the limit drops the oldest days that pass.
    for (size_t i = 0; i < days.size() && int(i) < view.daysShown; ++i) {
        const DailyPrintStats &s = days[i].stats;
        look.days.append({days[i].date.toString(u"yyyy-MM-dd"_s),
                          tv::tr(u"דפים: {0} • עבודות: {1} • עלות: {2}{3}"_s,
                                 {QString::number(s.pages), QString::number(s.jobs), currency, money(s.cost)})});
    }
    // Compares the days that pass the filter, not all of them, so the button goes away once the
    // filtered list is shown in full.
    look.moreDays = int(days.size()) > view.daysShown;

    const std::vector<PrintHistoryEntry> &history = statistics.history();
    int passing = 0;
    // The history is held oldest first, so walking it backwards gives the newest job first without
    // a sort.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!passes(view.filter, it->ts.toLocalTime().date()))
            continue;
        // Counting goes on past the limit so that moreJobs can be told afterwards. With a limit of
        // 50 and 120 passing jobs, the 50th is still added, the 51st is not, and passing ends at
        // 120.
        if (++passing > view.jobsShown)
            continue;
        const PrintJobMeta &m = it->meta;
        look.jobs.append({jobTitle(*it),
                          tv::tr(u"דפים: {0} • עלות: {1}{2} • פריסה: {3} • תמונות: {4} • עותקים: {5}"_s,
                                 {QString::number(it->pages), currency, money(it->cost),
                                  QString::number(m.rows) + u"×"_s + QString::number(m.cols),
                                  QString::number(m.imagesCount), QString::number(m.totalDuplicates)})});
    }
    look.moreJobs = passing > view.jobsShown;
    return look;
}

// The four cards side by side, wrapping to more lines on a narrow window.
class StatisticsCardRow : public QWidget
{
public:
    explicit StatisticsCardRow(QWidget *parent)
        : QWidget(parent)
    {
        // Layouts ask for heightForWidth() only when the size policy says so; without the flag,
        // wrapped lines of cards would get no extra height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setCards(const QList<StatisticsCardLook> &cards)
    {
        // Cards are created on the first call and then reused; the current count serves as the
        // index in the object name, so they are numbered from 0.
        while (m_cards.size() < cards.size())
            m_cards.append(newCard(int(m_cards.size())));
        for (int i = 0; i < cards.size(); ++i) {
            Card &card = m_cards[i];
            card.title->setText(cards[i].title);
            card.pages->setText(cards[i].pages);
            card.jobs->setText(cards[i].jobs);
            card.cost->setText(cards[i].cost);
        }
        // Placed after the texts are set, because the card height comes from the first frame's
        // size hint, which the texts can change.
        place(width());
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Division rounded up: 4 cards at 3 to a line give (4 + 3 - 1) / 3 = 2 lines, with one gap
        // between them.
        const int lines = (int(m_cards.size()) + perLine(width) - 1) / perLine(width);
        return lines * cardHeight() + std::max(0, lines - 1) * kCardSpacing;
    }
    QSize sizeHint() const override { return {4 * kCardWidth + 3 * kCardSpacing, heightForWidth(4 * kCardWidth)}; }
    QSize minimumSizeHint() const override { return {kCardWidth, cardHeight()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place(event->size().width());
    }

private:
    struct Card
    {
        QFrame *frame;
        TextLabel *title;
        TextLabel *pages;
        TextLabel *jobs;
        TextLabel *cost;
    };

    // A line of n cards needs n widths but only n - 1 gaps, so one gap is added to the width
    // before dividing. At 916 pixels, 928 / 232 gives 4 cards; at 915 it gives 3. At least 1 is
    // returned, because the callers divide by the result.
    static int perLine(int width) { return std::max(1, (width + kCardSpacing) / (kCardWidth + kCardSpacing)); }
    // The first card stands for all of them, which holds as long as every card is built alike by
    // newCard(). Before there is a card, the height is 0.
    int cardHeight() const { return m_cards.isEmpty() ? 0 : m_cards.first().frame->sizeHint().height(); }

    Card newCard(int index)
    {
        auto *frame = new QFrame(this);
        frame->setObjectName(u"statisticsCard%1"_s.arg(index));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFixedWidth(kCardWidth);
        auto *layout = new QVBoxLayout(frame);
        Card card {frame, new TextLabel(frame), new TextLabel(frame), new TextLabel(frame), new TextLabel(frame)};
        QFont font = card.title->font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        card.title->setFont(font);
        for (TextLabel *label : {card.title, card.pages, card.jobs, card.cost})
            layout->addWidget(label);
        // A child added to a widget that is already visible stays hidden until it is shown, and
        // these frames are in no layout that would do it.
        frame->show();
        return card;
    }

    // Lines fill from the leading side: right in Hebrew, left in English.
    void place(int width)
    {
        // Must use the same perLine() as heightForWidth(), or the cards would not fit the height
        // that was asked for.
        const int n = perLine(width);
        const int h = cardHeight();
        for (int i = 0; i < m_cards.size(); ++i) {
            const int col = i % n;
            const int row = i / n;
            int x = col * (kCardWidth + kCardSpacing);
            // The frames are positioned by hand, so Qt does not mirror them. At a width of 916,
            // the first card moves from x 0 to 916 - 0 - 220 = 696, and the fourth from 696 to 0.
            if (layoutDirection() == Qt::RightToLeft)
                x = width - x - kCardWidth;
            m_cards[i].frame->setGeometry(x, row * (h + kCardSpacing), kCardWidth, h);
        }
        // The number of lines or the card height may have changed, so the parent layout is told to
        // ask for the height again.
        updateGeometry();
    }

    QList<Card> m_cards;
};

// Rows of a title and a line with thin dividers between them; the row
// widgets are kept and reused as the rows change.
class StatisticsRowList : public QWidget
{
public:
    StatisticsRowList(const char *rowName, QWidget *parent)
        : QWidget(parent)
        , m_rowName(QString::fromLatin1(rowName))
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    void setRows(const QList<StatisticsRowLook> &rows)
    {
        // The list of widgets only grows. When there are fewer rows than before, the surplus boxes
        // are hidden below and wait for a longer list.
        while (m_rows.size() < rows.size())
            m_rows.append(newRow(int(m_rows.size())));
        for (int i = 0; i < m_rows.size(); ++i) {
            Row &row = m_rows[i];
            const bool shown = i < rows.size();
            row.box->setVisible(shown);
            if (!shown)
                continue;
            row.title->setText(rows[i].title);
            row.line->setText(rows[i].line);
            // The last visible row has no divider. This is set anew for each row, since the row
            // that was last gets one when more rows follow it.
            row.divider->setVisible(i + 1 < rows.size());
        }
    }

private:
    struct Row
    {
        QWidget *box;
        TextLabel *title;
        TextLabel *line;
        QFrame *divider;
    };

    // Each row brings its own divider inside its box, so hiding the box hides the divider as well
    // and leaves no stray line.
    Row newRow(int index)
    {
        auto *box = new QWidget(this);
        box->setObjectName(m_rowName + QString::number(index));
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 6, 4, 6);
        Row row {box, new TextLabel(box), new TextLabel(box), new QFrame(box)};
        QFont font = row.title->font();
        font.setWeight(QFont::DemiBold);
        row.title->setFont(font);
        row.divider->setFrameShape(QFrame::HLine);
        row.divider->setFrameShadow(QFrame::Sunken);
        layout->addWidget(row.title);
        layout->addWidget(row.line);
        layout->addWidget(row.divider);
        m_layout->addWidget(box);
        return row;
    }

    QString m_rowName;
    QVBoxLayout *m_layout;
    QList<Row> m_rows;
};

// Object names: <section>Heading, <rowName>N, no<Section>, more<Section>.
PrintStatisticsScreen::RowSection PrintStatisticsScreen::addRowSection(QVBoxLayout *layout, QWidget *content,
                                                                       const char *section, const char *rowName)
{
    // "days" becomes "Days" for the names noDays and moreDays, while the heading keeps the small
    // letter: daysHeading. The section name must not be empty, since its first letter is accessed
    // directly.
    QString capitalised = QString::fromLatin1(section);
    capitalised[0] = capitalised[0].toUpper();
    RowSection out;
    out.heading = heading(QString::fromLatin1(section) + u"Heading"_s, content);
    out.rows = new StatisticsRowList(rowName, content);
    out.empty = new TextLabel(content);
    out.empty->setObjectName(u"no"_s + capitalised);
    out.more = new QPushButton(content);
    out.more->setObjectName(u"more"_s + capitalised);
    layout->addWidget(out.heading);
    layout->addWidget(out.rows);
    layout->addWidget(out.empty);
    // The alignment keeps the button at its natural width on the leading side; without it the
    // layout would stretch it across the page.
    layout->addWidget(out.more, 0, Qt::AlignLeading);
    return out;
}

void PrintStatisticsScreen::RowSection::setTexts(const QString &headingText, const QString &emptyText,
                                                 const QString &moreText)
{
    heading->setText(headingText);
    empty->setText(emptyText);
    more->setText(moreText);
}

// The line for an empty list and the rows exclude each other, while the button depends only on
// hasMore.
void PrintStatisticsScreen::RowSection::show(const QList<StatisticsRowLook> &looks, bool hasMore)
{
    rows->setRows(looks);
    empty->setVisible(looks.isEmpty());
    more->setVisible(hasMore);
}

PrintStatisticsScreen::PrintStatisticsScreen(PrintStatistics &statistics, const Preferences *prefs, Clock &clock,
                                             QWidget *parent)
    : QWidget(parent)
    , m_statistics(statistics)
    , m_clock(clock)
{
    setObjectName(u"printStatisticsScreen"_s);
    // Read before the first look is built, since every amount on the cards and rows carries the
    // currency.
    m_view.currency = readBillingCurrency(prefs);
    // The widgets must exist before retranslate(), which sets their texts and, through rebuild(),
    // fills the page for the first time.
    buildWidgets();
    // With this page as the context: the connection goes with the page.
    connect(&m_statistics, &PrintStatistics::changed, this, &PrintStatisticsScreen::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &PrintStatisticsScreen::retranslate);
    retranslate();
}

void PrintStatisticsScreen::buildWidgets()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    m_back = iconButton(0xe5c4, "statisticsBack", bar); // arrow_back
    m_title = new TextLabel(bar);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_export = iconButton(0xe2c4, "statisticsExport", bar); // file_download
    barLayout->addWidget(m_back);
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_export);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    // Lets the content follow the width of the view, which is what makes the card row wrap on a
    // narrow window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(10);

    m_cards = new StatisticsCardRow(content);
    layout->addWidget(m_cards);

    m_filterHeading = heading(u"filterHeading"_s, content);
    layout->addWidget(m_filterHeading);
    auto *filterRow = new QHBoxLayout;
    // The order matters: the click handlers below, the texts in retranslate() and the clear button
    // in rebuild() all pick these buttons by index. A new button in the middle means changing all
    // three places.
    const char *names[] = {"filterToday", "filter7Days", "filter30Days", "filterCustom", "filterClear"};
    for (const char *name : names) {
        auto *button = new QPushButton(content);
        button->setObjectName(QString::fromLatin1(name));
        filterRow->addWidget(button);
        m_filterButtons.append(button);
    }
    filterRow->addStretch(1);
    layout->addLayout(filterRow);
    m_filterLine = new TextLabel(content);
    m_filterLine->setObjectName(u"filterLine"_s);
    layout->addWidget(m_filterLine);

    m_days = addRowSection(layout, content, "days", "dayRow");
    m_jobs = addRowSection(layout, content, "jobs", "jobRow");
    layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(m_back, &QPushButton::clicked, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    // A QCoro task starts with the call and carries on after its handle is gone, so the click
    // handler returns at the first wait and the window stays responsive while the file is written.
    connect(m_export, &QPushButton::clicked, this, [this] { QCoro::Task<> running = exportCsv(); });
    connect(m_filterButtons[0], &QPushButton::clicked, this, [this] { filterLastDays(1); });
    connect(m_filterButtons[1], &QPushButton::clicked, this, [this] { filterLastDays(7); });
    connect(m_filterButtons[2], &QPushButton::clicked, this, [this] { filterLastDays(30); });
    connect(m_filterButtons[3], &QPushButton::clicked, this, [this] { QCoro::Task<> running = chooseCustomRange(); });
    connect(m_filterButtons[4], &QPushButton::clicked, this, [this] { setFilter(std::nullopt); });
    connect(m_days.more, &QPushButton::clicked, this, &PrintStatisticsScreen::showMoreDays);
    connect(m_jobs.more, &QPushButton::clicked, this, &PrintStatisticsScreen::loadMoreJobs);
}

void PrintStatisticsScreen::retranslate()
{
    // Set before rebuild() runs, because the card row reads its layout direction when it places
    // the cards.
    setLayoutDirection(appTextDirection());
    m_title->setText(tv::tr(u"סטטיסטיקות הדפסה"_s));
    m_back->setToolTip(tv::tr(u"חזור"_s));
    m_export->setToolTip(tv::tr(u"ייצוא CSV"_s));
    m_filterHeading->setText(tv::tr(u"סינון לפי טווח תאריכים"_s));
    const QString filterTexts[] = {tv::tr(u"היום"_s), tv::tr(u"7 ימים"_s), tv::tr(u"30 ימים"_s),
                                   tv::tr(u"טווח מותאם"_s), tv::tr(u"נקה סינון"_s)};
    // filterTexts follows the order of the names in buildWidgets() and needs an entry for each
    // button, since the loop runs over the buttons.
    for (int i = 0; i < m_filterButtons.size(); ++i)
        m_filterButtons[i]->setText(filterTexts[i]);
    m_days.setTexts(tv::tr(u"פירוט יומי"_s), tv::tr(u"אין נתונים להצגה"_s), tv::tr(u"הצג עוד 30 ימים"_s));
    m_jobs.setTexts(tv::tr(u"היסטוריית עבודות (אחרונות)"_s), tv::tr(u"אין היסטוריית עבודות"_s),
                    tv::tr(u"טען עוד 50"_s));
    // Forgetting the shown look keeps rebuild() from returning early: a fresh look has four cards
    // and this one has none. The cards are then placed again, which a change of direction needs.
    m_look = {};
    rebuild();
}

void PrintStatisticsScreen::rebuild()
{
    const PrintStatisticsLook look = printStatisticsLook(m_statistics, m_view, today());
    // A change in the statistics that alters nothing visible, such as one in days outside the
    // shown rows that leaves the cards alone, ends here without touching the widgets.
    if (look == m_look)
        return;
    m_look = look;
    m_cards->setCards(look.cards);
    m_filterLine->setText(look.filterLine);
    m_filterButtons[4]->setVisible(look.canClearFilter);
    m_days.show(look.days, look.moreDays);
    m_jobs.show(look.jobs, look.moreJobs);
}

// The local date, derived from the clock in the same way as in PrintStatistics::now(), so both
// agree on the day when they share a clock.
QDate PrintStatisticsScreen::today() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count()).date();
}

// The range is turned into fixed dates at the click; it does not move on when the day changes.
void PrintStatisticsScreen::filterLastDays(int days)
{
    setFilter(lastDaysRange(today(), days));
}

void PrintStatisticsScreen::setFilter(const std::optional<DateRange> &filter)
{
    // A new filter starts both lists at their first step again, so lengths extended under the old
    // filter are not carried over. Clearing the filter comes this way too, with no range.
    m_view.filter = filter;
    m_view.daysShown = PrintStatisticsView::kDaysStep;
    m_view.jobsShown = PrintStatisticsView::kJobsStep;
    rebuild();
}

void PrintStatisticsScreen::showMoreDays()
{
    m_view.daysShown += PrintStatisticsView::kDaysStep;
    rebuild();
}

void PrintStatisticsScreen::loadMoreJobs()
{
    m_view.jobsShown += PrintStatisticsView::kJobsStep;
    rebuild();
}

QCoro::Task<> PrintStatisticsScreen::chooseCustomRange()
{
    QPointer<PrintStatisticsScreen> self(this);
    const QDate day = today();
    // The dialog opens on the current filter, or on today alone when there is none.
    const DateRange initial = m_view.filter.value_or(DateRange {day, day});
    const std::optional<DateRange> chosen = co_await showDateRangeDialog(this, initial, day);
    // The page may be gone by the time the dialog closes, so self is tested before any member is
    // used. When no range was chosen, the present filter stays.
    if (self && chosen)
        setFilter(*chosen);
}

std::optional<QString> PrintStatisticsScreen::exportFolder()
{
    const platform::PluginRegistry *plugins = hostLink().plugins;
    // No plugin registry and a registry without a picker both give null here and lead to the
    // folders below. Once there is a picker, its answer is final: a cancelled dialog does not fall
    // back to the desktop.
    if (platform::FilePicker *picker = plugins ? plugins->filePicker() : nullptr) {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"בחר תיקייה עבור CSV"_s);
        const QString folder = picker->pickFolder(window(), options);
        if (folder.isEmpty())
            return std::nullopt; // cancelled: no message
        return folder;
    }
    // No folder dialog on this machine: the desktop, else the home folder.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    const QString desktop = QDir(home).filePath(u"Desktop"_s);
    // The desktop is taken only if it exists, since QSaveFile creates no folders and the export
    // would fail there.
    return QDir(desktop).exists() ? desktop : home;
}

QCoro::Task<> PrintStatisticsScreen::exportCsv()
{
    QPointer<PrintStatisticsScreen> self(this);
    // The folder is settled first, so nothing is copied and no time is taken for an export that
    // does not go ahead.
    const std::optional<QString> folder = exportFolder();
    if (!folder)
        co_return;
    // Read after the folder is chosen, so the time in the file name is that of the export and not
    // of the click, however long the dialog stood open.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms.count());
    // The sync to disk stays off the GUI thread; the job gets its own copy.
    auto write = [folder = *folder, history = m_statistics.history(), now] {
        return writePrintStatisticsCsv(folder, history, now);
    };
    const Result<QString> written = co_await runInWorker(write);
    // With the page gone there is nowhere to show a message; the file has been written or has
    // failed regardless.
    if (!self)
        co_return;
    if (written.isSuccess())
        showMessage(tv::tr(u"CSV נשמר: {0}"_s, {written.value()}), false);
    else
        showMessage(tv::tr(u"שגיאה בייצוא CSV: {0}"_s, {written.failure().message}), true);
}

void PrintStatisticsScreen::showMessage(const QString &text, bool error)
{
    m_lastMessage = text;
    showAppSnackBar(this, text, error ? SnackStyle::error : SnackStyle::normal);
}

} // namespace tv
