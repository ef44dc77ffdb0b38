/*
 * Drives the magnet size dialog the way a user does, typing into its fields and clicking its rows
 * and buttons, and checks the outcome in the dialog's state and look, in the size manager, and in
 * the preferences beneath. The fixture makes a preferences file and a manager over it; open() then
 * builds a dialog on that manager and records confirmed sizes in picked. Sizes must be added to
 * the manager, and the current size set, before open() when a test wants the dialog to start with
 * them. Expected messages are Hebrew, and the language switch is shared by the whole process, so
 * the fixture resets it before and after its tests.
 */
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/app_dialogs.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    // QImage::save does not create missing folders, it just returns false, so the folder has to
    // exist before a path is handed out.
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// Unwraps the result without a check, so pass only names and sides that MagnetSize::custom
// accepts.
MagnetSize customSize(const QString &name, double width, double height, int64_t ms)
{
    return MagnetSize::custom(name, width, height, ms).value();
}

class MagnetSizeDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isEnglishNotifier().setValue(false);
        prefs = std::make_unique<Preferences>(QString::fromStdString(testing::makeTempDir("prefs")) + u"/p.json"_s);
        manager = std::make_unique<MagnetSizeManager>(prefs.get());
    }
    // The screenshot test ends its loop in English; without this reset, later tests in the same
    // process would read English texts where they expect Hebrew.
    void TearDown() override { isEnglishNotifier().setValue(false); }

    // The caller owns the dialog, which must not outlive the fixture because its callback writes
    // to picked. An onSelected already set in the options is replaced. A second call gives a new
    // dialog over the same manager, so sizes carry over but the form does not.
    std::unique_ptr<MagnetSizeDialog> open(MagnetSizeDialogState::Options options = {})
    {
        options.onSelected = [this](const MagnetSize &size) { picked.push_back(size); };
        auto dialog = std::make_unique<MagnetSizeDialog>(*manager, std::move(options));
        dialog->show();
        return dialog;
    }

    // Looks the button up by object name, which is the same in both languages while the label is
    // not. Gives null when the dialog has no such button.
    static QPushButton *button(QWidget *dialog, const char *name)
    {
        return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Returns nothing because ASSERT_NE needs a void function. A missing field ends only this
    // helper; the calling test records the failure and runs on.
    static void type(QWidget *dialog, const char *field, const QString &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        // keyClicks adds to the text already there, so a field typed into twice would otherwise
        // hold both values.
        edit->clear();
        // Typed key by key where the test keyboard has the keys.
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
            QTest::keyClicks(edit, text);
        else
            edit->setText(text);
    }

    // The titles of the rows on show, in order.
    static QStringList rowTitles(MagnetSizeDialog &dialog)
    {
        QStringList titles;
        // isVisibleTo asks whether a row would show together with the dialog, so rows hidden
        // inside it are left out whether or not the dialog itself is on screen.
        for (auto *row : dialog.findChildren<MagnetSizeRow *>(QString::fromLatin1(kMagnetRowName))) {
            if (row->isVisibleTo(&dialog))
                titles << row->look().title;
        }
        return titles;
    }

    // Declared before the manager, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the manager goes first.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<MagnetSizeManager> manager;
    // Sizes passed to onSelected, in order. It gathers over all dialogs opened in one test, so a
    // test that loops has to clear it.
    std::vector<MagnetSize> picked;
};

