// The full-screen editor's key table: every binding with its modifiers,
// the keypad with Num Lock on and off, key repeat, and the backslash by
// character or by the physical key.

#include "app/adjust/full_screen_editor.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Wraps the key data in a synthetic press and asks fullScreenEditorKey for its binding; an empty
// result means the key is not bound. The two zeros after the scan code are the native virtual key
// and native modifiers, which these tests leave unset.
std::optional<EditorKeyBinding> bindingOf(int key, Qt::KeyboardModifiers modifiers, const QString &text = {},
                                          bool repeat = false, quint32 scanCode = 0)
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text, repeat);
    return fullScreenEditorKey(event);
}

TEST(FullScreenEditorKeys, TheBindings)
{
    using A = EditorKeyAction;
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    struct Row
    {
        std::string tag;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // std::nullopt marks a key the editor must leave alone.
        std::optional<EditorKeyBinding> expected;
        bool repeat = false;
        // With 0 there is no physical key to recognise, so such a row can match only by key and
        // character.
        quint32 scanCode = 0;
    };
    // The keypad modifier changes what a key means: plain Left goes to the previous photo, while
    // keypad Left with Num Lock off is the digit 4 and sets four copies. Shift is accepted for
    // plus, minus and backslash but not for arrows or digits, and Control blocks the keys tried
    // with it. Scan code 51 is enough for the backslash even when the key types | or `, and the
    // backslash character is enough under another code such as 94. Holding repeats the arrows and
    // exposure, but a held backslash gives nothing, since repeats would flip the view back and
    // forth.
    std::vector<Row> rows = {
        {"Escape", Qt::Key_Escape, none, {}, EditorKeyBinding {A::close}},
        {"Left", Qt::Key_Left, none, {}, EditorKeyBinding {A::previous}},
        {"Right", Qt::Key_Right, none, {}, EditorKeyBinding {A::next}},
        {"Right held", Qt::Key_Right, none, {}, EditorKeyBinding {A::next}, true},
        {"=", Qt::Key_Equal, none, u"="_s, EditorKeyBinding {A::exposureUp}},
        {"Shift =", Qt::Key_Equal, shift, u"="_s, EditorKeyBinding {A::exposureUp}},
        {"+", Qt::Key_Plus, none, u"+"_s, EditorKeyBinding {A::exposureUp}},
        {"+ typed with Shift", Qt::Key_Plus, shift, u"+"_s, EditorKeyBinding {A::exposureUp}},
        {"keypad +", Qt::Key_Plus, keypad, u"+"_s, EditorKeyBinding {A::exposureUp}},
        {"+ held", Qt::Key_Plus, none, u"+"_s, EditorKeyBinding {A::exposureUp}, true},
        {"-", Qt::Key_Minus, none, u"-"_s, EditorKeyBinding {A::exposureDown}},
        {"Shift -", Qt::Key_Underscore, shift, u"_"_s, EditorKeyBinding {A::exposureDown}},
        {"keypad -", Qt::Key_Minus, keypad, u"-"_s, EditorKeyBinding {A::exposureDown}},
        {"backslash", Qt::Key_Backslash, none, u"\\"_s, EditorKeyBinding {A::toggleBeforeAfter}},
        {"Shift backslash", Qt::Key_Bar, shift, u"|"_s, EditorKeyBinding {A::toggleBeforeAfter}, false, 51},
        {"backslash on another layout's key", Qt::Key_Dead_Grave, none, u"`"_s, EditorKeyBinding {A::toggleBeforeAfter},
         false, 51},
        {"backslash typed elsewhere", Qt::Key_Backslash, shift, u"\\"_s, EditorKeyBinding {A::toggleBeforeAfter}, false,
         94},
        {"backslash held", Qt::Key_Backslash, none, u"\\"_s, std::nullopt, true, 51},
        {"Control backslash", Qt::Key_Backslash, Qt::ControlModifier, u"\\"_s, std::nullopt, false, 51},
        {"Alt backslash", Qt::Key_Backslash, Qt::AltModifier, u"\\"_s, std::nullopt, false, 51},
        {"Control Left", Qt::Key_Left, Qt::ControlModifier, {}, std::nullopt},
        {"Shift Right", Qt::Key_Right, shift, {}, std::nullopt},
        {"Shift 7", Qt::Key_7, shift, u"&"_s, std::nullopt},
        {"Control +", Qt::Key_Plus, Qt::ControlModifier, {}, std::nullopt},
        {"Control keypad 3", Qt::Key_3, keypad | Qt::ControlModifier, {}, std::nullopt},
        {"a letter", Qt::Key_A, none, u"a"_s, std::nullopt},
        {"keypad Home, Num Lock off", Qt::Key_Home, keypad, {}, EditorKeyBinding {A::setCopies, 7}},
        {"keypad Insert, Num Lock off", Qt::Key_Insert, keypad, {}, EditorKeyBinding {A::setCopies, 0}},
        {"keypad Left, Num Lock off", Qt::Key_Left, keypad, {}, EditorKeyBinding {A::setCopies, 4}},
        {"keypad Clear, Num Lock off", Qt::Key_Clear, keypad, {}, EditorKeyBinding {A::setCopies, 5}},
        {"keypad PageUp, Num Lock off", Qt::Key_PageUp, keypad, {}, EditorKeyBinding {A::setCopies, 9}},
    };
    // Adds both variants of the ten digits. Qt numbers Key_0 to Key_9 consecutively, so Key_0 +
    // digit is the key for that digit, and the digit itself is the expected copy count.
    for (int digit = 0; digit <= 9; ++digit) {
        const QString text = QString::number(digit);
        rows.push_back(
            {"main " + text.toStdString(), Qt::Key_0 + digit, none, text, EditorKeyBinding {A::setCopies, digit}});
        rows.push_back(
            {"keypad " + text.toStdString(), Qt::Key_0 + digit, keypad, text, EditorKeyBinding {A::setCopies, digit}});
    }
    // Repeating a digit is harmless, as it sets the same count again, so it stays bound while
    // held.
    rows.push_back({"7 held", Qt::Key_7, none, u"7"_s, EditorKeyBinding {A::setCopies, 7}, true});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Compares whole optionals, so a row fails on a wrong action, a wrong copy count, or a
        // binding where none is expected.
        EXPECT_EQ(bindingOf(row.key, row.modifiers, row.text, row.repeat, row.scanCode), row.expected);
    }
}

// The three events share the key, scan code and text, so only the event type or the modifier can
// decide the result. A release must not count, or one tap would toggle twice.
TEST(FullScreenEditorKeys, TheBackslashTakesOnlyKeyDowns)
{
    const QKeyEvent up(QEvent::KeyRelease, Qt::Key_Backslash, Qt::NoModifier, 51, 0, 0, u"\\"_s);
    EXPECT_FALSE(backslashActivator(up));
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Backslash, Qt::NoModifier, 51, 0, 0, u"\\"_s);
    EXPECT_TRUE(backslashActivator(down));
    // Meta joins Control and Alt among the modifiers that keep the backslash from toggling.
    const QKeyEvent meta(QEvent::KeyPress, Qt::Key_Backslash, Qt::MetaModifier, 51, 0, 0, u"\\"_s);
    EXPECT_FALSE(backslashActivator(meta));
}

} // namespace
} // namespace tv
