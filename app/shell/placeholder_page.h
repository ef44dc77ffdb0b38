#pragma once

// The page a screen shows until its own issue builds it: its name and a line
// saying it is not available yet, in the current language.

#include <QWidget>

#include <functional>

namespace tv {

class TextLabel;

class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    // title gives the translated name; asked again when the language changes.
    explicit PlaceholderPage(std::function<QString()> title, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }

    // A page pushed over another gets the app's title bar with a back
    // button (the window has no system frame to leave it by); back pops
    // the page.
    void addBackBar();

private:
    void retranslate();

    std::function<QString()> m_titleText;
    TextLabel *m_title;
    TextLabel *m_note;
};

} // namespace tv
