#pragma once

// Items side by side, left to right (right to left in a right-to-left
// widget), wrapped onto a new line when the next does not fit. Hidden items
// take no place; an item wider than the line is given the line's width.

#include <QLayout>
#include <QList>

namespace tv {

class FlowLayout : public QLayout
{
public:
    FlowLayout(int hSpacing, int vSpacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

} // namespace tv
