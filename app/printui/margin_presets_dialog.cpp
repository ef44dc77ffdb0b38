/*
 * Builds the dialog that applies margin presets to the sidebar state and adds or deletes the
 * user's own. The parts are made first and collected in display order, then the frame, then the
 * list and the handlers that need the frame, and last the column that holds them all. Built-in and
 * user entries work alike: they read the save box when clicked, close the dialog and hand the four
 * margins to the state. After an add or a delete the user list is rebuilt from the state, never
 * patched row by row.
 */
#include "app/printui/margin_presets_dialog.h"

#include "app/core/log.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/gallery/scrollable_dialog_frame.h"
#include "app/printui/print_prefs.h"
#include "app/printui/print_sidebar_state.h"
#include "app/shell/app_theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// For display only: 3.14 reads "3.1", while a click applies the preset's unrounded margins.
QString oneDecimal(double mm)
{
    return QString::number(mm, 'f', 1);
}

// The user presets' part of the dialog, refilled after an add or a delete.
class UserPresetList : public QWidget
{
public:
    UserPresetList(PrintSidebarState &state, QCheckBox *saveBox, QDialog *dialog)
        : m_state(&state)
        , m_saveBox(saveBox)
        , m_dialog(dialog)
    {
        setObjectName(u"userMarginPresets"_s);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        refill();
    }

    void refill()
    {
        // takeAt() hands the item over, so both it and its widget are deleted here. Deleting the
        // scroll area takes its rows, buttons and their connections along.
        while (QLayoutItem *item = m_column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const std::vector<MarginPreset> &presets = m_state->values().marginPresets;
        if (presets.empty()) {
            auto *none = new TextLabel(tv::tr(u"אין פריסטים, אפשר להוסיף בעזרת הכפתור למטה"_s));
            none->setWordWrap(true);
            m_column->addWidget(none);
            return;
        }
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // A longer list scrolls inside its own area instead of stretching the dialog.
        scroll->setMaximumHeight(220);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        for (const MarginPreset &preset : presets) {
            auto *row = new QHBoxLayout;
            // The second line gives the margins as top, bottom, left, right, which is not the
            // order applyMarginPreset() takes: top 3, right 4, bottom 5, left 6 reads 3.0, 5.0,
            // 6.0, 4.0.
            auto *entry = new QPushButton(preset.name + u'\n'
                                          + tv::tr(u"עליון {0} | תחתון {1} | שמאל {2} | ימין {3}"_s,
                                                   {oneDecimal(preset.top), oneDecimal(preset.bottom),
                                                    oneDecimal(preset.left), oneDecimal(preset.right)}));
            entry->setObjectName(u"userPreset"_s);
            entry->setFlat(true);
            auto *remove = new QToolButton;
            remove->setObjectName(u"deletePreset"_s);
            remove->setText(u"🗑"_s);
            remove->setToolTip(tv::tr(u"מחק פריסט"_s));
            row->addWidget(entry, 1);
            row->addWidget(remove);
            rows->addLayout(row);
            // The preset is captured by value, since the state's list can change while the row is
            // on screen.
            QObject::connect(entry, &QPushButton::clicked, this, [this, preset] {
                // The box counts only while a printer is selected, and both are read at the click,
                // not when the row is made.
                const bool save = m_saveBox->isChecked() && m_state->values().selectedPrinter;
                // Taken out of the member first, because closing the dialog leads to its deletion
                // and this list goes with it.
                PrintSidebarState *state = m_state;
                m_dialog->close();
                state->applyMarginPreset(preset.name, save, preset.top, preset.right, preset.bottom, preset.left);
            });
            QObject::connect(remove, &QToolButton::clicked, this, [this, id = preset.id] {
                // A failed delete is only logged; the refill still runs and shows whatever the
                // state holds.
                logIfFailed(m_state->deleteMarginPreset(id));
                // The refill deletes the very button whose click is being handled, so it waits for
                // the event loop. With this list as context, the call is dropped if the list goes
                // first.
                QTimer::singleShot(0, this, [this] { refill(); });
            });
        }
        scroll->setWidget(list);
        m_column->addWidget(scroll);
    }

private:
    // The state is not owned by the dialog and may go before it.
    QPointer<PrintSidebarState> m_state;
    // This and the dialog are plain pointers, used only in click handlers: both belong to the
    // widget tree this list joins.
    QCheckBox *m_saveBox;
    QDialog *m_dialog;
    QVBoxLayout *m_column;
};

} // namespace

