// Every page of the route table, shown in the whole app, while the language
// changes under it and on the settings page opened over it: once in English
// no Hebrew text of the texts table is left on screen, and back in Hebrew
// none of its English texts is.

#include "app/core/texts.h"
#include "app/shell/app_root.h"
#include "app/startup/app_startup.h"
#include "home/app_run_support.h"
#include "support/host_harness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using tv::testing::spinUntil;

// The texts of one language in the table: whole texts, and the ones with
// placeholders as patterns. Rows the same in both languages (names,
// figures) belong to neither.
class LanguageTexts
{
public:
    explicit LanguageTexts(bool hebrew)
    {
        static const QRegularExpression placeholder(uR"(\\\{\d+\\\})"_s);
        static const QRegularExpression letter(u"\\p{L}"_s);
        for (auto it = englishTexts().cbegin(); it != englishTexts().cend(); ++it) {
            if (it.key() == it.value())
                continue;
            const QString text = hebrew ? it.key() : it.value();
            if (!text.contains(u'{')) {
                m_whole.insert(text);
                continue;
            }
            QString pattern = QRegularExpression::escape(text);
            pattern.replace(placeholder, u".*"_s);
            // A text that is placeholders and signs would match anything.
            if (QString(pattern).remove(u".*"_s).contains(letter))
                m_patterns.append(QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                     QRegularExpression::DotMatchesEverythingOption));
        }
    }

    bool contains(const QString &shown) const
    {
        if (m_whole.contains(shown))
            return true;
        return std::any_of(m_patterns.begin(), m_patterns.end(),
                           [&](const QRegularExpression &p) { return p.match(shown).hasMatch(); });
    }

private:
    QSet<QString> m_whole;
    QList<QRegularExpression> m_patterns;
};

// What the page shows as text: labels, buttons, fields' hints, tabs,
// lists' current entries and the tooltips of what is shown.
QStringList shownTexts(QWidget *page)
{
    QStringList out;
    QList<QWidget *> widgets = page->findChildren<QWidget *>();
    widgets.prepend(page);
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        out << w->toolTip();
        if (auto *label = qobject_cast<QLabel *>(w))
            out << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out << button->text();
        else if (auto *line = qobject_cast<QLineEdit *>(w))
            out << line->placeholderText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            out << plain->placeholderText();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            out << combo->currentText();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            out << group->title();
        else if (auto *tabs = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                out << tabs->tabText(i) << tabs->tabToolTip(i);
    }
    out.removeAll(QString());
    return out;
}

// The texts of the other language on the page, one a line; empty when
// there is none.
std::string leftOver(QWidget *page, const LanguageTexts &other)
{
    QStringList left;
    for (const QString &text : shownTexts(page))
        if (other.contains(text))
            left << text;
    left.removeDuplicates();
    return left.join(u'\n').toStdString();
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(RouteLanguages, EveryPageReadsItsTextsAgainWhenTheLanguageChanges)
{
    tv::testing::HostHarness host;
    tv::testing::AppRun app;
    ASSERT_TRUE(app.start(host.messenger()));
    const LanguageTexts hebrew(true);
    const LanguageTexts english(false);
    AppRoot *root = appRoot();
    ASSERT_NE(root, nullptr);

    // Pages that still keep texts of the language they were built in; each
    // comes off this list with the change that makes it read them again.
    const QStringList notYet = {};
    QStringList names = appRoutes().names();
    names.sort();
    for (const QString &route : notYet)
        names.removeAll(route);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &route : std::as_const(names)) {
        SCOPED_TRACE(route.toStdString());
        QWidget *page = route == routes::home ? root->currentPage() : root->pushNamed(route);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(spinUntil([&] { return page->isVisible(); }));
        settle();
        EXPECT_EQ(leftOver(page, english), "") << "English on a Hebrew page before any change";

        setAppLanguage(true);
        settle();
        EXPECT_EQ(leftOver(page, hebrew), "") << "Hebrew left on the English page";
        setAppLanguage(false);
        settle();
        EXPECT_EQ(leftOver(page, english), "") << "English left on the Hebrew page";

        // As the photographer does it: the language changed on the
        // settings page opened over this one, then back.
        if (route != routes::settings) {
            const auto switchFromSettings = [&](bool toEnglish) {
                QWidget *settings = root->pushNamed(routes::settings);
                ASSERT_NE(settings, nullptr);
                settle();
                setAppLanguage(toEnglish);
                settle();
                root->pop();
                ASSERT_TRUE(spinUntil([&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return root->currentPage() == page && page->isVisible();
                }));
                settle();
            };
            switchFromSettings(true);
            EXPECT_EQ(leftOver(page, hebrew), "") << "Hebrew left after the settings page switched to English";
            switchFromSettings(false);
            EXPECT_EQ(leftOver(page, english), "") << "English left after the settings page switched to Hebrew";
        }

        if (route != routes::home) {
            root->pop();
            ASSERT_TRUE(app.waitForHome());
        }
    }
}

} // namespace
