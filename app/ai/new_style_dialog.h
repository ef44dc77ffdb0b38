#pragma once

// The inline button that opens the AI studio's creation tab for one photo
// ("a photo in a new style"). The photo editor puts the prominent form in
// its edit panel and the plain one, in white, in the header of its
// single-photo view. It takes no space while the event has no photo with
// its id.

#include <QColor>
#include <QCoroTask>
#include <QPushButton>

#include <functional>
#include <optional>

class QLabel;

namespace tv {

class AiLabelChip;
class ImageStore;
struct AiStudioResult;

class NewStyleDialog : public QPushButton
{
    Q_OBJECT
public:
    // onDone runs when the studio closes with a result, before the snack
    // bars; colour: the icon's and text's (the theme's text colour when
    // none); prominent: full width on a tinted ground.
    NewStyleDialog(QString photoId, std::function<void()> onDone, std::optional<QColor> color = std::nullopt,
                   bool prominent = false, QWidget *parent = nullptr);

    // The owner's panel follows the selection with one button.
    void setPhotoId(const QString &photoId);
    const QString &photoId() const { return m_photoId; }
    bool prominent() const { return m_prominent; }

    // The store the button checks its photo against (the registered one
    // when never set).
    void setImageStore(ImageStore *store);

    // The studio for the photo on tab ai, closing after a submit; the
    // snack bars follow its result.
    QCoro::Task<> openAiStudioForImage();

    // What the snack bar says after the studio closed with this result;
    // empty when nothing is to be said.
    static QString snackTextFor(const AiStudioResult &result);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    ImageStore *store() const;

    QString m_photoId;
    std::function<void()> m_onDone;
    std::optional<QColor> m_color;
    bool m_prominent = false;
    ImageStore *m_store = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    AiLabelChip *m_chip = nullptr;
};

} // namespace tv
