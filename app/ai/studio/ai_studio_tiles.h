#pragma once

// The studio's shared tiles: a selectable tile around any content, a
// placeholder box, and a file's thumbnail decoded off the GUI thread.

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tv {

class AiSelectableTile : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        bool selected = false;
        bool busy = false; // taps and delete are off
        bool deletable = false;
        QString label = {};
        int width = 150;
        int height = 100;
        friend bool operator==(const Look &, const Look &) = default;
    };

    // The tile takes the content (and the badge, when given) as children.
    AiSelectableTile(QWidget *content, Look look, QWidget *badge = nullptr, QWidget *parent = nullptr);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    QWidget *content() const { return m_content; }

signals:
    void tapped();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Look m_look;
    QWidget *m_box = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_check = nullptr;
    QToolButton *m_delete = nullptr;
    QLabel *m_label = nullptr;
};

// A surface-coloured box with a faded icon and an optional caption.
QWidget *buildStudioPlaceholder(const QString &icon, const QString &caption, QWidget *parent);

// The image file decoded at that width on a worker, fitted whole inside the
// widget; a broken-image placeholder when it cannot be read.
class AiFileThumbnail : public QWidget
{
    Q_OBJECT
public:
    AiFileThumbnail(QString path, int decodeWidth, QWidget *parent = nullptr);
    bool isLoaded() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> load(QPointer<AiFileThumbnail> self, QString path, int decodeWidth);

    QImage m_image;
    bool m_failed = false;
};

} // namespace tv
