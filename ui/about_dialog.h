// The About box: the program's icon, name and version, and an OK button.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* pParent = nullptr);
};
