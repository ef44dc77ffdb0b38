#pragma once

// The "contact for help" link of the status bar and the card it opens: the
// people to call, each with a chat link and a button that copies the
// number. The card opens while the pointer rests on the link and closes
// 180 ms after the pointer has left both the link and the card, so the user
// can move from one to the other; a click on the link toggles it.

#include "app/core/clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace tv {

struct SupportContact
{
    QString name;
    QString phone; // as shown, in the local form with dashes
};

// The built-in list: placeholders until the real people are configured.
QList<SupportContact> defaultSupportContacts();

// The international digits the chat link ends in: only digits, a leading 0
// dropped, "972" put in front unless it is there ("050-1234567",
// "+972-50-1234567" and "972501234567" all give "972501234567").
QString supportChatDigits(const QString &phone);

struct SupportContactLinks
{
    Clock *clock = &systemClock();
    // True when the launcher reports that it opened the link.
    std::function<bool(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;
    QString chatLinkBase = QStringLiteral("https://chat.example.com/");
};

class SupportContactDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHideDelay {180};
    static constexpr std::chrono::milliseconds kCopiedMarkTime {2000};

    explicit SupportContactDialog(QList<SupportContact> contacts = defaultSupportContacts(),
                                  SupportContactLinks links = {}, QWidget *parent = nullptr);
    ~SupportContactDialog() override;

    bool isPopupShown() const;
    QWidget *card() const { return m_card; }
    const std::optional<QString> &copiedPhone() const { return m_copiedPhone; }

    // The handlers; the link and the card share enter and leave.
    void pointerEntered();
    void pointerLeft();
    void linkClicked();
    void openChat(int index);
    void copyNumber(int index);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPopup();
    void hidePopup();
    void placeCard();
    void buildCard();
    void applyCopiedMark();
    // The fixed texts in the current language, again after a switch.
    void applyTexts();

    QList<SupportContact> m_contacts;
    SupportContactLinks m_links;
    QPointer<QWidget> m_card;
    QLabel *m_linkText = nullptr;
    QPointer<QLabel> m_header;
    QList<QToolButton *> m_copyButtons;
    std::unique_ptr<ClockTimer> m_hideTimer;
    std::unique_ptr<ClockTimer> m_copiedTimer;
    std::optional<QString> m_copiedPhone;
};

} // namespace tv
