#pragma once

#include <QDialog>

class QLabel;

// "About Dossio": the application's icon beside its name, version and build number and what it
// does, with an OK button. Opened with open() over the window it is given (window-modal), it
// deletes itself when closed. Main thread.
class AboutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // The name, the version line and the description, top to bottom.
    QList<QLabel *> textLabels() const { return m_texts; }

private:
    QList<QLabel *> m_texts;
};
