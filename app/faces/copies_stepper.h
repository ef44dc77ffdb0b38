#pragma once

// The copies control of one photo: minus, the number of copies (a tap lets
// the user type up to two digits), plus, and after the number how the count
// was decided: the smart-count badge when the photo has a smart-count
// result, else a small mark when its faces were counted. It never writes the
// count: every wanted count goes to its owner, which stores it and hands the
// control the updated photo. The number it shows moves at once so that
// quick clicks count from what the user sees; the next setInputs brings it
// back in line with the store.

#include "app/model/image_item.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tv {

class ChromeButton;

class CopiesStepper : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinCopies = 0;
    static constexpr int kMaxCopies = 99;

    // onBadge empty: a tap on the badge does nothing.
    CopiesStepper(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge,
                  QWidget *parent = nullptr);
    ~CopiesStepper() override;

    void setInputs(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge);

    int count() const { return m_count; }
    // Steps by delta within the range; no call when the count stays.
    void step(int delta);

    // The typed field: shown in place of the number, its text the current
    // count, all of it selected, with the keyboard focus.
    void startEditing();
    // Applies the typed count when it is one in range (also the current
    // count), else shows the current count again; leaves editing. Submit,
    // a press elsewhere and the loss of focus may all come for one edit:
    // only the first acts.
    void commitTypedValue();
    bool isEditing() const { return m_editing; }

    ChromeButton *minusButton() const { return m_minus; }
    ChromeButton *plusButton() const { return m_plus; }
    QAbstractButton *badgeButton() const;
    QLabel *countLabel() const;
    QLineEdit *typedField() const { return m_field; }
    QLabel *facesCountedMark() const { return m_facesMark; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class NumberChip;
    class SmartCountBadge;

    void refresh();
    void showEditing(bool editing);

    ImageItem m_photo;
    std::function<void(int)> m_onChanged;
    std::function<void()> m_onBadge;
    int m_count = 0;
    bool m_editing = false;
    ChromeButton *m_minus;
    NumberChip *m_number;
    SmartCountBadge *m_badge;
    QLabel *m_facesMark;
    QLineEdit *m_field;
    ChromeButton *m_plus;
    QImage m_pill;
    QColor m_pillColor;
};

} // namespace tv
