// The help link and its card with a fake clock, launcher and clipboard.

#include "app/core/fake_clock.h"
#include "app/core/texts.h"
#include "app/shell/material_icons.h"
#include "app/shell/support_contact_dialog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(SupportChatDigits, LocalAndInternationalFormsAgree)
{
    const struct
    {
        const char *phone;
        const char *digits;
    } rows[] = {
        {"050-123-4567", "972501234567"},
        {"+972-50-123-4567", "972501234567"},
        {"972501234567", "972501234567"},
        {" (050) 1234567 ", "972501234567"},
    };
    // Separators are dropped and a leading 0 gives way to 972, so 050-123-4567 becomes 0501234567
    // and then 972501234567. Numbers that already start with 972 keep their digits.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.phone);
        EXPECT_EQ(supportChatDigits(QString::fromLatin1(row.phone)), QString::fromLatin1(row.digits));
    }
}

class SupportContactTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        SupportContactLinks links;
        links.clock = &clock;
        // The address is recorded even when the launcher is set to fail, so a test can tell a
        // failed attempt from none at all. The returned flag decides whether the dialog falls back
        // to copying.
        links.openUrl = [this](const QUrl &url) {
            opened << url;
            return launcherWorks;
        };
        links.copyText = [this](const QString &text) { copied << text; };
        // The window is the parent and deletes the link with itself. Contact 0 has a local number
        // and contact 1 an international one; the row and copy buttons are looked up by these same
        // indexes.
        link = new SupportContactDialog({{u"A"_s, u"050-111-2222"_s}, {u"B"_s, u"+972-52-333-4444"_s}}, links, &window);
        // The link sits near the bottom of the 400 high window, which leaves room for the card
        // above it.
        link->move(250, 360);
        window.show();
        QApplication::processEvents();
    }

    // Declared before the window, so it is destroyed after the window and the link inside it,
    // which hold a pointer to this clock.
    FakeClock clock;
    QWidget window;
    SupportContactDialog *link = nullptr;
    QList<QUrl> opened;
    QStringList copied;
    bool launcherWorks = true;
};

TEST_F(SupportContactTest, HoverOpensAndTheCardKeepsItOpen)
{
    EXPECT_FALSE(link->isPopupShown());
    link->pointerEntered();
    ASSERT_TRUE(link->isPopupShown());
    // The card sits above the link, centred on it.
    const QRect card = link->card()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the true edge and
    // the other 6 are the gap to the link.
    EXPECT_EQ(card.bottom() + 1 + 6, link->geometry().top());
    EXPECT_NEAR(card.center().x(), link->geometry().center().x(), 1);

    // Link -> card within 180 ms.
    link->pointerLeft();
    clock.advance(150ms);
    link->pointerEntered(); // the card's enter
    // Without the second enter, the close would have come 30 ms into this step. Going 300 ms
    // further shows that entering cancelled it rather than delayed it.
    clock.advance(300ms);
    EXPECT_TRUE(link->isPopupShown());

    // Leaving both closes 180 ms after the last leave.
    link->pointerLeft();
    clock.advance(179ms);
    EXPECT_TRUE(link->isPopupShown());
    clock.advance(2ms);
    EXPECT_FALSE(link->isPopupShown());
}

TEST_F(SupportContactTest, ClickToggles)
{
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(link->isPopupShown());
    // The clock is not advanced here, so a click closes the card at once instead of after the 180
    // ms that leaving takes.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(link->isPopupShown());
}

TEST_F(SupportContactTest, ChatLinkAndTheCopyFallback)
{
    link->pointerEntered();
    link->card()->findChild<QToolButton *>(u"supportContactRow1"_s)->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(u"https://chat.example.com/972523334444"_s));
    EXPECT_TRUE(copied.isEmpty());

    // With the launcher failing, the address is still tried first, hence two opened entries. The
    // number is then copied as it was given, with its dashes, not in the digits form used for the
    // address.
    launcherWorks = false;
    link->openChat(0);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(copied, QStringList {u"050-111-2222"_s});
    EXPECT_EQ(link->copiedPhone(), std::optional<QString>(u"050-111-2222"_s));
}

