#pragma once

// The basic edit side panel. It slides in from the right edge while it is
// shown and out when it is not. With a photo id it edits that photo's
// effects, without one all photos of the event.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace tv {

struct EditSidePanelInputs
{
    bool shown = false;
    std::function<void()> onClose;
    std::optional<QString> photoId; // none: all photos
    int importCounter = 0;          // raised at every import start
    std::function<void()> onChange; // after the panel changed edits
    std::function<void()> onFullScreen; // empty: no full-screen control
};

class EditSidePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    explicit EditSidePanel(EditSidePanelInputs inputs, QWidget *parent = nullptr);

    void setInputs(EditSidePanelInputs inputs);
    const EditSidePanelInputs &inputs() const { return m_inputs; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void slideTo(bool shown);
    void placeContent();

    EditSidePanelInputs m_inputs;
    QWidget *m_content = nullptr;
    QVariantAnimation *m_slide = nullptr;
    // How far the panel is in: 0 out of sight, 1 fully in.
    double m_progress = 0.0;
};

// A dark pill "before editing" that shows while the looks are hidden; a
// click shows them again. Takes no space otherwise.
class BeforeEditBadge : public QWidget
{
    Q_OBJECT
public:
    explicit BeforeEditBadge(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString text() const;
    QFont textFont() const;
};

} // namespace tv
