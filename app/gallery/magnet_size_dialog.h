#pragma once

// The magnet size picker: the built-in and custom sizes of
// MagnetSizeManager as a list of radio rows, a form for a new custom size,
// and the delete of a custom one. The home screen opens it to change the
// application's size (save as current); the enlargements page and the
// collage editor only to pick one for themselves.

#include "app/core/clock.h"
#include "app/model/magnet_size.h"

#include <QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QShowEvent;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tv {

class MagnetSizeManager;

// A row's title: "{0} ס״מ" with a built-in size's name, "{0}x{1} ס״מ" with
// a custom size's sides at one decimal without a trailing ".0".
QString magnetSizeTitle(const MagnetSize &size);

// The form's checks, run on save only; the message, or none when valid.
std::optional<QString> validateMagnetName(const QString &text);
enum class MagnetSide { width, height };
std::optional<QString> validateMagnetSide(MagnetSide side, const QString &text);

class MagnetSizeDialogState : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::optional<MagnetSize> currentSize; // none: the manager's current size
        std::function<void(const MagnetSize &)> onSelected;
        bool saveAsCurrent = false;
    };

    MagnetSizeDialogState(MagnetSizeManager &manager, Options options, QObject *parent = nullptr);

    MagnetSizeManager &manager() const { return m_manager; }
    const std::optional<MagnetSize> &selected() const { return m_selected; }
    bool customEntryMode() const { return m_customEntry; }

    // The form's three texts as typed, and each field's message from the
    // last save (none while valid or before a save).
    QString nameText;
    QString widthText;
    QString heightText;
    std::optional<QString> nameError;
    std::optional<QString> widthError;
    std::optional<QString> heightError;

    // Makes the size the selection, leaves the form and clears it.
    void selectSize(const MagnetSize &size);
    void openCustomEntry();
    // Back to the list, the form cleared.
    void closeCustomEntry();

    // "בחר גודל": with save as current the size becomes the manager's
    // current one first; then the opener hears of it and the dialog closes
    // (confirmed). Nothing happens without a selection.
    void confirmSelection();
    // "שמור מידות": checks the form, builds and adds the size, selects it.
    void saveCustomSize();
    // A custom row's delete button: asks first (askDelete), then removes.
    QCoro::Task<> deleteCustomSize(MagnetSize size);

    // The dialog's question before a delete; true deletes.
    std::function<QCoro::Task<bool>(const MagnetSize &)> askDelete;
    // The dialog's short message; error for a failure.
    std::function<void(const QString &, bool error)> showMessage;
    // Every message shown, for tests.
    const QStringList &messages() const { return m_messages; }

signals:
    void changed();
    void confirmed(const tv::MagnetSize &size);

private:
    void message(const QString &text, bool error);
    void clearForm();

    MagnetSizeManager &m_manager;
    Options m_options;
    std::optional<MagnetSize> m_selected;
    bool m_customEntry = false;
    QStringList m_messages;
};

// One size of the list: its radio, its title and, for a custom size, its
// delete button. The dialog keeps its rows and changes their looks.
class MagnetSizeRow : public QFrame
{
    Q_OBJECT
public:
    struct Look
    {
        QString title;
        bool selected = false;
        bool deletable = false;
        bool operator==(const Look &) const = default;
    };

    explicit MagnetSizeRow(QWidget *parent);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }

signals:
    void picked();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyLook();

    QRadioButton *m_radio;
    QLabel *m_title;
    QToolButton *m_delete;
    Look m_look {QStringLiteral("-"), true, true};
};

class MagnetSizeDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kMaxHeight = 600;
    static constexpr std::chrono::milliseconds kMessageDuration {2000};

    MagnetSizeDialog(MagnetSizeManager &manager, MagnetSizeDialogState::Options options, QWidget *parent = nullptr,
                     Clock &clock = systemClock());

    MagnetSizeDialogState &state() const { return *m_state; }
    // The size confirmed, none until then.
    const std::optional<MagnetSize> &result() const { return m_result; }

    // Brings every part up to date with the state and the manager's sizes.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildRows(const std::vector<MagnetSize> &sizes);
    void fitListHeight();

    MagnetSizeDialogState *m_state;
    Clock &m_clock;
    std::optional<MagnetSize> m_result;
    std::vector<MagnetSize> m_shownSizes; // the sizes the rows show, row order
    QLabel *m_subtitle;
    QToolButton *m_back;
    QStackedWidget *m_pages;
    QScrollArea *m_listScroll;
    QWidget *m_list;
    QVBoxLayout *m_builtInRows;
    QWidget *m_customGap;
    QVBoxLayout *m_customRows;
    std::vector<MagnetSizeRow *> m_rows;
    QLineEdit *m_name;
    QLineEdit *m_width;
    QLineEdit *m_height;
    QLabel *m_nameError;
    QLabel *m_widthError;
    QLabel *m_heightError;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QPushButton *m_save;
};

// Shows the dialog over the parent's window; the confirmed size, or none
// when it was cancelled or closed.
QCoro::Task<std::optional<MagnetSize>> showMagnetSizeDialog(QWidget *parent, MagnetSizeManager &manager,
                                                            MagnetSizeDialogState::Options options,
                                                            Clock &clock = systemClock());

// Object names tests find the dialog's parts by.
inline constexpr const char *kMagnetSizeDialogName = "magnetSizeDialog";
inline constexpr const char *kMagnetRowName = "magnetSizeRow";
inline constexpr const char *kMagnetRowDeleteName = "magnetSizeDelete";
inline constexpr const char *kMagnetAddButton = "magnetSizeAdd";
inline constexpr const char *kMagnetConfirmButton = "magnetSizeConfirm";
inline constexpr const char *kMagnetSaveButton = "magnetSizeSave";
inline constexpr const char *kMagnetCancelButton = "magnetSizeCancel";
inline constexpr const char *kMagnetNameField = "magnetNameField";
inline constexpr const char *kMagnetWidthField = "magnetWidthField";
inline constexpr const char *kMagnetHeightField = "magnetHeightField";

} // namespace tv