// Returns while the dialog is still open. Choices reach the state through the click handlers, so
// there is no result to wait for.
ScrollableDialogFrame *showMarginPresetsDialog(PrintSidebarState &state, QWidget *parent)
{
    auto *title = new TextLabel(tv::tr(u"בחר פריסט שוליים"_s));
    QFont titleFont = currentAppTheme().text.titleMedium.font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);

    // The order in which parts are appended is their order from top to bottom. They have no parent
    // until the column's layout adopts them at the end.
    QList<QWidget *> content;
    // Placed first but filled later, because its buttons capture the dialog.
    auto *builtIns = new QWidget;
    auto *builtInColumn = new QVBoxLayout(builtIns);
    builtInColumn->setContentsMargins(0, 0, 0, 0);
    content << builtIns;

    auto *saveBox = new QCheckBox(tv::tr(u"שמור למדפסת הנוכחית"_s));
    saveBox->setObjectName(u"saveForPrinter"_s);
    content << saveBox;
    // Decided once, at opening; the click handlers check the printer again.
    if (!state.values().selectedPrinter) {
        auto *noPrinter = new TextLabel(tv::tr(u"אין מדפסת נבחרת"_s));
        QPalette palette = noPrinter->palette();
        palette.setColor(QPalette::WindowText, currentAppTheme().colors.error);
        noPrinter->setPalette(palette);
        content << noPrinter;
    }
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    content << line;
    content << new TextLabel(tv::tr(u"פריסטים של המשתמש"_s));

    auto *close = new QPushButton(tv::tr(u"סגור"_s));
    auto *dialog = new ScrollableDialogFrame(title, {}, {close}, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(u"marginPresetsDialog"_s);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);

    auto *users = new UserPresetList(state, saveBox, dialog);
    content << users;
    auto *add = new QPushButton(tv::tr(u"הוסף פריסט חדש מהערכים הנוכחיים"_s));
    add->setObjectName(u"addPreset"_s);
    content << add;

    // The handlers outlive this call, and the state may be destroyed while the dialog is open; a
    // built-in entry then does nothing.
    QPointer<PrintSidebarState> guarded(&state);
    for (const BuiltInMarginPreset &preset : builtInMarginPresets()) {
        auto *entry = new QPushButton(preset.label);
        entry->setObjectName(u"builtInPreset"_s);
        entry->setFlat(true);
        builtInColumn->addWidget(entry);
        QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, saveBox, guarded, preset] {
            if (!guarded)
                return;
            const bool save = saveBox->isChecked() && guarded->values().selectedPrinter;
            dialog->close();
            guarded->applyMarginPreset(preset.name, save, preset.top, preset.right, preset.bottom, preset.left);
        });
    }
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, users, guarded] {
        QInputDialog ask(dialog);
        ask.setWindowTitle(tv::tr(u"שם לפריסט"_s));
        ask.setLabelText(tv::tr(u"שם לפריסט"_s));
        ask.setTextValue(QString());
        ask.setOkButtonText(tv::tr(u"שמור"_s));
        ask.setCancelButtonText(tv::tr(u"בטל"_s));
        // The input dialog has no placeholder setting of its own, so its line edit is looked up
        // among its children.
        if (QLineEdit *field = ask.findChild<QLineEdit *>())
            field->setPlaceholderText(tv::tr(u"למשל: DNP עדין / מסגרת צרה"_s));
        // exec() runs its own event loop, in which the state can go away, so the guard is tested
        // after it and not before.
        if (ask.exec() != QDialog::Accepted || !guarded)
            return;
        logIfFailed(guarded->addMarginPreset(ask.textValue()));
        // Unlike a delete, this can refill at once: the add button is not part of the list being
        // rebuilt.
        users->refill();
    });

    // The frame takes its content at construction; the parts made above go
    // into its scrolling column now that the dialog they close exists.
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 0, 16, 0);
    for (QWidget *part : std::as_const(content))
        columnLayout->addWidget(part);
    dialog->contentArea()->setWidget(column);
    dialog->open();
    return dialog;
}

} // namespace tv
