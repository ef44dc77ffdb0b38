/*
 * Shows the live progress of a smart count in a modal dialog and ties the dialog's life to the
 * run. showSmartCountDialog opens the dialog, awaits the runner and then calls finish, which sets
 * the flag that lets the dialog close. In between, the runner's progressChanged signal drives
 * rebuild, which reads the whole progress afresh and writes it into the labels and bars. The stop
 * button only asks the runner to stop; the run still has to return before the dialog goes.
 */
#include "app/faces/smart_count_dialog.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tv {

namespace {

constexpr int kContentWidth = 340;

QProgressBar *thinBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel *dimmedLabel(QWidget *parent)
{
    auto *label = new TextLabel(parent);
    QFont font = label->font();
    // Taken from the label's own size, so a 10 pt font becomes 9 pt.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setStyleSheet(u"color: palette(mid);"_s);
    return label;
}

} // namespace

SmartCountDialog::SmartCountDialog(SmartCountRunner &runner, QWidget *parent)
    : QDialog(parent)
    , m_runner(runner)
{
    setObjectName(u"SmartCountDialog"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    setWindowTitle(tv::tr(u"ספירה חכמה"_s));
    // CustomizeWindowHint switches off the default title bar hints, so that leaving out the close
    // button takes effect.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint
                   & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *title = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setText(u"✨"_s);
    title->addWidget(icon);
    title->addWidget(rowLabel(tv::tr(u"ספירה חכמה"_s), this), 1);
    layout->addLayout(title);

    auto *content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *facesRow = new QHBoxLayout;
    facesRow->addWidget(rowLabel(tv::tr(u"מזהה פרצופים"_s), content), 1);
    m_facesCount = dimmedLabel(content);
    m_facesCount->setObjectName(u"smartCountFacesCount"_s);
    facesRow->addWidget(m_facesCount);
    rows->addLayout(facesRow);
    m_facesBar = thinBar(content);
    rows->addWidget(m_facesBar);
    auto *aiRow = new QHBoxLayout;
    aiRow->addWidget(rowLabel(tv::tr(u"ה-AI מחליט על כמות העותקים"_s), content), 1);
    m_aiCount = dimmedLabel(content);
    m_aiCount->setObjectName(u"smartCountAiCount"_s);
    aiRow->addWidget(m_aiCount);
    rows->addLayout(aiRow);
    m_aiBar = thinBar(content);
    rows->addWidget(m_aiBar);
    QLabel *footnote = dimmedLabel(content);
    footnote->setWordWrap(true);
    footnote->setText(tv::tr(u"תמונות עם אדם אחד לא נשלחות ל-AI ומקבלות עותק אחד."_s));
    rows->addWidget(footnote);
    layout->addWidget(content);

    m_stop = new QPushButton(this);
    m_stop->setObjectName(u"smartCountStop"_s);
    // Push buttons in a QDialog are auto-default, so without this Enter would press the button and
    // stop the run.
    m_stop->setAutoDefault(false);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    // The flag is set and drawn before the runner is called, so a progress signal sent during stop
    // already finds the button disabled. Nothing clears the flag again, so the runner is asked to
    // stop once at most from here.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_stopping)
            return;
        m_stopping = true;
        rebuild();
        m_runner.stop();
    });
    connect(&m_runner, &SmartCountRunner::progressChanged, this, &SmartCountDialog::rebuild);
    // Fills the texts and bars before the first signal arrives.
    rebuild();
}

void SmartCountDialog::rebuild()
{
    const SmartCountProgress &p = m_runner.progress();
    m_facesCount->setText(QString::number(p.scanned) + u" / "_s + QString::number(p.total));
    if (p.total == 0) {
        // A range of 0 to 0 turns QProgressBar into a moving busy indicator, which suits a total
        // that is still zero.
        m_facesBar->setRange(0, 0);
    } else {
        m_facesBar->setRange(0, p.total);
        m_facesBar->setValue(p.scanned);
    }
    // With nothing queued, the text depends on the scan: at 3 of 10 a photo for the AI may still
    // turn up, at 10 of 10 there is none. The range is 0 to 1 here so that the bar stays empty
    // instead of turning into the busy indicator.
    if (p.queued == 0) {
        m_aiCount->setText(p.scanned < p.total ? tv::tr(u"מחכה לתמונה עם כמה אנשים…"_s)
                                               : tv::tr(u"אין תמונות עם כמה אנשים"_s));
        m_aiBar->setRange(0, 1);
        m_aiBar->setValue(0);
    } else {
        m_aiCount->setText(QString::number(p.analysed) + u" / "_s + QString::number(p.queued));
        m_aiBar->setRange(0, p.queued);
        m_aiBar->setValue(p.analysed);
    }
    m_stop->setText(m_stopping ? tv::tr(u"עוצר…"_s) : tv::tr(u"עצירה"_s));
    m_stop->setEnabled(!m_stopping);
}

void SmartCountDialog::finish()
{
    // Set before accept, so that a reject or close event from now on gets through.
    m_finished = true;
    accept();
}

void SmartCountDialog::reject()
{
    // Escape and the window's close do nothing: the run decides.
    if (m_finished)
        QDialog::reject();
}

// A close request from the window system comes here first, so it needs the same test as reject;
// ignoring the event keeps the window open.
void SmartCountDialog::closeEvent(QCloseEvent *event)
{
    if (!m_finished)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

QCoro::Task<SmartCountSummary> showSmartCountDialog(QWidget *parent, SmartCountRunner &runner, QList<ImageItem> photos)
{
    // The dialog can be destroyed during the await, for instance along with its parent. The
    // QPointer is then null, finish is skipped and the summary is still returned.
    QPointer<SmartCountDialog> dialog = new SmartCountDialog(runner, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, unlike exec, so the run can start below while the dialog is showing.
    dialog->open();
    SmartCountSummary summary = co_await runner.run(std::move(photos));
    if (dialog)
        dialog->finish();
    co_return summary;
}

} // namespace tv
