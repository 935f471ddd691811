#pragma once
// The tab control of the forms: pages with captions, the current page (read
// and set, as QTabWidget gives them), only the current page's controls
// shown, a mark on a tab (the incident list's), and `switched` when the
// current page changes.
#include <QTabWidget>

namespace platform::ui {

class TabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget *parent = nullptr);

    // Marks or unmarks a tab; a tab that does not exist is left alone.
    void setTabMark(int index, bool on);
    bool tabMark(int index) const;

signals:
    void switched(int index);
};

} // namespace platform::ui
