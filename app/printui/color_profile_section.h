#pragma once

// The print colour profile in the print side panel: four choice tiles (sRGB,
// Adobe RGB, the photos' own colours, a custom ICC/ICM file), and the
// operations behind them, which read the host's stored choice, store a new
// one and let the user pick the custom file. The host keeps the choice; the
// panel shows it again after a restart.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace tv {

class PrinterService;

namespace platform {
class FilePicker;
}

namespace colorProfileIds {
inline const QString srgb = QStringLiteral("srgb");
inline const QString adobeRgb = QStringLiteral("adobe_rgb");
inline const QString noConversion = QStringLiteral("no_conversion");
inline const QString custom = QStringLiteral("custom");
} // namespace colorProfileIds

// The panel's two values of the choice. selectedId is "custom" while a
// custom file is chosen, or whatever other id the host returned;
// customPath stays when the user goes back to a fixed profile.
struct ColorProfileLook
{
    QString selectedId = colorProfileIds::srgb;
    std::optional<QString> customPath;
    bool operator==(const ColorProfileLook &) const = default;
};

// The file name of a profile path: the part after its last "/" or "\".
QString colorProfileFileName(const QString &path);

class ColorProfileTile;

class ColorProfileSection : public QWidget
{
    Q_OBJECT
public:
    explicit ColorProfileSection(QWidget *parent = nullptr);

    void setLook(const ColorProfileLook &look);
    const ColorProfileLook &look() const { return m_look; }

    // For tests: a tile by its id, and the custom tile's extras.
    QWidget *tile(const QString &id) const;
    bool isTileSelected(const QString &id) const;
    QLabel *customFileLabel() const;
    QToolButton *pickFileButton() const;

signals:
    void profileSelected(const QString &id);
    void pickFileRequested();

private:
    ColorProfileLook m_look;
    std::vector<ColorProfileTile *> m_tiles;
};

// What the panel's state does for the choice.
class ColorProfileChoice : public QObject
{
    Q_OBJECT
public:
    // picker: null when no file picker is registered (picking then fails).
    ColorProfileChoice(PrinterService &printers, platform::FilePicker *picker, QObject *parent = nullptr);

    // The panel: the picker's parent, the snack bar's place, and whether it
    // is still shown when an answer comes.
    void setView(QWidget *view) { m_view = view; }
    const ColorProfileLook &look() const { return m_look; }

    QCoro::Task<> loadColorProfile();
    QCoro::Task<> onColorProfileSelected(QString id);
    QCoro::Task<> pickCustomColorProfile();

signals:
    void changed();

private:
    void setLook(const ColorProfileLook &look);

    PrinterService &m_printers;
    platform::FilePicker *m_picker;
    QPointer<QWidget> m_view;
    ColorProfileLook m_look;
};

// A section bound to a choice: looks follow the choice, taps run it.
void connectColorProfileSection(ColorProfileSection *section, ColorProfileChoice *choice);

} // namespace tv
