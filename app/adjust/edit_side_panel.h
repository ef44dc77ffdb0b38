#pragma once

// The basic edit side panel. It slides in from the right edge while it is
// shown and out when it is not. With a photo id it edits that photo's
// effects, without one all photos of the event.

#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace tv {

class LrLookService;

struct EditSidePanelLook
{
    bool shown = false;
    std::optional<QString> photoId; // none: all photos
    int importCounter = 0; // raised at every import start
    bool fullScreen = false; // the full-screen control

    bool operator==(const EditSidePanelLook &) const = default;
};

class EditSidePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    explicit EditSidePanel(EditSidePanelLook look = {}, QWidget *parent = nullptr);

    void setLook(const EditSidePanelLook &look);
    const EditSidePanelLook &look() const { return m_look; }

    QSize sizeHint() const override;

signals:
    void closeRequested();
    void fullScreenRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void slideTo(bool shown);
    void placeContent();

    EditSidePanelLook m_look;
    QWidget *m_content = nullptr;
    QWidget *m_fullScreen = nullptr;
    QVariantAnimation *m_slide = nullptr;
    // How far the panel is in: 0 out of sight, 1 fully in.
    double m_progress = 0.0;
};

// A dark pill "before editing" that shows while the looks are hidden; a
// click shows them again. Takes no space otherwise.
class BeforeBadge : public QWidget
{
    Q_OBJECT
public:
    explicit BeforeBadge(LrLookService &looks, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString text() const;
    QFont textFont() const;

    LrLookService &m_looks;
};

} // namespace tv
