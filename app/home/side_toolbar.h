#pragma once

// The strip of action buttons across the top of the home screen's work
// area: upload, the frame-type chips, copies by faces, the effects panel,
// the magnet size, reset copies, enlargements and the AI pill. It lays out
// left to right in both languages and is scaled down to fit a narrow window
// (never enlarged). Its row is made again when its look changes; its
// actions leave it as signals.

#include "app/model/image_item.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

namespace tv {

class AiEntryButton;

// One chip of the "מסגרות:" group.
struct FrameTypeButtonSpec
{
    FrameType type = FrameType::none;
    bool selected = false;
    // A check mark after the label; for a type other than none also the
    // small badge on the chip's corner that opens the frame file sheet.
    bool hasFrameFile = false;

    friend bool operator==(const FrameTypeButtonSpec &, const FrameTypeButtonSpec &) = default;
};

struct SideToolbarLook
{
    QList<FrameTypeButtonSpec> frameTypeButtons;
    bool effectsPanelOpen = false;
    QString magnetSizeLabel;
    bool hasPhotos = false;
    int starredCount = 0;

    bool operator==(const SideToolbarLook &) const = default;
};

class SideToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit SideToolbar(SideToolbarLook look = {}, QWidget *parent = nullptr);
    ~SideToolbar() override;

    void setLook(const SideToolbarLook &look);
    const SideToolbarLook &look() const { return m_look; }

    // The AI pill; its object name "aiButton" is what the AI tour looks for.
    AiEntryButton *aiButton() const { return m_aiButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void uploadRequested();
    void frameTypeChosen(tv::FrameType type);
    void frameFileBadgeClicked(tv::FrameType type);
    void countCopiesRequested();
    void effectsToggled();
    void magnetSizeRequested();
    void resetCopiesRequested();
    void enlargementsRequested();
    void aiRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Slot;

    void rebuild();
    void relayout();
    int naturalWidth() const;

    SideToolbarLook m_look;
    AiEntryButton *m_aiButton = nullptr;
    // Everything but the AI pill, built anew from every new look; the
    // pill stays, so the AI tour's pointer to it stays good.
    QWidget *m_row = nullptr;
    std::vector<Slot> m_slots;
};

} // namespace tv
