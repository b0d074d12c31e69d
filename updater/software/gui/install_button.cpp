#include "install_button.h"

#include <QDebug>

InstallButton::InstallButton(QWidget* parent) : QPushButton(parent) {
    setFlat(false);
    setEnabled(true);
    setMinimumHeight(30);
    setObjectName(QStringLiteral("GUI_8"));
    connect(this, &QPushButton::clicked, [] { qInfo() << "Install clicked"; });
}
