#pragma once
// The frame panel of the forms: a caption in a header band over a bordered
// panel. The header takes the palette's Mid colour, the border its Dark one
// (the common look sets both).
#include <QGroupBox>

namespace platform::ui {

class FramePanel : public QGroupBox {
    Q_OBJECT
public:
    explicit FramePanel(const QString &caption = {}, QWidget *parent = nullptr);

    // The header band's height in pixels.
    int headerHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform::ui
