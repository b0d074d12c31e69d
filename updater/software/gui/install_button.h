#pragma once

#include <QPushButton>

// The button that starts an upgrade; the window words, places and enables it. Its focus is drawn
// as a wide amber ring, which stays visible on the window's dark background.
class InstallButton : public QPushButton {
    Q_OBJECT

public:
    explicit InstallButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