// Runs without the fixture, so it relies on the language switch standing at Hebrew when it starts.
TEST(MagnetSizeFormChecks, EachFieldStopsAtItsFirstProblem)
{
    struct Row
    {
        const char *tag;
        MagnetSide side;
        QString text;
        std::optional<QString> message;
    };
    // Both limits are inclusive: 1 and 50 pass, 0.99 and 50.5 do not. The checks go from blank to
    // not positive to too small, so 0 is told to be positive and not that the minimum is 1. A lone
    // point is not blank, yet gives no positive number. Blanks around a number are ignored, as
    // with 10.5.
    const Row rows[] = {
        {"blank width", MagnetSide::width, u"  "_s, u"נדרש רוחב"_s},
        {"lone point", MagnetSide::width, u"."_s, u"רוחב חייב להיות חיובי"_s},
        {"zero", MagnetSide::width, u"0"_s, u"רוחב חייב להיות חיובי"_s},
        {"half a centimetre", MagnetSide::width, u"0.5"_s, u"רוחב מינימלי: 1 ס\"מ"_s},
        {"one", MagnetSide::width, u"1"_s, std::nullopt},
        {"fifty", MagnetSide::width, u"50"_s, std::nullopt},
        {"fifty and a half", MagnetSide::width, u"50.5"_s, u"רוחב מקסימלי: 50 ס\"מ"_s},
        {"blank height", MagnetSide::height, QString(), u"נדרש גובה"_s},
        {"height too small", MagnetSide::height, u"0.99"_s, u"גובה מינימלי: 1 ס\"מ"_s},
        {"height too large", MagnetSide::height, u"80"_s, u"גובה מקסימלי: 50 ס\"מ"_s},
        {"height with blanks", MagnetSide::height, u" 10.5 "_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(validateMagnetSide(row.side, row.text), row.message);
    }
    EXPECT_EQ(validateMagnetName(u"   "_s), u"נדרש שם למגנט"_s);
    EXPECT_EQ(validateMagnetName(u"מגנט"_s), std::nullopt);
}

TEST(MagnetSizeTitles, BuiltInByNameCustomBySides)
{
    EXPECT_EQ(magnetSizeTitle(builtInMagnetSizes()[0]), u"7.5x10 ס״מ"_s);
    // Sides are shown with at most one decimal: 5 stays 5 and 7.26 becomes 7.3. The custom name
    // does not appear in the title.
    EXPECT_EQ(magnetSizeTitle(customSize(u"mine"_s, 5, 7.26, 1)), u"5x7.3 ס״מ"_s);
}

TEST_F(MagnetSizeDialogTest, ListsBuiltInThenCustomSizesWithTheSelectionMarked)
{
    (void)manager->addCustomSize(customSize(u"a"_s, 6, 9, 1));
    // Set before the dialog is opened, since with no size in the options the dialog takes its
    // first selection from the manager.
    manager->setCurrentSize(builtInMagnetSizes()[1]);
    auto dialog = open();
    EXPECT_EQ(rowTitles(*dialog),
              (QStringList {u"7.5x10 ס״מ"_s, u"10x15 ס״מ"_s, u"20x15 ס״מ"_s, u"10x10 ס״מ"_s, u"6x9 ס״מ"_s}));
    const auto rows = dialog->findChildren<MagnetSizeRow *>(QString::fromLatin1(kMagnetRowName));
    // Stops the test here when the count is wrong, because rows are reached by index below.
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->look().selected, i == 1) << "the manager's current size";
        EXPECT_EQ(rows[i]->look().deletable, i == 4) << "only custom sizes";
    }
    // The rows found before the click are read again after it, so the dialog has to update its
    // rows in place and not replace them with new ones.
    QTest::mouseClick(rows[3], Qt::LeftButton);
    EXPECT_EQ(dialog->state().selected()->id, u"size_10x10"_s);
    EXPECT_TRUE(rows[3]->look().selected);
    EXPECT_FALSE(rows[1]->look().selected);
}

TEST_F(MagnetSizeDialogTest, ConfirmingChangesTheCurrentSizeOnlyWithSaveAsCurrent)
{
    for (const bool saveAsCurrent : {true, false}) {
        SCOPED_TRACE(saveAsCurrent);
        manager->setCurrentSize(defaultMagnetSize());
        // Clears the stored value after the current size is reset, so a value found at the end can
        // only have come from confirming.
        prefs->remove(u"current_magnet_size"_s);
        picked.clear();
        MagnetSizeDialogState::Options options;
        options.saveAsCurrent = saveAsCurrent;
        // The size in the options wins over the manager's current one: the manager holds the
        // default here, yet confirming without clicking a row gives the third built-in size.
        options.currentSize = builtInMagnetSizes()[2];
        auto dialog = open(options);
        button(dialog.get(), kMagnetConfirmButton)->click();
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(picked[0], builtInMagnetSizes()[2]);
        EXPECT_EQ(dialog->result(), builtInMagnetSizes()[2]);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(manager->currentSize(), saveAsCurrent ? builtInMagnetSizes()[2] : defaultMagnetSize());
        EXPECT_EQ(prefs->getString(u"current_magnet_size"_s).has_value(), saveAsCurrent)
            << "the stored size is left alone without save as current";
    }
}

TEST_F(MagnetSizeDialogTest, CancelClosesWithoutAResult)
{
    auto dialog = open();
    button(dialog.get(), kMagnetCancelButton)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(picked.empty());
    // No result at all, which sets a cancelled dialog apart from one confirmed with the size it
    // started on.
    EXPECT_FALSE(dialog->result());
}

