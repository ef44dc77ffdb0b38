#pragma once

// The frame of the print side panel's dialogs: a title, a column of content
// that scrolls when it does not fit, and a row of actions at the trailing
// end, as a modal dialog sized to the screen it opens on.

#include <QDialog>
#include <QList>

class QScrollArea;

namespace tv {

class ScrollableDialogFrame : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;
    static constexpr int kScreenInset = 24;

    // Takes title, content and actions; actions may be empty (no row).
    ScrollableDialogFrame(QWidget *title, const QList<QWidget *> &content, const QList<QWidget *> &actions,
                          QWidget *parent = nullptr);

    // The largest the frame may be on a screen of this size: at most 480
    // wide, at most 0.8 of the screen's height (never under 240 nor over the
    // screen), and 24 from every edge.
    static QSize maxSizeFor(const QSize &screen);

    QScrollArea *contentArea() const { return m_scroll; }
    QWidget *actionRow() const { return m_actions; }

    // Sizes the frame for the given screen (the screen it opens on when
    // shown).
    void fitToScreen(const QSize &screen);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QScrollArea *m_scroll;
    QWidget *m_actions = nullptr;
    QSize m_limit;
};

} // namespace tv
