/*
 * Builds a modal dialog from widgets the caller supplies and keeps its size within a limit worked
 * out from the screen. The constructor stacks the title, a scroll area around the content and an
 * optional action row. fitToScreen stores the limit that sizeHint reads, and showing the dialog
 * runs it again for the screen it is then on.
 */
#include "app/gallery/scrollable_dialog_frame.h"

#include "app/shell/app_theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

ScrollableDialogFrame::ScrollableDialogFrame(QWidget *title, const QList<QWidget *> &content,
                                             const QList<QWidget *> &actions, QWidget *parent)
    : QDialog(parent)
    , m_scroll(new QScrollArea(this))
{
    setObjectName(u"scrollableDialogFrame"_s);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, actions.isEmpty() ? 8 : 12);
    outer->setSpacing(0);

    if (title) {
        auto *titleBox = new QWidget(this);
        auto *titleLayout = new QVBoxLayout(titleBox);
        titleLayout->setContentsMargins(20, 0, 20, 8);
        title->setFont(currentAppTheme().text.titleLarge.font(title->font()));
        titleLayout->addWidget(title);
        outer->addWidget(titleBox);
    }

    auto *column = new QWidget;
    column->setObjectName(u"dialogContent"_s);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(20, 8, 20, 8);
    columnLayout->setSpacing(0);
    for (QWidget *w : content)
        columnLayout->addWidget(w);
    // The stretch takes up spare height, so short content stays at the top.
    columnLayout->addStretch(1);
    m_scroll->setWidget(column);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    if (!actions.isEmpty()) {
        m_actions = new QWidget(this);
        m_actions->setObjectName(u"dialogActions"_s);
        auto *row = new QHBoxLayout(m_actions);
        row->setContentsMargins(12, 4, 12, 0);
        row->setSpacing(8);
        // Trailing end: right in English, left in Hebrew (the row mirrors).
        row->addStretch(1);
        for (QWidget *w : actions)
            row->addWidget(w);
        outer->addWidget(m_actions);
    }
    fitToScreen(screen() ? screen()->availableSize() : QSize(1280, 800));
}

QSize ScrollableDialogFrame::maxSizeFor(const QSize &screen)
{
    // On a screen 800 high this gives 640. On one 280 high, 224 is raised to 240 and the inset
    // below then cuts it to 232.
    const int height = qBound(240, qRound(0.8 * screen.height()), qMax(240, screen.height()));
    return QSize(qMin(kMaxWidth, screen.width() - 2 * kScreenInset), qMin(height, screen.height() - 2 * kScreenInset));
}

void ScrollableDialogFrame::fitToScreen(const QSize &screen)
{
    // The limit has to be stored before the resize, because sizeHint bounds its result by it.
    m_limit = maxSizeFor(screen);
    setMaximumSize(m_limit);
    resize(sizeHint());
}

QSize ScrollableDialogFrame::sizeHint() const
{
    // The layout counts the scroll area's own hint, which is swapped below for the height of the
    // column inside it.
    QSize hint = QDialog::sizeHint();
    // The content's full height, so a short dialog stays short and a long
    // one takes what the limit allows and scrolls.
    if (QWidget *column = m_scroll->widget())
        hint.setHeight(hint.height() - m_scroll->sizeHint().height() + column->sizeHint().height());
    // Asks for at least 360 wide, or the whole limit when that is narrower.
    hint.setWidth(qMax(hint.width(), qMin(m_limit.width(), 360)));
    return hint.boundedTo(m_limit);
}

void ScrollableDialogFrame::showEvent(QShowEvent *event)
{
    if (screen())
        fitToScreen(screen()->availableSize());
    QDialog::showEvent(event);
}

} // namespace tv