TEST_F(MagnetSizeDialogTest, TheFormShowsEveryFieldsMessageAndSavesNothingWhileInvalid)
{
    auto dialog = open();
    button(dialog.get(), kMagnetAddButton)->click();
    ASSERT_TRUE(dialog->state().customEntryMode());
    // Three problems at once: the name is left blank, 0.5 is under the minimum of 1 and 51 is over
    // the maximum of 50. Saving has to report them together and not stop at the first.
    type(dialog.get(), kMagnetWidthField, u"0.5"_s);
    type(dialog.get(), kMagnetHeightField, u"51"_s);
    button(dialog.get(), kMagnetSaveButton)->click();
    QStringList shown;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisibleTo(dialog.get()) && !label->text().isEmpty())
            shown << label->text();
    }
    EXPECT_TRUE(shown.contains(u"נדרש שם למגנט"_s));
    EXPECT_TRUE(shown.contains(u"רוחב מינימלי: 1 ס\"מ"_s));
    EXPECT_TRUE(shown.contains(u"גובה מקסימלי: 50 ס\"מ"_s));
    EXPECT_TRUE(manager->customSizes().empty());
    // Field problems appear in labels beside the form; messages() holds the outcome of a save, and
    // none took place.
    EXPECT_TRUE(dialog->state().messages().isEmpty());
}

TEST_F(MagnetSizeDialogTest, LettersAndASecondPointCannotBeTyped)
{
    auto dialog = open();
    button(dialog.get(), kMagnetAddButton)->click();
    // The text is plain ASCII, so type() sends it key by key and unwanted keys are dropped one at
    // a time: 1, 2, the first point, 5 and 7 stay, while a, the second point and b are refused,
    // leaving 12.57.
    type(dialog.get(), kMagnetWidthField, u"1a2.5.b7"_s);
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QString::fromLatin1(kMagnetWidthField))->text(), u"12.57"_s);
}

TEST_F(MagnetSizeDialogTest, SavingSelectsTheSizeAndADuplicateSelectsTheListedOne)
{
    const MagnetSize listed = customSize(u"old"_s, 5.004, 7.0, 1);
    (void)manager->addCustomSize(listed);
    struct Row
    {
        const char *tag;
        QString width, height;
        size_t customsAfter;
        bool selectsListed;
    };
    // The order matters, as both rows share one manager. 5 differs from the listed 5.004 by 0.004,
    // under a hundredth, so the count stays at 1. Then 7 by 5 is a different size from 5 by 7, as
    // width and height are not interchangeable, and the count grows to 2.
    const Row rows[] = {
        {"same sides within a hundredth", u"5"_s, u"7"_s, 1, true},
        {"sides swapped", u"7"_s, u"5"_s, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        auto dialog = open();
        button(dialog.get(), kMagnetAddButton)->click();
        // Blanks around the name are cut before the size is saved, which the name check below
        // relies on.
        type(dialog.get(), kMagnetNameField, u"  חדש  "_s);
        type(dialog.get(), kMagnetWidthField, row.width);
        type(dialog.get(), kMagnetHeightField, row.height);
        button(dialog.get(), kMagnetSaveButton)->click();
        EXPECT_EQ(manager->customSizes().size(), row.customsAfter);
        ASSERT_TRUE(dialog->state().selected());
        const MagnetSize selected = *dialog->state().selected();
        if (row.selectsListed) {
            EXPECT_EQ(selected, listed) << "a size the list shows, not an unlisted twin";
        } else {
            EXPECT_EQ(selected, manager->customSizes().back());
            EXPECT_EQ(selected.name, u"חדש"_s);
        }
        EXPECT_FALSE(dialog->state().customEntryMode());
        EXPECT_EQ(dialog->state().messages(), QStringList {u"מידות מותאמות נשמרו בהצלחה"_s});
        // The stored list has to match the one in memory, so the size is still there when the
        // preferences are read again.
        EXPECT_EQ(prefs->getStringList(u"custom_magnet_sizes"_s)->size(), qsizetype(row.customsAfter));
    }
}

TEST_F(MagnetSizeDialogTest, ASizeTheStoreCouldNotKeepIsReported)
{
    // A store whose file is a folder refuses every write.
    Preferences refusing(QString::fromStdString(testing::makeTempDir("prefs_folder")));
    MagnetSizeManager sizes(&refusing);
    MagnetSizeDialog dialog(sizes, {});
    // Sets the form through the state instead of the widgets, so the dialog need not be shown and
    // the outcome depends on the store alone.
    dialog.state().nameText = u"n"_s;
    dialog.state().widthText = u"6"_s;
    dialog.state().heightText = u"8"_s;
    dialog.state().saveCustomSize();
    ASSERT_EQ(dialog.state().messages().size(), 1);
    EXPECT_EQ(dialog.state().messages()[0], u"שגיאה בשמירת מידות: המידות נוספו לרשימה אך לא נשמרו"_s);
    EXPECT_EQ(sizes.customSizes().size(), 1u) << "kept for this run";
}

TEST_F(MagnetSizeDialogTest, DeletingTheCurrentCustomSizeFallsBackToTheDefault)
{
    const MagnetSize mine = customSize(u"שלי"_s, 6, 9, 1);
    (void)manager->addCustomSize(mine);
    manager->setCurrentSize(mine);
    // No comes first: it leaves the size in place for the second pass, while a yes removes it.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        auto dialog = open();
        QString asked;
        // Takes the place of the real question, so no second dialog opens and the answer is known.
        // Set before the click, since the click starts the deletion.
        dialog->state().askDelete = [&](const MagnetSize &size) -> QCoro::Task<bool> {
            asked = size.name;
            co_return answer;
        };
        auto rows = dialog->findChildren<MagnetSizeRow *>(QString::fromLatin1(kMagnetRowName));
        // Custom sizes are listed after the built-in ones, so the last row is the added size.
        QTest::mouseClick(rows.last()->findChild<QWidget *>(QString::fromLatin1(kMagnetRowDeleteName)), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(asked, u"שלי"_s);
        if (!answer) {
            EXPECT_EQ(manager->customSizes().size(), 1u) << "only a yes deletes";
            continue;
        }
        EXPECT_TRUE(manager->customSizes().empty());
        EXPECT_EQ(manager->currentSize(), defaultMagnetSize());
        // The fallback is written to the preferences as well, otherwise the deleted size would
        // still be the stored current one.
        EXPECT_EQ(prefs->getString(u"current_magnet_size"_s), defaultMagnetSize().toJsonText());
        EXPECT_EQ(dialog->state().selected(), defaultMagnetSize());
        EXPECT_EQ(dialog->state().messages(), QStringList {u"מידות מותאמות נמחקו"_s});
        EXPECT_EQ(rowTitles(*dialog).size(), 4);
    }
}

TEST_F(MagnetSizeDialogTest, TheDeleteQuestionNamesTheSize)
{
    const MagnetSize mine = customSize(u"שלי"_s, 6, 9, 1);
    (void)manager->addCustomSize(mine);
    auto dialog = open();
    // Not awaited here, because the deletion is waiting for an answer that this same test has to
    // give further down.
    auto asking = dialog->state().deleteCustomSize(mine);
    QDialog *question = nullptr;
    // The question is found among the top-level windows, leaving out the size dialog. The bound of
    // 100 rounds makes a question that never opens end in a failed assertion and not in an endless
    // loop.
    for (int i = 0; i < 100 && !question; ++i) {
        QApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != dialog.get() && w->isVisible() && qobject_cast<QDialog *>(w))
                question = qobject_cast<QDialog *>(w);
        }
    }
    ASSERT_NE(question, nullptr);
    QStringList texts;
    for (QLabel *label : question->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"מחיקת מידות מותאמות"_s));
    EXPECT_TRUE(texts.contains(u"האם אתה בטוח שברצונך למחוק את \"שלי\"?"_s));
    question->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    for (int i = 0; i < 100 && !manager->customSizes().empty(); ++i)
        QApplication::processEvents();
    EXPECT_TRUE(manager->customSizes().empty());
}

