#pragma once

// The button that sends one photo to the AI studio for a new style. The
// studio is not built yet: the button says so when pressed. Its owner
// hides it when the event has no photo with the id.

#include <QPushButton>

namespace tv {

class NewStyleDialog : public QPushButton
{
    Q_OBJECT
public:
    // Compact: the small form of the edit side panel.
    explicit NewStyleDialog(bool compact, QWidget *parent = nullptr);

    void setPhotoId(const QString &photoId);
    const QString &photoId() const { return m_photoId; }

signals:
    // The studio closed with a result; never yet.
    void resultReady();

private:
    void sync();

    QString m_photoId;
};

} // namespace tv
