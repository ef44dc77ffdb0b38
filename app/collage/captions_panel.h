#pragma once

// The text tab: the add button, three quick captions, the list of the
// collage's captions and, for the selected one, its editor (text, font,
// size, the bold, shadow and backing toggles, centring, colour, delete).
// The panel follows the controller on every notification; typing in the
// text field is one undo step from the first key to leaving the field,
// and a caption left empty goes with that step.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;

namespace tv {

class Clock;
class CollageController;
class ColorSwatchRow;
class ContinuousSlider;
class SystemFontsService;

// The caption editor's ten swatches.
const QList<std::uint32_t> &captionPalette();

// Day, month and year as 05.03.2026, in local time.
QString captionDateText(const Clock &clock);

// One caption of the list: its text on at most two lines, highlighted
// while selected; a click selects it.
class CaptionRow : public QWidget
{
    Q_OBJECT
public:
    explicit CaptionRow(QWidget *parent = nullptr);
    void setLook(const QString &text, bool selected);
    QString text() const;
    bool isSelected() const { return m_selected; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    bool m_selected = false;
    // 0 plain .. 1 highlighted, eased over 200 ms on a change of selection.
    double m_highlight = 0;
    QVariantAnimation *m_fade;
};

class CaptionsPanel : public QWidget
{
    Q_OBJECT
public:
    CaptionsPanel(CollageController &controller, SystemFontsService *fonts, Clock &clock, QWidget *parent = nullptr);
    ~CaptionsPanel() override;

    QPushButton *addButton() const { return m_add; }
    const std::vector<QPushButton *> &quickButtons() const { return m_quick; }
    QLabel *listHeading() const { return m_listHeading; }
    // The rows on show, in caption order.
    std::vector<CaptionRow *> rows() const;
    QLabel *hint() const { return m_hint; }
    QWidget *editor() const { return m_editor; }
    QPlainTextEdit *textField() const { return m_text; }
    QComboBox *fontList() const { return m_font; }
    ContinuousSlider *sizeSlider() const { return m_size; }
    QPushButton *boldToggle() const { return m_bold; }
    QPushButton *shadowToggle() const { return m_shadow; }
    QPushButton *backingToggle() const { return m_backing; }
    QPushButton *centreButton() const { return m_centre; }
    ColorSwatchRow *colors() const { return m_colors; }
    QPushButton *deleteButton() const { return m_delete; }
    bool typing() const { return m_typing; }

signals:
    // The add button: the editor asks for the text.
    void addRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void syncTextField(const std::optional<QString> &id, const QString &text);
    void onTextEdited();
    void endTypingRun();
    QCoro::Task<> chooseFont(int index);
    QCoro::Task<> loadFamilies();
    // Changes the selected caption, one undo step unless told otherwise.
    template<typename F> void editSelected(F &&change, bool recordUndo = true);

    CollageController &m_controller;
    SystemFontsService *m_fonts;
    Clock &m_clock;
    QStringList m_fontFamilies;
    std::optional<QString> m_syncedCaptionId;
    bool m_typing = false;
    std::optional<QString> m_typingCaptionId;
    bool m_filling = false;
    QPushButton *m_add;
    std::vector<QPushButton *> m_quick;
    QLabel *m_listHeading;
    QWidget *m_rowsBox;
    std::vector<CaptionRow *> m_rows;
    QLabel *m_hint;
    QWidget *m_editor;
    QPlainTextEdit *m_text;
    QComboBox *m_font;
    ContinuousSlider *m_size;
    QPushButton *m_bold;
    QPushButton *m_shadow;
    QPushButton *m_backing;
    QPushButton *m_centre;
    ColorSwatchRow *m_colors;
    QPushButton *m_delete;
};

} // namespace tv