TEST_F(MagnetSizeDialogTest, ScreenshotsOfTheListAndTheFormInBothLanguages)
{
    (void)manager->addCustomSize(customSize(u"מגנט קטן"_s, 5, 7.5, 1));
    for (const bool english : {false, true}) {
        // Switched before the dialog is built, so its texts and its layout direction both come
        // from the new language.
        isEnglishNotifier().setValue(english);
        const QString language = english ? u"english"_s : u"hebrew"_s;
        auto dialog = open();
        QApplication::processEvents();
        EXPECT_EQ(dialog->width(), MagnetSizeDialog::kWidth);
        EXPECT_LE(dialog->height(), MagnetSizeDialog::kMaxHeight);
        EXPECT_EQ(dialog->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        const QString confirm = button(dialog.get(), kMagnetConfirmButton)->text();
        EXPECT_EQ(confirm, english ? u"Choose size"_s : u"בחר גודל"_s);
        const QString list = screenshotPath(u"magnet_size_list_"_s + language + u".png"_s);
        EXPECT_TRUE(dialog->grab().toImage().save(list));
        std::cout << "screenshot: " << list.toStdString() << std::endl;

        button(dialog.get(), kMagnetAddButton)->click();
        // An invalid width keeps the form open after the save click, so the picture shows the form
        // with its messages.
        type(dialog.get(), kMagnetWidthField, u"0.5"_s);
        button(dialog.get(), kMagnetSaveButton)->click();
        QApplication::processEvents();
        const QString form = screenshotPath(u"magnet_size_form_"_s + language + u".png"_s);
        EXPECT_TRUE(dialog->grab().toImage().save(form));
        std::cout << "screenshot: " << form.toStdString() << std::endl;
        EXPECT_EQ(button(dialog.get(), kMagnetSaveButton)->text(), english ? u"Save dimensions"_s : u"שמור מידות"_s);
    }
}

} // namespace
} // namespace tv
