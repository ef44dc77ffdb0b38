#pragma once

// One option row: an icon, a title with an element after it, a subtitle and
// an optional element under it, in a rounded box that is tinted while the
// row is selected. With a tap action it shows a chevron in the reading
// direction and the whole box reacts to clicks; without one (and without an
// extra element) it is drawn faded, as a choice that cannot be made.

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace tv {

class TextLabel;

struct SettingsRowLook
{
    char32_t icon = 0;
    QString title;
    QString subtitle;
    bool selected = false;
    bool tappable = false; // the row has a tap action
    bool operator==(const SettingsRowLook &) const = default;
};

class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    // trailing is shown after the title, extra under the subtitle; the row
    // takes both (either may be null).
    explicit SettingsRow(const SettingsRowLook &look, QWidget *trailing = nullptr, QWidget *extra = nullptr,
                         QWidget *parent = nullptr);

    void setLook(const SettingsRowLook &look);
    const SettingsRowLook &look() const { return m_look; }

    // 1 while selected, 0 while not; in between during the 200 ms change.
    double selectedAmount() const { return m_selectedAmount; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLook();

    SettingsRowLook m_look;
    QLabel *m_icon;
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QLabel *m_chevron;
    QWidget *m_extra;
    QVariantAnimation *m_animation;
    double m_selectedAmount = 0;
};

} // namespace tv
