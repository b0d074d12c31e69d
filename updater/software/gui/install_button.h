#pragma once

#include <QPushButton>

// The button that starts an upgrade; the window words, places and enables it.
class InstallButton : public QPushButton {
    Q_OBJECT

public:
    explicit InstallButton(QWidget* parent);
};