TEST_F(SupportContactTest, CopiedMarkLastsTwoSecondsAfterTheLastCopy)
{
    link->pointerEntered();
    auto *copy = link->card()->findChild<QToolButton *>(u"supportCopy0"_s);
    const QString copyIcon = copy->text();
    copy->click();
    EXPECT_EQ(copied, QStringList {u"050-111-2222"_s}); // dashes kept
    EXPECT_EQ(copy->toolTip(), u"הועתק"_s);
    EXPECT_NE(copy->text(), copyIcon);
    // The second copy restarts the two seconds. After 1500 + 1900 ms the first copy's time has
    // long passed, but the second is only 1900 ms old; 200 ms more takes it over the limit.
    clock.advance(1500ms);
    copy->click();
    clock.advance(1900ms);
    EXPECT_EQ(copy->toolTip(), u"הועתק"_s);
    clock.advance(200ms);
    EXPECT_EQ(copy->toolTip(), u"העתק מספר"_s);
    EXPECT_EQ(copy->text(), copyIcon);
    EXPECT_FALSE(link->copiedPhone());

    // One mark at a time: copying the other contact moves it.
    copy->click();
    link->copyNumber(1);
    EXPECT_EQ(copy->toolTip(), u"העתק מספר"_s);
    EXPECT_EQ(link->card()->findChild<QToolButton *>(u"supportCopy1"_s)->toolTip(), u"הועתק"_s);
}

TEST_F(SupportContactTest, TheLinkAndItsCardSpeakTheLanguageOfTheStartAndFollowASwitch)
{
    // The language is set before the dialog is built, so these first texts come from construction
    // and not from a switch.
    isEnglishNotifier().setValue(true);
    SupportContactLinks links;
    links.clock = &clock;
    auto *english = new SupportContactDialog({{u"A"_s, u"050-111-2222"_s}}, links, &window);
    // The label is looked up on each call, so the check holds whether a language switch changes
    // the label or replaces it.
    const auto linkText = [english] { return english->findChild<QLabel *>(u"supportLinkText"_s)->text(); };
    EXPECT_EQ(linkText(), u"Contact us for help"_s);
    english->pointerEntered();
    ASSERT_TRUE(english->card());
    const auto cardShows = [english](const QString &text) {
        const QList<QLabel *> labels = english->card()->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == text; });
    };
    EXPECT_TRUE(cardShows(u"Need help? We are happy to help"_s));
    EXPECT_EQ(english->card()->findChild<QToolButton *>(u"supportCopy0"_s)->toolTip(), u"Copy number"_s);

    // The card is still open, so its texts have to change in place. This also leaves the shared
    // language setting at Hebrew, which the tooltips in the other tests rely on.
    isEnglishNotifier().setValue(false);
    EXPECT_EQ(linkText(), u"צור קשר לעזרה"_s);
    EXPECT_TRUE(cardShows(u"צריך עזרה? נשמח לעזור"_s));
    EXPECT_EQ(english->card()->findChild<QToolButton *>(u"supportCopy0"_s)->toolTip(), u"העתק מספר"_s);
    delete english;
}

TEST_F(SupportContactTest, RemovingTheLinkCancelsItsTimers)
{
    link->pointerEntered();
    link->pointerLeft();
    link->copyNumber(0);
    // Both the 180 ms close and the two second mark are pending at this point, and advancing 3 s
    // goes past the two of them.
    delete link;
    clock.advance(3s); // nothing left to fire into
    SUCCEED();
}

TEST_F(SupportContactTest, TheHelpIconIsAGlyphOfTheIconFont)
{
    // A code point the installed icon font lacks draws as an empty box.
    bool found = false;
    for (QLabel *label : link->findChildren<QLabel *>()) {
        if (label->font().family() != materialIconFont(15).family())
            continue;
        found = true;
        const QString text = label->text();
        ASSERT_FALSE(text.isEmpty());
        // The label's font only names the wanted family, while QFontInfo reports the one really
        // used. If another font stands in for it, a glyph check would say nothing about the icon
        // font, so the test is skipped.
        if (!QFontInfo(label->font()).family().contains(u"Material"_s))
            GTEST_SKIP() << "the icon font is not installed here";
        // The text is converted to whole code points because an icon beyond the 16-bit range takes
        // two QChars, and testing one half alone would be meaningless.
        EXPECT_TRUE(QFontMetrics(label->font()).inFontUcs4(text.toUcs4().front()));
    }
    // Guards against passing without a check when no label uses the icon font.
    EXPECT_TRUE(found);
}

} // namespace
} // namespace tv
