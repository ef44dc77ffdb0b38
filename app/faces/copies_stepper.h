#pragma once

// The copies control of one photo: minus, the number of copies, plus, and
// the smart-count badge when the photo has a smart-count result. It shows
// the photo's duplicateCount and hands every change to its owner; the
// number it shows moves at once so that quick clicks count from what the
// user sees, and the next rebuild brings it back in line with the store.

#include "app/model/image_item.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace tv {

class ChromeButton;

class CopiesStepper : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinCopies = 0;
    static constexpr int kMaxCopies = 99;

    // onBadge empty: the badge has no action.
    CopiesStepper(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge,
                  QWidget *parent = nullptr);

    void setInputs(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge);

    int count() const { return m_count; }
    // Steps by delta within the range; no call when the count stays.
    void step(int delta);

    ChromeButton *minusButton() const { return m_minus; }
    ChromeButton *plusButton() const { return m_plus; }
    ChromeButton *badgeButton() const { return m_badge; }
    QLabel *countLabel() const { return m_label; }

private:
    void refresh();

    ImageItem m_photo;
    std::function<void(int)> m_onChanged;
    std::function<void()> m_onBadge;
    int m_count = 0;
    ChromeButton *m_minus;
    QLabel *m_label;
    ChromeButton *m_plus;
    ChromeButton *m_badge;
};

} // namespace tv
