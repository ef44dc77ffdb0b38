#pragma once

// Stand-in until the home screen is built: the app's own title bar (the
// window has no system frame, so the bar is how it is moved, minimised and
// closed) above a page that says the home screen is not available yet.

#include <QWidget>

namespace tv {

class MainTopBar;
class PlaceholderPage;

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);

    MainTopBar *topBar() const { return m_topBar; }

private:
    MainTopBar *m_topBar;
    PlaceholderPage *m_page;
};

} // namespace tv
